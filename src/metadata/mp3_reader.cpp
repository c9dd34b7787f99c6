#include "metadata/mp3_reader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "metadata/id3_reader.h"

namespace zelv {

namespace {

// Real files meet their first frame within bytes of the tag; past this the file is taken to
// be something else with the name.
constexpr int64_t kMaxSyncScan = 4 << 20;
// The first block is small, as the sync of a real file lies in it; the blocks then double so
// that a long search over junk stays a few large reads.
constexpr size_t kFirstScanBlock = 4 * 1024;
constexpr size_t kMaxScanBlock = 64 * 1024;

}  // namespace

void TMp3Meta::LoadFromStream(TStream& stream) {
  BeginParse();
  if (stream.Remaining() > 2) {
    char magic[3];
    stream.ReadBuffer(magic, sizeof magic);
    stream.Seek(stream.Position() - 3);
    if (std::memcmp(magic, "ID3", 3) == 0) Children.GetOrCreateChild<TID3>(kId3Priority)->LoadFromStream(stream);
  }
  uint8_t header[3];
  if (FindFrameSync(stream, header)) ReadFrameHeader(header);
}

bool TMp3Meta::FindFrameSync(TStream& stream, uint8_t header[3]) {
  int64_t pos = stream.Position();
  const int64_t limit = pos + kMaxSyncScan;
  std::vector<uint8_t> buf(kFirstScanBlock);
  while (pos < limit) {
    stream.Seek(pos);
    const size_t want = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(buf.size()), limit - pos + 1));
    const size_t got = stream.Read(buf.data(), want);
    if (got < 2) return false;
    for (size_t i = 0; i + 1 < got; ++i) {
      if (buf[i] != 0xFF || buf[i + 1] < 0xE0) continue;
      if (i + 3 < got) {
        std::memcpy(header, buf.data() + i + 1, 3);
        stream.Seek(pos + static_cast<int64_t>(i) + 4);
        return true;
      }
      stream.Seek(pos + static_cast<int64_t>(i) + 1);
      return stream.Read(header, 3) == 3;
    }
    if (got < want) return false;
    // The last byte may be the FF of a sync that spans the block edge.
    pos += static_cast<int64_t>(got) - 1;
    if (buf.size() < kMaxScanBlock) buf.resize(buf.size() * 2);
  }
  return false;
}

void TMp3Meta::ReadFrameHeader(const uint8_t header[3]) {
  const int version = (header[0] >> 3) & 3;
  if (version == 1) return;  // reserved
  static constexpr int32_t kRates[4][3] = {
      {11025, 12000, 8000},  // MPEG 2.5
      {0, 0, 0},
      {22050, 24000, 16000},  // MPEG 2
      {44100, 48000, 32000},  // MPEG 1
  };
  const int index = (header[1] >> 2) & 3;
  AddIntValue("AudioSampleRate", index < 3 ? kRates[version][index] : 0);
  static constexpr const char* kModes[4] = {"Stereo", "Joint Stereo", "Dual Channel", "Mono"};
  AddValue("ChannelMode", kModes[header[2] >> 6]);
}

}  // namespace zelv
