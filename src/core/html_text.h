// Text put into HTML documents the program writes.
#pragma once

#include <string>
#include <string_view>

namespace zelv {

// Appends text with & < > " and ' replaced by their character references, so that it stays
// text in element content and in quoted attribute values alike.
void AppendHtmlEscaped(std::string& out, std::string_view text);
std::string HtmlEscape(std::string_view text);

}  // namespace zelv
