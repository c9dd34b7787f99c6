// Loading the XML parts of ZIP documents (Office, OpenDocument, EPUB) with the options the XMP
// reader uses: no DOCTYPE, no entities beyond the predefined ones; and how the XML readers of
// metadata draw on the file's reading budget.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "metadata/base/meta_file_read.h"
#include "platform/exception.h"

namespace zelv {

// An XML part that is not well-formed; the message is the parser's description.
class EXmlDocumentError : public Exception {
public:
  using Exception::Exception;
};

// A parse that ran out of memory says nothing of the text: it raises std::bad_alloc, which the
// file's reading takes for a passing failure (TMetaData::ReadFailure) to be read again, never for
// a document that is not well-formed. Nothing for any other result.
void ThrowIfXmlOutOfMemory(const pugi::xml_parse_result& result);

// The longest value taken from a document part.
constexpr size_t kMaxXmlValueBytes = kMaxMetaValueBytes;

// What one XML reading spends. Within a file's reading (TMetaFileRead) every document of the file
// draws on the file's one budget; outside one, each TXmlWork has a budget of its own of the same
// size. Past it, EMetaReadBudgetError: the rest of the file's XML is refused rather than read for
// seconds, and the values stored before stay.
class TXmlWork {
public:
  TXmlWork();
  // Throws EMetaReadBudgetError once the budget is spent.
  void Spend(uint64_t units);
  // The cost of storing one value.
  void SpendValue(std::string_view name, std::string_view value) { Spend(kMetaValueCost + name.size() + value.size()); }

private:
  uint64_t own_ = 0;
  TMetaFileRead* read_;
};

// Parses text into doc, paid for by work; throws EXmlDocumentError when it is not well-formed.
void LoadXmlDocument(pugi::xml_document& doc, const std::string& text, TXmlWork& work);
// A name without its namespace prefix.
std::string_view LocalName(std::string_view name);
// Cuts a value to kMaxXmlValueBytes at a character boundary.
std::string CapXmlValue(std::string value);

}  // namespace zelv
