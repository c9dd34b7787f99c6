#include "metadata/base/meta_file_read.h"
#include "metadata/flac_reader.h"

#include <cstring>
#include <string>

#include "metadata/base/meta_format.h"
#include "metadata/vorbis_comments.h"

namespace zelv {

namespace {

constexpr uint8_t kStreamInfo = 0;
constexpr uint8_t kVorbisComment = 4;
// The stream information words read reach to byte 20 of the block.
constexpr uint32_t kStreamInfoBytesRead = 21;
// Marks a frame header that was taken for a block header: no block has this type.
constexpr uint8_t kInvalidBlock = 127;
// Real metadata is a few small blocks and at most a few MiB of pictures. A file whose blocks
// never say they are the last would otherwise be read a block header at a time to its end.
constexpr int64_t kMaxMetadataBytes = 64 << 20;
constexpr int kMaxBlocks = 4096;

}  // namespace

std::string TFlacMeta::NormalizeFieldName(const std::string& name) {
  std::string out;
  out.reserve(name.size());
  bool upper = true;
  for (const char c : name) {
    if (c == '_') {
      upper = true;
      continue;
    }
    const char lower = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    out += (upper && lower >= 'a' && lower <= 'z') ? char(lower - 'a' + 'A') : lower;
    upper = false;
  }
  return out;
}

void TFlacMeta::LoadFromStream(TStream& stream) {
  BeginParse();
  if (stream.Remaining() < 4) return;
  char magic[4];
  stream.ReadBuffer(magic, sizeof magic);
  if (std::memcmp(magic, "fLaC", 4) != 0) return;
  const int64_t metadataStart = stream.Position();
  for (int block = 0; block < kMaxBlocks; ++block) {
    const uint8_t header = stream.ReadU8();
    const uint32_t length = (uint32_t{stream.ReadU8()} << 16) | stream.ReadU16BE();
    const int64_t bodyStart = stream.Position();
    const int64_t bodyEnd = bodyStart + length;
    const uint8_t type = header & 0x7F;
    if (type == kInvalidBlock) return;
    if (!WithinMetaLimit(static_cast<uint64_t>(bodyEnd - metadataStart), kMaxMetadataBytes)) return;
    if (type == kStreamInfo) {
      ReadStreamInfo(stream, length);
    } else if (type == kVorbisComment) {
      ReadVorbisComments(stream, bodyEnd, [this](const std::string& name, const std::string& value) {
        AddValue(NormalizeFieldName(name), value);
      });
    }
    if (header & 0x80) return;
    stream.Seek(bodyEnd);
  }
  // More blocks than the walk takes: those after the bound are left.
  MarkMetaReadCut();
}

void TFlacMeta::ReadStreamInfo(TStream& stream, uint32_t length) {
  if (length < kStreamInfoBytesRead) return;
  // Block and frame size limits.
  stream.Seek(stream.Position() + 10);
  const uint32_t w = stream.ReadU32BE();
  stream.Seek(stream.Position() - 1);
  const uint64_t q = stream.ReadU64BE();
  const uint32_t rate = w >> 12;
  const uint64_t total = (q >> 24) & ((uint64_t{1} << 36) - 1);
  AddIntValue("AudioSampleRate", static_cast<int32_t>(rate));
  // The total has 36 bits: its own decimal text, not a wrapped 32-bit number.
  if (total != 0) AddValue("TotalSamples", std::to_string(total));
  AddIntValue("AudioChannels", static_cast<int32_t>(((w >> 9) & 7) + 1));
  AddIntValue("BitsPerSample", static_cast<int32_t>(((w >> 4) & 31) + 1));
  if (rate != 0 && total != 0) {
    const auto seconds = RoundHalfEven(static_cast<double>(total) / rate);
    if (seconds && *seconds > 0) AddValue("Duration", std::to_string(*seconds));
  }
}

}  // namespace zelv
