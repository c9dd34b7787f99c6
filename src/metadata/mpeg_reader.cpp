#include "metadata/mpeg_reader.h"

#include <cstring>
#include <string>

#include "metadata/base/meta_format.h"
#include "metadata/base/stream_helpers.h"
#include "platform/system.h"

namespace zelv {

namespace {

constexpr uint8_t kSequenceHeader[4] = {0x00, 0x00, 0x01, 0xB3};

// The frame rate of a sequence header's code, with "." for the user's separator; nullptr for
// the codes that name none.
const char* MpegFrameRate(uint8_t code) {
  switch (code) {
    case 1: return "23.976";
    case 2: return "24";
    case 3: return "25";
    case 4: return "29.97";
    case 5: return "30";
    case 6: return "50";
    case 7: return "59.94";
    case 8: return "60";
    default: return nullptr;
  }
}

}  // namespace

void TMpegMeta::LoadFromStream(TStream& stream) {
  BeginParse();
  if (stream.Remaining() < 4) return;
  uint8_t code[4];
  stream.ReadBuffer(code, sizeof code);
  if (std::memcmp(code, kSequenceHeader, sizeof code) != 0) return;
  // 12 bits of width, 12 bits of height, then 4 bits of aspect ratio and 4 of frame rate.
  const uint8_t b0 = stream.ReadU8();
  const uint8_t b1 = stream.ReadU8();
  const uint8_t b2 = stream.ReadU8();
  AddIntValue("ImageWidth", (b0 << 4) | (b1 >> 4));
  AddIntValue("ImageHeight", ((b1 & 0x0F) << 8) | b2);
  const uint8_t rateCode = stream.ReadU8() & 0x0F;
  if (const char* rate = MpegFrameRate(rateCode)) {
    std::string text = rate;
    // Every rate with a fraction takes the user's decimal separator.
    if (const size_t dot = text.find('.'); dot != std::string::npos) text.replace(dot, 1, platform::DecimalSeparator());
    AddValue("FrameRate", text);
  }
}

void TIvfMeta::LoadFromStream(TStream& stream) {
  BeginParse();
  if (stream.Remaining() < 8) return;
  char signature[4];
  stream.ReadBuffer(signature, sizeof signature);
  StreamSkip(stream, 2);
  const uint16_t headerLength = stream.ReadU16LE();
  if (std::memcmp(signature, "DKIF", 4) != 0 || headerLength < 32) return;
  StreamSkip(stream, 4);  // codec
  const uint16_t width = stream.ReadU16LE();
  const uint16_t height = stream.ReadU16LE();
  const uint32_t rate = stream.ReadU32LE();
  const uint32_t scale = stream.ReadU32LE();
  AddIntValue("ImageWidth", width);
  AddIntValue("ImageHeight", height);
  if (scale == 0) return;
  const auto frames = RoundHalfEven(static_cast<double>(rate) / scale);
  if (frames && *frames != 0) AddValue("FrameRate", std::to_string(*frames));
}

}  // namespace zelv
