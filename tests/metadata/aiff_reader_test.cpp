/*
 * Feeds AIFF files built in memory to the reader and checks the values it gives. Chunk and Comm
 * make the pieces, Form wraps them in the outer header, and Load runs a reader over the bytes and
 * returns it for questions. Chunk can also state a false size, which is how several of the damaged
 * files are made.
 */
#include "metadata/aiff_reader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "audio_test_builder.h"
#include "metadata/base/streams.h"
#include "metadata/id3_reader.h"

namespace zelv {
namespace {

using namespace test::audio;

// A size given here replaces the true one in the header, while the padding goes by the real body.
// It is 64 bits wide so that 0x80000000 and 0xFFFFFFFF stay positive and are not taken for the
// default -1.
std::string Chunk(const std::string& id, const std::string& body, int64_t size = -1) {
  std::string out = id + U32BE(size < 0 ? uint32_t(body.size()) : uint32_t(size)) + body;
  if (body.size() % 2) out += '\0';
  return out;
}

std::string Form(const std::string& chunks, const std::string& type = "AIFF") {
  // The 4 covers the type, which the form's size includes.
  return "FORM" + U32BE(uint32_t(chunks.size() + 4)) + type + chunks;
}

// The length has to be given, because the literal contains zero bytes and would otherwise end at
// the first.
const std::string kRate44100("\x40\x0E\xAC\x44\0\0\0\0\0\0", 10);

std::string Comm(uint16_t channels, uint32_t frames, const std::string& rate = kRate44100) {
  return Chunk("COMM", U16BE(channels) + U32BE(frames) + U16BE(16) + rate);
}

std::unique_ptr<TAiffMeta> Load(const std::string& bytes) {
  auto aiff = std::make_unique<TAiffMeta>();
  // The stream ends with this call, so values asked for later must be held by the reader itself.
  TMemoryStream stream(bytes);
  aiff->LoadFromStream(stream);
  return aiff;
}

TEST(AiffReader, CommonChunkAndTexts) {
  const auto aiff = Load(Form(Chunk("NAME", "Odd") + Chunk("AUTH", "Caf\x8E") + Comm(2, 88200) +
                              Chunk("(c) ", "2024") + Chunk("SSND", std::string(8, '\0'))));
  EXPECT_EQ(aiff->GetValue("AudioChannels"), "2");
  EXPECT_EQ(aiff->GetValue("AudioSampleRate"), "44100");
  EXPECT_EQ(aiff->GetValue("Duration"), "2");
  // The odd NAME chunk's pad byte is passed over.
  EXPECT_EQ(aiff->GetValue("Name"), "Odd");
  // Texts come out as UTF-8: the single byte 8E turns into the two bytes C3 A9.
  EXPECT_EQ(aiff->GetValue("Author"), "Caf\xC3\xA9");
  EXPECT_EQ(aiff->GetValue("Copyright"), "2024");
  EXPECT_EQ(Load(Form(Comm(1, 10), "AIFC"))->GetValue("AudioChannels"), "1");
}

// Duration is frames over rate in whole seconds: 88200 / 8000 is 11.025, giving 11. A rate that is
// not usable leaves both values empty.
TEST(AiffReader, ExtendedRates) {
  struct Case {
    const char* what;
    std::string rate;
    const char* sampleRate;
    const char* duration;
  };
  const std::vector<Case> cases = {
      {"8000", std::string("\x40\x0B\xFA\0\0\0\0\0\0\0", 10), "8000", "11"},
      {"infinite exponent", std::string("\x7F\xFF\x80\0\0\0\0\0\0\0", 10), "", ""},
      {"huge", std::string("\x7F\xF0\xFF\0\0\0\0\0\0\0", 10), "", ""},
      {"negative", std::string("\xC0\x0E\xAC\x44\0\0\0\0\0\0", 10), "", ""},
      {"zero", std::string(10, '\0'), "", ""},
      {"tiny", std::string("\x00\x01\x80\0\0\0\0\0\0\0", 10), "", ""},
  };
  for (const auto& c : cases) {
    const auto aiff = Load(Form(Comm(1, 88200, c.rate)));
    EXPECT_EQ(aiff->GetValue("AudioSampleRate"), c.sampleRate) << c.what;
    EXPECT_EQ(aiff->GetValue("Duration"), c.duration) << c.what;
  }
}

TEST(AiffReader, Id3ChunkBoundedByItsChunk) {
  const std::string frames = Id3Text(3, "TIT2", "Tagged") + Id3Text(3, "TPE1", "Someone");
  // The tag's own size claims more than its chunk holds; the NAME after it is still found.
  const std::string tag = Id3Tag(3, frames, 0, 5000);
  const auto aiff = Load(Form(Comm(2, 100) + Chunk("ID3 ", tag) + Chunk("NAME", "After")));
  EXPECT_EQ(aiff->GetValue("Title"), "Tagged");
  EXPECT_EQ(aiff->GetValue("Lead performer"), "Someone");
  EXPECT_EQ(aiff->GetValue("Name"), "After");
  // The tag is kept as a child reader, and the parent's GetValue finds its fields too.
  ASSERT_NE(aiff->Children.FindChild<TID3>(), nullptr);
}

TEST(AiffReader, MalformedSizes) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* name;
  };
  // A NAME claiming 1000 bytes still yields the three it has. An empty NAME does not settle the
  // name, so the later one counts. The one-byte COMM is too short to hold its fields, yet the walk
  // goes on to the second form.
  const std::vector<Case> cases = {
      {"chunk of 2^31 ends the walk", Form(Chunk("SSND", "x", 0x80000000u) + Chunk("NAME", "No")), ""},
      {"chunk of 2^32 - 1", Form(Chunk("SSND", "x", 0xFFFFFFFFu)), ""},
      {"chunk past its form", Form(Chunk("NAME", "Cut", 1000)), "Cut"},
      {"form size past the end", "FORM" + U32BE(0xFFFFFFF0) + "AIFF" + Chunk("NAME", "Yes"), "Yes"},
      {"empty chunks", Form(Chunk("SSND", "") + Chunk("NAME", "") + Chunk("NAME", "Yes")), "Yes"},
      {"not AIFF", Form(Chunk("NAME", "No"), "WAVE"), ""},
      {"two forms", Form(Chunk("COMM", "x")) + Form(Chunk("NAME", "Second")), "Second"},
      {"short", "FORM", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Load(c.bytes)->GetValue("Name"), c.name) << c.what;
  }
}

}  // namespace
}  // namespace zelv
