// Real batches over image samples and fonts: names from the picture size or the font family.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "batch/batch_project.h"
#include "batch/batch_runner_console.h"
#include "items/batch_list.h"
#include "metadata/metadata_readers.h"
#include "methods/new_name_method.h"
#include "pe_test_builder.h"
#include "template_batch.h"
#include "test_support.h"

namespace zelv {
namespace {

// Copies sample pictures, fonts and programs into a temporary folder, or builds them there, and
// renames them with a template whose tags are filled from each file's metadata.
// RegisterMetadataReaders comes first in each test, then the files are put in place, then
// test::RenameWithTemplate runs the batch and returns the resulting names as a set. The names are
// compared as a whole set, so a missing, extra or unrenamed file fails the test, while the order
// of the files does not matter.
TEST(ImageBatch, NamesFromWidthAndHeight) {
  RegisterMetadataReaders();
  test::TempDir dir;
  // The top-down bitmap stores a negative height; its name still shows the picture's height.
  for (const char* name : {"animated.gif", "topdown.bmp", "multi.ico"})
    std::filesystem::copy_file(test::FixturePath(std::string("image/") + name), dir / name);
  // Starts at -1, so the later check for 0 also shows that the helper filled the count in.
  int failed = -1;
  const auto names = test::RenameWithTemplate(
      dir.Path(), {dir / "animated.gif", dir / "topdown.bmp", dir / "multi.ico"}, "<width>x<height>", &failed);
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(names, (std::set<std::string>{"16x12.gif", "24x18.bmp", "256x256.ico"}));
}

// A TrueType font whose only name record is a Windows family name.
std::string FontFile(const std::string& family) {
  // Font tables are big-endian, so the high byte goes first: 0x409 becomes the bytes 04 09.
  const auto be16 = [](size_t v) { return std::string{char((v >> 8) & 0xFF), char(v & 0xFF)}; };
  const auto be32 = [&](size_t v) { return be16(v >> 16) + be16(v & 0xFFFF); };
  std::string text;
  // Windows name records hold UTF-16BE, and a zero byte before each character gives that for ASCII
  // names only. "Zelvan Sans" has 11 characters and becomes 22 bytes, the length the record must
  // state.
  for (char c : family) text += std::string(1, '\0') + c;
  // The 18 is where the text starts within the table: a 6-byte header plus one 12-byte record. The
  // record's own text offset is therefore 0.
  const std::string names = be16(0) + be16(1) + be16(18) + be16(3) + be16(1) + be16(0x409) + be16(1) +
                            be16(text.size()) + be16(0) + text;
  // The explicit length 4 is needed because the literal begins with a zero byte and would
  // otherwise give an empty string. The table starts at 28: 12 bytes of file header and one
  // 16-byte directory entry.
  return std::string("\0\1\0\0", 4) + be16(1) + std::string(6, '\0') + "name" + be32(0) + be32(28) +
         be32(names.size()) + names;
}

TEST(ImageBatch, FontsNamedByTheirFamily) {
  RegisterMetadataReaders();
  test::TempDir dir;
  test::WriteFile(dir / "f1.ttf", FontFile("Zelvan Sans"));
  test::WriteFile(dir / "f2.otf", FontFile("Other Serif"));
  int failed = -1;
  const auto names = test::RenameWithTemplate(dir.Path(), {dir / "f1.ttf", dir / "f2.otf"}, "<FontFamily>", &failed);
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(names, (std::set<std::string>{"Zelvan Sans.ttf", "Other Serif.otf"}));
}

TEST(ImageBatch, ProgramsNamedByProductAndVersion) {
  RegisterMetadataReaders();
  test::TempDir dir;
  test::WriteFile(dir / "setup1.exe",
                  test::pe::ProgramWithVersion({{"ProductName", "Zelvan"}, {"ProductVersion", "4.26.0.1"}}));
  test::WriteFile(dir / "setup2.exe",
                  test::pe::ProgramWithVersion({{"ProductName", "Other Tool"}, {"ProductVersion", "5"}}, false));
  int failed = -1;
  const auto names =
      test::RenameWithTemplate(dir.Path(), {dir / "setup1.exe", dir / "setup2.exe"}, "<Product> <Version>", &failed);
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(names, (std::set<std::string>{"Zelvan 4.26.0.1.exe", "Other Tool 5.exe"}));
}

TEST(ImageBatch, SamplesNamedByTheirMetadata) {
  RegisterMetadataReaders();
  struct Case {
    std::vector<std::string> files;
    const char* mask;
    std::set<std::string> names;
  };
  const Case cases[] = {
      // Different stems: files of one stem are renamed as a pair, after their leader.
      {{"image/plain.svg", "image/xml_box.jp2", "image/v011.xcf"}, "<width>x<height>",
       {"800x600.svg", "32x24.jp2", "48x32.xcf"}},
      {{"font/mac_first.ttf", "font/dejavu_sans.ttf", "font/c059_roman.otf"}, "<FontFamily>",
       {"Zelvan Caf\u00e9.ttf", "DejaVu Sans.ttf", "C059.otf"}},
      {{"exe/version_4260.exe", "exe/version_5_pe32.exe"}, "<Product> <Version>",
       {"Zelvan Tool 4.26.0.1.exe", "Old Tool 5.exe"}},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    std::vector<std::string> copies;
    // The template sees bare file names in one flat folder, so the sample's own folder is dropped
    // from the path.
    for (const std::string& file : c.files) {
      copies.push_back(dir / std::filesystem::path(file).filename().string());
      std::filesystem::copy_file(test::FixturePath(file), copies.back());
    }
    int failed = -1;
    EXPECT_EQ(test::RenameWithTemplate(dir.Path(), copies, c.mask, &failed), c.names) << c.mask;
    EXPECT_EQ(failed, 0) << c.mask;
  }
}

}  // namespace
}  // namespace zelv
