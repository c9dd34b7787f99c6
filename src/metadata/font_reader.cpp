/*
 * Turns the text records of a font's name table into metadata values. LoadFromStream accepts a
 * stream by its four-byte signature, then walks the table directory until it meets the "name" tag
 * and hands that table's length to ReadNameTable. That method works on a memory copy, so offsets
 * inside the table count from 0, and it picks a decoder for each record by platform and encoding.
 * NameKey decides which records are kept and under which value name.
 */
#include "metadata/base/meta_file_read.h"
#include "metadata/font_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "metadata/base/stream_helpers.h"
#include "metadata/base/streams.h"

namespace zelv {

namespace {

// 16-bit counts and offsets cannot address more than this; a larger length is garbage.
constexpr uint32_t kMaxNameTableBytes = 1u << 20;

const char* NameKey(uint16_t id) {
  // The index is the name id, so the nullptr at 15 must stay to keep the later names in place. Ids
  // 6 and 20 share one key.
  static const char* const kKeys[] = {
      "Copyright",          "FontFamily",        "FontSubfamily",  "FontSubfamilyID",    "FontName",
      "NameTableVersion",   "PostScriptFontName", "Trademark",     "Manufacturer",       "Designer",
      "Description",        "VendorURL",         "DesignerURL",    "License",            "LicenseInfoURL",
      nullptr,              "PreferredFamily",   "PreferredSubfamily", "CompatibleFontName", "SampleText",
      "PostScriptFontName", "WWSFamilyName",     "WWSSubfamilyName"};
  return id < std::size(kKeys) ? kKeys[id] : nullptr;
}

}  // namespace

void TOtfMeta::LoadFromStream(TStream& stream) {
  BeginParse();
  if (stream.Remaining() < 4) return;
  char signature[4];
  stream.ReadBuffer(signature, sizeof signature);
  if (std::memcmp(signature, "OTTO", 4) != 0 && std::memcmp(signature, "true", 4) != 0 &&
      std::memcmp(signature, "\0\1\0\0", 4) != 0)
    return;
  const uint16_t tables = stream.ReadU16BE();
  // Skips the three 16-bit search fields, so the directory entries start at byte 12 of the header.
  stream.Seek(6, TSeekOrigin::soCurrent);
  for (uint16_t i = 0; i < tables; ++i) {
    char tag[4];
    stream.ReadBuffer(tag, sizeof tag);
    // The table's checksum is passed over unchecked.
    stream.Seek(4, TSeekOrigin::soCurrent);
    const uint32_t offset = stream.ReadU32BE();
    const uint32_t length = stream.ReadU32BE();
    if (std::memcmp(tag, "name", 4) != 0) continue;
    const int64_t after = stream.Position();
    // Table offsets count from the start of the stream, not from the directory.
    stream.Seek(offset);
    ReadNameTable(stream, length);
    stream.Seek(after);
    return;
  }
}

void TOtfMeta::ReadNameTable(TStream& stream, uint32_t length) {
  // Only what the file holds is copied, and never more than the 16-bit fields can address.
  const uint32_t size = static_cast<uint32_t>(
      std::min<int64_t>({int64_t{length}, stream.Remaining(), int64_t{kMaxNameTableBytes}}));
  // Marked only when the size cap did the shortening; a smaller table that the stream's end cuts
  // off is not.
  if (size == kMaxNameTableBytes && length > size) MarkMetaReadCut();
  std::string bytes;
  StreamReadRaw(stream, bytes, size);
  TMemoryStream table(bytes);
  table.Seek(2);
  const uint16_t count = table.ReadU16BE();
  const uint16_t storage = table.ReadU16BE();
  for (uint16_t i = 0; i < count; ++i) {
    // A 6-byte header, then 12 bytes a record: record 2 starts at 30. The seek is absolute because
    // reading the previous text moved the position.
    table.Seek(6 + int64_t{i} * 12);
    const uint16_t platform = table.ReadU16BE();
    const uint16_t encoding = table.ReadU16BE();
    // The language id is skipped, so translations of one name compete for the same key.
    table.Seek(2, TSeekOrigin::soCurrent);
    const uint16_t nameId = table.ReadU16BE();
    const uint16_t textLength = table.ReadU16BE();
    const uint16_t textOffset = table.ReadU16BE();
    const char* key = NameKey(nameId);
    if (key == nullptr) continue;
    // With storage 30 and a text offset of 8, the text starts at byte 38 of the table.
    table.Seek(int64_t{storage} + textOffset);
    std::string text;
    if (platform == 0 || platform == 3) {
      // Every Windows record is UTF-16BE, Symbol fonts (encoding 0) and UCS-4 ones (10) too.
      StreamReadUTF16BE(table, text, textLength);
    } else if (platform == 1 && encoding == 0) {
      StreamReadMacRoman(table, text, textLength);
    } else {
      StreamReadAnsi(table, text, textLength);
    }
    AddValue(key, text);
  }
}

}  // namespace zelv
