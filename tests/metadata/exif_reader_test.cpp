/*
 * Writes TIFF blocks with TTiffBuilder, loads them through TExif and checks the named values, the
 * position of the embedded preview and the child readers for maker notes, XMP and IPTC. A test
 * adds directories, fills them with entries, links them by pointer or as the next directory and
 * then builds the bytes. Tests that compare fractions pin the decimal separator first, because the
 * text depends on it. The damaged blocks fall into two groups: some entries are skipped without an
 * error, while others end the reading with EReadError and keep the values stored before.
 */
#include "metadata/exif_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "metadata/base/streams.h"
#include "metadata/iptc_reader.h"
#include "metadata/xmp_reader.h"
#include "platform/system.h"
#include "tiff_test_builder.h"

namespace zelv {
namespace {

using test::TTiffBuilder;

// Tag numbers used below.
enum : uint16_t {
  kCompression = 259,
  kMake = 271,
  kModel = 272,
  kOrientation = 274,
  kBitsPerSample = 258,
  kXResolution = 282,
  kPreviewOffset = 513,
  kPreviewLength = 514,
  kXmpTag = 700,
  kIptcTag = 33723,
  kExposureTime = 33434,
  kFNumber = 33437,
  kExifIfd = 34665,
  kGpsIfd = 34853,
  kExifVersion = 36864,
  kDateTimeOriginal = 36867,
  kShutterSpeed = 37377,
  kAperture = 37378,
  kExposureBias = 37380,
  kFlash = 37385,
  kFocalLength = 37386,
  kMakerNoteTag = 37500,
  kUserComment = 37510,
  kFileSource = 41728,
};

// Loads bytes, prefixed by junk the TIFF header does not start with, from after the junk.
void Load(TExif& exif, const std::string& bytes, const std::string& prefix = "") {
  TMemoryStream stream(prefix + bytes);
  // Offsets in a TIFF block count from its own header, so with a prefix in front a reader that
  // counts from the start of the stream lands on the wrong bytes.
  stream.Seek(static_cast<int64_t>(prefix.size()));
  exif.LoadFromStream(stream);
}

// Pins the decimal separator for one test and returns to the locale's afterwards.
class DecimalSeparator {
public:
  explicit DecimalSeparator(const std::string& s) { platform::SetDecimalSeparatorOverride(s); }
  // Being a destructor, this also runs when a failed ASSERT leaves the test early, so the next
  // test does not inherit the separator.
  ~DecimalSeparator() { platform::SetDecimalSeparatorOverride(""); }
};

// A camera file: IFD0 -> EXIF and GPS sub-directories, IFD1 with a thumbnail.
std::string CameraFile(bool bigEndian) {
  TTiffBuilder b(bigEndian);
  // The first directory added serves as IFD0; the others are reached just through the pointers and
  // the SetNext call below.
  const int ifd0 = b.AddIfd(), exif = b.AddIfd(), gps = b.AddIfd(), ifd1 = b.AddIfd();
  b.Ascii(ifd0, kMake, "Canon");
  b.Ascii(ifd0, kModel, "Canon EOS 5D");
  b.Short(ifd0, kOrientation, 6);
  b.Rational(ifd0, kXResolution, {{72, 1}});
  b.Shorts(ifd0, kBitsPerSample, {8, 8, 8});
  b.IfdPointer(ifd0, kExifIfd, exif);
  b.IfdPointer(ifd0, kGpsIfd, gps);
  b.SetNext(ifd0, ifd1);
  b.Rational(exif, kExposureTime, {{1, 250}});
  b.Rational(exif, kFNumber, {{28, 10}});
  b.Rational(exif, kFocalLength, {{50, 1}});
  // The stored number is an exponent of two: 2^7.965784 is about 250, which is shown as "1/250".
  b.SRational(exif, kShutterSpeed, 7965784, 1000000);
  // An aperture value of 3 stands for an f-number of 2^(3/2) = 2.83, and the expected text has one
  // decimal: "2.8".
  b.Rational(exif, kAperture, {{3, 1}});
  b.SRational(exif, kExposureBias, -1, 3);
  b.Short(exif, kFlash, 16);
  b.Undefined(exif, kExifVersion, "0232");
  b.Undefined(exif, kFileSource, "\x03");
  b.Ascii(exif, kDateTimeOriginal, "2021:03:04 10:11:12");
  // The length is passed because the literal contains zero bytes: 8 bytes of character code and 9
  // of text make 17. That is more than the 4-byte value field holds, so the bytes are stored at an
  // offset.
  b.Undefined(exif, kUserComment, std::string("ASCII\0\0\0a comment", 17));
  b.Ascii(gps, 1, "N");
  b.Rational(gps, 2, {{52, 1}, {22, 1}, {3132, 100}});
  b.Ascii(gps, 3, "E");
  b.Rational(gps, 4, {{4, 1}, {53, 1}, {0, 1}});
  b.Rational(gps, 6, {{1234, 10}});
  b.Rational(gps, 7, {{10, 1}, {11, 1}, {12, 1}});
  // Two marker bytes, nine letters and two marker bytes make 13, the length written to IFD1 below.
  const int thumb = b.AddBlob(std::string("\xFF\xD8thumbnail\xFF\xD9", 13));
  b.Short(ifd1, kCompression, 6);
  b.Ascii(ifd1, kMake, "IFD1 make");
  // Type 4 with count 1 is a single 32-bit number, here the offset of the thumbnail itself; its
  // length comes from a separate entry in the same directory.
  b.BlobPointer(ifd1, kPreviewOffset, 4, 1, thumb);
  b.Long(ifd1, kPreviewLength, 13);
  return b.Build();
}

// The parameter is true for big-endian. Every expected value is the same in both orders, so a
// field read without swapping shows up in one of the two runs.
class ExifByteOrder : public testing::TestWithParam<bool> {};

TEST_P(ExifByteOrder, CameraFileValues) {
  DecimalSeparator separator(".");
  TExif exif;
  Load(exif, CameraFile(GetParam()), std::string("Exif\0\0", 6));
  // Worked values: 1/250 is 0.004, which two decimals round to "0"; 28/10 gives "2.8"; -1/3 gives
  // "-0.33"; the seconds 3132/100 give "31.32".
  const std::vector<std::pair<const char*, const char*>> expected = {
      {"Make", "Canon"},  // IFD0 wins over IFD1
      {"Model", "Canon EOS 5D"},
      {"Orientation", "Rotate 90 CW"},
      {"XResolution", "72"},
      {"BitsPerSample", "8"},  // three values at an offset: the first one
      {"ExposureTime", "0"},  // 1/250 with two decimals
      {"FNumber", "2.8"},
      {"FocalLength", "50"},
      {"ShutterSpeedValue", "1/250"},
      {"ApertureValue", "2.8"},
      {"ExposureBiasValue", "-0.33"},
      {"Flash", "Off, Did not fire"},
      {"ExifVersion", "0232"},
      {"FileSource", "Digital Camera"},
      {"DateTimeOriginal", "2021:03:04 10:11:12"},
      {"UserComment", ""},  // undefined bytes at an offset give no text
      {"GPSLatitude", "52 deg 22' 31.32\" N"},
      {"GPSLongitude", "4 deg 53' 0\" E"},
      {"GPSAltitude", "123.4"},
      {"GPSTimeStamp", "10:11:12"},
      {"Compression", "JPEG"},  // only IFD1 has it
  };
  for (const auto& [name, value] : expected) EXPECT_EQ(exif.GetValue(name), value) << name;
  EXPECT_FALSE(exif.Values.Contains("UserComment"));
  // The thumbnail named in IFD1, as a position in the stream (after the 6-byte prefix).
  const std::string bytes = CameraFile(GetParam());
  // The search gives the thumbnail's place within the block, and the 6 bytes of prefix turn it
  // into a place in the stream, which is what EmbeddedOffset holds.
  EXPECT_EQ(exif.EmbeddedOffset, 6 + static_cast<int64_t>(bytes.find("\xFF\xD8thumb")));
  EXPECT_EQ(exif.EmbeddedLength, 13);
  EXPECT_EQ(exif.BaseOffset, 6);
  EXPECT_EQ(exif.BigEndian, GetParam());
}

INSTANTIATE_TEST_SUITE_P(LittleAndBig, ExifByteOrder, testing::Bool());

TEST(Exif, FractionsTakeTheUsersDecimalSeparator) {
  DecimalSeparator separator(",");
  TExif exif;
  Load(exif, CameraFile(false));
  EXPECT_EQ(exif.GetValue("FNumber"), "2,8");
  EXPECT_EQ(exif.GetValue("GPSLatitude"), "52 deg 22' 31,32\" N");
  // The formatting function follows the override when called directly as well, not just during a
  // load.
  EXPECT_EQ(FormatExifFraction(2.5), "2,5");
}

TEST(Exif, FractionFormat) {
  DecimalSeparator separator(".");
  // Two decimals are kept at most and trailing zeros go, so 2.999 becomes "3". A small negative
  // such as -0.001 must come out as "0", without a leftover minus sign.
  const std::vector<std::pair<double, const char*>> cases = {
      {2.5, "2.5"}, {1.0 / 3, "0.33"}, {8, "8"}, {0.004, "0"}, {-0.001, "0"}, {2.999, "3"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(FormatExifFraction(value), text) << value;
  // The division gives infinity, for which there is no text.
  EXPECT_EQ(FormatExifFraction(1.0 / 0.0), "");
}

TEST(Exif, EnumeratedValuesAndUnlistedNumbers) {
  struct TCase {
    uint16_t Tag;
    uint16_t Value;
    const char* Name;
    const char* Text;  // "" = no value
  };
  const std::vector<TCase> cases = {
      {kCompression, 1, "Compression", "uncompressed"},
      {kCompression, 5, "Compression", ""},  // LZW is not listed: dropped
      {kOrientation, 8, "Orientation", "Rotate 270 CW"},
      {kOrientation, 9, "Orientation", ""},
      {296, 2, "ResolutionUnit", "inches"},
      {34850, 3, "ExposureProgram", "Aperture-priority AE"},
      {37383, 255, "MeteringMode", "Other"},
      {37384, 21, "LightSource", "D65"},
      {kFlash, 89, "Flash", "Auto, Fired, Red-eye reduction"},
      {40961, 65535, "ColorSpace", "Uncalibrated"},
      {41993, 2, "Saturation", "High"},
      {42080, 3, "CompositeImage", "Composite image captured when shooting"},
  };
  // Each row needs a fresh reader: the first value stored under a name wins, so a shared one would
  // keep answering with the earlier row's text.
  for (const TCase& c : cases) {
    TTiffBuilder b;
    const int ifd0 = b.AddIfd();
    b.Short(ifd0, c.Tag, c.Value);
    TExif exif;
    Load(exif, b.Build());
    EXPECT_EQ(exif.GetValue(c.Name), c.Text) << c.Tag << "=" << c.Value;
  }
}

TEST(Exif, ZeroDenominatorsAndNonFiniteResultsStoreNothing) {
  TTiffBuilder b;
  const int ifd0 = b.AddIfd(), gps = b.AddIfd();
  b.Rational(ifd0, kFNumber, {{28, 0}});
  b.Rational(ifd0, kExposureTime, {{0, 0}});
  b.SRational(ifd0, kExposureBias, -1, 0);
  // A double ends near 1.8 * 10^308, far below 2^5000, so the result is infinite although the
  // stored fraction is valid.
  b.SRational(ifd0, kShutterSpeed, 5000, 1);  // 2^5000 overflows
  b.SRational(ifd0, kAperture, 1, 0);
  b.Rational(ifd0, kFocalLength, {{50, 1}});
  b.IfdPointer(ifd0, kGpsIfd, gps);
  b.Ascii(gps, 1, "N");
  // One bad part spoils the whole latitude: 0/0 seconds drop it although degrees and minutes are
  // good. The reference letter is an entry of its own and stays.
  b.Rational(gps, 2, {{52, 1}, {22, 1}, {0, 0}});
  b.Rational(gps, 7, {{10, 0}, {11, 1}, {12, 1}});
  TExif exif;
  Load(exif, b.Build());
  for (const char* name : {"FNumber", "ExposureTime", "ExposureBiasValue", "ShutterSpeedValue",
                           "ApertureValue", "GPSLatitude", "GPSTimeStamp"})
    EXPECT_FALSE(exif.Values.Contains(name)) << name;
  EXPECT_EQ(exif.GetValue("FocalLength"), "50");
  EXPECT_EQ(exif.GetValue("GPSLatitudeRef"), "N");
}

TEST(Exif, ShutterSpeedOfASecondOrLongerHasNoFraction) {
  // 2^-1 rounds to 0 (ties to even): "1/0" would be no exposure time at all.
  for (const auto& [numerator, text] : std::vector<std::pair<int32_t, const char*>>{
           {-1, ""}, {-3, ""}, {1, "1/2"}, {0, "1/1"}}) {
    TTiffBuilder b;
    // Worked values: 1 gives 2^1 = 2 and "1/2", and 0 gives 2^0 = 1 and "1/1". -3 gives 0.125,
    // which rounds to 0 just as -1 does, so nothing is stored.
    b.SRational(b.AddIfd(), kShutterSpeed, numerator, 1);
    TExif exif;
    Load(exif, b.Build());
    EXPECT_EQ(exif.GetValue("ShutterSpeedValue"), text) << numerator;
  }
}

TEST(Exif, GpsLatitudeWithoutReferenceEndsWithTheQuote) {
  DecimalSeparator separator(".");
  TTiffBuilder b;
  const int ifd0 = b.AddIfd(), gps = b.AddIfd();
  b.IfdPointer(ifd0, kGpsIfd, gps);
  b.Rational(gps, 2, {{52, 1}, {22, 1}, {3132, 100}});
  // Degrees are written with up to 15 significant digits, unlike the two decimals of other
  // fractions, so 1/3 shows as 0.333333333333333.
  b.Rational(gps, 4, {{1, 3}, {0, 1}, {0, 1}});  // no reference either
  TExif exif;
  Load(exif, b.Build());
  EXPECT_EQ(exif.GetValue("GPSLatitude"), "52 deg 22' 31.32\"");
  EXPECT_EQ(exif.GetValue("GPSLongitude"), "0.333333333333333 deg 0' 0\"");
}

TEST(Exif, DirectoryOf255EntriesOrMoreIsNotRead) {
  for (const auto& [entries, read] :
       std::vector<std::pair<int, bool>>{{254, true}, {255, false}, {300, false}}) {
    TTiffBuilder b;
    const int ifd0 = b.AddIfd(), ifd1 = b.AddIfd();
    // This entry plus the entries - 1 fillers make the exact count: 254 is made of 1 and 253 and
    // is the largest directory the test expects to be read.
    b.Ascii(ifd0, kMake, "Maker");
    for (int i = 1; i < entries; ++i) b.Short(ifd0, 60000, 1);  // unknown tags
    b.SetNext(ifd0, ifd1);
    b.Ascii(ifd1, kModel, "Model");
    TExif exif;
    Load(exif, b.Build());
    EXPECT_EQ(exif.GetValue("Make"), read ? "Maker" : "") << entries;
    // No "next directory" field is guessed behind a directory that was not read.
    EXPECT_EQ(exif.GetValue("Model"), read ? "Model" : "") << entries;
  }
}

TEST(Exif, HeadersThatAreNotTiffStoreNothing) {
  TTiffBuilder good;
  good.Ascii(good.AddIfd(), kMake, "Maker");
  const std::string bytes = good.Build();
  // The header is 8 bytes long: byte order, magic and the offset of IFD0. The cases break one of
  // these in turn or cut the header short; an IFD0 at 4 would lie inside the header.
  std::vector<std::string> bad = {
      "", "II*", "XX" + bytes.substr(2),
      bytes.substr(0, 2) + std::string("\x2B\x00", 2) + bytes.substr(4),  // magic 43
      bytes.substr(0, 4) + std::string("\x04\x00\x00\x00", 4) + bytes.substr(8),  // IFD0 at 4
      std::string("II\x00\x00\x08\x00\x00\x00", 8),  // magic 0 is no "expected magic"
  };
  for (const std::string& b : bad) {
    TExif exif;
    // A block that is not TIFF at all is ignored quietly, unlike a directory that breaks off
    // midway, which raises EReadError.
    EXPECT_NO_THROW(Load(exif, b));
    EXPECT_EQ(exif.Values.Count(), 0u);
  }
  // The unchanged bytes must still load; otherwise the cases above would pass for the wrong
  // reason.
  TExif exif;
  Load(exif, bytes);
  EXPECT_EQ(exif.GetValue("Make"), "Maker");
}

TEST(Exif, IfdChainsAndPointersThatLoopAreReadOnce) {
  TTiffBuilder b;
  const int ifd0 = b.AddIfd(), exif = b.AddIfd(), gps = b.AddIfd(), gps2 = b.AddIfd();
  b.Ascii(ifd0, kMake, "Maker");
  b.IfdPointer(ifd0, kExifIfd, exif);
  b.IfdPointer(ifd0, kGpsIfd, gps);
  b.SetNext(ifd0, ifd0);  // IFD1 is IFD0 itself
  b.IfdPointer(exif, kExifIfd, exif);  // points to itself
  b.IfdPointer(exif, kGpsIfd, gps);  // reached a second time
  b.IfdPointer(exif, kGpsIfd, gps2);  // a second GPS directory
  b.Rational(exif, kFNumber, {{4, 1}});
  b.Ascii(gps, 1, "S");
  b.Rational(gps, 2, {{1, 1}, {2, 1}, {3, 1}});
  // The two GPS directories disagree on purpose, 1 2 3 S against 9 9 9 N, so a mix of one's
  // numbers with the other's letter would be visible.
  b.Ascii(gps2, 1, "N");
  b.Rational(gps2, 2, {{9, 1}, {9, 1}, {9, 1}});
  TExif reader;
  Load(reader, b.Build());
  EXPECT_EQ(reader.GetValue("Make"), "Maker");
  EXPECT_EQ(reader.GetValue("FNumber"), "4");
  // The reference is joined once, to the latitude of its own directory.
  EXPECT_EQ(reader.GetValue("GPSLatitude"), "1 deg 2' 3\" S");

  // Two sub-directories pointing at each other.
  TTiffBuilder two;
  // Here neither directory points to itself, so comparing a target just with the current directory
  // would not end the loop.
  const int a = two.AddIfd(), c = two.AddIfd();
  two.IfdPointer(a, kExifIfd, c);
  two.IfdPointer(c, kExifIfd, a);
  two.Ascii(c, kModel, "Model");
  TExif pair;
  Load(pair, two.Build());
  EXPECT_EQ(pair.GetValue("Model"), "Model");
}

TEST(Exif, ManyPointersIntoALoopAreFollowedOnce) {
  // Without a record of the directories read, this would be 250^8 walks.
  TTiffBuilder b;
  const int ifd0 = b.AddIfd(), exif = b.AddIfd();
  // The rounds give IFD0 125 entries and the EXIF directory 250, or 251 with the FNumber. Both
  // stay below 255, the count at which a directory is no longer read.
  for (int i = 0; i < 125; ++i) {
    b.IfdPointer(ifd0, kExifIfd, exif);
    b.IfdPointer(exif, kExifIfd, exif);
    b.IfdPointer(exif, kExifIfd, ifd0);
  }
  b.Rational(exif, kFNumber, {{4, 1}});
  TExif reader;
  Load(reader, b.Build());
  EXPECT_EQ(reader.GetValue("FNumber"), "4");
}

TEST(Exif, DeepNestingStopsAtTheDepthLimit) {
  TTiffBuilder b;
  std::vector<int> ifds;
  for (int i = 0; i < 40; ++i) ifds.push_back(b.AddIfd());
  // Every directory is a different one, so the record of those already read does not help here and
  // the depth alone has to stop the descent. The test leaves the exact limit open: level 3 must be
  // read and level 39 must not.
  for (int i = 0; i + 1 < 40; ++i) b.IfdPointer(ifds[i], kExifIfd, ifds[i + 1]);
  b.Ascii(ifds[3], kMake, "shallow");
  b.Ascii(ifds[39], kModel, "too deep");
  TExif exif;
  Load(exif, b.Build());
  EXPECT_EQ(exif.GetValue("Make"), "shallow");
  EXPECT_EQ(exif.GetValue("Model"), "");
}

TEST(Exif, OffsetsPastTheEnd) {
  TTiffBuilder b;
  const int ifd0 = b.AddIfd();
  b.Ascii(ifd0, kMake, "Maker");
  b.RawEntry(ifd0, kExifIfd, 4, 1, 0xFFFFFF00);  // skipped
  b.RawEntry(ifd0, kGpsIfd, 4, 1, 0xFFFFFFFF);  // skipped
  b.RawEntry(ifd0, kXmpTag, 1, 100, 0xFFFFFFF0);  // skipped
  b.RawEntry(ifd0, kModel, 2, 20, 0x7FFFFFFF);  // text there is empty
  // In 32-bit arithmetic 0xFFFFFFF0 plus the length of 16 wraps to 0, which would look like a
  // preview inside the stream.
  b.RawEntry(ifd0, kPreviewOffset, 4, 1, 0xFFFFFFF0);
  b.Long(ifd0, kPreviewLength, 16);
  b.SetNextRaw(ifd0, 0xFFFFFFF8);  // IFD1 skipped
  // This entry comes after the bad ones and shows that they are passed over without ending the
  // directory.
  b.Ascii(ifd0, 305, "Software");
  TExif exif;
  EXPECT_NO_THROW(Load(exif, b.Build()));
  EXPECT_EQ(exif.GetValue("Make"), "Maker");
  EXPECT_EQ(exif.GetValue("Software"), "Software");
  EXPECT_FALSE(exif.Values.Contains("Model"));
  EXPECT_EQ(exif.Children.Count(), 0u);
  EXPECT_FALSE(exif.HasEmbeddedImage());

  // A rational whose numbers lie past the end ends the reading; earlier values stay.
  TTiffBuilder r;
  const int d = r.AddIfd();
  r.Ascii(d, kMake, "Maker");
  // Text past the end is merely empty, but a rational needs its 8 bytes, so this entry raises
  // EReadError and the Model behind it is not reached.
  r.RawEntry(d, kFNumber, 5, 1, 0xFFFFFFF0);
  r.Ascii(d, kModel, "after");
  TExif truncated;
  EXPECT_THROW(Load(truncated, r.Build()), EReadError);
  EXPECT_EQ(truncated.GetValue("Make"), "Maker");
  EXPECT_EQ(truncated.GetValue("Model"), "");
}

TEST(Exif, HugeCountsAreClampedToTheStream) {
  TTiffBuilder b;
  const int ifd0 = b.AddIfd();
  const int text = b.AddBlob(std::string("Long make text\0", 15));
  // The count claims 4 GiB of text, while the value ends at the zero byte of the 15 stored ones.
  // The count must be cut to the stream before memory is taken for it.
  b.BlobPointer(ifd0, kMake, 2, 0xFFFFFFFF, text);
  const int packet = b.AddBlob(std::string(64, ' '));
  // 0x40000000 units of 4 bytes are exactly 2^32, which would become 0 in 32-bit arithmetic.
  b.BlobPointer(ifd0, kIptcTag, 4, 0x40000000, packet);  // 4 GiB claimed
  TExif exif;
  EXPECT_NO_THROW(Load(exif, b.Build()));
  EXPECT_EQ(exif.GetValue("Make"), "Long make text");
}

TEST(Exif, TruncatedDirectoryEndsTheReadingWithEarlierValuesKept) {
  TTiffBuilder b;
  const int ifd0 = b.AddIfd();
  b.Ascii(ifd0, kMake, "Make");
  b.Short(ifd0, kOrientation, 1);
  b.Short(ifd0, kCompression, 1);
  std::string bytes = b.Build();
  // The 40 bytes left are the header, the entry count, two whole entries and half of the third.
  // "Make" with its terminator takes 5 bytes, one more than the value field holds, so its text lay
  // behind the directory; the orientation sits in its entry and survives.
  bytes.resize(8 + 2 + 12 + 12 + 6);  // the third entry is cut
  TExif exif;
  EXPECT_THROW(Load(exif, bytes), EReadError);
  EXPECT_EQ(exif.GetValue("Make"), "");  // its text lay in the cut part: empty
  EXPECT_EQ(exif.GetValue("Orientation"), "Horizontal (normal)");
}

TEST(Exif, PreviewIsKeptOnlyInsideTheStreamAndPairedWithinOneDirectory) {
  struct TCase {
    uint32_t Length;
    bool SplitAcrossDirectories;
    bool Kept;
  };
  for (const TCase& c : std::vector<TCase>{{10, false, true},
                                           {11, false, false},  // one byte past the end
                                           {0, false, false},
                                           {10, true, false}}) {
    TTiffBuilder b;
    const int ifd0 = b.AddIfd(), ifd1 = b.AddIfd();
    b.SetNext(ifd0, ifd1);
    // The literal is split because a hex escape runs on through all hex digits that follow, so
    // "12345678" would be swallowed by \xD8. The blob has 2 + 8 = 10 bytes and ends the stream.
    const int blob = b.AddBlob(std::string("\xFF\xD8" "12345678", 10));
    // In the split case the offset is in IFD0 and the length in IFD1. Both numbers are good, yet
    // they must not be joined across directories.
    b.BlobPointer(c.SplitAcrossDirectories ? ifd0 : ifd1, kPreviewOffset, 4, 1, blob);
    b.Long(ifd1, kPreviewLength, c.Length);
    TExif exif;
    Load(exif, b.Build());
    EXPECT_EQ(exif.HasEmbeddedImage(), c.Kept) << c.Length << c.SplitAcrossDirectories;
    if (c.Kept) {
      EXPECT_EQ(exif.EmbeddedOffset, static_cast<int64_t>(b.BlobOffset(blob)));
    }
  }
}

TEST(Exif, SecondBlockNeverPairsWithTheFirstBlocksPreview) {
  TExif exif;
  Load(exif, CameraFile(false));
  ASSERT_TRUE(exif.HasEmbeddedImage());
  TTiffBuilder b;
  b.Ascii(b.AddIfd(), kModel, "second");
  // The same reader is loaded again: values add up over the loads, but the preview belongs to the
  // latest block, and this one has none.
  Load(exif, b.Build());
  EXPECT_FALSE(exif.HasEmbeddedImage());
  EXPECT_EQ(exif.GetValue("Model"), "Canon EOS 5D");  // the first value wins
}

std::string NikonMakerNote(const std::string& colorMode) {
  TTiffBuilder note(true);  // Nikon writes its note big-endian, whatever the EXIF block uses
  const int ifd = note.AddIfd();
  note.Ascii(ifd, 3, colorMode);
  note.Ascii(ifd, 4, "FINE");
  note.Ascii(ifd, 7, "AF");  // fits in the value field
  note.Short(ifd, 167, 1234);  // ShutterCount
  note.Short(ifd, kOrientation, 6);  // not in the Nikon table
  // The note starts with 10 bytes of its own, followed by a complete TIFF block. Offsets in that
  // block count from its own header, 10 bytes into the note, and not from the EXIF block around
  // it.
  return std::string("Nikon\0\x02\x10\0\0", 10) + note.Build();
}

TEST(Exif, NikonMakerNoteIsReadAtItsOwnOffsets) {
  // The bytes of the note are the same in both rounds, so the Make value alone decides whether a
  // child reader is created.
  for (const char* make : {"NIKON CORPORATION", "Canon"}) {
    TTiffBuilder b;
    const int ifd0 = b.AddIfd(), exif = b.AddIfd();
    b.Ascii(ifd0, kMake, make);
    b.IfdPointer(ifd0, kExifIfd, exif);
    b.Undefined(exif, kMakerNoteTag, NikonMakerNote("COLOR"));
    b.Rational(exif, kFNumber, {{56, 10}});
    TExif reader;
    // "COLOR" and "FINE" do not fit in their entries, so they are found only if the prefix, the
    // note's place in the EXIF block and its 10-byte header are all added up.
    Load(reader, b.Build(), "prefix");
    EXPECT_EQ(reader.GetValue("FNumber"), "5.6");
    auto* note = reader.Children.FindChild<TMakerNote>();
    if (std::string(make) == "Canon") {
      EXPECT_EQ(note, nullptr);
      continue;
    }
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->Priority, 6);
    EXPECT_EQ(note->GetValue("ColorMode"), "COLOR");
    EXPECT_EQ(note->GetValue("Quality"), "FINE");
    EXPECT_EQ(note->GetValue("FocusMode"), "AF");
    EXPECT_EQ(note->GetValue("ShutterCount"), "1234");
    EXPECT_FALSE(note->Values.Contains("Orientation"));
    EXPECT_EQ(reader.GetValue("Quality"), "FINE");  // answered through the child
  }
}

TEST(Exif, DamagedMakerNoteCostsOnlyItsOwnValues) {
  std::string note = NikonMakerNote("COLOR");
  note.resize(10 + 8 + 2 + 6);  // header, count, half an entry
  TTiffBuilder b;
  const int ifd0 = b.AddIfd(), exif = b.AddIfd();
  b.Ascii(ifd0, kMake, "Nikon");
  b.IfdPointer(ifd0, kExifIfd, exif);
  b.Rational(exif, kFNumber, {{8, 1}});
  b.Undefined(exif, kMakerNoteTag, note);  // the last bytes: its directory runs off the end
  b.Ascii(exif, kModel, "D1");  // fits in the field; read after the note
  TExif reader;
  // A cut directory in the main block raises EReadError; the same damage inside the note has to be
  // contained, so that the outer reading goes on to the Model entry.
  EXPECT_NO_THROW(Load(reader, b.Build()));
  EXPECT_EQ(reader.GetValue("FNumber"), "8");
  EXPECT_EQ(reader.GetValue("Model"), "D1");
}

TEST(Exif, PanasonicDirectory) {
  TTiffBuilder b(false, 85);
  const int ifd0 = b.AddIfd();
  b.Undefined(ifd0, 1, "0310");
  b.Short(ifd0, 2, 4000);  // SensorWidth
  b.Ascii(ifd0, kMake, "Panasonic");
  b.Short(ifd0, kOrientation, 3);
  b.Short(ifd0, kCompression, 5);  // not in the Panasonic table
  const int preview = b.AddBlob(std::string("\xFF\xD8preview\xFF\xD9", 11));
  // One entry gives both halves of the preview here: the offset is where its data lies, and the
  // length is its count of 11 bytes, so no separate length entry is needed.
  b.BlobPointer(ifd0, 46, 7, 11, preview);
  TExif exif;
  // Must be set before loading, because the magic number is checked with the header.
  exif.ExpectedMagic = 85;
  Load(exif, b.Build());
  EXPECT_EQ(exif.GetValue("PanasonicRawVersion"), "0310");
  EXPECT_EQ(exif.GetValue("SensorWidth"), "4000");
  EXPECT_EQ(exif.GetValue("Make"), "Panasonic");
  EXPECT_EQ(exif.GetValue("Orientation"), "Rotate 180");
  EXPECT_FALSE(exif.Values.Contains("Compression"));
  EXPECT_EQ(exif.EmbeddedOffset, static_cast<int64_t>(b.BlobOffset(preview)));
  EXPECT_EQ(exif.EmbeddedLength, 11);

  // Without the expected magic the header is refused.
  TExif plain;
  // The same bytes in a reader with the default settings are treated like any block that is not
  // TIFF: no exception and no values.
  Load(plain, b.Build());
  EXPECT_EQ(plain.Values.Count(), 0u);
}

TEST(Exif, XmpAndIptcBlocksBecomeChildren) {
  const std::string xmp =
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
      "xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
      "tiff:Make=\"xmp make\" xmp:Label=\"from xmp\"/></rdf:RDF></x:xmpmeta>";
  // IPTC written with type 4: its count is in 4-byte units.
  std::string iptc = std::string("\x1C\x02\x05\x00\x0B", 5) + "iptc object";
  // Rounds up to whole 4-byte units so that the count below covers all of it. With 5 + 11 = 16
  // bytes nothing is added and the count is 4.
  iptc.resize((iptc.size() + 3) / 4 * 4, '\0');
  TTiffBuilder b;
  const int ifd0 = b.AddIfd();
  b.Ascii(ifd0, kMake, "exif make");
  b.BlobPointer(ifd0, kXmpTag, 1, static_cast<uint32_t>(xmp.size()), b.AddBlob(xmp));
  b.BlobPointer(ifd0, kIptcTag, 4, static_cast<uint32_t>(iptc.size() / 4), b.AddBlob(iptc));
  TExif exif;
  Load(exif, b.Build());
  ASSERT_NE(exif.Children.FindChild<TXmp>(), nullptr);
  ASSERT_NE(exif.Children.FindChild<TIptc>(), nullptr);
  EXPECT_EQ(exif.GetValue("Make"), "exif make");  // own values first
  // The EXIF block has no Label of its own, so this answer comes from the XMP child, just as
  // ObjectName comes from the IPTC one.
  EXPECT_EQ(exif.GetValue("Label"), "from xmp");
  EXPECT_EQ(exif.GetValue("ObjectName"), "iptc object");
}

}  // namespace
}  // namespace zelv
