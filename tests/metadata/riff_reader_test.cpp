/*
 * Checks what TRiffMeta reports for WAVE, AVI and WebP data assembled in memory. The builders
 * nest: Fmt, Avih and VideoHeader make single chunks, List groups chunks, and Riff adds the outer
 * header, with sizes normally taken from the content inside. Load runs the reader and hands it
 * back, and the tests compare values by key, expecting an empty string where the reader should
 * give no value. The case tables concentrate on edges such as zero divisors, wrong signatures,
 * awkward chunk order and sizes that run past their container.
 */
#include "metadata/riff_reader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "audio_test_builder.h"
#include "metadata/base/stream_helpers.h"
#include "metadata/base/streams.h"
#include "metadata/exif_reader.h"
#include "metadata/xmp_reader.h"

namespace zelv {
namespace {

using namespace test::audio;

// The size field leaves out the pad byte that RIFF puts after an odd body. A size of 0 or more
// replaces the true length in the header alone, while padding still follows the real body:
// Chunk("IART", "a", 100) declares 100 bytes but holds one, plus a pad byte.
std::string Chunk(const std::string& id, const std::string& body, int64_t size = -1) {
  std::string out = id + U32LE(size < 0 ? uint32_t(body.size()) : uint32_t(size)) + body;
  if (body.size() % 2) out += '\0';
  return out;
}

// The four-character type belongs to the list's body, so a list without chunks declares a size of
// 4.
std::string List(const std::string& type, const std::string& chunks) { return Chunk("LIST", type + chunks); }

// The extra 4 covers the form name, which comes after the size field.
std::string Riff(const std::string& form, const std::string& chunks) {
  return "RIFF" + U32LE(uint32_t(chunks.size() + 4)) + form + chunks;
}

// Builds a 16-byte body. The byte rate is derived from the arguments: 44100 Hz with an alignment
// of 4 gives 176400 bytes a second.
std::string Fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t align, uint16_t bits) {
  return Chunk("fmt ", U16LE(tag) + U16LE(channels) + U32LE(rate) + U32LE(rate * align) + U16LE(align) + U16LE(bits));
}

// Width and height must land at offsets 32 and 36 of the 56-byte body; the zeros hold them there.
std::string Avih(uint32_t width, uint32_t height) {
  return Chunk("avih", std::string(32, '\0') + U32LE(width) + U32LE(height) + std::string(16, '\0'));
}

// Scale sits at offset 20, rate at 24 and length at 32 of a 56-byte body. Rate divided by scale
// gives frames a second, and length counts frames.
std::string VideoHeader(const std::string& handler, uint32_t scale, uint32_t rate, uint32_t length) {
  return Chunk("strh", "vids" + handler + std::string(12, '\0') + U32LE(scale) + U32LE(rate) + U32LE(0) +
                           U32LE(length) + std::string(20, '\0'));
}

// Sets the code page on each call, so that single-byte texts decode the same whatever the
// machine's settings. The reader comes back even after an exception, so a test cannot tell from
// Load alone that reading failed.
std::unique_ptr<TRiffMeta> Load(const std::string& bytes) {
  InitReaderCodePage(1252);
  auto riff = std::make_unique<TRiffMeta>();
  TMemoryStream stream(bytes);
  // An XMP or EXIF block its child cannot read raises its error after the walk; the values
  // are what these tests look at.
  try {
    riff->LoadFromStream(stream);
  } catch (const Exception&) {
  }
  return riff;
}

TEST(RiffReader, PcmWave) {
  // The data chunk's size gives the duration; its bytes are not needed.
  const std::string wave = Riff("WAVE", Fmt(1, 2, 44100, 4, 16) + "data" + U32LE(1764000) + "\1\2\3\4");
  const auto riff = Load(wave);
  EXPECT_EQ(riff->GetValue("AudioFormat"), "PCM");
  EXPECT_EQ(riff->GetValue("AudioChannels"), "2");
  EXPECT_EQ(riff->GetValue("AudioSampleRate"), "44100");
  EXPECT_EQ(riff->GetValue("BitsPerSample"), "16");
  // 1764000 bytes at 44100 * 4 = 176400 bytes a second last 10 seconds.
  EXPECT_EQ(riff->GetValue("Duration"), "10");
}

TEST(RiffReader, WaveDurations) {
  struct Case {
    const char* what;
    std::string chunks;
    const char* format;
    const char* duration;
  };
  // PCM length comes from the data size, the other formats' from the fact chunk: 24000 samples at
  // 8000 Hz are 3 seconds. The extensible case holds exactly one second of data by its block
  // alignment, yet expects no duration because it has no fact chunk. Order matters too: the 16000
  // bytes placed before fmt would be 2 seconds after it.
  const std::vector<Case> cases = {
      {"extensible without fact", Fmt(65534, 6, 8000, 18, 24) + Chunk("data", std::string(18 * 8000, '\0')),
       "Extensible", ""},
      {"float with fact", Fmt(3, 1, 8000, 4, 32) + Chunk("fact", U32LE(24000)) + Chunk("data", "xxxx"),
       "IEEE float", "3"},
      {"fact after data counts for nothing", Fmt(3, 1, 8000, 4, 32) + Chunk("data", "xxxx") +
                                                 Chunk("fact", U32LE(24000)), "IEEE float", ""},
      {"block alignment 0", Fmt(1, 1, 8000, 0, 8) + Chunk("data", std::string(16000, '\0')), "PCM", ""},
      {"data before fmt", Chunk("data", std::string(16000, '\0')) + Fmt(1, 1, 8000, 1, 8), "PCM", ""},
      {"unknown format tag", Fmt(0x1234, 1, 8000, 1, 8), "", ""},
      {"short fmt", Chunk("fmt ", std::string(14, '\1')) + Chunk("data", "xx"), "", ""},
  };
  for (const auto& c : cases) {
    const auto riff = Load(Riff("WAVE", c.chunks));
    EXPECT_EQ(riff->GetValue("AudioFormat"), c.format) << c.what;
    EXPECT_EQ(riff->GetValue("Duration"), c.duration) << c.what;
  }
}

// The video and audio streams each have their own strl list, and the type at the start of strh
// decides how the stream is read. The INFO list stands after movi, so the walk has to get past the
// frame data to find Software.
TEST(RiffReader, AviHeaders) {
  const std::string avi = Riff(
      "AVI ", List("hdrl", Avih(640, 480) + List("strl", VideoHeader("XVID", 1, 25, 1500)) +
                               List("strl", Chunk("strh", "auds" + std::string(52, '\0')) +
                                                Chunk("strf", U16LE(85) + U16LE(2) + U32LE(96000) + U32LE(0)))) +
                  List("movi", Chunk("00dc", "frame")) + List("INFO", Chunk("ISFT", "Lavf")));
  const auto riff = Load(avi);
  EXPECT_EQ(riff->GetValue("ImageWidth"), "640");
  EXPECT_EQ(riff->GetValue("ImageHeight"), "480");
  EXPECT_EQ(riff->GetValue("Codec"), "XVID");
  EXPECT_EQ(riff->GetValue("FrameRate"), "25");
  // 1500 frames at 25 a second.
  EXPECT_EQ(riff->GetValue("Duration"), "60");
  EXPECT_EQ(riff->GetValue("AudioSampleRate"), "96000");
  EXPECT_EQ(riff->GetValue("AudioFormat"), "MP3");
  EXPECT_EQ(riff->GetValue("Software"), "Lavf");
}

TEST(RiffReader, FrameRates) {
  struct Case {
    uint32_t scale, rate, length;
    const char* frameRate;
    const char* duration;
  };
  // The rate is rounded before it divides the length: 30000 / 1001 becomes 30, and 1800 / 30 is
  // 60. The last row needs an unsigned 32-bit rate, and its single frame lasts far less than a
  // second, so no duration is expected.
  const std::vector<Case> cases = {
      {1001, 30000, 1800, "30", "60"},  // 29.97 is kept whole, and the duration counts whole frames
      {0, 25, 100, "", ""},             // scale 0
      {1000, 1, 100, "", ""},           // rounds to 0 frames a second
      {1, 0xFFFFFFFF, 1, "4294967295", ""},
  };
  for (const auto& c : cases) {
    const auto riff = Load(Riff("AVI ", List("hdrl", List("strl", VideoHeader("H264", c.scale, c.rate, c.length)))));
    EXPECT_EQ(riff->GetValue("Codec"), "H264");
    EXPECT_EQ(riff->GetValue("FrameRate"), c.frameRate) << c.scale << "/" << c.rate;
    EXPECT_EQ(riff->GetValue("Duration"), c.duration) << c.scale << "/" << c.rate;
  }
}

TEST(RiffReader, InfoTextsAndBroadcastExtension) {
  // The fields have fixed widths padded with zeros: description 256 bytes, originator 32, a blank
  // 32-byte field, then date 10 and time 8. Changing a text means changing its padding, or the
  // later fields shift.
  const std::string bext = std::string("A take") + std::string(250, '\0') + "Studio" + std::string(26, '\0') +
                           std::string(32, '\0') + "2024-05-06" + "10:11:12" + std::string(300, '\0');
  // The literal ends at its NUL when it becomes a string, so the INAM body has 7 characters and
  // Chunk's pad byte supplies the eighth that the size declares. The title must lose both that NUL
  // and the leading spaces, and INAM must win over the later TITL. The artist's byte E9 is code
  // page 1252 and comes out as two UTF-8 bytes.
  const auto riff = Load(Riff("WAVE", List("INFO", Chunk("INAM", "  First\0", 8) + Chunk("TITL", "Second") +
                                                       Chunk("IART", "Caf\xE9")) +
                                          Chunk("bext", bext)));
  EXPECT_EQ(riff->GetValue("Title"), "First");
  EXPECT_EQ(riff->GetValue("Artist"), "Caf\xC3\xA9");
  EXPECT_EQ(riff->GetValue("Description"), "A take");
  EXPECT_EQ(riff->GetValue("Originator"), "Studio");
  EXPECT_EQ(riff->GetValue("OriginationDate"), "2024-05-06");
  EXPECT_EQ(riff->GetValue("OriginationTime"), "10:11:12");
}

TEST(RiffReader, WebPSizes) {
  struct Case {
    const char* what;
    std::string chunks;
    const char* width;
    const char* height;
  };
  // VP8X stores each side less one in 24 bits, so 3999 means 4000 and all ones mean 16777216; its
  // canvas wins over the 16 x 16 frame behind it. VP8 keeps the size in the low 14 bits, so the
  // two top bits set by 0xC000 must be masked off to leave 320. VP8L packs both sides less one
  // into 14 bits each: 63 and 31 give 64 x 32.
  const std::vector<Case> cases = {
      {"VP8X canvas", Chunk("VP8X", std::string(4, '\0') + U16LE(3999) + '\0' + U16LE(2999) + '\0') +
                          Chunk("VP8 ", std::string(3, '\0') + "\x9D\x01\x2A" + U16LE(16) + U16LE(16)),
       "4000", "3000"},
      {"lossy", Chunk("VP8 ", std::string(3, '\0') + "\x9D\x01\x2A" + U16LE(0xC000 | 320) + U16LE(240)), "320",
       "240"},
      {"lossy, bad start code", Chunk("VP8 ", std::string(3, '\0') + "\x9D\x01\x2B" + U16LE(320) + U16LE(240)), "",
       ""},
      {"lossless", Chunk("VP8L", "\x2F" + U32LE((31u << 14) | 63u)), "64", "32"},
      {"lossless, bad signature", Chunk("VP8L", "\x2E" + U32LE(0)), "", ""},
      {"largest canvas", Chunk("VP8X", std::string(4, '\0') + std::string(6, '\xFF')), "16777216", "16777216"},
  };
  for (const auto& c : cases) {
    const auto riff = Load(Riff("WEBP", c.chunks));
    EXPECT_EQ(riff->GetValue("ImageWidth"), c.width) << c.what;
    EXPECT_EQ(riff->GetValue("ImageHeight"), c.height) << c.what;
  }
}

TEST(RiffReader, XmpAndExifChildren) {
  const std::string xmp =
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "<rdf:Description xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:CreatorTool=\"Tool\"/></rdf:RDF></x:xmpmeta>";
  const auto riff = Load(Riff("WEBP", Chunk("XMP ", xmp) + Chunk("EXIF", "junk")));
  // Asserted rather than expected, since the next line dereferences the child.
  ASSERT_NE(riff->Children.FindChild<TXmp>(), nullptr);
  EXPECT_EQ(riff->Children.FindChild<TXmp>()->Priority, kXmpPriority);
  EXPECT_EQ(riff->GetValue("CreatorTool"), "Tool");
}

TEST(RiffReader, MalformedChunks) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* title;
  };
  // A deep nest of lists, each holding the next.
  std::string nest = Chunk("INAM", "Deep");
  // Each pass wraps the previous text in another list, putting the title 100 lists down.
  for (int i = 0; i < 100; ++i) nest = List("abcd", nest);
  // Most rows put a title after the damage to show that the walk resumes at the right place. The
  // IART chunk claiming 100 bytes must be held to the end of its list, or it would swallow the
  // title behind it. Without skipping the pad byte after "odd", the next id would start one byte
  // early. A text whose size passes the end of the file is cut to the bytes present.
  const std::vector<Case> cases = {
      {"not RIFF", "RIFX" + U32LE(4) + "WAVE" + Chunk("INAM", "x"), ""},
      {"unknown form", Riff("CDXA", Chunk("INAM", "x")), ""},
      {"too short", "RIFF", ""},
      {"LIST below 4 bytes", Riff("WAVE", Chunk("LIST", "ab") + Chunk("INAM", "After")), "After"},
      {"chunk past its list", Riff("WAVE", List("INFO", Chunk("IART", "a", 100)) + Chunk("INAM", "After")), "After"},
      {"lists beyond the depth limit", Riff("WAVE", nest + Chunk("INAM", "After")), "After"},
      {"INFO text past the end", Riff("WAVE", "INAM" + U32LE(0xFFFFFFF0) + "Cut"), "Cut"},
      {"odd chunk padded", Riff("WAVE", Chunk("IART", "odd") + Chunk("INAM", "Pad")), "Pad"},
      {"huge XMP size", Riff("WAVE", "XMP " + U32LE(0xFFFFFFFF) + "<x"), ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Load(c.bytes)->GetValue("Title"), c.title) << c.what;
  }
}

}  // namespace
}  // namespace zelv
