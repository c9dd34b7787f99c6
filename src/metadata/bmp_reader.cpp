#include "metadata/bmp_reader.h"

#include <cstdint>
#include <cstdlib>
#include <string>

#include "metadata/base/streams.h"

namespace zelv {

namespace {

// The OS/2 1.x header holds 16-bit sizes; every later header (OS/2 2.x of 16 or 64 bytes,
// Windows of 40 bytes and more) holds 32-bit ones.
constexpr uint32_t kCoreHeaderSize = 12;
constexpr size_t kIconEntrySize = 16;

}  // namespace

void TBmpMeta::LoadFromStream(TStream& stream) {
  BeginParse();
  if (stream.Remaining() < 2) return;
  char magic[2];
  stream.ReadBuffer(magic, sizeof magic);
  if (magic[0] != 'B' || magic[1] != 'M') return;
  stream.Seek(12, TSeekOrigin::soCurrent);
  const uint32_t headerSize = stream.ReadU32LE();
  int64_t width = 0;
  int64_t height = 0;
  if (headerSize == kCoreHeaderSize) {
    width = stream.ReadU16LE();
    height = stream.ReadU16LE();
  } else {
    width = stream.ReadI32LE();
    height = stream.ReadI32LE();
  }
  Values.AddValue("ImageWidth", std::to_string(width));
  // A negative height only says the rows are stored top-down; the picture is as tall either way.
  Values.AddValue("ImageHeight", std::to_string(height < 0 ? -height : height));
}

void TIcoMeta::LoadFromStream(TStream& stream) {
  BeginParse();
  if (stream.Remaining() < 4) return;
  const uint16_t reserved = stream.ReadU16LE();
  const uint16_t type = stream.ReadU16LE();
  if (reserved != 0 || (type != 1 && type != 2)) return;
  const uint16_t count = stream.ReadU16LE();
  int32_t largestWidth = 0, largestHeight = 0, smallestWidth = 0, smallestHeight = 0;
  for (uint16_t i = 0; i < count; ++i) {
    uint8_t entry[kIconEntrySize];
    stream.ReadBuffer(entry, sizeof entry);
    // A size byte of 0 stands for 256, which does not fit in a byte.
    const int32_t width = entry[0] == 0 ? 256 : entry[0];
    const int32_t height = entry[1] == 0 ? 256 : entry[1];
    if (width > largestWidth || height > largestHeight) {
      largestWidth = width;
      largestHeight = height;
    }
    if (smallestWidth == 0 || smallestHeight == 0 || smallestWidth > width || smallestHeight > height) {
      smallestWidth = width;
      smallestHeight = height;
    }
  }
  AddIntValue("ImageCount", count);
  AddIntValue("ImageWidth", largestWidth);
  AddIntValue("ImageHeight", largestHeight);
  AddIntValue("SmallestImageWidth", smallestWidth);
  AddIntValue("SmallestImageHeight", smallestHeight);
}

}  // namespace zelv
