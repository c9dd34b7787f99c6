// Samples written by ImageMagick and exiftool (tests/fixtures/make_fixtures.sh) through the
// factory's readers and the item: the values exiftool gives for the same files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "items/ren_info.h"
#include "metadata/base/meta_file_factory.h"
#include "metadata/font_reader.h"
#include "metadata/metadata_readers.h"
#include "test_support.h"

namespace zelv {
namespace {

using namespace test;

// Runs sample files through the readers that TMetaFileFactory picks for them and compares single
// values with the strings exiftool reports. Suite setup registers the readers before the first
// test, because the factory lookups in the tests depend on it. Two of the tests are tables of a
// file and its expected key/value pairs; another loads image samples as TRenInfo items and checks
// the numeric width and height. Keys that a row does not list are not checked, so a reader may
// give more than the table names.
class ImageFixtures : public ::testing::Test {
protected:
  static void SetUpTestSuite() { RegisterMetadataReaders(); }
};

TEST_F(ImageFixtures, ReadersGiveTheValuesExiftoolGives) {
  struct Case {
    const char* file;
    // An expected "" demands that GetValue gives an empty string for the key, as for MajorBrand of
    // bare.jxl, which has no brand to report.
    std::vector<std::pair<const char*, const char*>> values;
  };
  // An icon directory entry has one byte for each side and writes 256 as 0, so the 256 expected of
  // multi.ico is not the raw byte. A top-down BMP stores its height as a negative number; the
  // expected 18 is the magnitude.
  const Case cases[] = {
      {"gif87a.gif", {{"GIFVersion", "87a"}, {"ImageWidth", "20"}, {"ImageHeight", "10"}}},
      {"animated.gif",
       {{"GIFVersion", "89a"}, {"ImageWidth", "16"}, {"ImageHeight", "12"}, {"FrameCount", "10"}, {"Duration", "1"},
        {"Title", "GIF title"}}},
      {"os2.bmp", {{"ImageWidth", "24"}, {"ImageHeight", "18"}}},
      {"win40.bmp", {{"ImageWidth", "24"}, {"ImageHeight", "18"}}},
      {"win124.bmp", {{"ImageWidth", "24"}, {"ImageHeight", "18"}}},
      {"topdown.bmp", {{"ImageWidth", "24"}, {"ImageHeight", "18"}}},
      {"multi.ico",
       {{"ImageCount", "4"}, {"ImageWidth", "256"}, {"ImageHeight", "256"}, {"SmallestImageWidth", "16"},
        {"SmallestImageHeight", "16"}}},
      {"multi.cur", {{"ImageCount", "4"}, {"ImageWidth", "256"}, {"ImageHeight", "256"}}},
      {"plain.svg",
       {{"ImageWidth", "800"}, {"ImageHeight", "600"}, {"Title", "Fixture drawing"}, {"Desc", "A blue square"}}},
      // 148.5 rounds to the even neighbour.
      {"inkscape.svg", {{"ImageWidth", "210"}, {"ImageHeight", "148"}, {"Title", "Inkscape drawing"}}},
      {"plain.jp2", {{"MajorBrand", "JPEG 2000 Image"}, {"ImageWidth", "32"}, {"ImageHeight", "24"}}},
      {"xml_box.jp2", {{"ImageWidth", "32"}, {"Camera Make", "Zelvan"}, {"Camera Model", "JP2 Camera"}}},
      {"container.jxl", {{"MajorBrand", "JPEG XL Image"}}},
      {"bare.jxl", {{"MajorBrand", ""}}},
      {"v000.xcf",
       {{"XCFVersion", "0"}, {"ImageWidth", "40"}, {"ImageHeight", "30"}, {"ColorMode", "Grayscale"},
        {"Compression", "RLE"}}},
      {"v003.xcf", {{"XCFVersion", "3"}, {"ColorMode", "RGB"}, {"Make", "Zelvan"}}},
      {"v011.xcf",
       {{"XCFVersion", "11"}, {"ImageWidth", "48"}, {"ImageHeight", "32"}, {"Compression", "Zlib"}, {"Make", "Zelvan"},
        {"Title", "GIMP title"}, {"Model", "Tag Camera"}, {"Subject", "tree"}}},
  };
  for (const auto& c : cases) {
    auto reader = TMetaFileFactory::CreateReader(FixturePath(std::string("image/") + c.file));
    // Has to be an ASSERT: the next line dereferences the reader. A missing reader therefore ends
    // the whole test and the rows after it are not run, while a wrong value below is reported and
    // the loop goes on.
    ASSERT_NE(reader, nullptr) << c.file;
    reader->LoadFromFile(FixturePath(std::string("image/") + c.file));
    for (const auto& [key, value] : c.values) EXPECT_EQ(reader->GetValue(key), value) << c.file << " " << key;
  }
}

TEST_F(ImageFixtures, ItemsGetWidthAndHeight) {
  struct Case {
    const char* file;
    // Numbers here, where the readers give strings: the item has to convert what its reader found.
    uint32_t width, height;
  };
  const Case cases[] = {{"animated.gif", 16, 12}, {"os2.bmp", 24, 18}, {"topdown.bmp", 24, 18},
                        {"multi.ico", 256, 256},   {"plain.svg", 800, 600}, {"plain.jp2", 32, 24},
                        {"v011.xcf", 48, 32}};
  for (const auto& c : cases) {
    TRenInfo item(FixturePath(std::string("image/") + c.file), true);
    // Checked before LoadFileInfo, so the flag must already be set once the item is constructed.
    EXPECT_TRUE(item.IsImage) << c.file;
    item.LoadFileInfo();
    EXPECT_EQ(item.Width, c.width) << c.file;
    EXPECT_EQ(item.Height, c.height) << c.file;
  }
}

TEST_F(ImageFixtures, FontsAndProgramsGiveTheValuesExiftoolGives) {
  struct Case {
    const char* file;
    std::vector<std::pair<const char*, const char*>> values;
  };
  const Case cases[] = {
      // The Mac record comes first and is Mac Roman.
      {"font/mac_first.ttf", {{"FontFamily", "Zelvan Caf\u00e9"}, {"FontSubfamily", "Regular"}}},
      {"font/cid_name.otf",
       {{"FontFamily", "Zelvan Serif"}, {"FontSubfamily", "Italic"}, {"PostScriptFontName", "ZelvanSerifCID"}}},
      {"font/dejavu_sans.ttf", {{"FontFamily", "DejaVu Sans"}, {"FontSubfamily", "Book"}}},
      {"font/c059_roman.otf", {{"FontFamily", "C059"}, {"FontSubfamily", "Roman"}}},
      {"exe/version_4260.exe",
       {{"Product", "Zelvan Tool"}, {"Version", "4.26.0.1"}, {"VersionMajor", "4"}, {"VersionMinor", "26"},
        {"FileVersion", "1.0.0.0"}, {"Company", "Zelvan Studio"}, {"Description", "Zelvan Tool setup"}}},
      {"exe/version_5_pe32.exe", {{"Product", "Old Tool"}, {"VersionMajor", "5"}, {"VersionMinor", ""}}},
      {"exe/version_commas.exe", {{"VersionMajor", "1, 2, 0, 4"}, {"VersionMinor", ""}}},
      {"exe/two_languages.exe", {{"Product", "Werkzeug"}}},
  };
  for (const auto& c : cases) {
    auto reader = TMetaFileFactory::CreateReader(FixturePath(c.file));
    ASSERT_NE(reader, nullptr) << c.file;
    reader->LoadFromFile(FixturePath(c.file));
    for (const auto& [key, value] : c.values) EXPECT_EQ(reader->GetValue(key), value) << c.file << " " << key;
  }
  // A WOFF font is compressed: no reader is made for it and the font reader finds nothing.
  TOtfMeta woff;
  // Loads the font reader directly, past the factory. An exception here would fail the test too,
  // so the reader has to give up on the file without raising.
  woff.LoadFromFile(FixturePath("font/compressed.woff"));
  EXPECT_EQ(woff.Values.Count(), 0u);
  // A program without a version resource raises; the item swallows that.
  auto program = TMetaFileFactory::CreateReader(FixturePath("exe/no_version.exe"));
  // A reader is expected from the factory even for this file; it is the load that raises.
  EXPECT_THROW(program->LoadFromFile(FixturePath("exe/no_version.exe")), Exception);
  TRenInfo item(FixturePath("exe/no_version.exe"), true);
  // Same path as above, so the two checks differ in who handles the error: a direct caller of the
  // reader sees it, a caller of the item does not.
  EXPECT_NO_THROW(item.LoadFileInfo());
}

}  // namespace
}  // namespace zelv
