#include "metadata/base/meta_file_read.h"
#include "metadata/xmp_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "metadata/base/stream_helpers.h"

namespace zelv {

namespace {

constexpr std::string_view kPacketHeader = "<?xpacket begin=";
constexpr std::string_view kPacketEnd = "<?xpacket end=";
constexpr std::string_view kXmpMeta = "<x:xmpmeta";

enum class TPacketEncoding { Utf8, Utf16LE, Utf16BE, Unreadable };

// The packet header in UTF-16 little-endian form without its last zero byte. A big-endian
// packet seen one byte late (after its leading zero) looks exactly like it.
bool MatchesUtf16Header(const uint8_t* bytes) {
  for (size_t i = 0; i < kPacketHeader.size(); ++i) {
    if (bytes[2 * i] != static_cast<uint8_t>(kPacketHeader[i])) return false;
    if (2 * i + 1 < 31 && bytes[2 * i + 1] != 0) return false;
  }
  return true;
}

// Looks at the packet header only; the stream position is left where it was.
TPacketEncoding DetectEncoding(TStream& stream) {
  const int64_t start = stream.Position();
  // The begin attribute's byte-order mark lies 34 bytes in for either UTF-16 order: 16
  // characters of header and the opening quote.
  uint8_t head[38] = {};
  const size_t got = stream.Read(head, sizeof head);
  stream.Seek(start);
  const size_t skip = (got > 0 && head[0] == 0) ? 1 : 0;
  const uint8_t* probe = head + skip;
  const size_t probeLength = got - skip;
  if (probeLength >= kPacketHeader.size() && std::memcmp(probe, kPacketHeader.data(), kPacketHeader.size()) == 0)
    return TPacketEncoding::Utf8;
  if (probeLength < 31 || !MatchesUtf16Header(probe)) return TPacketEncoding::Utf8;
  const uint8_t* mark = head + 34;
  const size_t markLength = got > 34 ? got - 34 : 0;
  if (markLength >= 2 && mark[0] == 0xFE && mark[1] == 0xFF) return TPacketEncoding::Utf16BE;
  if (markLength >= 2 && mark[0] == 0xFF && mark[1] == 0xFE) return TPacketEncoding::Utf16LE;
  if (markLength >= 4 && mark[0] == 0 && mark[1] == 0 && mark[2] == 0xFE && mark[3] == 0xFF)
    return TPacketEncoding::Unreadable;  // UTF-32
  return TPacketEncoding::Utf8;
}

// Every line ending becomes CR LF, and the last line gets one too.
std::string NormalizeLineEnds(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 32 + 2);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t brk = pos;
    while (brk < text.size() && text[brk] != '\r' && text[brk] != '\n') ++brk;
    if (brk == text.size()) {
      out.append(text, pos, std::string::npos);
      break;
    }
    out.append(text, pos, brk - pos);
    out += "\r\n";
    pos = brk + ((text[brk] == '\r' && brk + 1 < text.size() && text[brk + 1] == '\n') ? 2 : 1);
  }
  if (!out.empty() && !out.ends_with("\r\n")) out += "\r\n";
  return out;
}

bool IsTextNode(const pugi::xml_node& node) {
  return node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata;
}

}  // namespace

// All text below a node, in document order. Walked without recursion: the nesting depth of
// the document comes from the file.
std::string TextContent(const pugi::xml_node& node) {
  if (IsTextNode(node)) return node.value();
  std::string text;
  pugi::xml_node current = node.first_child();
  while (current && current != node) {
    if (IsTextNode(current)) text += current.value();
    if (current.first_child()) {
      current = current.first_child();
      continue;
    }
    while (current != node && !current.next_sibling()) current = current.parent();
    if (current == node) break;
    current = current.next_sibling();
  }
  return text;
}

namespace {

// A property's value: the text of a simple property, or the texts of the items of a list
// (or of the fields of a structure) joined with ", ".
std::string NodeText(const pugi::xml_node& node) {
  if (IsTextNode(node)) return node.value();
  std::string text;
  bool first = true;
  for (const pugi::xml_node& child : node.children()) {
    if (!first) text += ", ";
    text += TextContent(child);
    first = false;
  }
  return text;
}

bool IsNamespaceDeclaration(const pugi::xml_attribute& attribute) {
  return std::string_view(attribute.name()).starts_with("xmlns:");
}

}  // namespace

void TXmp::LoadFromStream(TStream& stream) {
  BeginParse();
  const TPacketEncoding encoding = DetectEncoding(stream);
  if (encoding == TPacketEncoding::Unreadable) return;
  // A packet is parsed whole: one that would pass the file's budget is not gathered at all.
  if (!AffordMetaRead(static_cast<uint64_t>(stream.Remaining()))) return;

  std::string bytes;
  StreamReadRaw(stream, bytes, static_cast<uint32_t>(std::min<int64_t>(stream.Remaining(), UINT32_MAX)));
  std::string text;
  switch (encoding) {
    case TPacketEncoding::Utf16LE: text = DecodeUTF16LE(bytes); break;
    case TPacketEncoding::Utf16BE: text = DecodeUTF16BE(bytes); break;
    default: text = DecodeUTF8(bytes); break;
  }
  bytes.clear();
  bytes.shrink_to_fit();
  text = NormalizeLineEnds(text);

  const bool packet = std::string_view(text).starts_with(kPacketHeader);
  size_t begin = 0;
  if (packet) {
    const size_t close = text.find('>');
    begin = close == std::string::npos ? text.size() : close + 1;
  } else if (!std::string_view(text).starts_with(kXmpMeta)) {
    return;
  }
  size_t end = text.find(kPacketEnd, begin);
  if (end == std::string::npos) {
    if (packet) return;
    end = text.size();
  }
  if (end > begin) ParseXmpText(text.substr(begin, end - begin));
}

void TXmp::ParseXmpText(const std::string& text) {
  TXmlWork work;
  work.Spend(text.size());
  pugi::xml_document document;
  // The default options keep no whitespace-only text between elements and expand no entities
  // that the document declares itself.
  const pugi::xml_parse_result result =
      document.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
  ThrowIfXmlOutOfMemory(result);
  if (!result) throw EXmpParseError(result.description());
  for (const pugi::xml_node& top : document.children()) {
    const std::string_view name = top.name();
    if (name.find("xmpmeta") == std::string_view::npos && name.find("xapmeta") == std::string_view::npos)
      continue;
    for (const pugi::xml_node& rdf : top.children())
      if (std::string_view(rdf.name()).find("RDF") != std::string_view::npos) ReadRdfElement(rdf, work);
  }
}

void TXmp::ReadRdfElement(const pugi::xml_node& rdf, TXmlWork& work) {
  for (const pugi::xml_node& node : rdf.children()) {
    if (node.type() != pugi::node_element) continue;
    const std::string key = NormalizeKey(node.name());
    if (key == "Description" || key == "Work") ReadDescription(node, work);
  }
}

void TXmp::ReadDescription(const pugi::xml_node& description, TXmlWork& work) {
  for (const pugi::xml_node& property : description.children()) {
    if (property.type() != pugi::node_element) continue;
    const std::string key = NormalizeKey(property.name());
    if (property.first_child()) {
      const std::string text = NodeText(property.first_child());
      work.SpendValue(key, text);
      AddValue(key, text);
      continue;
    }
    // An empty property element carries its fields as attributes (exif:Flash with
    // exif:Fired and exif:Mode gives FlashFired and FlashMode).
    for (const pugi::xml_attribute& attribute : property.attributes()) {
      if (IsNamespaceDeclaration(attribute)) continue;
      const std::string field = NormalizeKey(attribute.name());
      if (field.empty()) continue;
      const std::string name = key + field;
      const std::string_view value = attribute.value();
      work.SpendValue(name, value);
      AddValue(name, std::string(value));
    }
  }
  // The compact form: properties written as attributes of rdf:Description.
  for (const pugi::xml_attribute& attribute : description.attributes()) {
    if (IsNamespaceDeclaration(attribute)) continue;
    const std::string name = NormalizeKey(attribute.name());
    const std::string_view value = attribute.value();
    work.SpendValue(name, value);
    AddValue(name, std::string(value));
  }
}

}  // namespace zelv
