/*
 * Reads the fixed header of a GIMP image, then walks its property list, where each entry is a
 * type, a length and a payload. The parasite property holds a list of its own, and three kinds of
 * named block in it go to an EXIF, an XMP or a tag reader. Both walks seek to the stated end of an
 * entry after handling it, so a reader may stop early without upsetting the next entry. Tags from
 * the XML parasite are stored here or in the child their prefix names.
 */
#include "metadata/base/meta_file_read.h"
#include "metadata/xcf_reader.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "metadata/base/stream_helpers.h"
#include "metadata/base/streams.h"
#include "metadata/exif_reader.h"
#include "metadata/iptc_reader.h"
#include "metadata/xml_document.h"
#include "metadata/xmp_reader.h"
#include "platform/exception.h"

namespace zelv {

namespace {

constexpr uint32_t kPropEnd = 0;
constexpr uint32_t kPropCompression = 17;
constexpr uint32_t kPropParasites = 21;

// A string of the format within the bytes up to end: a length counting the terminating zero,
// then the text. The length is clamped to what remains before end.
std::string ReadXcfString(TStream& stream, int64_t end) {
  // A stated length of 10 with 6 bytes left before end reads 6; with nothing left the name is
  // empty.
  const int64_t length = std::min<int64_t>(stream.ReadU32BE(), end - stream.Position());
  if (length <= 0) return {};
  std::string text;
  StreamReadRaw(stream, text, static_cast<uint32_t>(length));
  if (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

// The next size bytes, copied for a child reader; empty when there are none or the block is
// passed over for its size (AffordMetaBlock marks the reading cut).
std::string CopyBlock(TStream& stream, int64_t size) {
  std::string bytes;
  if (size > 0 && AffordMetaBlock(static_cast<uint64_t>(size))) StreamReadRaw(stream, bytes, static_cast<uint32_t>(size));
  return bytes;
}

}  // namespace

void TXcfMeta::LoadFromStream(TStream& stream) {
  BeginParse();
  // 14 bytes are the 9 of the signature, the 4 of the version tag and its closing zero.
  if (stream.Remaining() < 14) return;
  char head[14];
  stream.ReadBuffer(head, sizeof head);
  if (std::memcmp(head, "gimp xcf ", 9) != 0) return;
  const std::string_view tag(head + 9, 4);
  if (tag != "file" && !tag.starts_with("v0")) return;
  if (head[13] != '\0') return;
  int version = 0;
  if (tag != "file") {
    if (!std::isdigit(static_cast<unsigned char>(tag[2])) || !std::isdigit(static_cast<unsigned char>(tag[3])))
      throw Exception("Invalid XCF version: " + std::string(tag));
    // "v011" gives 1 * 10 + 1 = 11, while the tag "file" keeps version 0.
    version = (tag[2] - '0') * 10 + (tag[3] - '0');
  }
  const uint32_t width = stream.ReadU32BE();
  const uint32_t height = stream.ReadU32BE();
  const uint32_t baseType = stream.ReadU32BE();
  AddValue("XCFVersion", std::to_string(version));
  // Canvas sizes are unsigned 32-bit numbers.
  if (width != 0) AddValue("ImageWidth", std::to_string(width));
  if (height != 0) AddValue("ImageHeight", std::to_string(height));
  static const char* const kModes[] = {"RGB", "Grayscale", "Indexed"};
  if (baseType < std::size(kModes)) AddValue("ColorMode", kModes[baseType]);
  // Version 4 added the precision (bit depth) before the property list.
  if (version >= 4) stream.ReadU32BE();

  while (true) {
    // The end property leaves the loop before its length is read. A list without one runs on until
    // a read or the size check below raises.
    const uint32_t type = stream.ReadU32BE();
    if (type == kPropEnd) break;
    const uint32_t length = stream.ReadU32BE();
    const int64_t payload = stream.Position();
    // The sum is made in 64 bits, so a length near 4 GiB cannot wrap round and pass the size
    // check.
    const int64_t end = payload + length;
    if (end > stream.Size()) throw EReadError();
    if (type == kPropCompression && length >= 1) {
      static const char* const kCompressions[] = {"None", "RLE", "Zlib", "Fractal"};
      const uint8_t compression = stream.ReadU8();
      if (compression < std::size(kCompressions)) AddValue("Compression", kCompressions[compression]);
    } else if (type == kPropParasites) {
      ReadParasites(stream, end);
    }
    // The next property follows the stated payload, whatever its reader took.
    stream.Seek(end);
  }
}

void TXcfMeta::ReadParasites(TStream& stream, int64_t end) {
  // Each parasite: name, 4 bytes of flags, size, data. Its header must fit the payload.
  while (end - stream.Position() >= 12) {
    const std::string name = ReadXcfString(stream, end);
    // The 8 bytes are the flags and the data size; a name that used up the payload leaves no room
    // for them and ends the list.
    if (end - stream.Position() < 8) return;
    stream.Seek(4, TSeekOrigin::soCurrent);
    // Clamped to the payload, so a parasite that overstates its size can't reach into the next
    // property.
    const int64_t size = std::min<int64_t>(stream.ReadU32BE(), end - stream.Position());
    const int64_t data = stream.Position();
    if (size > 0) {
      if (name == "exif-data") ReadExifParasite(stream, size);
      else if (name == "gimp-metadata") ReadXmpParasite(stream, size);
      else if (name == "gimp-image-metadata") ReadMetadataTags(stream, size);
    }
    // Counted from the start of the data, because the readers take different amounts and names not
    // matched above take nothing.
    stream.Seek(data + size);
  }
}

void TXcfMeta::ReadExifParasite(TStream& stream, int64_t size) {
  // "Exif", two zero bytes, then the TIFF structure.
  if (size < 6) return;
  char head[6];
  stream.ReadBuffer(head, sizeof head);
  if (std::memcmp(head, "Exif\0\0", 6) != 0) return;
  std::string bytes = CopyBlock(stream, size - 6);
  if (bytes.empty()) return;
  // The block gets a stream of its own, so position 0 is the start of the TIFF structure, from
  // which its offsets count.
  TMemoryStream block(bytes);
  Children.GetOrCreateChild<TExif>(kExifPriority)->LoadFromStream(block);
}

void TXcfMeta::ReadXmpParasite(TStream& stream, int64_t size) {
  if (size < 10) return;
  char head[10];
  stream.ReadBuffer(head, sizeof head);
  const std::string_view start(head, sizeof head);
  std::string bytes;
  // Each of the three openings compared is exactly 10 characters long. The first two belong to the
  // XMP text, so the stream steps back to include them; the third is a marker in front of the text
  // and is left out of the copy.
  if (start == "<?xpacket " || start == "<x:xmpmeta") {
    stream.Seek(-10, TSeekOrigin::soCurrent);
    bytes = CopyBlock(stream, size);
  } else if (start == "GIMP_XMP_1") {
    bytes = CopyBlock(stream, size - 10);
  }
  if (bytes.empty()) return;
  TMemoryStream block(bytes);
  Children.GetOrCreateChild<TXmp>(kXmpPriority)->LoadFromStream(block);
}

void TXcfMeta::ReadMetadataTags(TStream& stream, int64_t size) {
  // XML text and a closing zero byte.
  if (size <= 1 || !AffordMetaBlock(static_cast<uint64_t>(size - 1))) return;
  std::string text;
  StreamReadRaw(stream, text, static_cast<uint32_t>(size - 1));
  TXmlWork work;
  pugi::xml_document document;
  LoadXmlDocument(document, text, work);
  text = std::string();
  // The metadata element must be the only top-level node of the tree; an empty document or a
  // second node stores nothing.
  const pugi::xml_node metadata = document.first_child();
  if (!metadata || metadata.next_sibling() || std::string_view(metadata.name()) != "metadata") return;
  for (const pugi::xml_node& tag : metadata.children("tag")) {
    const pugi::xml_attribute nameAttribute = tag.attribute("name");
    if (!nameAttribute) continue;
    const std::string_view name = nameAttribute.value();
    // The key is what follows the last dot and the prefix what precedes the first:
    // "Exif.Photo.FNumber" gives the key "FNumber" and the prefix "Exif". A name without dots is
    // all key, has no prefix and is stored in this reader.
    const size_t lastDot = name.rfind('.');
    std::string key(lastDot == std::string_view::npos ? name : name.substr(lastDot + 1));
    // A slash after the last dot marks a path into a structure, as in
    // "Xmp.xmpMM.History[1]/stEvt:action", and such tags are skipped.
    if (key.find('/') != std::string::npos) continue;
    if (!key.empty()) key[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
    const std::string_view prefix = lastDot == std::string_view::npos ? std::string_view() : name.substr(0, name.find('.'));
    const std::string value = CapXmlValue(TextContent(tag));
    // Checked before a target is chosen, so a tag with nothing to store does not create an empty
    // child.
    if (key.empty() || value.empty()) continue;
    TMetaData* target = this;
    if (prefix == "Xmp") target = Children.GetOrCreateChild<TXmp>(kXmpPriority);
    else if (prefix == "Exif") target = Children.GetOrCreateChild<TExif>(kExifPriority);
    else if (prefix == "Iptc") target = Children.GetOrCreateChild<TIptc>(kIptcPriority);
    work.SpendValue(key, value);
    target->AddValue(key, value);
  }
}

}  // namespace zelv
