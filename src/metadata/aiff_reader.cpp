/*
 * Walks a stream as a run of FORM containers and turns the chunks it knows into named values or a
 * child ID3 reader. Each form passes its end down, so a chunk body is cut to what the form holds.
 * The stream position is what the steps share: a seek worked out from the chunk's size sets the
 * next chunk, so a body reader may stop early. A false result ends the whole walk but keeps the
 * values already stored.
 */
#include "metadata/base/meta_file_read.h"
#include "metadata/aiff_reader.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "metadata/base/meta_format.h"
#include "metadata/base/stream_helpers.h"
#include "metadata/id3_reader.h"

namespace zelv {

namespace {

constexpr int64_t kChunkHeader = 8;
constexpr int64_t kMaxText = 1 << 20;

std::string ReadId(TStream& stream) {
  std::string id(4, '\0');
  stream.ReadBuffer(id.data(), id.size());
  return id;
}

}  // namespace

// The mantissa carries its leading 1 explicitly, unlike a double. For 44100 the exponent is 0x400E
// (16398) and the mantissa 0xAC44 shifted left by 48; the scale 2^(16398 - 16383 - 63) = 2^-48
// brings back 0xAC44.
double TAiffMeta::ReadExtended(const uint8_t b[10]) {
  const bool negative = (b[0] & 0x80) != 0;
  const int exponent = ((b[0] & 0x7F) << 8) | b[1];
  uint64_t mantissa = 0;
  for (int i = 2; i < 10; ++i) mantissa = (mantissa << 8) | b[i];
  if (exponent == 0 && mantissa == 0) return 0;
  // mantissa / 2^63 * 2^(exponent - 16383); large exponents give an infinity, never UB.
  const double value = std::ldexp(static_cast<double>(mantissa), exponent - 16383 - 63);
  return negative ? -value : value;
}

void TAiffMeta::LoadFromStream(TStream& stream) {
  BeginParse();
  while (stream.Remaining() >= 12 && ReadForm(stream)) {
  }
}

bool TAiffMeta::ReadForm(TStream& stream) {
  const std::string id = ReadId(stream);
  const uint32_t size = stream.ReadU32BE();
  // The form's size counts from here, so it includes the four type bytes.
  const int64_t start = stream.Position();
  const std::string type = ReadId(stream);
  if (id != "FORM" || (type != "AIFF" && type != "AIFC")) return false;
  const int64_t end = std::min<int64_t>(start + size, stream.Size());
  while (end - stream.Position() >= kChunkHeader) {
    if (!ReadChunk(stream, end)) return false;
  }
  // The next form, if any, follows this one.
  if (start + size > stream.Size()) return false;
  stream.Seek(start + size);
  return true;
}

bool TAiffMeta::ReadChunk(TStream& stream, int64_t end) {
  const std::string id = ReadId(stream);
  const uint32_t size = stream.ReadU32BE();
  const int64_t bodyStart = stream.Position();
  // Never negative, as ReadForm calls only with a whole chunk header left before end.
  const int64_t available = std::min<int64_t>(size, end - bodyStart);
  if (id == "COMM") {
    // The fields read take 2 + 4 + 2 + 10 bytes; whatever AIFC adds after them is passed by the
    // seek below.
    if (available >= 18) ReadCommon(stream);
  } else if (id == "ID3 ") {
    // The tag is bounded by its chunk, not by the size in its own header.
    if (available >= 10 && AffordMetaBlock(static_cast<uint64_t>(available))) {
      std::vector<uint8_t> bytes(static_cast<size_t>(available));
      stream.ReadBuffer(bytes.data(), bytes.size());
      TMemoryStream tag(std::move(bytes));
      Children.GetOrCreateChild<TID3>(kId3Priority)->LoadFromStream(tag);
    }
  } else if (id == "NAME" || id == "AUTH" || id == "(c) ") {
    std::string text;
    WithinMetaLimit(static_cast<uint64_t>(available), kMaxText);
    StreamReadMacRoman(stream, text, static_cast<uint32_t>(std::min(available, kMaxText)));
    AddValue(id == "NAME" ? "Name" : id == "AUTH" ? "Author" : "Copyright", text);
  }
  // A chunk past its form leaves no place for a next one.
  if (size > end - bodyStart) return false;
  // Chunk bodies are padded to an even length that the size leaves out: a size of 5 moves on by 6.
  stream.Seek(bodyStart + size + (size & 1));
  return true;
}

void TAiffMeta::ReadCommon(TStream& stream) {
  const uint16_t channels = stream.ReadU16BE();
  const uint32_t frames = stream.ReadU32BE();
  stream.ReadU16BE();  // sample size
  uint8_t extended[10];
  stream.ReadBuffer(extended, sizeof extended);
  const double rate = ReadExtended(extended);
  AddIntValue("AudioChannels", channels);
  // A rate that is not finite or not positive gives neither a rate nor a duration.
  if (!std::isfinite(rate) || rate <= 0) return;
  const auto rounded = RoundHalfEven(rate);
  if (rounded && *rounded > 0) AddValue("AudioSampleRate", std::to_string(*rounded));
  if (frames == 0) return;
  // 441000 frames at 44100 give 10; a sound of 0.4 seconds rounds to 0 and stores no duration.
  const auto seconds = RoundHalfEven(frames / rate);
  if (seconds && *seconds > 0) AddValue("Duration", std::to_string(*seconds));
}

}  // namespace zelv
