// The video, audio and HEIF readers over files made by real tools (tests/fixtures/make_fixtures.sh),
// the item's values from them, and a real batch that names files after those values.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "batch/batch_project.h"
#include "batch/batch_runner_console.h"
#include "items/batch_list.h"
#include "items/ren_info.h"
#include "metadata/base/meta_file_factory.h"
#include "metadata/matroska_reader.h"
#include "metadata/metadata_readers.h"
#include "metadata/mpeg_reader.h"
#include "metadata/qtff_reader.h"
#include "methods/new_name_method.h"
#include "platform/date_time.h"
#include "qtff_test_builder.h"
#include "template_batch.h"
#include "test_support.h"

namespace zelv {
namespace {

using test::FixturePath;

// Tests ask for a reader with Read and compare its values with ExpectValues. VideoItems builds on
// this class and adds a folder of copies. It is a suite of its own, so SetUpTestSuite runs once
// for it as well, and registering the readers twice in one process must do no harm.
class VideoFixtures : public ::testing::Test {
protected:
  // Registration has to come before the first Read, because the factory there can hand out only
  // readers it knows.
  static void SetUpTestSuite() { RegisterMetadataReaders(); }

  static std::unique_ptr<TMetaData> Read(const std::string& name) {
    // The reader is picked from the relative fixture name; the full path is needed only for the
    // load below.
    auto reader = TMetaFileFactory::CreateReader(name);
    EXPECT_NE(reader, nullptr) << name;
    reader->LoadFromFile(FixturePath(name));
    return reader;
  }
};

using TExpected = std::map<std::string, std::string>;

// Compares only the names listed, so a fixture may hold further values without failing. The checks
// are not fatal: one run reports each differing value, with the file and the value's name.
void ExpectValues(const TMetaData& reader, const TExpected& expected, const std::string& file) {
  for (const auto& [name, value] : expected) EXPECT_EQ(reader.GetValue(name), value) << file << ": " << name;
}

TEST_F(VideoFixtures, QuickTimeFamily) {
  // The clip lasts 0.2 s and Duration holds whole seconds, hence "0" here.
  const TExpected movie = {{"HeaderFileType", "isom"},   {"Duration", "0"},
                           {"CreationTime", "2024-01-02 03:04:05"},
                           {"ImageWidth", "32"},         {"ImageHeight", "24"},
                           {"FrameRate", "25"},          {"CompressorID", "avc1"},
                           {"CompressorName", "Lavc libx264"},
                           {"AudioFormat", "mp4a"},      {"AudioChannels", "2"},
                           {"AudioSampleRate", "8000"},  {"AudioBitrate", "22048"}};
  // The movie box at the end and at the front give the same values.
  for (const char* file : {"video/h264_aac.mp4", "video/h264_aac_faststart.mp4"}) {
    const auto r = Read(file);
    ExpectValues(*r, movie, file);
  }
  // The title is UTF-8, where the last letter takes the two bytes C3 A9. The latitude 35 deg 41'
  // 22.20" is 35 + 41/60 + 22.2/3600 = 35.6895 degrees, and the longitude comes to 139.6917.
  const auto mov = Read("video/title_location.mov");
  ExpectValues(*mov, {{"HeaderFileType", "qt"},
                      {"Title", "Caf\xC3\xA9"},
                      {"GPSLatitude", "35 deg 41' 22.20\" N"},
                      {"GPSLongitude", "139 deg 41' 30.12\" E"},
                      {"GPSAltitude", "40.000"}},
               "mov");
  // A place west of Greenwich shows positive degrees and the letter W: 74 deg 0' 21.60" W stands
  // for -74.006. The zero minutes are written out, not dropped.
  const auto keys = Read("video/quicktime_keys.mp4");
  ExpectValues(*keys, {{"Make", "Zelvan"},
                       {"GPSLatitude", "40 deg 26' 46.32\" N"},
                       {"GPSLongitude", "74 deg 0' 21.60\" W"},
                       {"GPSAltitude", "12.000"},
                       {"ImageWidth", "32"}},
               "keys");
  // Track and Disk join a number and a total in one text, "3 of 12", instead of giving two values.
  const auto m4a = Read("audio/track_disk.m4a");
  ExpectValues(*m4a, {{"HeaderFileType", "M4A"}, {"Track", "3 of 12"}, {"Disk", "1 of 2"}, {"Title", "Song"},
                      {"Artist", "Zelvan Band"}, {"Album", "Fixtures"}, {"AudioSampleRate", "8000"}},
               "m4a");
}

TEST_F(VideoFixtures, HeifImages) {
  for (const char* file : {"heif/exif_thumb.heic", "heif/exif_thumb.avif"}) {
    const auto r = Read(file);
    // The 128 by 96 primary image, not the 32 by 24 thumbnail.
    ExpectValues(*r, {{"ImageWidth", "128"}, {"ImageHeight", "96"}, {"Make", "Zelvan"}, {"Model", "Heif Camera"},
                      {"DateTimeOriginal", "2023:07:08 09:10:11"}},
                 file);
  }
}

// Make and Model have the same values as in the files above, and Title has to be there beside
// them. The three are asked of the outer reader, so the caller need not know which item of the
// file holds which value.
TEST_F(VideoFixtures, HeifXmpItemsOfHeifEnc) {
  for (const char* file : {"heif/exif_xmp.heic", "heif/exif_xmp.avif"}) {
    const auto r = Read(file);
    ExpectValues(*r, {{"Make", "Zelvan"}, {"Model", "Heif Camera"}, {"Title", "Heif title"}}, file);
  }
}

TEST_F(VideoFixtures, MatroskaFiles) {
  const auto mkv = Read("video/h264_aac.mkv");
  ExpectValues(*mkv, {{"DocType", "matroska"}, {"Title", "Matroska Title"}, {"ImageWidth", "32"},
                      {"ImageHeight", "24"}, {"FrameRate", "25"}, {"VideoCodecID", "V_MPEG4/ISO/AVC"},
                      {"AudioCodecID", "A_AAC"}, {"AudioSampleRate", "8000"}, {"MuxingApp", "Lavf"}},
               "mkv");
  // VideoCodecMajor is the codec ID without its "V_" prefix: "V_VP8" gives "VP8".
  const auto webm = Read("video/vp8_opus.webm");
  ExpectValues(*webm, {{"DocType", "webm"}, {"VideoCodecID", "V_VP8"}, {"VideoCodecMajor", "VP8"},
                       {"AudioCodecID", "A_OPUS"}, {"ImageWidth", "32"}, {"FrameRate", "25"}},
               "webm");
  // WritingApp is compared with its full version text, so a fixture remade with another mkvmerge
  // release needs a new string here.
  const auto merged = Read("video/mkvmerge.mkv");
  ExpectValues(*merged, {{"Title", "Merged Title"}, {"DisplayWidth", "32"}, {"ImageHeight", "24"},
                         {"WritingApp", "mkvmerge v74.0.0 ('You Oughta Know') 64-bit"}},
               "mkvmerge");
}

TEST_F(VideoFixtures, MpegAndIvf) {
  // The reader returned by Read is a temporary that lives to the end of the whole statement, long
  // enough for ExpectValues to use it.
  ExpectValues(*Read("video/mpeg2_720x576.m2v"), {{"ImageWidth", "720"}, {"ImageHeight", "576"}, {"FrameRate", "25"}},
               "m2v");
  // A program stream loads without an exception but gives no values, unlike the bare video stream
  // above.
  EXPECT_EQ(Read("video/program_stream.mpg")->Values.Count(), 0u);
  ExpectValues(*Read("video/vp8.ivf"), {{"ImageWidth", "32"}, {"ImageHeight", "24"}, {"FrameRate", "25"}}, "ivf");
}

// ---- the item and a real batch ----

class VideoItems : public VideoFixtures {
protected:
  // Gives the test its own copy, since a batch renames the files it gets and the fixtures must
  // stay as they are. copy_file throws when the target exists, so a name can be used once per
  // test.
  std::string Copy(const std::string& fixture, const std::string& name) {
    const std::string target = dir / name;
    std::filesystem::copy_file(FixturePath(fixture), target);
    return target;
  }
  // A new fixture object is made for each test, so copies of one test do not meet those of
  // another.
  test::TempDir dir;
};

TEST_F(VideoItems, LoadFileInfoFillsTheItem) {
  for (const char* fixture : {"video/title_location.mov", "video/quicktime_keys.mp4"}) {
    const std::string name = std::filesystem::path(fixture).filename().string();
    TRenInfo item(Copy(fixture, name), true);
    // The constructor alone picks the reader and sets IsVideo; the sizes, dates and position are
    // checked only after LoadFileInfo.
    ASSERT_NE(dynamic_cast<TQtffMeta*>(item.MetaReader.get()), nullptr);
    EXPECT_TRUE(item.IsVideo);
    item.LoadFileInfo();
    EXPECT_EQ(item.Width, 32u) << fixture;
    EXPECT_EQ(item.Height, 24u);
    EXPECT_EQ(std::string(item.FrameRate), "25");
    // The clock fields are the ones stored in the movie, with no shift to local time.
    EXPECT_EQ(item.MediaDate, EncodeDateTime(2024, 1, 2, 3, 4, 5));
    EXPECT_TRUE(item.GPSExists) << fixture;
  }
  // A second item over the copy made in the loop, which is still in the folder. The position is
  // split into numbers and a letter for the hemisphere.
  TRenInfo mov(dir / "title_location.mov", true);
  mov.LoadFileInfo();
  EXPECT_EQ(mov.GPSLatDeg, 35);
  EXPECT_EQ(mov.GPSLatMin, 41);
  // The seconds are a fraction that binary floating point cannot hold exactly, so they are
  // compared within a tolerance.
  EXPECT_NEAR(mov.GPSLatSec, 22.2, 1e-9);
  EXPECT_EQ(std::string(mov.GPSLatRef), "N");
  EXPECT_EQ(mov.GPSLngDeg, 139);
  EXPECT_EQ(std::string(mov.GPSLngRef), "E");

  // The size is that of the primary image, and the date is the EXIF DateTimeOriginal, 2023:07:08
  // 09:10:11, turned into a date value.
  TRenInfo heic(Copy("heif/exif_thumb.heic", "photo.heic"), true);
  EXPECT_TRUE(heic.IsImage);
  heic.LoadFileInfo();
  EXPECT_EQ(heic.Width, 128u);
  EXPECT_EQ(heic.Height, 96u);
  EXPECT_EQ(heic.MediaDate, EncodeDateTime(2023, 7, 8, 9, 10, 11));
}

// Three formats go through one template, so tags that have a value in one file and none in another
// are met in the same batch.
TEST_F(VideoItems, BatchNamesFilesAfterTheirVideoValues) {
  using namespace test;
  // A QuickTime movie of 126 s (75600 units at 600 a second), 640 by 480, made on 2023-11-12 13:14:15.
  const std::string movie = Ftyp("qt  ") + Box("moov", {Mvhd(600, 75600, 3782639655u), Box("trak", {Tkhd(640, 480)})});
  // The movie has no media data: the type box, the movie header and one track header are enough
  // for the three tags. The date counts seconds from 1904, so 3782639655 less 2082844800 (1904 to
  // 1970) is the Unix time 1699794855.
  WriteFile(dir / "movie.mov", movie);
  // Starts at -1 so that a batch which stores no count cannot pass for one without failures.
  int failed = -1;
  RenameWithTemplate(dir.Path(),
                     {Copy("video/h264_aac.mp4", "clip.mp4"), dir / "movie.mov",
                      Copy("video/mpeg2_720x576.m2v", "stream.m2v")},
                     "<Video Date>_<Video Width>x<Video Height>_<Duration>", &failed);
  // In the names below, 126 s reads as "2mins, 6sec", and a tag without a value adds nothing while
  // the underscores around it stay.
  EXPECT_EQ(failed, 0);
  // The 0.2 s clip has no whole second of duration, the MPEG stream neither date nor duration.
  for (const char* name : {"2024-01-02_32x24_.mp4", "2023-11-12_640x480_2mins, 6sec.mov", "_720x576_.m2v"})
    EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;
  // The old name must be gone, which shows that the file was renamed and not copied.
  EXPECT_FALSE(std::filesystem::exists(dir / "movie.mov"));
}

}  // namespace
}  // namespace zelv
