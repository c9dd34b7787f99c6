/*
 * Charges XML work to the current file's budget, or to the object's own when no file reading is
 * active, and parses documents against that charge.
 */
#include "metadata/xml_document.h"

#include <new>

namespace zelv {

TXmlWork::TXmlWork() : read_(TMetaFileRead::Current()) {}

void TXmlWork::Spend(uint64_t units) {
  if (read_) {
    read_->Spend(units);
    return;
  }
  const uint64_t limit = MetaReadLimits().Work;
  // Compared by subtraction so that the sum can't overflow. Setting own_ to the limit makes any
  // later non-zero charge fail too.
  if (units > limit || own_ > limit - units) {
    own_ = limit;
    throw EMetaReadBudgetError();
  }
  own_ += units;
}

void LoadXmlDocument(pugi::xml_document& doc, const std::string& text, TXmlWork& work) {
  work.Spend(text.size());
  const pugi::xml_parse_result result =
      doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_auto);
  // Must come before the general test, which would report exhausted memory as malformed XML.
  ThrowIfXmlOutOfMemory(result);
  if (!result) throw EXmlDocumentError(result.description());
}

void ThrowIfXmlOutOfMemory(const pugi::xml_parse_result& result) {
  if (result.status == pugi::status_out_of_memory) throw std::bad_alloc();
}

std::string_view LocalName(std::string_view name) {
  const size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::string CapXmlValue(std::string value) {
  CapMetaValue(value);
  return value;
}

}  // namespace zelv
