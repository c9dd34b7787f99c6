#include "metadata/base/meta_file_read.h"
#include "metadata/png_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "metadata/base/meta_format.h"
#include "metadata/base/stream_helpers.h"
#include "metadata/exif_reader.h"
#include "metadata/inflate.h"
#include "metadata/xmp_reader.h"
#include "platform/system.h"

namespace zelv {

namespace {

constexpr uint8_t kSignature[4] = {0x89, 'P', 'N', 'G'};
// Length field, type and CRC around a chunk's data.
constexpr int64_t kChunkOverhead = 12;
constexpr uint32_t kHeaderLength = 13;
constexpr uint32_t kAnimationControlLength = 8;
constexpr uint32_t kFrameControlLength = 26;
// The XMP keyword of an iTXt chunk; keywords are 1 to 79 bytes followed by a zero.
constexpr std::string_view kXmpKeyword = "XML:com.adobe.xmp";
constexpr size_t kMaxKeywordField = 80;

const char* ColorTypeText(uint8_t value) {
  switch (value) {
    case 0: return "Grayscale";
    case 2: return "RGB";
    case 3: return "Palette";
    case 4: return "Grayscale with Alpha";
    case 6: return "RGB with Alpha";
    default: return nullptr;
  }
}

std::string TextOr(const char* text, uint8_t value) {
  return text ? std::string(text) : std::to_string(value);
}

// numerator / denominator seconds in whole milliseconds, rounded half to even; exact in
// integers, so no rounding mode or floating error is involved.
uint64_t DelayMilliseconds(uint16_t numerator, uint16_t denominator) {
  const uint64_t scaled = uint64_t{numerator} * 1000;
  const uint64_t quotient = scaled / denominator;
  const uint64_t twiceRest = (scaled % denominator) * 2;
  if (twiceRest > denominator || (twiceRest == denominator && (quotient & 1) != 0)) return quotient + 1;
  return quotient;
}

// The position of the first zero in bytes[from, to), or to.
size_t FindZero(const std::vector<uint8_t>& bytes, size_t from, size_t to) {
  const auto it = std::find(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                            bytes.begin() + static_cast<std::ptrdiff_t>(to), uint8_t{0});
  return static_cast<size_t>(it - bytes.begin());
}

}  // namespace

void TPngMeta::LoadFromStream(TStream& stream) {
  BeginParse();
  AnimationMilliseconds = 0;
  childError_ = nullptr;
  if (stream.Remaining() < 8) return;
  uint8_t signature[8];
  stream.ReadBuffer(signature, sizeof signature);
  // Only the first four bytes are compared, so a file whose line-ending bytes were altered in
  // a transfer still gives its chunks.
  if (std::memcmp(signature, kSignature, sizeof kSignature) != 0) return;

  while (stream.Remaining() >= kChunkOverhead && ReadChunk(stream)) {
  }

  if (AnimationMilliseconds != 0) AddValue("Duration", FormatShortest(AnimationMilliseconds / 1000.0));
  if (childError_) std::rethrow_exception(std::exchange(childError_, nullptr));
}

bool TPngMeta::ReadChunk(TStream& stream) {
  const uint32_t length = stream.ReadU32BE();
  char type[4];
  stream.ReadBuffer(type, sizeof type);
  const int64_t dataStart = stream.Position();
  // A chunk that claims more than the file holds is cut off or garbage: nothing after it can
  // be found either.
  if (length > static_cast<uint64_t>(stream.Remaining())) return false;
  const std::string_view name(type, sizeof type);

  if (name == "IEND") return false;
  if (name == "IHDR") {
    if (length < kHeaderLength) return false;
    ReadHeader(stream);
  } else if (name == "iTXt") {
    ReadInternationalText(stream, length);
  } else if (name == "eXIf") {
    ReadExif(stream, length);
  } else if (name == "acTL") {
    if (length < kAnimationControlLength) return false;
    ReadAnimationControl(stream);
  } else if (name == "fcTL") {
    if (length < kFrameControlLength) return false;
    ReadFrameControl(stream);
  }
  // Whatever the chunk's handler read, the next chunk starts after the data and the CRC. The
  // CRC is not checked: a damaged byte in a chunk we do not read must not hide the rest.
  stream.Seek(dataStart + int64_t{length} + 4);
  return true;
}

void TPngMeta::ReadHeader(TStream& stream) {
  const uint32_t width = stream.ReadU32BE();
  const uint32_t height = stream.ReadU32BE();
  const uint8_t bitDepth = stream.ReadU8();
  const uint8_t colorType = stream.ReadU8();
  const uint8_t compression = stream.ReadU8();
  const uint8_t filter = stream.ReadU8();
  const uint8_t interlace = stream.ReadU8();
  Values.AddValue("ImageWidth", std::to_string(width));
  Values.AddValue("ImageHeight", std::to_string(height));
  Values.AddValue("BitDepth", std::to_string(bitDepth));
  Values.AddValue("ColorType", TextOr(ColorTypeText(colorType), colorType));
  Values.AddValue("Compression", TextOr(compression == 0 ? "Deflate/Inflate" : nullptr, compression));
  Values.AddValue("Filter", TextOr(filter == 0 ? "Adaptive" : nullptr, filter));
  const char* interlaceText = interlace == 0 ? "Noninterlaced" : interlace == 1 ? "Adam7 Interlace" : nullptr;
  Values.AddValue("Interlace", TextOr(interlaceText, interlace));
}

// iTXt: keyword, 0, compression flag, compression method, language tag, 0, translated
// keyword, 0, text. Only the XMP packet is read.
void TPngMeta::ReadInternationalText(TStream& stream, uint32_t length) {
  const size_t keywordField = std::min<size_t>(length, kMaxKeywordField);
  std::vector<uint8_t> head(keywordField);
  stream.ReadBuffer(head.data(), head.size());
  const size_t keywordEnd = FindZero(head, 0, head.size());
  if (keywordEnd == head.size()) return;
  if (std::string_view(reinterpret_cast<const char*>(head.data()), keywordEnd) != kXmpKeyword) return;

  // The rest of the chunk: the chunk length was checked against the stream already.
  const size_t restLength = length - keywordField;
  if (!AffordMetaBlock(restLength)) return;
  std::vector<uint8_t> bytes(std::move(head));
  bytes.resize(length);
  stream.ReadBuffer(bytes.data() + keywordField, restLength);

  size_t pos = keywordEnd + 1;
  if (bytes.size() - pos < 2) return;
  const uint8_t compressed = bytes[pos];
  const uint8_t method = bytes[pos + 1];
  pos += 2;
  // The language tag and the translated keyword, each up to its zero.
  for (int field = 0; field < 2; ++field) {
    pos = FindZero(bytes, pos, bytes.size());
    if (pos == bytes.size()) return;
    ++pos;
  }

  std::vector<uint8_t> packet;
  if (compressed == 0) {
    packet.assign(bytes.begin() + static_cast<std::ptrdiff_t>(pos), bytes.end());
  } else if (compressed == 1 && method == 0) {
    if (!Inflate(bytes.data() + pos, bytes.size() - pos, kMaxMetaBlockBytes, packet)) return;
  } else {
    return;
  }
  TMemoryStream block(std::move(packet));
  try {
    Children.GetOrCreateChild<TXmp>(kXmpPriority)->LoadFromStream(block);
  } catch (const Exception&) {
    if (!childError_) childError_ = std::current_exception();
  }
}

void TPngMeta::ReadExif(TStream& stream, uint32_t length) {
  if (!AffordMetaBlock(length)) return;
  std::vector<uint8_t> bytes(length);
  stream.ReadBuffer(bytes.data(), bytes.size());
  TMemoryStream block(std::move(bytes));
  try {
    Children.GetOrCreateChild<TExif>(kExifPriority)->LoadFromStream(block);
  } catch (const Exception&) {
    if (!childError_) childError_ = std::current_exception();
  }
}

void TPngMeta::ReadAnimationControl(TStream& stream) {
  const uint32_t frames = stream.ReadU32BE();
  const uint32_t plays = stream.ReadU32BE();
  Values.AddValue("FrameCount", std::to_string(frames));
  Values.AddValue("Plays", plays == 0 ? std::string("infinite") : std::to_string(plays));
}

void TPngMeta::ReadFrameControl(TStream& stream) {
  // Sequence number, width, height, x and y offset.
  StreamSkip(stream, 20);
  const uint16_t numerator = stream.ReadU16BE();
  uint16_t denominator = stream.ReadU16BE();
  if (numerator == 0) return;
  // A zero denominator means hundredths of a second.
  if (denominator == 0) denominator = 100;
  const uint64_t milliseconds = DelayMilliseconds(numerator, denominator);
  // A delay of a millisecond or less does not count towards the length of the animation.
  if (milliseconds <= 1) return;
  const uint64_t sum = uint64_t{AnimationMilliseconds} + milliseconds;
  AnimationMilliseconds = static_cast<uint32_t>(std::min<uint64_t>(sum, std::numeric_limits<uint32_t>::max()));
}

}  // namespace zelv
