/*
 * Reads the header object at the start of an ASF stream and stores what three kinds of nested
 * object say about length, creation date, tags and streams. The walk checks each object's size
 * against the header's end, picks a reader by GUID and then seeks to the object's end itself. The
 * readers therefore may return at any point, but must check the bytes left before they read. They
 * share only the stream position and the stored values, where the first value under a name stays.
 */
#include "metadata/asf_reader.h"

#include <array>
#include <cstring>
#include <limits>
#include <string>

#include "metadata/base/meta_format.h"
#include "metadata/base/stream_helpers.h"

namespace zelv {

namespace {

using TGuid = std::array<uint8_t, 16>;

// "75B22630-668E-11CF-A6D9-00AA0062CE6C" in its stored byte order: the first three groups
// little-endian, the rest as written.
TGuid ParseGuid(const char* text) {
  // Clearing bit 0x20 folds lower case to upper, so 'b' and 'B' both give 11. Nothing is
  // validated: the text must be a well-formed GUID literal.
  auto hex = [](char c) { return c <= '9' ? c - '0' : (c & ~0x20) - 'A' + 10; };
  uint8_t plain[16];
  for (int i = 0, at = 0; i < 16; ++i) {
    if (text[at] == '-') ++at;
    plain[i] = static_cast<uint8_t>(hex(text[at]) << 4 | hex(text[at + 1]));
    at += 2;
  }
  // The first group, 75B22630, is thus stored as 30 26 B2 75, which lets GUIDs be compared byte
  // for byte with what the stream holds.
  return {plain[3], plain[2], plain[1], plain[0], plain[5], plain[4], plain[7], plain[6],
          plain[8], plain[9], plain[10], plain[11], plain[12], plain[13], plain[14], plain[15]};
}

// Each of these GUIDs is parsed once, on first use; the language makes that initialization
// thread-safe.
const TGuid& HeaderGuid() {
  static const TGuid g = ParseGuid("75B22630-668E-11CF-A6D9-00AA0062CE6C");
  return g;
}
const TGuid& FilePropertiesGuid() {
  static const TGuid g = ParseGuid("8CABDCA1-A947-11CF-8EE4-00C00C205365");
  return g;
}
const TGuid& ExtendedContentGuid() {
  static const TGuid g = ParseGuid("D2D0A440-E307-11D2-97F0-00A0C95EA850");
  return g;
}
const TGuid& StreamPropertiesGuid() {
  static const TGuid g = ParseGuid("B7DC0791-A9B7-11CF-8EE6-00C00C205365");
  return g;
}
const TGuid& AudioStreamGuid() {
  static const TGuid g = ParseGuid("F8699E40-5B4D-11CF-A8FD-00805F5C442B");
  return g;
}
const TGuid& VideoStreamGuid() {
  static const TGuid g = ParseGuid("BC19EFC0-5B4D-11CF-A8FD-00805F5C442B");
  return g;
}

// A 16-byte GUID and a 64-bit size; the size counts these 24 bytes too.
constexpr int64_t kObjectHeader = 24;
constexpr int64_t kHeaderObjectHeader = 30;
// ASF times count units of 100 nanoseconds.
constexpr double kTicksPerSecond = 1e7;

TGuid ReadGuid(TStream& stream) {
  TGuid g;
  stream.ReadBuffer(g.data(), g.size());
  return g;
}

// Also strips NULs, since they compare below a blank; UTF-16 texts in ASF usually count their
// terminator in the length. The unsigned casts keep UTF-8 bytes from 0x80 up from looking negative
// and being trimmed.
std::string TrimBoth(const std::string& text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') --last;
  return text.substr(first, last - first);
}

}  // namespace

void TAsfMeta::LoadFromStream(TStream& stream) {
  BeginParse();
  const int64_t start = stream.Position();
  if (stream.Remaining() < kHeaderObjectHeader) return;
  if (ReadGuid(stream) != HeaderGuid()) return;
  const uint64_t size = stream.ReadU64LE();
  StreamSkip(stream, 6);  // object count, two reserved bytes
  // The header's objects are read where they lie, within what the file holds.
  const int64_t end = static_cast<uint64_t>(stream.Size() - start) < size ? stream.Size()
                                                                          : start + static_cast<int64_t>(size);
  while (end - stream.Position() >= kObjectHeader) {
    const int64_t objectStart = stream.Position();
    const TGuid guid = ReadGuid(stream);
    const uint64_t objectSize = stream.ReadU64LE();
    // A size below the object's own header would move backwards or stand still; one past the
    // header leaves no place for a next object.
    if (objectSize < kObjectHeader || objectSize > static_cast<uint64_t>(end - objectStart)) return;
    // The check above bounds the size by the room left in the header, so neither the cast nor the
    // sum can overflow.
    const int64_t objectEnd = objectStart + static_cast<int64_t>(objectSize);
    if (guid == FilePropertiesGuid()) {
      ReadFileProperties(stream, objectEnd);
    } else if (guid == ExtendedContentGuid()) {
      ReadExtendedContent(stream, objectEnd);
    } else if (guid == StreamPropertiesGuid()) {
      ReadStreamProperties(stream, objectEnd);
    }
    // Puts the walk at the next object whether a reader used the whole body, part of it or none.
    stream.Seek(objectEnd);
  }
}

void TAsfMeta::ReadFileProperties(TStream& stream, int64_t end) {
  // 80 bytes is the whole fixed body, though only the first 64 are read or skipped here.
  if (end - stream.Position() < 80) return;
  StreamSkip(stream, 24);  // file id, file size
  const uint64_t created = stream.ReadU64LE();
  StreamSkip(stream, 8);  // data packet count
  const uint64_t play = stream.ReadU64LE();
  StreamSkip(stream, 8);  // send duration
  const uint64_t prerollMs = stream.ReadU64LE();
  // The play duration includes the preroll, which players do not show as part of the length.
  const uint64_t preroll =
      prerollMs > std::numeric_limits<uint64_t>::max() / 10000 ? std::numeric_limits<uint64_t>::max() : prerollMs * 10000;
  // A play time of 1830000000 ticks with a preroll of 3000 ms (30000000 ticks) leaves 1800000000,
  // or 180 seconds. A preroll longer than the play time gives 0 instead of wrapping around.
  const uint64_t ticks = play > preroll ? play - preroll : 0;
  if (const auto seconds = RoundHalfEven(static_cast<double>(ticks) / kTicksPerSecond)) {
    AddValue("Duration", std::to_string(*seconds));
  }
  if (const auto seconds = RoundHalfEven(static_cast<double>(created) / kTicksPerSecond)) {
    // Empty, and so not stored, past the year 9999.
    AddValue("CreationDate", EpochSecondsToText(*seconds, kEpoch1601));
  }
}

void TAsfMeta::ReadExtendedContent(TStream& stream, int64_t end) {
  // Measures against the object's end, not the stream's, so a bad length cannot draw bytes from
  // the next object.
  auto fits = [&](int64_t n) { return n <= end - stream.Position(); };
  if (!fits(2)) return;
  uint16_t count = stream.ReadU16LE();
  // The count comes from the file, so the loop also stops when the object runs out of bytes.
  for (; count > 0 && fits(2); --count) {
    const uint16_t nameLength = stream.ReadU16LE();
    // The 4 covers the type and length fields after the name, so one check serves all three reads.
    if (!fits(int64_t{nameLength} + 4)) return;
    std::string name;
    StreamReadUTF16LE(stream, name, nameLength);
    name = TrimBoth(name);
    const uint16_t type = stream.ReadU16LE();
    const uint16_t length = stream.ReadU16LE();
    if (!fits(length)) return;
    const int64_t valueStart = stream.Position();
    std::string value;
    // Type 0 is text, 2 a boolean stored in 32 bits, 3, 4 and 5 are integers of 32, 64 and 16
    // bits. Other types, and numbers shorter than their type, leave the value empty, and AddValue
    // drops it.
    switch (type) {
      case 0:
        StreamReadUTF16LE(stream, value, length);
        value = TrimBoth(value);
        break;
      case 2:
      case 3:
        if (length >= 4) value = std::to_string(stream.ReadU32LE());
        break;
      case 4:
        if (length >= 8) value = std::to_string(stream.ReadU64LE());
        break;
      case 5:
        if (length >= 2) value = std::to_string(stream.ReadU16LE());
        break;
      default:
        break;
    }
    // Each value ends where its length says, whatever its type read.
    stream.Seek(valueStart + length);
    // "WM/Genre" is stored as "Genre"; if both occur, the one that comes first in the file is
    // kept.
    if (name.rfind("WM/", 0) == 0) name.erase(0, 3);
    AddValue(name, value);
  }
}

void TAsfMeta::ReadStreamProperties(TStream& stream, int64_t end) {
  // The fixed fields take 16 + 24 + 4 + 4 + 6 = 54 bytes; the data specific to the stream type
  // follows them.
  if (end - stream.Position() < 54) return;
  const TGuid type = ReadGuid(stream);
  StreamSkip(stream, 24);  // error correction type, time offset
  const uint32_t typeLength = stream.ReadU32LE();
  stream.ReadU32LE();      // error correction data length
  StreamSkip(stream, 6);  // flags, reserved
  if (type == AudioStreamGuid()) {
    AddValue("HasAudio", "1");
  } else if (type == VideoStreamGuid()) {
    AddValue("HasVideo", "1");
    // Video data opens with width and height, four bytes each. Without them the stream still
    // counts as video, as HasVideo is already stored.
    if (typeLength < 8 || end - stream.Position() < 8) return;
    const uint32_t width = stream.ReadU32LE();
    const uint32_t height = stream.ReadU32LE();
    // A zero is not stored, so a later video stream can still supply the dimension.
    if (width != 0) AddValue("ImageWidth", std::to_string(width));
    if (height != 0) AddValue("ImageHeight", std::to_string(height));
  }
}

}  // namespace zelv
