#include "metadata/xml_document.h"

#include "metadata/base/meta_key_registry.h"

namespace zelv {

namespace {

uint64_t workLimit = kMaxXmlWork;

}  // namespace

uint64_t XmlWorkLimit() { return workLimit; }

uint64_t SetXmlWorkLimit(uint64_t limit) {
  const uint64_t before = workLimit;
  workLimit = limit;
  return before;
}

TXmlWork::TXmlWork() {
  TMetaFileRead* read = TMetaFileRead::Current();
  spent_ = read ? &read->XmlWork : &own_;
}

void TXmlWork::Spend(uint64_t units) {
  const uint64_t limit = workLimit;
  if (units > limit || *spent_ > limit - units) {
    *spent_ = limit;
    throw EXmlWorkError();
  }
  *spent_ += units;
}

void LoadXmlDocument(pugi::xml_document& doc, const std::string& text, TXmlWork& work) {
  work.Spend(text.size());
  const pugi::xml_parse_result result =
      doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_auto);
  if (!result) throw EXmlDocumentError(result.description());
}

std::string_view LocalName(std::string_view name) {
  const size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::string CapXmlValue(std::string value) {
  if (value.size() <= kMaxXmlValueBytes) return value;
  size_t cut = kMaxXmlValueBytes;
  // Step back over continuation bytes so no character is split.
  while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) --cut;
  value.resize(cut);
  return value;
}

}  // namespace zelv
