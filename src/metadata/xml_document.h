// Loading the XML parts of ZIP documents (Office, OpenDocument, EPUB) with the options the XMP
// reader uses: no DOCTYPE, no entities beyond the predefined ones; and the work budget every
// XML reader of metadata draws on.
#pragma once

#include <cstdint>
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

// Reading the XML of a file would take more work than any ordinary document needs (millions of
// properties): the rest of the file's XML is refused rather than read for minutes. Values stored
// before stay.
class EXmlWorkError : public Exception {
public:
  EXmlWorkError() : Exception("The XML metadata of the file is too large to read") {}
};

// The longest value taken from a document part.
constexpr size_t kMaxXmlValueBytes = 1 << 20;

// The work the XML readers may do on one file, in bytes parsed plus kXmlValueCost and the bytes
// of name and value for every value stored: an SVG at its size limit parses within it, with room
// for some hundred thousand values, a second or two of work.
constexpr uint64_t kMaxXmlWork = uint64_t{256} << 20;
// What storing one value costs beyond its bytes: a dictionary entry, its key and a registry
// lookup weigh about as much as parsing a kilobyte.
constexpr uint64_t kXmlValueCost = 1024;

// The work budget in force; tests set a small one. Returns the budget in force before.
uint64_t XmlWorkLimit();
uint64_t SetXmlWorkLimit(uint64_t limit);

// What one XML reading spends. Within a file's reading (TMetaFileRead) every document of the file
// draws on the file's one budget; outside one, each TXmlWork has a budget of its own.
class TXmlWork {
public:
  TXmlWork();
  // Throws EXmlWorkError once the budget is spent.
  void Spend(uint64_t units);
  // The cost of storing one value.
  void SpendValue(std::string_view name, std::string_view value) { Spend(kXmlValueCost + name.size() + value.size()); }

private:
  uint64_t own_ = 0;
  uint64_t* spent_;
};

// Parses text into doc, paid for by work; throws EXmlDocumentError when it is not well-formed.
void LoadXmlDocument(pugi::xml_document& doc, const std::string& text, TXmlWork& work);
// A name without its namespace prefix.
std::string_view LocalName(std::string_view name);
// Cuts a value to kMaxXmlValueBytes at a character boundary.
std::string CapXmlValue(std::string value);

}  // namespace zelv
