/*
 * Builds bitmap headers and icon directories byte by byte, loads them from memory and compares the
 * stored values, which are decimal text. The helpers write little-endian fields, so a case needs
 * only its sizes and the header kind. Input with another signature must leave the reader empty
 * without an exception, while a recognised header that is cut short must raise EReadError.
 * Counting streams then show that the pixel data behind the headers is not touched.
 */
#include "metadata/bmp_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "counting_stream.h"
#include "jpeg_test_builder.h"
#include "metadata/base/meta_file_factory.h"
#include "metadata/base/streams.h"
#include "metadata/metadata_readers.h"

namespace zelv {
namespace {

using namespace test;

// The low half goes first: 70000 is 0x11170, so Le16 gets 0x1170 and then 0x1.
std::string Le32(uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }

// File header, then a DIB header of headerSize bytes holding sizeFields and zeros.
std::string Bitmap(uint32_t headerSize, const std::string& sizeFields) {
  // The header's size is its own first field, so sizeFields starts at byte 18 of the file, after
  // 14 + 4 bytes.
  std::string dib = Le32(headerSize) + sizeFields;
  if (dib.size() < headerSize) dib += std::string(headerSize - dib.size(), '\0');
  // No pixels follow, so the file size and the pixel offset are the same number, 14 + headerSize.
  return "BM" + Le32(14 + headerSize) + Le32(0) + Le32(14 + headerSize) + dib;
}

// The stream is gone when this returns, so tests see only what the reader stored. Exceptions pass
// through, which makes an unexpected one fail the test.
template <class T>
std::unique_ptr<T> Load(const std::string& bytes) {
  auto reader = std::make_unique<T>();
  TMemoryStream stream(bytes);
  reader->LoadFromStream(stream);
  return reader;
}

TEST(BmpReader, SizesOfEveryHeaderKind) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* width;
    const char* height;
  };
  // Negative sizes are written in two's complement: -480 becomes 0xFFFFFE20. INT32_MIN has no
  // positive int32_t counterpart, so its expected height of 2147483648 needs a wider or unsigned
  // type.
  const auto i32 = [](int32_t v) { return Le32(static_cast<uint32_t>(v)); };
  const Case cases[] = {
      {"Windows, 40 bytes", Bitmap(40, i32(640) + i32(480)), "640", "480"},
      {"Windows, 124 bytes", Bitmap(124, i32(1920) + i32(1080)), "1920", "1080"},
      {"OS/2 1.x, 12 bytes", Bitmap(12, Le16(32) + Le16(16)), "32", "16"},
      // OS/2 2.x headers hold 32-bit sizes: read as 16-bit, 70000 would become 4464 by 1.
      {"OS/2 2.x, 16 bytes", Bitmap(16, i32(70000) + i32(300)), "70000", "300"},
      {"OS/2 2.x, 64 bytes", Bitmap(64, i32(800) + i32(70000)), "800", "70000"},
      // Top-down rows store a negative height; the picture is as tall as a bottom-up one.
      {"top-down", Bitmap(40, i32(640) + i32(-480)), "640", "480"},
      {"most negative height", Bitmap(40, i32(1) + i32(INT32_MIN)), "1", "2147483648"},
  };
  for (const auto& c : cases) {
    const auto bmp = Load<TBmpMeta>(c.bytes);
    EXPECT_EQ(bmp->GetValue("ImageWidth"), c.width) << c.what;
    EXPECT_EQ(bmp->GetValue("ImageHeight"), c.height) << c.what;
    EXPECT_EQ(bmp->Values.Count(), 2u) << c.what;
  }
}

TEST(BmpReader, WrongMagicGivesNothingAndShortHeaderRaises) {
  for (const std::string& bytes : {std::string("MB") + std::string(30, '\0'), std::string("B"), std::string()}) {
    const auto bmp = Load<TBmpMeta>(bytes);
    EXPECT_EQ(bmp->Values.Count(), 0u);
  }
  TBmpMeta bmp;
  // 22 bytes are the file header (14), the header size (4) and the width (4); the height is
  // missing.
  TMemoryStream cut(Bitmap(40, Le32(640)).substr(0, 22));
  EXPECT_THROW(bmp.LoadFromStream(cut), EReadError);
  // The width could be read, but it must not be stored without the height.
  EXPECT_EQ(bmp.Values.Count(), 0u);
}

// A directory is 6 bytes of header and 16 bytes for each image. A side has one byte, so 256 does
// not fit and is written as 0.
std::string Icon(uint16_t type, const std::vector<std::pair<int, int>>& sizes, uint16_t reserved = 0) {
  std::string out = Le16(reserved) + Le16(type) + Le16(static_cast<uint32_t>(sizes.size()));
  for (const auto& [w, h] : sizes) out += Bytes({w, h, 0, 0}) + Le16(1) + Le16(32) + Le32(40) + Le32(0);
  return out;
}

TEST(IcoReader, LargestAndSmallestImages) {
  struct Case {
    const char* what;
    std::string bytes;
    const char *count, *width, *height, *smallWidth, *smallHeight;
  };
  // Width and height move as a pair. In the second case 16 by 48 replaces 48 by 16 as the largest
  // because it is taller, and as the smallest because it is narrower.
  const Case cases[] = {
      {"0 means 256", Icon(1, {{16, 16}, {32, 32}, {0, 0}}), "3", "256", "256", "16", "16"},
      {"either side larger replaces", Icon(1, {{48, 16}, {16, 48}}), "2", "16", "48", "16", "48"},
      {"cursor", Icon(2, {{32, 32}}), "1", "32", "32", "32", "32"},
      {"smaller after larger", Icon(1, {{64, 64}, {24, 24}, {48, 48}}), "3", "64", "64", "24", "24"},
  };
  for (const auto& c : cases) {
    const auto ico = Load<TIcoMeta>(c.bytes);
    EXPECT_EQ(ico->GetValue("ImageCount"), c.count) << c.what;
    EXPECT_EQ(ico->GetValue("ImageWidth"), c.width) << c.what;
    EXPECT_EQ(ico->GetValue("ImageHeight"), c.height) << c.what;
    EXPECT_EQ(ico->GetValue("SmallestImageWidth"), c.smallWidth) << c.what;
    EXPECT_EQ(ico->GetValue("SmallestImageHeight"), c.smallHeight) << c.what;
  }
}

TEST(IcoReader, OtherHeadersGiveNothingAndEmptyDirectoriesStoreNoZeros) {
  // In turn: a reserved field that is not 0, a type above and one below the two accepted (1 and
  // 2), and data that ends inside the header.
  for (const std::string& bytes : {Icon(1, {{16, 16}}, 1), Icon(3, {{16, 16}}), Icon(0, {{16, 16}}), std::string("\0\0", 2)}) {
    EXPECT_EQ(Load<TIcoMeta>(bytes)->Values.Count(), 0u);
  }
  // The header is valid here, yet not even an ImageCount of 0 is stored.
  EXPECT_EQ(Load<TIcoMeta>(Icon(1, {}))->Values.Count(), 0u);
}

TEST(IcoReader, DirectoryCutShortRaises) {
  TIcoMeta ico;
  const std::string bytes = Icon(1, {{16, 16}, {32, 32}});
  // 38 bytes less 4 leave the second entry with 12 of its 16.
  TMemoryStream stream(bytes.substr(0, bytes.size() - 4));
  EXPECT_THROW(ico.LoadFromStream(stream), EReadError);
}

using test::TCountingStream;

TEST(BmpReader, BitmapsAndIconsReadTheirHeadersOnly) {
  const std::string pixels(1 << 20, '\x3B');
  TCountingStream bitmap(Bitmap(124, Le32(512) + Le32(512)) + pixels);
  TBmpMeta bmp;
  bmp.LoadFromStream(bitmap);
  EXPECT_EQ(bmp.GetValue("ImageWidth"), "512");
  // 26 bytes cover the file header, the header size, the width and the height; the rest of the
  // 124-byte header is not needed.
  EXPECT_LE(bitmap.FurthestRead, 14 + 12);

  TCountingStream icon(Icon(1, {{16, 16}, {32, 32}, {0, 0}}) + pixels);
  TIcoMeta ico;
  ico.LoadFromStream(icon);
  EXPECT_EQ(ico.GetValue("ImageCount"), "3");
  // The whole directory and nothing more: 6 + 48 = 54 bytes.
  EXPECT_LE(icon.FurthestRead, 6 + 3 * 16);
}

TEST(BmpReader, RegisteredForBitmapsIconsAndCursors) {
  RegisterMetadataReaders();
  // dynamic_cast gives null both for a missing reader and for one of another class, so one check
  // covers both.
  EXPECT_NE(dynamic_cast<TBmpMeta*>(TMetaFileFactory::CreateReaderForExtension(".bmp").get()), nullptr);
  EXPECT_NE(dynamic_cast<TIcoMeta*>(TMetaFileFactory::CreateReaderForExtension(".ico").get()), nullptr);
  EXPECT_NE(dynamic_cast<TIcoMeta*>(TMetaFileFactory::CreateReaderForExtension(".cur").get()), nullptr);
}

}  // namespace
}  // namespace zelv
