#include "metadata/flac_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "audio_test_builder.h"
#include "metadata/base/streams.h"

namespace zelv {
namespace {

using namespace test::audio;

std::string Block(uint8_t type, const std::string& body, bool last = false) {
  return std::string(1, char(type | (last ? 0x80 : 0))) + U24BE(uint32_t(body.size())) + body;
}

// 34 bytes of stream information.
std::string StreamInfo(uint32_t rate, uint32_t channels, uint32_t bits, uint64_t total) {
  std::string body(10, '\0');
  const uint64_t packed = (uint64_t{rate} << 44) | (uint64_t{channels - 1} << 41) | (uint64_t{bits - 1} << 36) |
                          (total & ((uint64_t{1} << 36) - 1));
  for (int shift = 56; shift >= 0; shift -= 8) body += char((packed >> shift) & 0xFF);
  return body + std::string(16, '\x11');  // MD5
}

std::string Comments(const std::vector<std::string>& comments, const std::string& vendor = "ref") {
  std::string out = U32LE(uint32_t(vendor.size())) + vendor + U32LE(uint32_t(comments.size()));
  for (const auto& c : comments) out += U32LE(uint32_t(c.size())) + c;
  return out;
}

std::unique_ptr<TFlacMeta> Load(const std::string& bytes) {
  auto flac = std::make_unique<TFlacMeta>();
  TMemoryStream stream(bytes);
  flac->LoadFromStream(stream);
  return flac;
}

TEST(FlacReader, StreamInformation) {
  const auto flac = Load("fLaC" + Block(0, StreamInfo(44100, 2, 16, 441000), true));
  EXPECT_EQ(flac->GetValue("AudioSampleRate"), "44100");
  EXPECT_EQ(flac->GetValue("AudioChannels"), "2");
  EXPECT_EQ(flac->GetValue("BitsPerSample"), "16");
  EXPECT_EQ(flac->GetValue("TotalSamples"), "441000");
  EXPECT_EQ(flac->GetValue("Duration"), "10");

  // A total of 2^31 samples or more stays positive (about 13.5 hours at 44.1 kHz).
  const auto longOne = Load("fLaC" + Block(0, StreamInfo(44100, 1, 24, 0x0FFFFFFFFFull), true));
  EXPECT_EQ(longOne->GetValue("TotalSamples"), "68719476735");
  EXPECT_EQ(longOne->GetValue("Duration"), "1558265");
  // An unknown total gives no duration.
  const auto unknown = Load("fLaC" + Block(0, StreamInfo(8000, 1, 8, 0), true));
  EXPECT_EQ(unknown->GetValue("TotalSamples"), "");
  EXPECT_EQ(unknown->GetValue("Duration"), "");
  EXPECT_EQ(unknown->GetValue("AudioSampleRate"), "8000");
  // Half a second rounds to even.
  EXPECT_EQ(Load("fLaC" + Block(0, StreamInfo(2, 1, 8, 5), true))->GetValue("Duration"), "2");
}

TEST(FlacReader, Comments) {
  const auto flac = Load("fLaC" + Block(0, StreamInfo(8000, 1, 16, 80000)) +
                         Block(1, std::string(7, '\0')) +
                         Block(4, Comments({"title=Song", "ALBUM_ARTIST=Both", "TRACKNUMBER=3", "noequals", "=x",
                                            "COMMENT=a=b=c", "title=Second"}),
                               true) +
                         "\xFF\xF8 audio");
  EXPECT_EQ(flac->GetValue("Title"), "Song");
  EXPECT_EQ(flac->GetValue("AlbumArtist"), "Both");
  EXPECT_EQ(flac->GetValue("Tracknumber"), "3");
  // Everything after the first '=' is the value.
  EXPECT_EQ(flac->GetValue("Comment"), "a=b=c");
  EXPECT_EQ(flac->GetValue("Noequals"), "");
  EXPECT_EQ(flac->Values.Count(), 9u);  // 5 from the stream information, 4 comments
  EXPECT_EQ(TFlacMeta::NormalizeFieldName("REPLAYGAIN_TRACK_GAIN"), "ReplaygainTrackGain");
}

TEST(FlacReader, CommentLengthsBoundedByTheBlock) {
  struct Case {
    const char* what;
    std::string body;
    const char* title;
  };
  const std::vector<Case> cases = {
      {"vendor past the block", U32LE(0xFFFFFFF0) + "x", ""},
      {"count past the block", U32LE(0) + U32LE(0xFFFFFFFF) + U32LE(7) + "title=A", "A"},
      {"comment past the block", U32LE(0) + U32LE(2) + U32LE(7) + "title=A" + U32LE(1000) + "x=1", "A"},
      {"cut count", U32LE(0) + "\x01", ""},
  };
  for (const auto& c : cases) {
    // The next block after the comments is still read.
    const auto flac = Load("fLaC" + Block(4, c.body) + Block(0, StreamInfo(8000, 1, 16, 80), true) + "tail=B");
    EXPECT_EQ(flac->GetValue("Title"), c.title) << c.what;
    EXPECT_EQ(flac->GetValue("AudioSampleRate"), "8000") << c.what;
    EXPECT_EQ(flac->GetValue("Tail"), "") << c.what;
  }
  // A single comment over 1 MiB is passed over; the others stay.
  const std::string big = "COVERART=" + std::string(1 << 20, 'x');
  const auto flac = Load("fLaC" + Block(4, Comments({"artist=Before", big, "album=After"}), true));
  EXPECT_EQ(flac->GetValue("Artist"), "Before");
  EXPECT_EQ(flac->GetValue("Album"), "After");
  EXPECT_EQ(flac->GetValue("Coverart"), "");
}

TEST(FlacReader, NotFlacOrCut) {
  EXPECT_EQ(Load("")->Values.Count(), 0u);
  EXPECT_EQ(Load("fLaX" + Block(0, StreamInfo(8000, 1, 16, 80), true))->Values.Count(), 0u);
  // A short stream information block is not read past its end.
  const auto shortInfo = Load("fLaC" + Block(0, std::string(12, '\x7F'), true));
  EXPECT_EQ(shortInfo->Values.Count(), 0u);
  // Cut inside a block header: the read error, with the values before it kept.
  auto flac = std::make_unique<TFlacMeta>();
  TMemoryStream stream("fLaC" + Block(0, StreamInfo(8000, 1, 16, 80)) + "\x04\x00");
  EXPECT_THROW(flac->LoadFromStream(stream), EReadError);
  EXPECT_EQ(flac->GetValue("AudioSampleRate"), "8000");
}

// Zeros of any size with a few byte runs laid over them, for files too large to hold.
class TZerosWith : public TStream {
public:
  TZerosWith(int64_t size, std::vector<std::pair<int64_t, std::string>> runs) : size_(size), runs_(std::move(runs)) {}
  int64_t Size() const override { return size_; }
  int64_t BytesRead = 0;

protected:
  size_t DoRead(void* buffer, size_t count) override {
    const size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count), size_ - position_));
    auto* out = static_cast<char*>(buffer);
    std::fill(out, out + n, '\0');
    for (const auto& [at, bytes] : runs_) {
      const int64_t from = std::max(at, position_);
      const int64_t to = std::min(at + static_cast<int64_t>(bytes.size()), position_ + static_cast<int64_t>(n));
      for (int64_t i = from; i < to; ++i) out[i - position_] = bytes[static_cast<size_t>(i - at)];
    }
    BytesRead += static_cast<int64_t>(n);
    return n;
  }

private:
  int64_t size_;
  std::vector<std::pair<int64_t, std::string>> runs_;
};

TEST(FlacReader, MetadataWithoutALastBlockEnds) {
  const std::string head = "fLaC" + Block(0, StreamInfo(8000, 1, 16, 80)) + Block(4, Comments({"title=Song"}));
  // A block type that no block has: what follows is no metadata.
  auto flac = Load(head + Block(127, "") + Block(4, Comments({"album=Noise"})));
  EXPECT_EQ(flac->GetValue("Title"), "Song");
  EXPECT_EQ(flac->GetValue("Album"), "");

  // 64 MiB of zeros read as empty blocks: the walk ends long before the end.
  TZerosWith zeros(int64_t{64} << 20, {{0, head}});
  TFlacMeta fromZeros;
  EXPECT_NO_THROW(fromZeros.LoadFromStream(zeros));
  EXPECT_EQ(fromZeros.GetValue("Title"), "Song");
  EXPECT_EQ(fromZeros.GetValue("AudioSampleRate"), "8000");
  EXPECT_LT(zeros.BytesRead, 64 << 10);

  // Blocks of the largest size, never the last: a comment after 64 MiB of them is not read.
  std::vector<std::pair<int64_t, std::string>> runs = {{0, head}};
  int64_t at = static_cast<int64_t>(head.size());
  for (int i = 0; i < 5; ++i) {
    runs.emplace_back(at, std::string(1, '\x01') + U24BE(0xFFFFFF));
    at += 4 + 0xFFFFFF;
  }
  const std::string late = Block(4, Comments({"album=Late"}), true);
  runs.emplace_back(at, late);
  TZerosWith large(at + static_cast<int64_t>(late.size()), runs);
  TFlacMeta fromLarge;
  fromLarge.LoadFromStream(large);
  EXPECT_EQ(fromLarge.GetValue("Title"), "Song");
  EXPECT_EQ(fromLarge.GetValue("Album"), "");
  // Below the bound the same comment is read.
  runs.resize(3);
  at = static_cast<int64_t>(head.size()) + 2 * (4 + 0xFFFFFF);
  runs.emplace_back(at, late);
  TZerosWith small(at + static_cast<int64_t>(late.size()), runs);
  TFlacMeta fromSmall;
  fromSmall.LoadFromStream(small);
  EXPECT_EQ(fromSmall.GetValue("Album"), "Late");
}

}  // namespace
}  // namespace zelv
