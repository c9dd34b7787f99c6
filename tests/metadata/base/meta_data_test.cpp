/*
 * Checks the base that the metadata readers share: a dictionary of named values, a list of child
 * readers for embedded blocks, and conversions from stored text to numbers and dates. A lookup
 * asks the reader's own values first and then its children by ascending priority. Storing a value
 * also enters its key in a registry shared by the whole process, which keeps the first spelling
 * and collects the file types the key was seen in. Because tests share that registry, those that
 * inspect it use key names of their own.
 */
#include "metadata/base/meta_data.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/utf8.h"
#include "test_support.h"

namespace zelv {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::Not;

// Stand-ins for the embedded-block readers, so that priorities and exact-class lookups can be
// shown without any real format.
class TXmpProbe : public TMetaData {};
class TExifProbe : public TMetaData {};
class TIptcProbe : public TMetaData {};
// Serves to show that a search for TExifProbe does not accept a class derived from it.
class TDerivedExifProbe : public TExifProbe {};

// Each constant is a set with one member; sets are joined with the | operator.
constexpr TMetaFileTypes kImage = MetaFileTypeBit(mftImage);
constexpr TMetaFileTypes kAudio = MetaFileTypeBit(mftAudio);
constexpr TMetaFileTypes kExifTool = MetaFileTypeBit(mftExifTool);

// The bit is 1 shifted by the ordinal, so ordinal 0 gives 1 and ordinal 6 gives 64. Reordering the
// enumeration would change these numbers.
TEST(MetaFileTypes, OneBitPerOrdinal) {
  EXPECT_EQ(MetaFileTypeBit(mftUnknown), 1);
  EXPECT_EQ(MetaFileTypeBit(mftExifTool), 64);
  EXPECT_EQ(MetaFileTypeSet({mftVideo, mftAudio}), 8 | 16);
  EXPECT_TRUE(MetaFileTypesContain(MetaFileTypeSet({mftVideo, mftAudio}), mftAudio));
  EXPECT_FALSE(MetaFileTypesContain(MetaFileTypeSet({mftVideo, mftAudio}), mftImage));
}

TEST(MetaData, LookupsIgnoreCaseAndOwnValuesWinOverChildren) {
  TMetaData reader;
  reader.AddValue("ImageWidth", "640");
  reader.Values.AddValue("Title", "");  // stored directly, empty: still answers
  // The list owns the child; the returned pointer is just for filling it.
  auto* child = reader.Children.AddChild<TExifProbe>(4);
  child->AddValue("ImageWidth", "320");
  child->AddValue("Title", "from child");
  child->AddValue("Model", "X100");
  EXPECT_EQ(reader.GetValue("imagewidth"), "640");
  EXPECT_EQ(reader.GetValue("ImageWidth"), "640");
  // A key that is present answers even when its value is empty, so the child's title stays hidden.
  EXPECT_EQ(reader.GetValue("Title"), "");
  EXPECT_EQ(reader.GetValue("MODEL"), "X100");
  EXPECT_EQ(reader.GetValue("Missing"), "");
}

TEST(MetaData, ChildrenAreAskedInPriorityOrder) {
  // As in a JPEG: EXIF found first, then XMP, then IPTC; XMP (2) wins over EXIF (4) over IPTC (5).
  TMetaData jpeg;
  // The children are added in the reverse of their priority, so the expected order cannot come
  // from insertion.
  jpeg.Children.AddChild<TIptcProbe>(5)->AddValue("Make", "iptc");
  auto* exif = jpeg.Children.AddChild<TExifProbe>(4);
  exif->AddValue("Make", "exif");
  exif->AddValue("Model", "exif model");
  jpeg.Children.AddChild<TXmpProbe>(2)->AddValue("Make", "xmp");
  EXPECT_EQ(jpeg.GetValue("Make"), "xmp");
  // The first child has no Model, so the search moves on to the next one.
  EXPECT_EQ(jpeg.GetValue("Model"), "exif model");
  ASSERT_EQ(jpeg.Children.Count(), 3u);
  EXPECT_EQ(jpeg.Children[0].Priority, 2);
  EXPECT_EQ(jpeg.Children[1].Priority, 4);
  EXPECT_EQ(jpeg.Children[2].Priority, 5);
}

TEST(MetaData, AddValueTrimsAndTheFirstValueWins) {
  struct Case {
    std::string value;
    const char* stored;  // nullptr: nothing stored
  };
  // The text is cut at the first NUL before trailing blanks go: "Jane \0junk" becomes "Jane " and
  // then "Jane". If nothing is left, nothing is stored.
  const Case cases[] = {
      {"  ", nullptr},
      {"", nullptr},
      {std::string("\0\0\0", 3), nullptr},
      {"Jane ", "Jane"},
      {"Jane\r\n\t", "Jane"},
      {std::string("Jane\0\0\0", 7), "Jane"},
      {std::string("Jane \0junk", 10), "Jane"},
      {" Jane", " Jane"},  // only trailing characters go
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.value));
    TMetaData reader;
    reader.AddValue("Artist", c.value);
    if (c.stored) {
      EXPECT_EQ(reader.GetValue("Artist"), c.stored);
    } else {
      // GetValue returns an empty string for a missing key too, so absence has to be checked in
      // the dictionary.
      EXPECT_FALSE(reader.Values.Contains("Artist"));
    }
  }

  TMetaData reader;
  reader.AddValue("", "value");
  EXPECT_EQ(reader.Values.Count(), 0u);
  reader.AddValue("Artist", "first");
  // Keys differing only in case are the same key, so this value is dropped.
  reader.AddValue("artist", "second");
  EXPECT_EQ(reader.GetValue("Artist"), "first");
}

TEST(MetaDataDictionary, ValuesAreValidUtf8WithoutNul) {
  // Stored directly, bypassing the reader's trimming, as readers do for values they build.
  TMetaDataDictionary values;
  values.AddValue("MdNulCut", std::string("abc\0def", 7));
  // 0xFF can never occur in UTF-8, and 0xC3 needs a continuation byte that the parenthesis is not.
  // Each becomes one U+FFFD, and the parenthesis itself is kept.
  values.AddValue("MdInvalid", "ab\xFF\xC3(cd");
  values.AddValue("MdValid", "caf\xC3\xA9 \xF0\x9F\x98\x80");
  values.AddValue("Md\xFFName", "x");
  EXPECT_EQ(*values.Find("mdnulcut"), "abc");
  EXPECT_EQ(*values.Find("mdinvalid"), "ab\xEF\xBF\xBD\xEF\xBF\xBD(cd");
  EXPECT_EQ(*values.Find("mdvalid"), "caf\xC3\xA9 \xF0\x9F\x98\x80");
  // Names are repaired like values, so the key is found under its repaired form.
  EXPECT_TRUE(values.Contains("md\xEF\xBF\xBDname"));
  EXPECT_THAT(TMetaDataDictionary::GetAllKeyNames(), Contains("Md\xEF\xBF\xBDName"));
}

TEST(MetaDataDictionary, IndexedAssignmentReplacesWithoutTouchingTheRegistry) {
  TMetaDataDictionary values;
  values.FileTypes = kImage;
  values.AddValue("MdGpsPosition", "51.5");
  // Unlike AddValue, SetValue overwrites an existing value, but it cuts at a NUL in the same way.
  values.SetValue("mdgpsposition", std::string("51.5, -0.1\0x", 12));
  EXPECT_EQ(*values.Find("MdGpsPosition"), "51.5, -0.1");
  EXPECT_EQ(values.Count(), 1u);
  // The registry is indexed by the lower-case key and keeps the spelling seen first.
  EXPECT_EQ(MetaKeyRegistry().at("mdgpsposition").Name, "MdGpsPosition");

  // A key not there yet is added and registered, so GetNameValueList never meets a stray key.
  values.SetValue("MdLateKey", "v");
  EXPECT_EQ(MetaKeyRegistry().at("mdlatekey").Name, "MdLateKey");
  EXPECT_THAT(values.GetNameValueList(), ElementsAre("MdGpsPosition=51.5, -0.1", "MdLateKey=v"));
}

TEST(MetaData, IntegerValues) {
  TMetaData reader;
  reader.AddIntValue("MdZero", 0);
  reader.AddIntValue("", 5);
  reader.AddIntValue("MdNegative", -5);
  // Zero counts as no value, and an empty name is refused, so one of the three calls stores
  // something.
  EXPECT_FALSE(reader.Values.Contains("MdZero"));
  EXPECT_EQ(reader.Values.Count(), 1u);
  EXPECT_EQ(reader.GetValue("MdNegative"), "-5");

  struct Case {
    const char* text;
    int32_t value;      // GetIntValue: cut at the first '.'
    int32_t firstValue; // GetFirstIntValue: no cut
  };
  // The whole text must be a number within 32 bits, otherwise the result is 0; 12 px does not
  // yield 12. For GetIntValue the cut comes first: 12.9 becomes 12, .5 becomes an empty text, and
  // 99999999999.5 is still too large after the cut.
  const Case cases[] = {
      {"12", 12, 12},           {"12.9", 12, 0},       {"-3.7", -3, 0},     {"abc", 0, 0},
      {".5", 0, 0},             {"12 px", 0, 0},       {"2147483647", 2147483647, 2147483647},
      {"2147483648", 0, 0},     {"1e400", 0, 0},       {"99999999999.5", 0, 0},
      {"-2147483648", -2147483648, -2147483648},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TMetaData r;
    r.AddValue("N", c.text);
    EXPECT_EQ(r.GetIntValue("n"), c.value);
    // The absent name comes first, so the value has to be found under the second.
    EXPECT_EQ(r.GetFirstIntValue({"missing", "N"}), c.firstValue);
  }
  EXPECT_EQ(reader.GetIntValue("Missing"), 0);
}

// Converting a double outside the integer's range is undefined in C++, so the range has to be
// checked before the cast.
TEST(MetaData, FloatToIntegerNeverOverflows) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double value;
    int32_t i32;
    int64_t i64;
  } cases[] = {
      {3.99, 3, 3},
      {-3.99, -3, -3},
      {std::nan(""), 0, 0},
      {inf, 0, 0},
      {-inf, 0, 0},
      {2147483647.9, 2147483647, 2147483647},
      {-2147483648.9, -2147483648, -2147483648},
      {2147483648.0, 0, 2147483648},
      {9.3e18, 0, 0},
      {-9223372036854775808.0, 0, std::numeric_limits<int64_t>::min()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(FloatToInt32(c.value), c.i32);
    EXPECT_EQ(FloatToInt64(c.value), c.i64);
  }
}

TEST(MetaData, FirstValue) {
  TMetaData reader;
  reader.AddValue("B", "b");
  reader.AddValue("C", "c");
  // The order of the arguments decides, not the order in which the values were added.
  EXPECT_EQ(reader.GetFirstValue({"A", "C", "B"}), "c");
  EXPECT_EQ(reader.GetFirstValue({"A"}), "");
  EXPECT_EQ(reader.GetFirstValue({}), "");
}

TEST(MetaData, ParseMetaDate) {
  struct Case {
    const char* text;
    TDateTime expected;  // 0: no date
  };
  // Digits are taken from fixed character positions, so the separators may be anything. Fractions
  // and zone offsets after the seconds are ignored: 10:11:12+01:00 stays 10:11:12. Only a UTC
  // prefix, in either case and with or without a blank, converts to local time. A time that is
  // incomplete or out of range voids the date as well.
  const Case cases[] = {
      {"2021:03:04", EncodeDateTime(2021, 3, 4)},
      {"2021-03-04", EncodeDateTime(2021, 3, 4)},
      {"2021.03.04", EncodeDateTime(2021, 3, 4)},
      {"2021\xE5\xB9\xB4" "03\xE6\x9C\x88" "04", EncodeDateTime(2021, 3, 4)},  // positions count characters
      {"2021:03:04 10:11:12", EncodeDateTime(2021, 3, 4, 10, 11, 12)},
      {"2021-03-04 10:11:12", EncodeDateTime(2021, 3, 4, 10, 11, 12)},
      {"2021-03-04T10:11:12+01:00", EncodeDateTime(2021, 3, 4, 10, 11, 12)},
      {"2021-03-04T10:11:12.345Z", EncodeDateTime(2021, 3, 4, 10, 11, 12)},
      {"  2021:03:04 10:11:12 ", EncodeDateTime(2021, 3, 4, 10, 11, 12)},
      // Universal time, shown in Berlin time (the tests pin TZ): CET in winter, CEST in summer.
      {"UTC 2021-01-15 10:00:00", EncodeDateTime(2021, 1, 15, 11, 0, 0)},
      {"utc2021-07-01 10:00:00", EncodeDateTime(2021, 7, 1, 12, 0, 0)},
      {"2021:03:04 10", 0},
      {"2021:13:04", 0},
      {"2021:13:04 10:11:12", 0},
      {"2021:02:29 00:00:00", 0},
      {"0000:00:00 00:00:00", 0},
      {"2021:03:04 25:00:00", 0},
      {"2021:03:04 1a:11:12", 0},
      {"    :  :     :  :  ", 0},
      {"2021:03:0", 0},
      {"", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Dates are floating-point numbers, so the comparison allows for the last few bits.
    EXPECT_DOUBLE_EQ(TMetaData::ParseMetaDate(c.text), c.expected);
  }

  TMetaData reader;
  reader.AddValue("DateTimeOriginal", "2021:03:04 10:11:12");
  reader.AddValue("Broken", "yesterday at noon");
  EXPECT_DOUBLE_EQ(reader.GetDateValue("datetimeoriginal"), EncodeDateTime(2021, 3, 4, 10, 11, 12));
  EXPECT_EQ(reader.GetDateValue("Broken"), 0);
  EXPECT_EQ(reader.GetDateValue("Missing"), 0);
}

TEST(MetaData, NormalizeKey) {
  const struct {
    const char* key;
    const char* name;
  } cases[] = {
      {"exif:DateTimeOriginal", "DateTimeOriginal"},
      {"x-default", "XDefault"},
      {"photoshop:date_created", "DateCreated"},
      {"#text", "#text"},
      {"#comment", ""},
      {"dc:#comment", ""},
      {"creator", "Creator"},
      {"a:b:c", "B:c"},  // only the first prefix goes
      {"--x__y", "XY"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},  // non-ASCII letters stay as they are
      {"", ""},
  };
  TMetaData reader;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(reader.NormalizeKey(c.key), c.name);
  }
}

TEST(MetaKeyRegistry, KeysCollectTheFileTypesTheyWereSeenIn) {
  TMetaData image;
  // The types must be set before values are added, since a key is registered with the types of its
  // dictionary at that moment.
  image.SetFileTypes(kImage);
  image.AddValue("RegSharedKey", "1");
  TMetaData audio;
  audio.SetFileTypes(kAudio);
  audio.AddValue("regsharedkey", "2");
  // The second registration adds its type to the entry and leaves the name alone.
  EXPECT_EQ(MetaKeyRegistry().at("regsharedkey").FileTypes, kImage | kAudio);
  EXPECT_THAT(TMetaDataDictionary::GetKeyNamesOfType(mftAudio), Contains("RegSharedKey"));
  EXPECT_THAT(TMetaDataDictionary::GetKeyNamesOfType(mftImage), Contains("RegSharedKey"));
  EXPECT_THAT(TMetaDataDictionary::GetKeyNamesOfType(mftVideo), Not(Contains("RegSharedKey")));
  // The list of the audio reader uses the spelling of the first registration.
  EXPECT_THAT(audio.Values.GetNameValueList(), ElementsAre("RegSharedKey=2"));
}

TEST(MetaKeyRegistry, KeysSeenOnlyInExifToolOutputAreNotInTheGeneralList) {
  TMetaDataDictionary exifTool;
  exifTool.FileTypes = kExifTool;
  exifTool.AddValue("RegOnlyExifTool", "x");
  // Seen by ExifTool first and by an image reader below, so this key does belong in the general
  // list.
  exifTool.AddValue("RegExifToolAndImage", "x");
  TMetaDataDictionary image;
  image.FileTypes = kImage;
  image.AddValue("RegExifToolAndImage", "y");
  const auto all = TMetaDataDictionary::GetAllKeyNames();
  EXPECT_THAT(all, Not(Contains("RegOnlyExifTool")));
  EXPECT_THAT(all, Contains("RegExifToolAndImage"));
  EXPECT_THAT(TMetaDataDictionary::GetKeyNamesOfType(mftExifTool), Contains("RegOnlyExifTool"));
  // The order is checked on lower-case names, as plain byte order would put capitals first.
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end(), [](const std::string& a, const std::string& b) {
    return LowerCaseAscii(a) < LowerCaseAscii(b);
  }));
}

TEST(MetaDataDictionary, NameValueListIsSortedWithoutRegardToCase) {
  TMetaDataDictionary values;
  values.AddValue("NvGamma", "3");
  values.AddValue("nvalpha", "1");
  values.AddValue("NvBeta", "2");
  // In byte order nvalpha would come last, because n sorts after N.
  EXPECT_THAT(values.GetNameValueList(), ElementsAre("nvalpha=1", "NvBeta=2", "NvGamma=3"));
  EXPECT_THAT(TMetaDataDictionary().GetNameValueList(), ElementsAre());
}

TEST(MetaDataList, ChildrenTakeTheListsFileTypesAndMatchTheirExactClass) {
  TMetaData reader;
  reader.SetFileTypes(kImage);
  auto* exif = reader.Children.AddChild<TExifProbe>(4);
  EXPECT_EQ(exif->Priority, 4);
  EXPECT_EQ(exif->FileTypes, kImage);
  // The child passes the types on to its own values and children, so keys stored at deeper levels
  // are registered with them too.
  EXPECT_EQ(exif->Values.FileTypes, kImage);
  EXPECT_EQ(exif->Children.FileTypes, kImage);

  EXPECT_EQ(reader.Children.FindChild<TExifProbe>(), exif);
  EXPECT_EQ(reader.Children.FindChild<TXmpProbe>(), nullptr);
  // Priority 1 puts this child ahead of the other, so a search that accepted derived classes would
  // return it.
  reader.Children.AddChild<TDerivedExifProbe>(1);
  EXPECT_EQ(reader.Children.FindChild<TExifProbe>(), exif);  // the derived class does not match
  EXPECT_EQ(reader.Children.FindChild<TMetaData>(), nullptr);
}

TEST(MetaDataList, GetOrCreateChildReusesTheChildAndItsFirstValues) {
  TMetaData reader;
  auto* first = reader.Children.GetOrCreateChild<TXmpProbe>(2);
  first->AddValue("Title", "first block");
  // The priority 9 is ignored, because the child already exists with 2.
  auto* again = reader.Children.GetOrCreateChild<TXmpProbe>(9);
  EXPECT_EQ(again, first);
  EXPECT_EQ(again->Priority, 2);
  // Reusing the child means that the first value wins across blocks as well: this title is
  // dropped, while the new key Rating is added.
  again->AddValue("Title", "second block");
  again->AddValue("Rating", "5");
  EXPECT_EQ(reader.Children.Count(), 1u);
  EXPECT_EQ(reader.GetValue("Title"), "first block");
  EXPECT_EQ(reader.GetValue("Rating"), "5");
}

// Reads a little, stores it, then runs into the end of the data like a truncated file.
class TTruncatedProbe : public TMetaData {
public:
  void LoadFromStream(TStream& stream) override {
    BeginParse();
    // Stored before the next read fails, so the value is there to be found after the exception.
    AddIntValue("Magic", stream.ReadU16BE());
    stream.ReadU32BE();
  }
};

class MetaDataFileTest : public testing::Test {
protected:
  test::TempDir dir;
};

TEST_F(MetaDataFileTest, LoadFromFileLetsErrorsPassAndKeepsWhatWasRead) {
  const std::string path = dir / "short.bin";
  test::WriteFile(path, "\x12\x34\x00");
  TTruncatedProbe reader;
  // The exception reaches the caller, but the reader stays usable with what it had stored.
  EXPECT_THROW(reader.LoadFromFile(path), EReadError);
  EXPECT_EQ(reader.GetIntValue("Magic"), 0x1234);

  TTruncatedProbe missing;
  EXPECT_THROW(missing.LoadFromFile(dir / "missing.bin"), EInOutError);
}

TEST_F(MetaDataFileTest, ExtractEmbeddedImage) {
  std::string content(100, '\0');
  // Each byte equals its own offset, so a block taken from the wrong place would not compare
  // equal.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i);
  const std::string path = dir / "photo.jpg";
  test::WriteFile(path, content);

  TMetaData reader;
  // A new reader has no offset or length set, so nothing is extracted even though the file exists.
  EXPECT_FALSE(reader.HasEmbeddedImage());
  EXPECT_EQ(reader.ExtractEmbeddedImage(path), nullptr);

  reader.EmbeddedOffset = 10;
  reader.EmbeddedLength = 90;  // ends exactly at the end of the file
  ASSERT_TRUE(reader.HasEmbeddedImage());
  auto image = reader.ExtractEmbeddedImage(path);
  ASSERT_NE(image, nullptr);
  // The stream is handed over at its start, ready for reading.
  EXPECT_EQ(image->Position(), 0);
  EXPECT_EQ(std::string(image->Data().begin(), image->Data().end()), content.substr(10));

  // 11 + 90 ends at 101, one byte past the file. The largest offset would overflow if the length
  // were added to it, so the range has to be checked without that sum.
  const struct {
    int64_t offset, length;
  } outside[] = {{11, 90}, {-5, 10}, {10, -5}, {std::numeric_limits<int64_t>::max(), 10}};
  for (const auto& c : outside) {
    reader.EmbeddedOffset = c.offset;
    reader.EmbeddedLength = c.length;
    EXPECT_EQ(reader.ExtractEmbeddedImage(path), nullptr) << c.offset << " " << c.length;
  }

  // A plausible range is needed here, so that the call gets as far as opening the file.
  reader.EmbeddedOffset = 1;
  reader.EmbeddedLength = 1;
  EXPECT_THROW(reader.ExtractEmbeddedImage(dir / "missing.jpg"), EInOutError);
}

}  // namespace
}  // namespace zelv
