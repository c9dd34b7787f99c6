/*
 * Checks that the registered readers are picked by file extension and that their values reach
 * TRenInfo. The fixture registers the readers first, because the factory and the items depend on
 * it. The item tests open real PNG, APNG and PSD fixtures, call LoadFileInfo and compare size,
 * resolution, date and single metadata values.
 */
#include "metadata/metadata_readers.h"

#include <gtest/gtest.h>

#include <string>

#include "items/ren_info.h"
#include "metadata/base/meta_file_factory.h"
#include "metadata/png_reader.h"
#include "metadata/psd_reader.h"
#include "platform/date_time.h"
#include "test_support.h"

namespace zelv {
namespace {

using namespace test;

class RegisteredReaders : public ::testing::Test {
protected:
  // Runs once before the first test of the suite, so each test finds the readers registered even
  // when it is run alone.
  static void SetUpTestSuite() { RegisterMetadataReaders(); }
};

TEST_F(RegisteredReaders, FactoryMakesTheFormatReaders) {
  // The upper-case extension must find the same reader as the lower-case one further down.
  EXPECT_NE(dynamic_cast<TPngMeta*>(TMetaFileFactory::CreateReader("/x/a.PNG").get()), nullptr);
  EXPECT_NE(dynamic_cast<TPngMeta*>(TMetaFileFactory::CreateReader("/x/a.apng").get()), nullptr);
  EXPECT_NE(dynamic_cast<TPsdMeta*>(TMetaFileFactory::CreateReader("/x/a.psd").get()), nullptr);
  // A second registration changes nothing.
  RegisterMetadataReaders();
  EXPECT_NE(dynamic_cast<TPngMeta*>(TMetaFileFactory::CreateReader("b.png").get()), nullptr);
}

TEST_F(RegisteredReaders, ItemOfARealPngGetsItsImageData) {
  TRenInfo item(FixturePath("png/exif_xmp.png"), true);
  // The reader and IsImage are already there after construction; the size, resolution and date are
  // compared only after LoadFileInfo.
  ASSERT_NE(dynamic_cast<TPngMeta*>(item.MetaReader.get()), nullptr);
  EXPECT_TRUE(item.IsImage);
  item.LoadFileInfo();
  EXPECT_EQ(item.Width, 32u);
  EXPECT_EQ(item.Height, 24u);
  EXPECT_EQ(item.Resolution, 300);
  EXPECT_EQ(item.MediaDate, EncodeDateTime(2021, 3, 4, 10, 11, 12));
  EXPECT_EQ(item.GetOwnMetadataValue("Model"), "Test Camera");
  EXPECT_EQ(item.GetOwnMetadataValue("Title"), "PNG title");
}

TEST_F(RegisteredReaders, ItemWithoutCameraDataGetsDefaults) {
  TRenInfo item(FixturePath("png/animated.apng"), true);
  item.LoadFileInfo();
  EXPECT_EQ(item.Width, 16u);
  EXPECT_EQ(item.Height, 12u);
  // The file gives no resolution and no date, so the item falls back to 72 and 0.
  EXPECT_EQ(item.Resolution, 72);
  EXPECT_EQ(item.MediaDate, 0);
  EXPECT_EQ(item.GetOwnMetadataValue("Duration"), "1");
}

TEST_F(RegisteredReaders, ItemOfARealPsd) {
  TRenInfo item(FixturePath("psd/rgb_meta.psd"), true);
  item.LoadFileInfo();
  EXPECT_EQ(item.Width, 30u);
  EXPECT_EQ(item.Height, 20u);
  EXPECT_EQ(item.MediaDate, EncodeDateTime(2022, 5, 6, 7, 8, 9));
  // Author takes the artist first, so the EXIF artist answers although the XMP has a creator.
  EXPECT_EQ(item.GetOwnMetadataValue("Author"), "Exif Artist");
}

}  // namespace
}  // namespace zelv
