// The audio readers over real files: the item's fields, and large recordings of which only
// the headers are read.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio_test_builder.h"
#include "counting_stream.h"
#include "items/ren_info.h"
#include "metadata/aiff_reader.h"
#include "metadata/asf_reader.h"
#include "metadata/base/stream_helpers.h"
#include "metadata/base/streams.h"
#include "metadata/flac_reader.h"
#include "metadata/metadata_readers.h"
#include "metadata/mp3_reader.h"
#include "metadata/ogg_reader.h"
#include "metadata/riff_reader.h"
#include "test_support.h"

namespace zelv {
namespace {

using namespace test;
using namespace test::audio;

constexpr int64_t kGiB = int64_t{1} << 30;

// 0x90 stands for 128 kbit/s at 44100 Hz in an MPEG 1 Layer III header, and the top two bits of
// 0xC4 mean a single channel.
std::string Mp3Head(const std::string& title, const std::string& track) {
  return Id3Tag(3, Id3Text(3, "TIT2", title) + Id3Text(3, "TPE1", "Band") + Id3Text(3, "TALB", "Disc") +
                       Id3Text(3, "TRCK", track)) +
         Mp3Frame(0xFB, 0x90, 0xC4);
}

// STREAMINFO is 34 bytes: 10 for block and frame sizes, 8 packed and 16 for the checksum. The
// packed part holds the rate in 20 bits, channels less one in 3, bits per sample less one in 5 and
// the sample count in 36, so 1 and 15 mean stereo and 16 bits, and 441000 samples last 10 s.
std::string FlacHead(const std::vector<std::string>& comments) {
  std::string info(10, '\0');
  const uint64_t packed = (uint64_t{44100} << 44) | (uint64_t{1} << 41) | (uint64_t{15} << 36) | 441000;
  for (int shift = 56; shift >= 0; shift -= 8) info += char((packed >> shift) & 0xFF);
  info += std::string(16, '\0');
  // Lengths inside the comment list are little-endian, unlike the 24-bit block lengths around it.
  std::string list = U32LE(3) + "ref" + U32LE(uint32_t(comments.size()));
  for (const auto& c : comments) list += U32LE(uint32_t(c.size())) + c;
  // 0x84 is block type 4, the comments, with the high bit marking the last metadata block. The
  // bytes after the list begin an audio frame.
  return "fLaC" + std::string(1, '\0') + U24BE(uint32_t(info.size())) + info + std::string(1, '\x84') +
         U24BE(uint32_t(list.size())) + list + "\xFF\xF8\x69\x08";
}

// A packet is split into segments of 255 bytes, and a shorter one ends it: 300 bytes give 255 and
// 45, while 255 bytes give 255 and 0. The segment count must fit one byte, so a packet may have at
// most 65024 bytes. Sequence number and checksum stay zero.
std::string OggPage(uint32_t serial, const std::string& packet, uint8_t flags, int64_t granule) {
  std::string lacing;
  size_t n = packet.size();
  while (n >= 255) {
    lacing += char(255);
    n -= 255;
  }
  lacing += char(n);
  return "OggS" + std::string(1, '\0') + char(flags) + U64LE(uint64_t(granule)) + U32LE(serial) + U32LE(0) +
         U32LE(0) + char(lacing.size()) + lacing + packet;
}

// Three pages of one stream: identification with the begin flag (2), comments, then audio. The
// identification packet carries two channels and 44100 Hz.
std::string OggHead(const std::vector<std::string>& comments) {
  std::string list = U32LE(3) + "ref" + U32LE(uint32_t(comments.size()));
  for (const auto& c : comments) list += U32LE(uint32_t(c.size())) + c;
  return OggPage(1, "\x01vorbis" + U32LE(0) + char(2) + U32LE(44100) + std::string(13, '\0'), 2, 0) +
         OggPage(1, "\x03vorbis" + list, 0, 0) + OggPage(1, std::string(100, 'a'), 0, 4096);
}

// Chunks start at even offsets, so an odd body gets a zero byte that the size field does not
// count.
std::string RiffChunk(const std::string& id, const std::string& body) {
  return id + U32LE(uint32_t(body.size())) + body + (body.size() % 2 ? std::string(1, '\0') : "");
}

// head, then a hole up to size, then tail at the end.
void WriteSparse(const std::string& path, const std::string& head, int64_t size, const std::string& tail = "") {
  {
    // The inner block closes the file, so that the head is written out before the file is resized.
    std::ofstream out(path, std::ios::binary);
    out << head;
  }
  // The file first grows to size less the tail, so that appending the tail makes it exactly size
  // bytes long.
  std::filesystem::resize_file(path, static_cast<uintmax_t>(size - static_cast<int64_t>(tail.size())));
  // Opening with in as well as out keeps the content, which out alone would truncate; ate puts the
  // tail at the end.
  std::ofstream out(path, std::ios::binary | std::ios::in | std::ios::ate);
  out << tail;
}

class AudioFiles : public ::testing::Test {
protected:
  // Runs once before the first test of the suite, while each test gets its own dir_.
  static void SetUpTestSuite() {
    RegisterMetadataReaders();
    InitReaderCodePage(1252);
  }
  TempDir dir_;
};

// The readers return the track as text such as 3/12, and the item splits it into Track and
// TrackCount. Without a total, as in c.ogg, the count is 0.
TEST_F(AudioFiles, ItemFieldsFromMp3FlacAndOgg) {
  WriteFile(dir_ / "a.mp3", Mp3Head("Song", "3/12"));
  WriteFile(dir_ / "b.flac", FlacHead({"TRACKNUMBER=4/9", "ARTIST=Band", "ALBUM=Disc", "TITLE=Song"}));
  WriteFile(dir_ / "c.ogg", OggHead({"TRACKNUMBER=5", "ARTIST=Band", "ALBUM=Disc", "TITLE=Song"}));
  struct Case {
    const char* name;
    uint32_t track, count;
    const char* channels;
  };
  for (const Case& c : {Case{"a.mp3", 3, 12, ""}, Case{"b.flac", 4, 9, "2"}, Case{"c.ogg", 5, 0, "2"}}) {
    TRenInfo item(dir_ / c.name, true);
    // Stops the test here, since the reader is dereferenced below.
    ASSERT_NE(item.MetaReader, nullptr) << c.name;
    EXPECT_TRUE(item.IsAudio) << c.name;
    item.LoadFileInfo();
    EXPECT_EQ(item.Track, c.track) << c.name;
    EXPECT_EQ(item.TrackCount, c.count) << c.name;
    EXPECT_EQ(item.MetaReader->GetValue("Artist"), "Band") << c.name;
    EXPECT_EQ(item.MetaReader->GetValue("Album"), "Disc") << c.name;
    EXPECT_EQ(item.MetaReader->GetValue("Title"), "Song") << c.name;
    EXPECT_EQ(item.MetaReader->GetValue("Channels"), c.channels) << c.name;
    EXPECT_EQ(item.MetaReader->GetValue("SampleRate"), "44100") << c.name;
  }
}

// The year must come out whatever field holds it, and a full date is cut to its year. The two ID3
// 2.3 files from ffmpeg and lame have no value named Year in their readers, yet the item still
// finds 2024.
TEST_F(AudioFiles, ItemYearFromTheYearFieldsTaggersWrite) {
  struct Case {
    const char* file;
    const char* year;
  } cases[] = {
      {"id3v24.mp3", "2024"},                    // ffmpeg, ID3 2.4 recording time
      {"id3v23.mp3", "2024"},                    // ffmpeg, ID3 2.3 year frame
      {"lame_id3v23.mp3", "2024"},               // lame
      {"id3v2_tagged.mp3", "2024"},              // id3v2
      {"eyed3_recording_date.mp3", "2017"},      // eyeD3, a full date
      {"id3.aiff", "2024"},                      // ID3 inside AIFF
      {"tagged.flac", "2024"},                   // ffmpeg, DATE
      {"flac_tagged.flac", "2024"},              // flac
      {"metaflac_date.flac", "2019"},            // metaflac, a full date
      {"vorbis.ogg", "2024"},                    // ffmpeg
      {"oggenc.ogg", "2024"},                    // oggenc
      {"vorbiscomment_date.ogg", "2018"},        // vorbiscomment, a full date
      {"opusenc.opus", "2024"},                  // opusenc
      {"tagged.wma", "2024"},                    // ASF WM/Year
      {"release_date.m4a", "2016"},              // ffmpeg, the iTunes release date
      {"track_disk.m4a", ""},                    // no year at all
  };
  for (const auto& c : cases) {
    TRenInfo item(FixturePath(std::string("audio/") + c.file), true);
    ASSERT_TRUE(item.IsAudio) << c.file;
    item.LoadFileInfo();
    EXPECT_EQ(std::string(item.Year), c.year) << c.file;
  }
}

// An expected title or name in the tail can be found only by jumping over nearly 1 GiB using the
// chunk sizes, and the counting stream shows that the gap was not read.
TEST_F(AudioFiles, LargeRecordingsAreReadOnlyAtTheirHeaders) {
  struct Case {
    const char* name;
    std::string head;
    std::string tail;
    std::function<std::unique_ptr<TMetaData>()> make;
    const char* key;
    const char* value;
  };
  const std::string info = RiffChunk("LIST", "INFO" + RiffChunk("INAM", "Tail"));
  const std::string fmt = RiffChunk("fmt ", U16LE(1) + U16LE(2) + U32LE(44100) + U32LE(176400) + U16LE(4) + U16LE(16));
  // The data size makes the tail start right where the data chunk ends: 1 GiB less 12 bytes of
  // RIFF header, 24 of fmt, 8 of data header and 24 of info is 1073741756. It is even, so no
  // padding byte comes between.
  const int64_t waveData = kGiB - 12 - static_cast<int64_t>(fmt.size()) - 8 - static_cast<int64_t>(info.size());
  const std::string wave = "RIFF" + U32LE(uint32_t(kGiB - 8)) + "WAVE" + fmt + "data" + U32LE(uint32_t(waveData));
  const std::string hdrl = RiffChunk("LIST", "hdrl" + RiffChunk("avih", std::string(32, '\0') + U32LE(32) +
                                                                           U32LE(24) + std::string(16, '\0')));
  // The size of a LIST includes its four-character type, so the 8 bytes taken off are just the id
  // and size, and movi itself counts as content.
  const int64_t movi = kGiB - 12 - static_cast<int64_t>(hdrl.size()) - 8 - static_cast<int64_t>(info.size());
  const std::string avi = "RIFF" + U32LE(uint32_t(kGiB - 8)) + "AVI " + hdrl + "LIST" + U32LE(uint32_t(movi)) + "movi";
  // The sample rate is an 80-bit float: exponent 0x400E less the bias 0x3FFF is 15, which makes
  // the leading mantissa bits 0xAC44 the whole number 44100. The explicit length 10 keeps the zero
  // bytes in the string.
  const std::string comm = "COMM" + U32BE(18) + U16BE(2) + U32BE(88200) + U16BE(16) +
                           std::string("\x40\x0E\xAC\x44\0\0\0\0\0\0", 10);
  const std::string name = "NAME" + U32BE(4) + "Tail";
  const int64_t ssnd = kGiB - 12 - static_cast<int64_t>(comm.size()) - 8 - static_cast<int64_t>(name.size());
  const std::string aiff = "FORM" + U32BE(uint32_t(kGiB - 8)) + "AIFF" + comm + "SSND" + U32BE(uint32_t(ssnd));
  const std::vector<Case> cases = {
      {"big.mp3", Mp3Head("Big", "1"), "", [] { return std::make_unique<TMp3Meta>(); }, "Title", "Big"},
      {"big.flac", FlacHead({"TITLE=Big"}), "", [] { return std::make_unique<TFlacMeta>(); }, "Title", "Big"},
      {"big.ogg", OggHead({"TITLE=Big"}), "", [] { return std::make_unique<TOggMeta>(); }, "Title", "Big"},
      {"big.wav", wave, info, [] { return std::make_unique<TRiffMeta>(); }, "Title", "Tail"},
      {"big.avi", avi, info, [] { return std::make_unique<TRiffMeta>(); }, "Title", "Tail"},
      {"big.aiff", aiff, name, [] { return std::make_unique<TAiffMeta>(); }, "Name", "Tail"},
      // A file named .mp3 that is none: the frame search gives up after a few MiB.
      {"video.mp3", std::string(16, 'x'), "", [] { return std::make_unique<TMp3Meta>(); }, "Title", ""},
      {"junk.ogg", std::string(16, 'x'), "", [] { return std::make_unique<TOggMeta>(); }, "Title", ""},
  };
  for (const auto& c : cases) {
    const std::string path = dir_ / c.name;
    WriteSparse(path, c.head, kGiB, c.tail);
    TCountingFileStream stream(path);
    const auto reader = c.make();
    reader->LoadFromStream(stream);
    EXPECT_EQ(reader->GetValue(c.key), c.value) << c.name;
    // The frame and page searches over junk read their bound, a few MiB; real headers less.
    EXPECT_LE(stream.FileBytesRead(), c.value[0] ? 3 * 64 * 1024 : 5 << 20) << c.name;
    // An empty expected value marks the junk files, which have no header to stop at.
    if (c.value[0]) {
      EXPECT_LT(stream.BytesTaken, 64 * 1024) << c.name;
      EXPECT_LE(stream.FileReads(), 3) << c.name;
    }
    // Removed at once, so that the files of 1 GiB do not pile up where holes take real space.
    std::filesystem::remove(path);
  }
}

}  // namespace
}  // namespace zelv
