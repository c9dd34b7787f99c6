// Loading the XML parts of ZIP documents (Office, OpenDocument, EPUB) with the options the XMP
// reader uses: no DOCTYPE, no entities beyond the predefined ones.
#pragma once

#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "platform/exception.h"

namespace zelv {

// An XML part that is not well-formed; the message is the parser's description.
class EXmlDocumentError : public Exception {
public:
  using Exception::Exception;
};

// The longest value taken from a document part.
constexpr size_t kMaxXmlValueBytes = 1 << 20;

// Parses text into doc; throws EXmlDocumentError when it is not well-formed.
void LoadXmlDocument(pugi::xml_document& doc, const std::string& text);
// A name without its namespace prefix.
std::string_view LocalName(std::string_view name);
// Cuts a value to kMaxXmlValueBytes at a character boundary.
std::string CapXmlValue(std::string value);

}  // namespace zelv
