// Samples written by ImageMagick and exiftool (tests/fixtures/make_fixtures.sh) through the
// factory's readers and the item: the values exiftool gives for the same files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "items/ren_info.h"
#include "metadata/base/meta_file_factory.h"
#include "metadata/metadata_readers.h"
#include "test_support.h"

namespace zelv {
namespace {

using namespace test;

class ImageFixtures : public ::testing::Test {
protected:
  static void SetUpTestSuite() { RegisterMetadataReaders(); }
};

TEST_F(ImageFixtures, ReadersGiveTheValuesExiftoolGives) {
  struct Case {
    const char* file;
    std::vector<std::pair<const char*, const char*>> values;
  };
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
  };
  for (const auto& c : cases) {
    auto reader = TMetaFileFactory::CreateReader(FixturePath(std::string("image/") + c.file));
    ASSERT_NE(reader, nullptr) << c.file;
    reader->LoadFromFile(FixturePath(std::string("image/") + c.file));
    for (const auto& [key, value] : c.values) EXPECT_EQ(reader->GetValue(key), value) << c.file << " " << key;
  }
}

TEST_F(ImageFixtures, ItemsGetWidthAndHeight) {
  struct Case {
    const char* file;
    uint32_t width, height;
  };
  const Case cases[] = {{"animated.gif", 16, 12}, {"os2.bmp", 24, 18}, {"topdown.bmp", 24, 18}, {"multi.ico", 256, 256}};
  for (const auto& c : cases) {
    TRenInfo item(FixturePath(std::string("image/") + c.file), true);
    EXPECT_TRUE(item.IsImage) << c.file;
    item.LoadFileInfo();
    EXPECT_EQ(item.Width, c.width) << c.file;
    EXPECT_EQ(item.Height, c.height) << c.file;
  }
}

}  // namespace
}  // namespace zelv
