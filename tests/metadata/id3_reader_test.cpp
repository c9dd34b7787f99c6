#include "metadata/id3_reader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "audio_test_builder.h"
#include "metadata/base/stream_helpers.h"
#include "metadata/base/streams.h"
#include "metadata/mp3_reader.h"

namespace zelv {
namespace {

using namespace test::audio;

std::unique_ptr<TID3> Load(const std::string& bytes, int64_t* endPosition = nullptr) {
  InitReaderCodePage(1252);
  auto id3 = std::make_unique<TID3>();
  TMemoryStream stream(bytes);
  id3->LoadFromStream(stream);
  if (endPosition) *endPosition = stream.Position();
  return id3;
}

TEST(Id3Reader, TextFramesOfEachVersion) {
  const auto v4 = Load(Id3Tag(4, Id3Text(4, "TIT2", "Song") + Id3Text(4, "TPE1", "Band Name") +
                                     Id3Text(4, "TRCK", "3/12") + std::string(20, '\0')));
  EXPECT_EQ(v4->Version, 4);
  EXPECT_EQ(v4->GetValue("Title"), "Song");
  EXPECT_EQ(v4->GetValue("Lead performer"), "Band Name");
  EXPECT_EQ(v4->GetValue("Track number"), "3/12");

  const auto v2 = Load(Id3Tag(2, Id3Text(2, "TT2", "Old") + Id3Text(2, "TYE", "1999") + Id3Text(2, "TP1", "A")));
  EXPECT_EQ(v2->GetValue("Title"), "Old");
  EXPECT_EQ(v2->GetValue("Year"), "1999");
  EXPECT_EQ(v2->GetValue("Artist"), "A");

  // TYER is not in the table: a version 2.3 tag gives no year field; its text is kept beside
  // the fields (the first frame's) for the item's year.
  const auto v3 = Load(Id3Tag(3, Id3Text(3, "TYER", "2001") + Id3Text(3, "TALB", "Disc") + Id3Text(3, "TYER", "2002")));
  EXPECT_EQ(v3->GetValue("Year"), "");
  EXPECT_EQ(v3->GetValue("Album"), "Disc");
  EXPECT_EQ(v3->Values.Find("TYER"), nullptr);
  EXPECT_EQ(v3->GetFormatValue("TYER"), "2001");
}

TEST(Id3Reader, Encodings) {
  struct Case {
    std::string body;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {std::string("\0Caf\xE9", 5), "Caf\xC3\xA9"},
      {std::string("\x01\xFF\xFE" "A\0B\0", 7), "AB"},
      {std::string("\x01\xFE\xFF\0A\0B", 7), "AB"},
      {std::string("\x02\0A\0B", 5), "AB"},
      {"\x03" "Caf\xC3\xA9", "Caf\xC3\xA9"},
      {"\x07odd", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    const auto id3 = Load(Id3Tag(3, Id3Frame(3, "TIT2", c.body)));
    EXPECT_EQ(id3->GetValue("Title"), c.expected) << c.body;
  }
}

TEST(Id3Reader, GenreResolution) {
  struct Case {
    int version;
    const char* id;
    const char* text;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {3, "TCON", "(17)", "Rock"},
      {3, "TCON", "(17)Rock", "Rock"},
      {3, "TCON", "Rock", "Rock"},
      {3, "TCON", "(0)", "(0)"},
      {3, "TCON", "(300)", "(300)"},
      {3, "TCON", "(191)", "Psybient"},
      {3, "TCON", "(99999999999999999999)", "(99999999999999999999)"},
      {3, "TCON", "(x)", "(x)"},
      {2, "TCO", "(17)", "(17)"},  // only TCON is resolved
  };
  for (const auto& c : cases) {
    const auto id3 = Load(Id3Tag(c.version, Id3Text(c.version, c.id, c.text)));
    EXPECT_EQ(id3->GetValue("Genre"), c.expected) << c.text;
  }
  // Every genre number resolves to its own name.
  EXPECT_EQ(TID3::ResolveGenre("(1)"), "Classic Rock");
  EXPECT_EQ(TID3::ResolveGenre("(80)"), "Folk");
  EXPECT_EQ(TID3::ResolveGenre("(192)"), "(192)");
}

TEST(Id3Reader, CommentsAndUrlsAreReadAsText) {
  const auto id3 = Load(Id3Tag(3, Id3Frame(3, "COMM", std::string("\0eng\0note", 9)) +
                                      Id3Frame(3, "WOAR", "http://x.example")));
  // The dictionary cuts at the first zero, after the language letters.
  EXPECT_EQ(id3->GetValue("Comments"), "eng");
  // A URL frame has no encoding byte: 'h' is taken as one and gives nothing.
  EXPECT_EQ(id3->GetValue("Official artist"), "");
}

TEST(Id3Reader, ExtendedHeaders) {
  // Version 4: a synchsafe size that counts itself; version 3: a plain size that does not.
  const auto v4 = Load(Id3Tag(4, SyncSafe(6) + std::string("\x01\x00", 2) + Id3Text(4, "TIT2", "Four"), 0x40));
  EXPECT_EQ(v4->GetValue("Title"), "Four");
  const auto v3 = Load(Id3Tag(3, U32BE(6) + std::string(6, '\0') + Id3Text(3, "TIT2", "Three"), 0x40));
  EXPECT_EQ(v3->GetValue("Title"), "Three");
  // Extended headers that run past the tag, or claim less than their own size, give no frames
  // and the tag still ends where its header says.
  for (const std::string& ext : {SyncSafe(0x0FFFFFFF), SyncSafe(2)}) {
    int64_t end = 0;
    const std::string frames = ext + Id3Text(4, "TIT2", "x");
    const auto id3 = Load(Id3Tag(4, frames, 0x40) + "AUDIO", &end);
    EXPECT_EQ(id3->Values.Count(), 0u);
    EXPECT_EQ(end, int64_t(10 + frames.size()));
  }
  int64_t end = 0;
  const auto big = Load(Id3Tag(3, U32BE(0xFFFFFFF0) + Id3Text(3, "TIT2", "x"), 0x40) + "AUDIO", &end);
  EXPECT_EQ(big->Values.Count(), 0u);
}

TEST(Id3Reader, FrameFormatFlags) {
  struct Case {
    const char* what;
    int version;
    std::string body;
    uint8_t format;
    uint8_t status;
    const char* expected;
  };
  const std::string text = std::string(1, '\0') + "Value";
  const std::vector<Case> cases = {
      {"v3 grouping byte", 3, "G" + text, 0x20, 0, "Value"},
      {"v3 compressed", 3, text, 0x80, 0, ""},
      {"v3 encrypted", 3, text, 0x40, 0, ""},
      {"v3 status flags only", 3, text, 0, 0xE0, "Value"},
      {"v4 grouping byte", 4, "G" + text, 0x40, 0, "Value"},
      {"v4 data length", 4, SyncSafe(6) + text, 0x01, 0, "Value"},
      {"v4 grouping and data length", 4, "G" + SyncSafe(6) + text, 0x41, 0, "Value"},
      {"v4 compressed", 4, SyncSafe(6) + text, 0x09, 0, ""},
      {"v4 encrypted", 4, "E" + text, 0x04, 0, ""},
      {"v4 flags need more than the frame", 4, "G", 0x41, 0, ""},
      {"v3 grouping in an empty frame", 3, "", 0x20, 0, ""},
  };
  for (const auto& c : cases) {
    const auto id3 = Load(Id3Tag(c.version, Id3Frame(c.version, "TIT2", c.body, c.format, c.status) +
                                                Id3Text(c.version, "TALB", "After")));
    EXPECT_EQ(id3->GetValue("Title"), c.expected) << c.what;
    // The frame after is found whatever happened to this one.
    EXPECT_EQ(id3->GetValue("Album"), "After") << c.what;
  }
}

TEST(Id3Reader, Unsynchronisation) {
  // UTF-16 with a mark FF FE: unsynchronisation writes FF 00 FE.
  const std::string utf16 = std::string("\x01\xFF\xFE" "A\0", 5);
  const std::string unsyncBody = std::string("\x01\xFF\x00\xFE" "A\0", 6);
  // Version 3: the whole tag, and the frame size counts the bytes before unsynchronising.
  const std::string v3 = Id3Tag(3, "TIT2" + U32BE(5) + std::string(2, '\0') + unsyncBody, 0x80);
  EXPECT_EQ(Load(v3)->GetValue("Title"), "A");
  // Version 4: per frame.
  const auto v4 = Load(Id3Tag(4, Id3Frame(4, "TIT2", unsyncBody, 0x02) + Id3Text(4, "TALB", "B")));
  EXPECT_EQ(v4->GetValue("Title"), "A");
  EXPECT_EQ(v4->GetValue("Album"), "B");
  // Without the flag the same bytes stay as they are.
  EXPECT_EQ(Load(Id3Tag(4, Id3Frame(4, "TIT2", utf16)))->GetValue("Title"), "A");
}

TEST(Id3Reader, BoundsAndEnd) {
  struct Case {
    const char* what;
    std::string bytes;
    int64_t end;
    size_t values;
  };
  const std::string frame = Id3Text(3, "TIT2", "T");
  const std::vector<Case> cases = {
      {"zero fill ends the frames", Id3Tag(3, std::string(10, '\0') + frame) + "xx", 32, 0},
      {"frame past the tag", Id3Tag(3, "TIT2" + U32BE(100) + std::string(2, '\0') + "T") + "xx", 21, 0},
      {"tag past the end of the stream", Id3Tag(3, frame, 0, 1000), 22, 1},
      {"frame header cut by the tag", Id3Tag(3, frame + "TAL") + "xx", 25, 1},
      {"version 1 is consumed", Id3Tag(1, frame) + "xx", 22, 0},
      {"version 5 is not a tag", Id3Tag(5, frame), 0, 0},
      {"not a tag", "ID4" + std::string(20, 'x'), 0, 0},
      {"too short", "ID3", 0, 0},
  };
  for (const auto& c : cases) {
    int64_t end = -1;
    const auto id3 = Load(c.bytes, &end);
    EXPECT_EQ(end, c.end) << c.what;
    EXPECT_EQ(id3->Values.Count(), c.values) << c.what;
  }
}

std::unique_ptr<TMp3Meta> LoadMp3(const std::string& bytes) {
  InitReaderCodePage(1252);
  auto mp3 = std::make_unique<TMp3Meta>();
  TMemoryStream stream(bytes);
  mp3->LoadFromStream(stream);
  return mp3;
}

TEST(Mp3Reader, FrameHeader) {
  struct Case {
    uint8_t b1, b2, b3;
    const char* rate;
    const char* mode;
  };
  const std::vector<Case> cases = {
      {0xFB, 0x90, 0x44, "44100", "Joint Stereo"},  // MPEG 1, index 0
      {0xFB, 0x94, 0xC4, "48000", "Mono"},          // MPEG 1, index 1
      {0xF3, 0x98, 0x04, "16000", "Stereo"},        // MPEG 2, index 2
      {0xE3, 0x18, 0x84, "8000", "Dual Channel"},   // MPEG 2.5, index 2
      {0xFB, 0x9C, 0x04, "", "Stereo"},             // reserved rate index
      {0xEB, 0x90, 0x44, "", ""},                   // reserved version
  };
  for (const auto& c : cases) {
    const auto mp3 = LoadMp3(std::string("\x01\x02") + Mp3Frame(c.b1, c.b2, c.b3));
    EXPECT_EQ(mp3->GetValue("AudioSampleRate"), c.rate) << int(c.b1) << " " << int(c.b2);
    EXPECT_EQ(mp3->GetValue("ChannelMode"), c.mode) << int(c.b1) << " " << int(c.b2);
  }
}

TEST(Mp3Reader, TagThenFrame) {
  // FF E0 inside the tag is not taken as the sync: the scan starts after the tag.
  const std::string tag = Id3Tag(3, Id3Frame(3, "TIT2", std::string("\0Hi\xFF\xF0\x10\x10", 7)) +
                                        Id3Text(3, "TRCK", "7"));
  const auto mp3 = LoadMp3(tag + std::string(5, '\0') + Mp3Frame(0xFB, 0x94, 0xC4));
  EXPECT_EQ(mp3->GetValue("AudioSampleRate"), "48000");
  EXPECT_EQ(mp3->GetValue("ChannelMode"), "Mono");
  EXPECT_EQ(mp3->GetValue("Title"), "Hi\xC3\xBF\xC3\xB0");
  EXPECT_EQ(mp3->GetValue("Track number"), "7");
  EXPECT_NE(mp3->Children.FindChild<TID3>(), nullptr);
  EXPECT_EQ(mp3->Children.FindChild<TID3>()->Priority, kId3Priority);
}

TEST(Mp3Reader, EmptyJunkAndScanBound) {
  EXPECT_EQ(LoadMp3("")->Values.Count(), 0u);
  EXPECT_EQ(LoadMp3("\xFF")->Values.Count(), 0u);
  EXPECT_EQ(LoadMp3("\xFF\xFB\x90")->Values.Count(), 0u);
  // A sync that spans the edge of the scan's blocks is found.
  EXPECT_EQ(LoadMp3(std::string(64 * 1024 - 1, '\0') + Mp3Frame())->GetValue("AudioSampleRate"), "44100");
  // Past a few MiB of junk the file is not taken for an MP3.
  EXPECT_EQ(LoadMp3(std::string(5 << 20, '\0') + Mp3Frame())->Values.Count(), 0u);
}

}  // namespace
}  // namespace zelv
