// The embedded blocks of TQtffMeta: XMP boxes, uuid boxes, the Canon CR3 blocks, and the HEIF
// item information, locations and properties.
#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "metadata/base/meta_file_read.h"
#include "metadata/base/stream_helpers.h"
#include "metadata/exif_reader.h"
#include "metadata/qtff_reader.h"
#include "metadata/xmp_reader.h"

namespace zelv {

namespace {

// An item-information entry holds a few short names; more than this is not read.
constexpr int64_t kMaxInfoEntryBytes = 64 << 10;

constexpr uint8_t kXmpUuid[16] = {0xBE, 0x7A, 0xCF, 0xCB, 0x97, 0xA9, 0x42, 0xE8,
                                  0x9C, 0x71, 0x99, 0x94, 0x91, 0xE3, 0xAF, 0xAC};
constexpr uint8_t kCanonUuid[16] = {0x85, 0xC0, 0xB6, 0x87, 0x82, 0x0F, 0x11, 0xE0,
                                    0x81, 0x11, 0xF4, 0xCE, 0x46, 0x2B, 0x6A, 0x48};

// A field of 0, 4 or 8 bytes; false when it does not fit before end.
bool ReadSized(TStream& stream, int64_t end, int size, uint64_t& value) {
  value = 0;
  if (size == 0) return true;
  if (end - stream.Position() < size) return false;
  value = size == 4 ? stream.ReadU32BE() : stream.ReadU64BE();
  return true;
}

bool Fits(const TStream& stream, int64_t end, int64_t count) { return end - stream.Position() >= count; }

// A four-character code without the blanks and zero bytes that pad the shorter ones ("uri ").
std::string TrimCode(std::string code) {
  const auto padding = [](char c) { return c == ' ' || c == '\0'; };
  while (!code.empty() && padding(code.back())) code.pop_back();
  size_t start = 0;
  while (start < code.size() && padding(code[start])) ++start;
  return code.substr(start);
}

}  // namespace

bool TQtffMeta::CopyBlock(TStream& stream, int64_t count, std::vector<uint8_t>& out) {
  count = std::min(count, stream.Remaining());
  if (count <= 0 || !AffordMetaBlock(static_cast<uint64_t>(count))) return false;
  out.resize(static_cast<size_t>(count));
  stream.ReadBuffer(out.data(), out.size());
  return true;
}

void TQtffMeta::LoadXmp(TStream& block) {
  try {
    Children.GetOrCreateChild<TXmp>(kXmpPriority)->LoadFromStream(block);
  } catch (const Exception&) {
    if (!childError_) childError_ = std::current_exception();
  }
}

void TQtffMeta::LoadExif(TStream& block) {
  try {
    Children.GetOrCreateChild<TExif>(kExifPriority)->LoadFromStream(block);
  } catch (const Exception&) {
    if (!childError_) childError_ = std::current_exception();
  }
}

void TQtffMeta::ReadXmpBox(TStream& stream, int64_t end) {
  std::vector<uint8_t> bytes;
  if (!CopyBlock(stream, end - stream.Position(), bytes)) return;
  TMemoryStream block(std::move(bytes));
  LoadXmp(block);
}

void TQtffMeta::ReadUuid(TStream& stream, const TBox& box) {
  if (box.BodyLength() <= 15) return;
  uint8_t id[16];
  stream.ReadBuffer(id, sizeof id);
  if (std::memcmp(id, kXmpUuid, 16) == 0) {
    ReadXmpBox(stream, box.End);
  } else if (std::memcmp(id, kCanonUuid, 16) == 0) {
    ReadCanonUuid(stream, box.End);
  }
}

void TQtffMeta::ReadCanonUuid(TStream& stream, int64_t end) {
  while (end - stream.Position() >= 8) {
    const int64_t start = stream.Position();
    const uint32_t size = stream.ReadU32BE();
    if (size < 8 || size > static_cast<uint64_t>(end - start)) break;
    const int64_t n = size - 8;
    char type[4];
    stream.ReadBuffer(type, 4);
    if (std::memcmp(type, "CMT1", 4) == 0 || std::memcmp(type, "CMT2", 4) == 0) {
      std::vector<uint8_t> bytes;
      if (CopyBlock(stream, n, bytes)) {
        TMemoryStream block(std::move(bytes));
        LoadExif(block);
      }
    } else if (std::memcmp(type, "THMB", 4) == 0) {
      // The preview follows a 16-byte header. Only a reader over the file itself records it
      // (a child reads a memory copy, whose offsets mean nothing in the file), and only when
      // it lies inside the file.
      const int64_t offset = stream.Position() + 16;
      const int64_t length = n - 16;
      if (Priority == 0 && length > 0 && offset <= stream.Size() - length) {
        EmbeddedOffset = offset;
        EmbeddedLength = length;
      }
    }
    stream.Seek(start + size);
    if (n == 0) break;
  }
}

void TQtffMeta::ReadItemInfo(TStream& stream, const TBox& box, TMetaLists& lists) {
  if (!Fits(stream, box.End, 4)) return;
  const uint32_t versionAndFlags = stream.ReadU32BE();
  const int countSize = versionAndFlags == 0 ? 2 : 4;
  if (!Fits(stream, box.End, countSize)) return;
  StreamSkip(stream, countSize);
  while (box.End - stream.Position() >= 8) {
    const int64_t start = stream.Position();
    const uint32_t size = stream.ReadU32BE();
    // An entry of size 0 would be read again and again: the list ends there.
    if (size < 8 || size > static_cast<uint64_t>(box.End - start)) break;
    char type[4];
    stream.ReadBuffer(type, 4);
    if (std::memcmp(type, "infe", 4) == 0) {
      // The entry is read from a copy of itself, so its zero-terminated texts end with it.
      std::vector<uint8_t> bytes;
      WithinMetaLimit(size - 8, kMaxInfoEntryBytes);
      if (CopyBlock(stream, std::min<int64_t>(size - 8, kMaxInfoEntryBytes), bytes)) {
        TMemoryStream entry(std::move(bytes));
        TQtffInformation info;
        try {
          info.Version = entry.ReadU8();
          StreamSkip(entry, 3);
          if (info.Version <= 1) {
            info.ItemID = entry.ReadU16BE();
            info.ProtectionIndex = entry.ReadU16BE();
            StreamReadUTF8Z(entry, info.ItemName);
            StreamReadUTF8Z(entry, info.ContentType);
            StreamReadUTF8Z(entry, info.ContentEncoding);
          } else {
            if (info.Version == 2) {
              info.ItemID = entry.ReadU16BE();
            } else if (info.Version == 3) {
              info.ItemID = entry.ReadU32BE();
            }
            info.ProtectionIndex = entry.ReadU16BE();
            // A four-character code, not a text: the item name follows it directly.
            char code[4];
            entry.ReadBuffer(code, sizeof code);
            info.ItemType = TrimCode(std::string(code, sizeof code));
            if (!StreamAtEnd(entry)) StreamReadUTF8Z(entry, info.ItemName);
            if (info.ItemType == "mime") {
              if (!StreamAtEnd(entry)) StreamReadUTF8Z(entry, info.ContentType);
              if (!StreamAtEnd(entry)) StreamReadUTF8Z(entry, info.ContentEncoding);
            } else if (info.ItemType == "uri") {
              if (!StreamAtEnd(entry)) StreamReadASCIIZ(entry, info.ItemUriType);
            }
          }
        } catch (const EReadError&) {
          // A cut-off entry keeps what it had.
        }
        if (info.ItemType == "Exif" || info.ItemType == "mime") lists.Infos.push_back(std::move(info));
      }
    }
    stream.Seek(start + size);
  }
}

void TQtffMeta::ReadItemLocations(TStream& stream, const TBox& box, TMetaLists& lists) {
  const int64_t end = box.End;
  if (!Fits(stream, end, 6)) return;
  const uint8_t version = stream.ReadU8();
  StreamSkip(stream, 1);
  const uint32_t word = stream.ReadU32BE();
  const int offsetSize = (word >> 12) & 15;
  const int lengthSize = (word >> 8) & 15;
  const int baseSize = (word >> 4) & 15;
  const int indexSize = word & 15;
  const auto valid = [](int size) { return size == 0 || size == 4 || size == 8; };
  if (version > 2 || !valid(offsetSize) || !valid(lengthSize) || !valid(baseSize)) return;
  const int extentIndexSize = (version == 1 || version == 2) && (indexSize == 4 || indexSize == 8) ? indexSize : 0;
  uint32_t count = 0;
  if (version == 2) {
    if (!Fits(stream, end, 4)) return;
    count = stream.ReadU32BE();
  } else {
    if (!Fits(stream, end, 2)) return;
    count = stream.ReadU16BE();
  }
  const int64_t fileSize = stream.Size();
  for (uint32_t i = 0; i < count; ++i) {
    TQtffItemLocation location;
    location.Version = version;
    if (version == 2) {
      if (!Fits(stream, end, 4)) return;
      location.ItemID = stream.ReadU32BE();
    } else {
      if (!Fits(stream, end, 2)) return;
      location.ItemID = stream.ReadU16BE();
    }
    if (version == 1 || version == 2) {
      if (!Fits(stream, end, 2)) return;
      location.ConstructionMethod = stream.ReadU16BE() & 15;
    }
    if (!Fits(stream, end, 2)) return;
    location.DataReferenceIndex = stream.ReadU16BE();
    if (!ReadSized(stream, end, baseSize, location.BaseOffset)) return;
    if (!Fits(stream, end, 2)) return;
    const uint16_t extentCount = stream.ReadU16BE();
    for (uint16_t e = 0; e < extentCount; ++e) {
      TQtffItemLocationExtent extent;
      if (!ReadSized(stream, end, extentIndexSize, extent.ExtentIndex) ||
          !ReadSized(stream, end, offsetSize, extent.ExtentOffset) ||
          !ReadSized(stream, end, lengthSize, extent.ExtentLength))
        return;
      // Only extents with bytes inside the file are kept; one that overflows or lies outside
      // the file is dropped, so no list grows beyond the bytes of its box.
      uint64_t at = 0, stop = 0;
      if (extent.ExtentLength == 0) continue;
      if (__builtin_add_overflow(location.BaseOffset, extent.ExtentOffset, &at)) continue;
      if (__builtin_add_overflow(at, extent.ExtentLength, &stop)) continue;
      if (stop > static_cast<uint64_t>(fileSize)) continue;
      location.Extents.push_back(extent);
    }
    lists.Locations.push_back(std::move(location));
  }
}

void TQtffMeta::ReadItemProperties(TStream& stream, const TBox& box, int depth) {
  const bool isContainer = box.Is("ipco");
  TBox child;
  while (box.End - stream.Position() >= 8 && ReadBoxHeader(stream, box.End, child)) {
    if (!isContainer && child.Is("ipco") && depth < 32) {
      ReadItemProperties(stream, child, depth + 1);
    } else if (isContainer && child.Is("ispe") && child.BodyLength() == 12) {
      StreamSkip(stream, 4);
      const uint32_t width = stream.ReadU32BE();
      const uint32_t height = stream.ReadU32BE();
      SetImageSize(width, height);
    }
    stream.Seek(child.End);
  }
}

void TQtffMeta::ExtractItems(TStream& stream, const TMetaLists& lists) {
  const int64_t saved = stream.Position();
  // The first location of each item id; a list searched per item would cost items times
  // locations.
  std::unordered_map<uint32_t, const TQtffItemLocation*> locations;
  for (const auto& location : lists.Locations) locations.emplace(location.ItemID, &location);
  // Items whose extents are those of an item read before hold the same block, whose values
  // the first-value rule has taken already: such a block is copied and read once.
  std::set<std::vector<uint64_t>> seen;
  // One buffer for every block, so each block does not map and fill fresh memory.
  TMemoryStream block;
  for (const auto& info : lists.Infos) {
    const bool isExif = info.ItemType == "Exif";
    const bool isXmp = info.ItemType == "mime" && info.ContentType == "application/rdf+xml";
    if (!isExif && !isXmp) continue;
    const auto found = locations.find(info.ItemID);
    if (found == locations.end() || found->second->Extents.empty()) continue;
    const TQtffItemLocation& location = *found->second;
    // Checked when the location was read: every extent lies inside the file, so the sum of
    // a few of them cannot overflow before it passes the cap.
    uint64_t total = 0;
    std::vector<uint64_t> key{isExif ? 1u : 2u};
    for (const auto& extent : location.Extents) {
      total += extent.ExtentLength;
      if (total > kMaxMetaBlockBytes) break;
      key.push_back(location.BaseOffset + extent.ExtentOffset);
      key.push_back(extent.ExtentLength);
    }
    if (!WithinMetaLimit(total, kMaxMetaBlockBytes)) continue;
    if (seen.count(key) != 0) continue;
    // The budget of the whole file is spent: what was read stays.
    if (!WithinMetaLimit(total, static_cast<uint64_t>(itemBytesLeft_))) break;
    itemBytesLeft_ -= static_cast<int64_t>(total);
    seen.insert(std::move(key));
    std::vector<uint8_t>& bytes = block.Data();
    bytes.resize(static_cast<size_t>(total));
    size_t at = 0;
    for (const auto& extent : location.Extents) {
      stream.Seek(static_cast<int64_t>(location.BaseOffset + extent.ExtentOffset));
      stream.ReadBuffer(bytes.data() + at, extent.ExtentLength);
      at += extent.ExtentLength;
    }
    block.Seek(0);
    if (isExif) {
      ReadExifItem(block);
    } else {
      LoadXmp(block);
    }
  }
  stream.Seek(saved);
}

void TQtffMeta::ReadExifItem(TStream& block) {
  try {
    const uint32_t offset = block.ReadU32BE();
    // Writers that put the TIFF header straight at the offset (0 for many) are read from
    // there; the others put "Exif" and zero bytes first.
    if (block.Size() >= 8 && offset <= static_cast<uint64_t>(block.Size() - 8)) {
      block.Seek(4 + int64_t{offset});
      char head[4];
      block.ReadBuffer(head, 4);
      if (std::memcmp(head, "II*\0", 4) == 0 || std::memcmp(head, "MM\0*", 4) == 0) {
        block.Seek(4 + int64_t{offset});
        LoadExif(block);
        return;
      }
    }
    block.Seek(4);
    char marker[4];
    block.ReadBuffer(marker, 4);
    if (std::memcmp(marker, "Exif", 4) != 0) return;
    while (block.ReadU8() == 0) {
    }
    StreamSkip(block, -1);
    LoadExif(block);
  } catch (const Exception&) {
    if (!childError_) childError_ = std::current_exception();
  }
}

}  // namespace zelv
