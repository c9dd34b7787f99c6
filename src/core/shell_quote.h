// Quoting for command lines that a POSIX shell reads (composed commands, saved shell scripts).
#pragma once

#include <string>
#include <string_view>

namespace zelv {

// The text as one word of a POSIX shell command: unchanged when every character is one of
// A-Z a-z 0-9 _ @ % + = : , . / -, else between double quotes with \ " $ and ` escaped by a
// backslash, so that no expansion, substitution or globbing happens. An empty text gives "".
std::string ShellQuote(std::string_view text);

}  // namespace zelv
