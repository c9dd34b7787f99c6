/*
 * Tests the PNG metadata reader against byte strings assembled in memory, then against fixture
 * files on disk. Small helpers build chunks with real CRCs, Png strings them together behind the
 * signature, and Load runs a new TPngMeta over the result, after which a test queries the values
 * and child readers. Many tests place an animation control chunk after the chunk under test, so
 * that FrameCount tells whether the walk got past it. The fixture tests at the end go through the
 * reader factory instead, which needs the readers registered first.
 */
#include "metadata/png_reader.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <optional>
#include <string>
#include <vector>

#include "jpeg_test_builder.h"
#include "metadata/base/meta_file_factory.h"
#include "metadata/base/streams.h"
#include "metadata/exif_reader.h"
#include "metadata/metadata_readers.h"
#include "metadata/xmp_reader.h"
#include "platform/system.h"
#include "test_support.h"
#include "tiff_test_builder.h"

namespace zelv {
namespace {

using namespace test;

const std::string kPngSignature("\x89PNG\r\n\x1A\n", 8);

// PNG computes the CRC over the chunk type and data but not the length field, so callers pass
// those two joined.
std::string Crc(const std::string& typeAndData) {
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(typeAndData.data()), static_cast<uInt>(typeAndData.size()));
  return Be32(static_cast<uint32_t>(crc));
}

// A chunk with its real CRC; length overrides the length field.
std::string Chunk(const std::string& type, const std::string& data, std::optional<uint32_t> length = {}) {
  // Only the length field takes the override; the data and the CRC stay those of the real payload.
  // A test can thus announce more bytes than follow.
  return Be32(length.value_or(static_cast<uint32_t>(data.size()))) + type + data + Crc(type + data);
}

// The fields add up to the 13 bytes of a regular header: two 32-bit sizes and five single bytes.
// The defaults describe an 8-bit RGB image with alpha, not interlaced.
std::string Ihdr(uint32_t width, uint32_t height, uint8_t depth = 8, uint8_t color = 6, uint8_t compression = 0,
                 uint8_t filter = 0, uint8_t interlace = 0) {
  return Chunk("IHDR", Be32(width) + Be32(height) + Bytes({depth, color, compression, filter, interlace}));
}

// Zero plays means endless repetition, which the reader reports as "infinite".
std::string Actl(uint32_t frames, uint32_t plays) { return Chunk("acTL", Be32(frames) + Be32(plays)); }

// Builds a 26-byte frame control chunk in which only the delay, numerator over denominator in
// seconds, varies. The frame is always 16 by 12 at offset 0,0.
std::string Fctl(uint16_t numerator, uint16_t denominator) {
  // The counter is shared by all calls in the process, so numbers rise within a file but need not
  // start at 0 there.
  static uint32_t sequence = 0;
  return Chunk("fcTL", Be32(sequence++) + Be32(16) + Be32(12) + Be32(0) + Be32(0) + Be16(numerator) +
                           Be16(denominator) + Bytes({0, 0}));
}

std::string Compress(const std::string& text) {
  // compressBound gives the worst-case size, so a single compress2 call has room enough. The call
  // then overwrites size with the bytes really written, and the string is cut to that.
  uLongf size = compressBound(static_cast<uLong>(text.size()));
  std::string out(size, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
                      static_cast<uLong>(text.size()), 9),
            Z_OK);
  out.resize(size);
  return out;
}

std::string Itxt(const std::string& keyword, const std::string& text, bool compressed = false,
                 const std::string& language = "", const std::string& translated = "") {
  // The layout is keyword, zero, compression flag, compression method 0, language, zero,
  // translated keyword, zero, text. The zeros are added as single characters because a C string
  // literal would end at them. Only the text itself is compressed, never the fields before it.
  return Chunk("iTXt", keyword + '\0' + char(compressed ? 1 : 0) + '\0' + language + '\0' + translated + '\0' +
                           (compressed ? Compress(text) : text));
}

// The title goes into the XML unescaped, so it must not contain markup characters such as < or &.
std::string XmpTitle(const std::string& title) {
  return XmpPacket(Description("<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">" + title +
                               "</rdf:li></rdf:Alt></dc:title>"));
}

std::string Png(const std::vector<std::string>& chunks, bool withEnd = true) {
  std::string out = kPngSignature;
  for (const auto& c : chunks) out += c;
  if (withEnd) out += Chunk("IEND", "");
  return out;
}

// The stream is gone when this returns, so the tests see only what the reader took over while
// loading. An exception from the reader passes through and the half-filled object is lost with it.
std::unique_ptr<TPngMeta> Load(const std::string& bytes) {
  auto png = std::make_unique<TPngMeta>();
  TMemoryStream stream(bytes);
  png->LoadFromStream(stream);
  return png;
}

TEST(PngReader, HeaderFieldsAsTexts) {
  const auto png = Load(Png({Ihdr(640, 480)}));
  const std::vector<std::pair<const char*, const char*>> expected = {
      {"ImageWidth", "640"},          {"ImageHeight", "480"},   {"BitDepth", "8"},
      {"ColorType", "RGB with Alpha"}, {"Compression", "Deflate/Inflate"}, {"Filter", "Adaptive"},
      {"Interlace", "Noninterlaced"}};
  for (const auto& [name, value] : expected) EXPECT_EQ(png->GetValue(name), value) << name;
  // The exact count proves that a still image gets these seven values and no others, such as an
  // empty Duration.
  EXPECT_EQ(png->Values.Count(), expected.size());
}

TEST(PngReader, UnlistedHeaderValuesAreDecimal) {
  struct Case {
    uint8_t color, compression, filter, interlace;
    const char *colorText, *compressionText, *filterText, *interlaceText;
  };
  // Each number with a known meaning becomes a text, and others fall back to their decimal form:
  // color 2 gives "RGB", while filter 7 gives "7". The bytes are reported, not validated, so depth
  // 16 is accepted even with a palette, a pairing PNG does not allow.
  const Case cases[] = {
      {0, 0, 0, 1, "Grayscale", "Deflate/Inflate", "Adaptive", "Adam7 Interlace"},
      {2, 1, 7, 2, "RGB", "1", "7", "2"},
      {3, 0, 0, 0, "Palette", "Deflate/Inflate", "Adaptive", "Noninterlaced"},
      {4, 0, 0, 0, "Grayscale with Alpha", "Deflate/Inflate", "Adaptive", "Noninterlaced"},
      {5, 255, 255, 255, "5", "255", "255", "255"},
  };
  for (const auto& c : cases) {
    const auto png = Load(Png({Ihdr(1, 1, 16, c.color, c.compression, c.filter, c.interlace)}));
    EXPECT_EQ(png->GetValue("ColorType"), c.colorText);
    EXPECT_EQ(png->GetValue("Compression"), c.compressionText);
    EXPECT_EQ(png->GetValue("Filter"), c.filterText);
    EXPECT_EQ(png->GetValue("Interlace"), c.interlaceText);
    EXPECT_EQ(png->GetValue("BitDepth"), "16");
  }
  // The header's numbers are stored even when they are 0, and in full 32-bit range.
  const auto odd = Load(Png({Ihdr(0, 0xFFFFFFFF)}));
  // A signed 32-bit width or height would turn the second value into -1.
  EXPECT_EQ(odd->GetValue("ImageWidth"), "0");
  EXPECT_EQ(odd->GetValue("ImageHeight"), "4294967295");
}

TEST(PngReader, AnimationFramesPlaysAndDuration) {
  struct Case {
    const char* what;
    uint32_t plays;
    std::vector<std::pair<uint16_t, uint16_t>> delays;
    const char* playsText;
    const char* duration;  // "" = no Duration
  };
  // Each delay is rounded to whole milliseconds before it is added, and a result of 0 or 1 adds
  // nothing. So two frames of 1/1000 give no Duration rather than 0.002. In the rounding case 1.5
  // and 2.5 both become 2, and 1/3 s becomes 333, which makes 337 ms.
  const std::vector<Case> cases = {
      {"ten frames of 1/10", 0, std::vector<std::pair<uint16_t, uint16_t>>(10, {1, 10}), "infinite", "1"},
      {"one millisecond does not count", 2, {{1, 1000}, {1, 1000}}, "2", ""},
      {"denominator 0 means hundredths", 1, {{1, 0}, {1, 0}, {1, 0}}, "1", "0.03"},
      {"numerator 0 does not count", 5, {{0, 10}, {1, 4}}, "5", "0.25"},
      {"rounding half to even", 3, {{3, 2000}, {5, 2000}, {1, 3}}, "3", "0.337"},  // 2 + 2 + 333
      {"half a millisecond rounds to 0", 0, {{1, 2000}}, "infinite", ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> chunks = {Ihdr(16, 12), Actl(static_cast<uint32_t>(c.delays.size()), c.plays)};
    // The frame data chunk after each control chunk has to be stepped over for the next delay to
    // be found.
    for (const auto& [n, d] : c.delays) chunks.push_back(Fctl(n, d) + Chunk("fdAT", "xyz"));
    const auto png = Load(Png(chunks));
    EXPECT_EQ(png->GetValue("FrameCount"), std::to_string(c.delays.size())) << c.what;
    EXPECT_EQ(png->GetValue("Plays"), c.playsText) << c.what;
    EXPECT_EQ(png->GetValue("Duration"), c.duration) << c.what;
    // GetValue gives an empty text for a missing value too, so Contains is needed to show that no
    // Duration was stored at all.
    EXPECT_EQ(png->Values.Contains("Duration"), *c.duration != '\0') << c.what;
  }
}

TEST(PngReader, DurationUsesTheUserDecimalSeparatorAndNeverWraps) {
  platform::SetDecimalSeparatorOverride(",");
  const auto png = Load(Png({Ihdr(1, 1), Fctl(1, 8), Fctl(1, 8), Fctl(1, 100)}));
  // 125 + 125 + 10 ms make 0.26 s. This is an EXPECT and not an ASSERT, so a mismatch still
  // reaches the reset below; otherwise the override would leak into the later checks that expect a
  // point.
  EXPECT_EQ(png->GetValue("Duration"), "0,26");
  platform::SetDecimalSeparatorOverride("");

  // 66 frames of 65535 s each pass the 32-bit millisecond counter, which stops at its top.
  std::vector<std::string> chunks = {Ihdr(1, 1)};
  // One frame is 65,535,000 ms. 65 of them make 4,259,775,000, which still fits in 32 bits; the
  // 66th would bring 4,325,310,000, past the top of 4,294,967,295.
  for (int i = 0; i < 66; ++i) chunks.push_back(Fctl(65535, 1));
  const auto longest = Load(Png(chunks));
  EXPECT_EQ(longest->AnimationMilliseconds, 4294967295u);
  EXPECT_EQ(longest->GetValue("Duration"), "4294967.295");
}

TEST(PngReader, StillImageHasNoAnimationValues) {
  const auto png = Load(Png({Ihdr(2, 2), Chunk("IDAT", "data")}));
  EXPECT_FALSE(png->Values.Contains("Duration"));
  EXPECT_FALSE(png->Values.Contains("FrameCount"));
  EXPECT_EQ(png->AnimationMilliseconds, 0u);
}

TEST(PngReader, XmpFromInternationalText) {
  struct Case {
    const char* what;
    std::string chunk;
    const char* title;
  };
  // The keyword must match in full, and the text counts only if its fields are complete and it can
  // be unpacked. The hand-made chunks give explicit string lengths because of their embedded
  // zeros: 17 keyword characters plus 5 field bytes make 22, while 19 leaves just one byte after
  // the keyword's zero. None of these failures may throw.
  const std::vector<Case> cases = {
      {"plain", Itxt("XML:com.adobe.xmp", XmpTitle("Plain")), "Plain"},
      {"compressed", Itxt("XML:com.adobe.xmp", XmpTitle("Packed"), true), "Packed"},
      {"language and translated keyword", Itxt("XML:com.adobe.xmp", XmpTitle("Tagged"), false, "en", "XMP"),
       "Tagged"},
      {"another keyword", Itxt("Comment", XmpTitle("Other")), ""},
      {"keyword with a longer name", Itxt("XML:com.adobe.xmpX", XmpTitle("Longer")), ""},
      {"unknown compression method",
       Chunk("iTXt", std::string("XML:com.adobe.xmp\0\1\7\0\0", 22) + XmpTitle("Method")), ""},
      {"damaged compressed text",
       Chunk("iTXt", std::string("XML:com.adobe.xmp\0\1\0\0\0", 22) + "not zlib at all"), ""},
      {"no room for the fields after the keyword", Chunk("iTXt", std::string("XML:com.adobe.xmp\0\0", 19)), ""},
      {"keyword without its zero", Chunk("iTXt", std::string(100, 'K')), ""},
  };
  for (const auto& c : cases) {
    // The chunks after the text are read whatever became of it.
    const auto png = Load(Png({Ihdr(4, 3), c.chunk, Actl(2, 0)}));
    EXPECT_EQ(png->GetValue("Title"), c.title) << c.what;
    EXPECT_EQ(png->GetValue("FrameCount"), "2") << c.what;
    if (*c.title) {
      const auto* xmp = png->Children.FindChild<TXmp>();
      ASSERT_NE(xmp, nullptr) << c.what;
      EXPECT_EQ(xmp->Priority, kXmpPriority);
    }
  }
}

TEST(PngReader, CompressedTextBeyondTheCapIsDropped) {
  // 65 MiB of blanks after a packet pack into about 65 KB: a zlib bomb for a reader without a
  // limit. The packet is dropped, the walk goes on.
  const std::string bomb = XmpTitle("Bomb") + std::string(65u << 20, ' ');
  const auto png = Load(Png({Ihdr(4, 3), Itxt("XML:com.adobe.xmp", bomb, true), Actl(3, 1)}));
  // The packet stands in front of the blanks, so a reader that kept the part unpacked up to its
  // limit would still find "Bomb". An empty title shows that the whole text was discarded.
  EXPECT_EQ(png->GetValue("Title"), "");
  EXPECT_EQ(png->GetValue("FrameCount"), "3");
}

TEST(PngReader, ExifChunkAnswersCameraValues) {
  TTiffBuilder tiff(true);
  const int ifd0 = tiff.AddIfd();
  tiff.Ascii(ifd0, 0x010F, "Zelvan");
  tiff.Ascii(ifd0, 0x0110, "Test Camera");
  const auto png = Load(Png({Ihdr(4, 3), Chunk("eXIf", tiff.Build())}));
  EXPECT_EQ(png->GetValue("Make"), "Zelvan");
  EXPECT_EQ(png->GetValue("Model"), "Test Camera");
  const auto* exif = png->Children.FindChild<TExif>();
  ASSERT_NE(exif, nullptr);
  EXPECT_EQ(exif->Priority, kExifPriority);
  // The Exif block holds no width, so this comes from the PNG header and shows that both sources
  // answer side by side.
  EXPECT_EQ(png->GetValue("ImageWidth"), "4");
}

TEST(PngReader, XmpWinsOverExif) {
  TTiffBuilder tiff;
  tiff.Ascii(tiff.AddIfd(), 0x010F, "Exif Make");
  const std::string xmp = XmpPacket(Description("<tiff:Make>Xmp Make</tiff:Make>"));
  // The eXIf chunk comes first in the file, so a lookup that took the first child found would
  // answer "Exif Make".
  const auto png = Load(Png({Ihdr(4, 3), Chunk("eXIf", tiff.Build()), Itxt("XML:com.adobe.xmp", xmp)}));
  EXPECT_EQ(png->GetValue("Make"), "Xmp Make");
}

TEST(PngReader, NotAPng) {
  for (const std::string& bytes : {std::string(), std::string("\x89PN", 3), std::string("GIF89a....."),
                                   std::string("\x88PNG\r\n\x1A\n", 8) + Ihdr(1, 1)}) {
    // Foreign or too short data is no error: loading returns normally and leaves the object empty.
    // The last input has a valid header behind one wrong signature byte, so reading on regardless
    // would show up as values.
    const auto png = Load(bytes);
    EXPECT_EQ(png->Values.Count(), 0u);
    EXPECT_EQ(png->Children.Count(), 0u);
  }
  // Only the first four signature bytes matter.
  const auto mangled = Load(std::string("\x89PNG\n\n\x1A\n", 8) + Ihdr(7, 1) + Chunk("IEND", ""));
  // The carriage return has become a line feed here, yet the chunks are still read from offset 8.
  EXPECT_EQ(mangled->GetValue("ImageWidth"), "7");
}

TEST(PngReader, MalformedChunksEndTheWalkSafely) {
  const std::string header = Ihdr(5, 6);
  struct Case {
    const char* what;
    std::string bytes;
    const char* width;       // expected ImageWidth
    const char* frameCount;  // expected FrameCount
  };
  // An expected FrameCount of "9" means the walk reached the animation chunk, an empty one that it
  // stopped earlier. Values read before the stop stay. In the cuts, 16 bytes cover length, type
  // and data of the animation chunk, so 18 leaves half a CRC, and replacing what follows 16 swaps
  // the CRC alone. The cut files are joined by hand because Png would append an IEND chunk.
  const std::vector<Case> cases = {
      {"length far past the end", Png({header, Chunk("tEXt", "abc", 0xFFFFFFFFu), Actl(9, 0)}), "5", ""},
      {"length one past the end", kPngSignature + header + Chunk("eXIf", "II*\0", 9), "5", ""},
      {"header shorter than its fields", Png({Chunk("IHDR", "\0\0\0\5", 4), Actl(9, 0)}), "", ""},
      {"animation control too short", Png({header, Chunk("acTL", "\0\0\0\1"), Actl(9, 0)}), "5", ""},
      {"frame control too short", Png({header, Chunk("fcTL", "abc"), Actl(9, 0)}), "5", ""},
      {"cut inside a chunk header", kPngSignature + header + std::string("\0\0\0\4IDA", 7), "5", ""},
      {"cut inside the last CRC", kPngSignature + header + Chunk("acTL", Be32(9) + Be32(0)).substr(0, 18), "5", "9"},
      {"nothing after IEND is read", Png({header, Chunk("IEND", ""), Actl(9, 0)}), "5", ""},
      {"longer header keeps the chunk boundary", Png({Chunk("IHDR", Be32(3) + Be32(4) + Bytes({8, 2, 0, 0, 0}) + "extra"),
                                                      Actl(9, 0)}), "3", "9"},
      {"a bad CRC is not checked", Png({header, Chunk("acTL", Be32(9) + Be32(0)).substr(0, 16) + "BAD!"}), "5", "9"},
      {"only a signature", kPngSignature, "", ""},
  };
  for (const auto& c : cases) {
    std::unique_ptr<TPngMeta> png;
    // Damage to the chunk structure must end the loading quietly, unlike a broken XMP packet,
    // which does throw.
    ASSERT_NO_THROW(png = Load(c.bytes)) << c.what;
    EXPECT_EQ(png->GetValue("ImageWidth"), c.width) << c.what;
    EXPECT_EQ(png->GetValue("FrameCount"), c.frameCount) << c.what;
  }
}

TEST(PngReader, BrokenXmpIsReportedAfterTheWalk) {
  // The object is made here and not by Load because it must outlive the exception for its values
  // to be checked.
  auto png = std::make_unique<TPngMeta>();
  TMemoryStream stream(Png({Ihdr(8, 8), Itxt("XML:com.adobe.xmp", "<x:xmpmeta><rdf:RDF>"), Actl(4, 1)}));
  EXPECT_THROW(png->LoadFromStream(stream), Exception);
  // The chunks before and after the damaged packet were read.
  EXPECT_EQ(png->GetValue("ImageWidth"), "8");
  EXPECT_EQ(png->GetValue("FrameCount"), "4");
}

class PngFixtures : public ::testing::Test {
protected:
  // Runs once before the first test of this suite. The factory can only find the PNG reader after
  // registration; the tests above create TPngMeta directly and do without it.
  static void SetUpTestSuite() { RegisterMetadataReaders(); }

  // Lets the factory choose the reader for a fixture and checks that it is the PNG one. If there
  // is none, the failure is recorded and an empty object is returned, so callers can use the
  // result without a null check. ASSERT cannot be used here, since it needs a function returning
  // void.
  static std::unique_ptr<TMetaData> Read(const std::string& name) {
    auto reader = TMetaFileFactory::CreateReader(FixturePath("png/" + name));
    EXPECT_NE(dynamic_cast<TPngMeta*>(reader.get()), nullptr) << name;
    if (!reader) return std::make_unique<TMetaData>();
    reader->LoadFromFile(FixturePath("png/" + name));
    return reader;
  }
};

TEST_F(PngFixtures, RgbaImage) {
  const auto png = Read("rgba_640x480.png");
  EXPECT_EQ(png->GetValue("ImageWidth"), "640");
  EXPECT_EQ(png->GetValue("ImageHeight"), "480");
  EXPECT_EQ(png->GetValue("BitDepth"), "8");
  EXPECT_EQ(png->GetValue("ColorType"), "RGB with Alpha");
  EXPECT_EQ(png->GetValue("Interlace"), "Noninterlaced");
  EXPECT_FALSE(png->Values.Contains("Duration"));
}

TEST_F(PngFixtures, ExifAndXmpChunks) {
  const auto png = Read("exif_xmp.png");
  EXPECT_EQ(png->GetValue("ImageWidth"), "32");
  EXPECT_EQ(png->GetValue("ColorType"), "RGB");
  EXPECT_EQ(png->GetValue("Make"), "Zelvan");
  EXPECT_EQ(png->GetValue("Model"), "Test Camera");
  EXPECT_EQ(png->GetValue("DateTimeOriginal"), "2021:03:04 10:11:12");
  // Read as a number, so the test does not depend on how the resolution is written as text.
  EXPECT_EQ(png->GetIntValue("XResolution"), 300);
  EXPECT_EQ(png->GetValue("Title"), "PNG title");
}

TEST_F(PngFixtures, AnimatedPng) {
  // The .apng extension has to lead to the same reader as .png, which Read checks.
  const auto png = Read("animated.apng");
  EXPECT_EQ(png->GetValue("ImageWidth"), "16");
  EXPECT_EQ(png->GetValue("FrameCount"), "10");
  EXPECT_EQ(png->GetValue("Plays"), "infinite");
  EXPECT_EQ(png->GetValue("Duration"), "1");
}

TEST_F(PngFixtures, TruncatedFileKeepsWhatCameBefore) {
  // Cut inside the eXIf chunk: the header and the XMP before it remain, the walk ends quietly.
  const auto png = Read("truncated.png");
  EXPECT_EQ(png->GetValue("ImageWidth"), "32");
  EXPECT_EQ(png->GetValue("Title"), "PNG title");
  // The make would come from the eXIf chunk, which is dropped whole rather than read in part.
  EXPECT_EQ(png->GetValue("Make"), "");
}

}  // namespace
}  // namespace zelv
