/*
 * Assembles GIF files from block helpers, loads them with TGifMeta and checks the values, the XMP
 * child and the errors. The helpers return byte strings that a test joins in file order: Header
 * first, then extensions and images, then kTrailer where the file should end properly. Load suits
 * files that read without error, while LoadError fills a reader the caller owns, so that the
 * values kept after a failure can be checked. Delays are given in hundredths of a second, but
 * Duration is text in seconds.
 */
#include "metadata/gif_reader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "jpeg_test_builder.h"
#include "metadata/base/meta_file_factory.h"
#include "metadata/base/streams.h"
#include "metadata/metadata_readers.h"
#include "metadata/xmp_reader.h"
#include "platform/exception.h"
#include "platform/system.h"

namespace zelv {
namespace {

using namespace test;

// Header and logical screen descriptor; colorTableBits >= 0 adds a global colour table of
// 2^(bits+1) entries.
std::string Header(const std::string& version, uint16_t width, uint16_t height, int colorTableBits = -1) {
  std::string out = "GIF" + version + Le16(width) + Le16(height);
  // The top bit announces the table and the low three bits hold its size, so colorTableBits must
  // stay within 0 to 7. A value of 2 gives 0x82 and 2^3 = 8 entries, which take 24 bytes.
  out += char(colorTableBits >= 0 ? 0x80 | colorTableBits : 0);
  out += Bytes({0, 0});
  if (colorTableBits >= 0) out += std::string(size_t{3} << (colorTableBits + 1), '\x11');
  return out;
}

// A size other than 4 changes the size byte alone; four data bytes and the terminator still
// follow, so the reader meets a wrong size in an otherwise whole block.
std::string GraphicControl(uint16_t delay, uint8_t size = 4) {
  return Bytes({0x21, 0xF9, size, 0x04}) + Le16(delay) + Bytes({0, 0});
}

// An image descriptor with LZW data of a few sub-blocks; localTableBits >= 0 adds a local
// colour table filled with bytes that would be misread as blocks if not skipped.
std::string Image(int localTableBits = -1) {
  std::string out = Bytes({0x2C}) + Le16(0) + Le16(0) + Le16(4) + Le16(4);
  out += char(localTableBits >= 0 ? 0x80 | localTableBits : 0);
  if (localTableBits >= 0) out += std::string(size_t{3} << (localTableBits + 1), '\x2C');
  // After the code size 0x02 come sub-blocks of 3 and 2 bytes and the zero that ends them. Their
  // contents are the values that start a trailer, an extension and an image, so a walk that does
  // not step by the sub-block lengths goes astray.
  out += Bytes({0x02, 0x03, 0x3B, 0x21, 0xFF, 0x02, 0x2C, 0x2C, 0x00});
  return out;
}

std::string Comment(const std::string& text) {
  return Bytes({0x21, 0xFE, static_cast<int>(text.size())}) + text + Bytes({0});
}

std::string Netscape() { return Bytes({0x21, 0xFF, 0x0B}) + "NETSCAPE2.0" + Bytes({0x03, 0x01, 0x00, 0x00, 0x00}); }

// XMP stored raw after the application name, then the 257-byte magic trailer.
std::string XmpExtension(const std::string& packet) {
  std::string out = Bytes({0x21, 0xFF, 0x0B}) + "XMP DataXMP" + packet;
  out += char(1);
  // The packet has no length in front. In this countdown a byte of value b has exactly b bytes
  // after it, so read as a sub-block length it leads to the end of the trailer.
  for (int b = 0xFF; b >= 0; --b) out += char(b);
  return out;
}

const std::string kTrailer = Bytes({0x3B});

std::unique_ptr<TGifMeta> Load(const std::string& bytes) {
  auto gif = std::make_unique<TGifMeta>();
  TMemoryStream stream(bytes);
  gif->LoadFromStream(stream);
  return gif;
}

// Gives the message of the Exception raised, or an empty string when the load succeeds.
std::string LoadError(const std::string& bytes, TGifMeta& gif) {
  TMemoryStream stream(bytes);
  try {
    gif.LoadFromStream(stream);
  } catch (const Exception& e) {
    return e.what();
  }
  return "";
}

TEST(GifReader, Gif87aGivesOnlyTheScreenValues) {
  const auto gif = Load(Header("87a", 320, 200, 7) + Image() + kTrailer);
  EXPECT_EQ(gif->GetValue("GIFVersion"), "87a");
  EXPECT_EQ(gif->GetValue("ImageWidth"), "320");
  EXPECT_EQ(gif->GetValue("ImageHeight"), "200");
  EXPECT_EQ(gif->GetValue("HasColorMap"), "1");
  EXPECT_EQ(gif->Values.Count(), 4u);
}

TEST(GifReader, FramesAndDurationOfGif89a) {
  struct Case {
    const char* what;
    std::string body;
    const char* frames;
    const char* duration;
    const char* hasColorMap;
  };
  std::string tenFrames;
  for (int i = 0; i < 10; ++i) tenFrames += GraphicControl(10) + Image(1);
  // FrameCount follows the graphic controls, not the images: an image without one counts 0, and a
  // control without an image counts 1. Duration is the sum of their delays, so 7 and 30 give 0.37.
  const Case cases[] = {
      {"ten frames of delay 10 with local tables", Header("89a", 16, 16, 2) + Netscape() + tenFrames + kTrailer, "10",
       "1", "1"},
      {"no graphic control", Header("89a", 16, 16) + Comment("hello") + Image() + kTrailer, "0", "0", "0"},
      {"uneven delays", Header("89a", 16, 16) + GraphicControl(7) + Image() + GraphicControl(30) + Image() + kTrailer,
       "2", "0.37", "0"},
      {"no trailer", Header("89a", 16, 16) + GraphicControl(100) + Image(), "1", "1", "0"},
      {"trailer ends the walk", Header("89a", 16, 16) + GraphicControl(5) + kTrailer + GraphicControl(5), "1", "0.05",
       "0"},
  };
  for (const auto& c : cases) {
    const auto gif = Load(c.body);
    EXPECT_EQ(gif->GetValue("GIFVersion"), "89a") << c.what;
    EXPECT_EQ(gif->GetValue("FrameCount"), c.frames) << c.what;
    EXPECT_EQ(gif->GetValue("Duration"), c.duration) << c.what;
    EXPECT_EQ(gif->GetValue("HasColorMap"), c.hasColorMap) << c.what;
  }
}

TEST(GifReader, NotAGifGivesNothing) {
  // The 20 zero bytes make the files longer than the 13-byte header, so the signature is what
  // turns them away. "GIF8" is too short for a signature and still raises no error.
  for (const std::string& bytes : {std::string("GIF90a") + std::string(20, '\0'), std::string("GIF8"),
                                  std::string("JIF89a") + std::string(20, '\0'), std::string()}) {
    TGifMeta gif;
    EXPECT_EQ(LoadError(bytes, gif), "");
    EXPECT_EQ(gif.Values.Count(), 0u);
  }
}

TEST(GifReader, ErrorTextsKeepEarlierValues) {
  struct Case {
    std::string body;
    const char* error;
  };
  const Case cases[] = {
      {Header("89a", 8, 9) + GraphicControl(10, 5) + Image() + kTrailer,
       "Error reading extension size. Expected 4 but got 5"},
      {Header("89a", 8, 9) + Bytes({0x21, 0xFF, 0x0A}) + "NETSCAPE2." + Bytes({0}) + kTrailer,
       "Error reading extension size. Expected 11 but got 10"},
      {Header("89a", 8, 9) + GraphicControl(10) + Image() + Bytes({0x0a}), "Unknown BlockIdentifier: 0x0A"},
      {Header("89a", 8, 9) + Bytes({0xC7}), "Unknown BlockIdentifier: 0xC7"},
  };
  for (const auto& c : cases) {
    TGifMeta gif;
    EXPECT_EQ(LoadError(c.body, gif), c.error);
    EXPECT_EQ(gif.GetValue("ImageWidth"), "8");
    EXPECT_EQ(gif.GetValue("ImageHeight"), "9");
    // The third case has passed a whole frame before the unknown block, yet no count is stored: an
    // error in the walk leaves just the screen values.
    EXPECT_FALSE(gif.Values.Contains("FrameCount"));
  }
}

TEST(GifReader, FileCutShortRaisesTheReadError) {
  TGifMeta gif;
  TMemoryStream stream(Header("89a", 8, 9) + Bytes({0x21, 0xF9, 0x04, 0x00}));
  EXPECT_THROW(gif.LoadFromStream(stream), EReadError);
  EXPECT_EQ(gif.GetValue("ImageWidth"), "8");
}

TEST(GifReader, XmpPacketBecomesAChild) {
  const std::string packet =
      XmpPacket(Description("<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Sunset</rdf:li></rdf:Alt></dc:title>"));
  const auto gif = Load(Header("89a", 16, 16) + XmpExtension(packet) + GraphicControl(50) + Image() + kTrailer);
  ASSERT_EQ(gif->Children.Count(), 1u);
  EXPECT_EQ(gif->GetValue("FrameCount"), "1");
  EXPECT_EQ(gif->GetValue("Duration"), "0.5");
  const auto* xmp = gif->Children.FindChild<TXmp>();
  ASSERT_NE(xmp, nullptr);
  EXPECT_EQ(xmp->Priority, kXmpPriority);
  EXPECT_EQ(gif->GetValue("Title"), "Sunset");
}

TEST(GifReader, BrokenXmpDoesNotHideTheFramesAfterIt) {
  TGifMeta gif;
  const std::string bytes =
      Header("89a", 16, 16) + XmpExtension("<x:xmpmeta><unclosed") + GraphicControl(20) + Image() + kTrailer;
  // The XMP error still reaches the caller, but the frame behind the packet has been counted by
  // then, with its delay of 20 as 0.2 seconds.
  EXPECT_NE(LoadError(bytes, gif), "");
  EXPECT_EQ(gif.GetValue("FrameCount"), "1");
  EXPECT_EQ(gif.GetValue("Duration"), "0.2");
}

TEST(GifReader, DurationUsesTheUserDecimalSeparatorAndNeverWraps) {
  platform::SetDecimalSeparatorOverride(",");
  const auto comma = Load(Header("89a", 1, 1) + GraphicControl(125) + Image() + kTrailer);
  platform::SetDecimalSeparatorOverride("");
  EXPECT_EQ(comma->GetValue("Duration"), "1,25");

  // 65,538 frames of the longest delay add up to more than a 32-bit sum holds.
  std::string frames;
  // 65537 delays of 65535 add up to exactly 4294967295, the largest 32-bit value, so the last
  // frame is the one that would wrap the sum to 65534.
  for (int i = 0; i < 65538; ++i) frames += GraphicControl(0xFFFF);
  const auto longest = Load(Header("89a", 1, 1) + frames + kTrailer);
  EXPECT_EQ(longest->GetValue("FrameCount"), "65538");
  // The sum stops at its maximum while the frame count goes on, and Duration is worked out from
  // the stopped sum.
  EXPECT_EQ(longest->TotalDelay, 4294967295u);
  EXPECT_EQ(longest->GetValue("Duration"), "42949672.95");
}

TEST(GifReader, RegisteredForGifFiles) {
  RegisterMetadataReaders();
  const auto reader = TMetaFileFactory::CreateReaderForExtension(".gif");
  ASSERT_NE(reader, nullptr);
  // The cast checks the type, since a reader of another format would pass the null check above.
  EXPECT_NE(dynamic_cast<TGifMeta*>(reader.get()), nullptr);
}

}  // namespace
}  // namespace zelv
