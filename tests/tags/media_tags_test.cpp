/*
 * Checks the tags that show media properties, GPS positions, email recipients, metadata fields and
 * ExifTool values. Some items are filled in by hand; others are loaded through fake readers from
 * small text files of name=value lines, or get their ExifTool values from a callback. Eval applies
 * a template and returns only its text, so the tests read the item's ErrorCode and ErrorMessage
 * themselves, mostly after setting the status to stOK. The last two tests separate a value known
 * to be empty from one that could not be read.
 */
#include <gtest/gtest.h>

#include "../items/fake_reader.h"
#include "core/config.h"
#include "items/ren_info.h"
#include "platform/system.h"
#include "tags/prepared_tags.h"
#include "tags/tag_context.h"
#include "tags/tag_parser.h"
#include "test_support.h"

namespace zelv {
namespace {

class MediaTagsTest : public testing::Test {
protected:
  // Padding and the decimal separator are process-wide and are changed in the middle of tests, so
  // they are put back here even when an expectation fails.
  void TearDown() override {
    Config.IncNrZeroPadding = true;
    BatchContext().Clear();
    platform::SetDecimalSeparatorOverride("");
  }
  static std::string Eval(const std::string& text, TRenInfo& item) {
    std::string out;
    ApplyTags(out, text, item, 0);
    return out;
  }
};

TEST_F(MediaTagsTest, TrackDiscAndYear) {
  TRenInfo item("/a/song.mp3", true);
  item.Track = 3;
  item.TrackCount = 12;
  EXPECT_EQ(Eval("<id3 track>", item), "03");
  EXPECT_EQ(Eval("<audio trackcount>", item), "12");
  // Padding stays off for the rest of this test, so the "00" expected below is the fallback text
  // after the bar and not a padded number.
  Config.IncNrZeroPadding = false;
  EXPECT_EQ(Eval("<id3 track>", item), "3");
  TRenInfo none("/a/other.mp3", true);
  EXPECT_EQ(Eval("<id3 track>", none), "");
  EXPECT_EQ(Eval("<id3 track|00>", none), "00");
  // A missing year gives "0", unlike a missing track, which gives an empty value and so lets a
  // fallback apply.
  EXPECT_EQ(Eval("<id3 year>", none), "0");
  none.Year = "1999";
  EXPECT_EQ(Eval("<audio year>", none), "1999");
}

TEST_F(MediaTagsTest, PixelsInLengthUnits) {
  TRenInfo item("/a/photo.jpg", true);
  item.Width = 4000;
  item.Resolution = 300;
  EXPECT_EQ(Eval("<img width>", item), "4000");
  // 4000 pixels at 300 dpi are 13.33 inches, or 33.87 cm, each rounded to one decimal. The second
  // parameter is the unit; the first is left empty.
  EXPECT_EQ(Eval("<img width::cm>", item), "33.9");
  EXPECT_EQ(Eval("<img width::px>", item), "4000");
  platform::SetDecimalSeparatorOverride(",");
  EXPECT_EQ(Eval("<img width::inch>", item), "13,3");
  EXPECT_EQ(Eval("<height>", item), "");
  EXPECT_EQ(Eval("<dpi>", item), "300");
}

TEST_F(MediaTagsTest, Durations) {
  test::FakeReaders readers{{"TQtffMeta"}};
  test::TempDir dir;
  test::WriteFile(dir / "v.mp4", "duration=3725.4\n");
  TRenInfo item(dir / "v.mp4", true);
  item.LoadFileInfo();
  EXPECT_EQ(Eval("<duration>", item), "1hr, 2min, 5sec");
  // With a unit, the whole length is given in it and cut to whole numbers: 3725.4 seconds are 62
  // minutes. The tags for single parts below give what remains, 1 hour, 2 minutes and 5 seconds.
  EXPECT_EQ(Eval("<duration:m>", item), "62");
  EXPECT_EQ(Eval("<duration:h>", item), "1");
  EXPECT_EQ(Eval("<duration:s>", item), "3725");
  EXPECT_EQ(Eval("<duration hour>", item), "01");
  EXPECT_EQ(Eval("<duration min>", item), "02");
  EXPECT_EQ(Eval("<video sec>", item), "05");
}

TEST_F(MediaTagsTest, GpsTagsMarkItemsWithoutAPosition) {
  TRenInfo none("/a/photo.jpg", true);
  // The status is set first, so that the code checked afterwards can only come from the tag.
  none.SetError(stOK);
  EXPECT_EQ(Eval("<gps city>", none), "");
  EXPECT_EQ(none.ErrorCode, stNoGPSInfo);

  TRenInfo item("/a/photo.jpg", true);
  item.SetError(stOK);
  item.GPSExists = true;
  item.GPSLatDeg = 48;
  item.GPSLatMin = 51;
  item.GPSLatSec = 29.5;
  item.GPSLatRef = "N";
  item.GPSLngDeg = 2;
  item.GPSLngMin = 17;
  item.GPSLngSec = 40.2;
  item.GPSLngRef = "E";
  EXPECT_EQ(Eval("<gps lat deg:3>", item), "048");
  EXPECT_EQ(Eval("<gps lat sec>", item), "29.50");
  // The position is degrees + minutes / 60 + seconds / 3600: 48 + 0.85 + 0.0082 = 48.8582. A width
  // of 8 counts the point and the decimals, so one zero goes in front.
  EXPECT_EQ(Eval("<gps lat>", item), "48.8582");
  EXPECT_EQ(Eval("<gps lng:9>", item), "2.2945");  // not numeric: no padding
  EXPECT_EQ(Eval("<gps lat:8>", item), "048.8582");
  EXPECT_EQ(Eval("<gps lng dir>", item), "E");
  EXPECT_EQ(item.ErrorCode, stOK);
}

TEST_F(MediaTagsTest, EmailRecipientsAndMetadataFields) {
  test::FakeReaders readers{{"TEmlMeta"}};
  test::TempDir dir;
  test::WriteFile(dir / "m.eml",
                  "to=\"Doe, Jane\" <jane@x.org>, bob@y.org\ntitle=Report\ndatetimeoriginal=2021:03:04 10:11:12\n");
  TRenInfo item(dir / "m.eml", true);
  item.LoadFileInfo();
  // The element is not split at the comma inside quotes; the quote rule keeps the quoted part.
  EXPECT_EQ(Eval("<to:1>", item), "Doe, Jane");
  // Negative numbers count from the end of the list. The space after the separating comma stays in
  // the value.
  EXPECT_EQ(Eval("<to:-1>", item), " bob@y.org");
  // There are two recipients, so a number past the end gives an empty value and not an error.
  EXPECT_EQ(Eval("<to:3>", item), "");
  EXPECT_EQ(Eval("<metadata:title>", item), "Report");
  EXPECT_EQ(Eval("<metadata:datetimeoriginal:yyyy>", item), "2021");
  EXPECT_EQ(Eval("<metadata>", item), "");
}

TEST_F(MediaTagsTest, ExifToolFailureMarksTheItem) {
  TRenInfo item("/a/photo.jpg", true);
  item.SetError(stOK);
  const TItemCallback failing = [](TRenInfo&) { throw Exception("exiftool not found"); };
  // The item is given only a pointer, so the callback has to exist for as long as tags are applied
  // to the item.
  item.OnLoadExifTool = &failing;
  // The exception does not leave ApplyTags: the tag gives nothing, the text after it is kept, and
  // the message ends up on the item.
  EXPECT_EQ(Eval("<exiftool:Model>x", item), "x");
  EXPECT_EQ(item.ErrorCode, stExifToolError);
  EXPECT_EQ(item.ErrorMessage, "exiftool not found");
  const TItemCallback loading = [](TRenInfo& i) {
    i.ExifToolLoaded = true;
    i.ExifToolValues().AddValue("Model", "X100");
  };
  TRenInfo ok("/a/b.jpg", true);
  ok.OnLoadExifTool = &loading;
  EXPECT_EQ(Eval("<exiftool:Model>", ok), "X100");
}

// A reading cut for the file's budget keeps what it read: a tag whose value was read gives it, a
// tag whose value was not found fails its item with the reason, since the value may lie in the
// part not read. A reading that was whole gives such a tag its empty value, as ever.
TEST_F(MediaTagsTest, AValueThatMayLieInTheUnreadPartFailsItsItem) {
  test::FakeReaders readers{{"TJpegMeta", "TMp3Meta", "TQtffMeta", "TEmlMeta"}};
  test::TempDir dir;
  struct TCase {
    const char* file;
    const char* content;
    const char* tag;
    const char* value;  // nullptr: the item fails
  };
  // The line "cut" makes the fake reader report a partial reading. Width in pixels still works
  // there, but in centimetres it fails, since the resolution may lie in the unread part. A
  // fallback such as "untitled" is not used for a cut file, because the title is unknown and not
  // empty. The resolution of 72 appears only for a whole file.
  const TCase cases[] = {
      {"cut.jpg", "model=X100\nwidth=4000\ncut\n", "<metadata:model>", "X100"},
      {"cut.jpg", "model=X100\nwidth=4000\ncut\n", "<model>", "X100"},
      {"cut.jpg", "model=X100\nwidth=4000\ncut\n", "<img width>", "4000"},
      {"cut.jpg", "model=X100\nwidth=4000\ncut\n", "<metadata:title>", nullptr},
      {"cut.jpg", "model=X100\nwidth=4000\ncut\n", "<title>", nullptr},
      {"cut.jpg", "model=X100\nwidth=4000\ncut\n", "<title|untitled>", nullptr},
      {"cut.jpg", "model=X100\nwidth=4000\ncut\n", "<img height>", nullptr},
      {"cut.jpg", "model=X100\nwidth=4000\ncut\n", "<dpi>", nullptr},
      {"cut.jpg", "model=X100\nwidth=4000\ncut\n", "<img width::cm>", nullptr},
      {"cut.jpg", "model=X100\nwidth=4000\ncut\n", "<gps lat>", nullptr},
      {"cut.jpg", "model=X100\nwidth=4000\ncut\n", "<img dateoriginal>", nullptr},
      {"cut.jpg", "model=X100\nwidth=4000\ncut\n", "<img year>", nullptr},
      {"cut.jpg", "model=X100\nwidth=4000\ncut\n", "<video date>", nullptr},
      {"whole.jpg", "model=X100\n", "<metadata:title>", ""},
      {"whole.jpg", "model=X100\n", "<title|untitled>", "untitled"},
      {"whole.jpg", "model=X100\n", "<img height>", ""},
      {"whole.jpg", "model=X100\n", "<dpi>", "72"},
      {"whole.jpg", "model=X100\n", "<img year>", ""},
      {"cut.mp3", "track=3/12\ncut\n", "<id3 track>", "03"},
      {"cut.mp3", "track=3/12\ncut\n", "<id3 year>", nullptr},
      {"cut.mp3", "track=3/12\ncut\n", "<id3 disc>", nullptr},
      {"whole.mp3", "track=3/12\n", "<id3 year>", "0"},
      {"cut.mp4", "title=Trip\ncut\n", "<duration>", nullptr},
      {"whole.mp4", "title=Trip\n", "<duration:s>", "0"},
      {"cut.eml", "title=Report\ncut\n", "<to:1>", nullptr},
      {"whole.eml", "title=Report\n", "<to:1>", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.tag);
    test::WriteFile(dir / c.file, c.content);
    TRenInfo item(dir / c.file, true);
    item.LoadFileInfo();
    // Set after loading, which may leave a status of its own, so that only the tag's effect is
    // checked.
    item.SetError(stOK);
    const std::string value = Eval(c.tag, item);
    if (c.value) {
      EXPECT_EQ(value, c.value);
      EXPECT_EQ(item.ErrorCode, stOK) << item.ErrorMessage;
    } else {
      EXPECT_EQ(value, "");
      EXPECT_EQ(item.ErrorCode, stInvalidTag);
      // Only this part of the message is compared, because the text around it differs between the
      // tags.
      EXPECT_NE(item.ErrorMessage.find("is too large to read whole"), std::string::npos) << item.ErrorMessage;
    }
  }
}

// ExifTool's values of a file whose output passed the file's bounds are cut the same way, and a
// file ExifTool gave no answer for (its run timed out or ended) has values that are not known to
// be empty: a tag that asks one fails the item. A file ExifTool answered with nothing gives empty
// values with its note, as ever.
TEST_F(MediaTagsTest, AnExifToolValueThatCouldNotBeHadFailsItsItem) {
  const TItemCallback loading = [](TRenInfo& i) {
    i.ExifToolLoaded = true;
    // The name is compared without folder and extension, so the path in each row selects how the
    // callback behaves.
    if (i.Name == "unanswered" || i.Name == "answered") {
      i.ExifToolFailure = i.Name == "unanswered" ? "ExifTool did not finish in time" : "ExifTool gave no values for this file";
      // Both failures record a reason, but only this flag says that the values are unknown. It
      // decides between stInvalidTag and the milder stExifToolError in the rows below.
      i.ExifToolUnanswered = i.Name == "unanswered";
      i.SetError(stExifToolError);
      i.ErrorMessage = i.ExifToolFailure.str();
      return;
    }
    i.ExifToolValues().AddValue("Model", "X100");
    // This entry marks the values as incomplete. Model was added before and is still given; a name
    // that is not found, such as Title, then fails the item.
    if (i.Name == "cut") i.ExifToolValues().SetValue(kMetaReadCutName, kMetaReadCutText);
  };
  struct TCase {
    const char* file;
    const char* tag;
    const char* value;
    int32_t status;
    const char* reason;
  };
  const char* notRead = "No ExifTool value \"Title\" in the part of the file's metadata that was read: the metadata is "
                        "too large to read whole";
  const TCase cases[] = {
      {"/a/cut.jpg", "<exiftool:Model>", "X100", stOK, ""},
      {"/a/cut.jpg", "<exiftool:Title>x", "x", stInvalidTag, notRead},
      {"/a/whole.jpg", "<exiftool:Title>x", "x", stOK, ""},
      {"/a/unanswered.jpg", "<exiftool:Model>x", "x", stInvalidTag, "ExifTool did not finish in time"},
      {"/a/answered.jpg", "<exiftool:Model>x", "x", stExifToolError, "ExifTool gave no values for this file"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.tag);
    TRenInfo item(c.file, true);
    // The files need not exist: nothing is loaded from disk, and the values come from the callback
    // while the tag is applied.
    item.OnLoadExifTool = &loading;
    item.SetError(stOK);
    EXPECT_EQ(Eval(c.tag, item), c.value);
    EXPECT_EQ(item.ErrorCode, c.status);
    EXPECT_EQ(item.ErrorMessage, c.reason);
  }
}

}  // namespace
}  // namespace zelv
