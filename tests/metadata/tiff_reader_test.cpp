/*
 * Checks the readers for TIFF and the camera raw formats built on or around it, using files made
 * in memory plus two stored fixtures. TTiffBuilder lays out directories and tags, and PreviewExif,
 * TiffFile, Rw2File and RafFile combine them into whole files. Values end up in a TExif child,
 * whether they come from the file's own directories or from an embedded JPEG, and GetValue on the
 * outer reader finds them there. Tests that compare fractions fix the decimal separator first, as
 * it affects the text.
 */
#include "metadata/tiff_reader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "metadata/base/meta_file_factory.h"
#include "metadata/base/streams.h"
#include "metadata/exif_reader.h"
#include "metadata/metadata_readers.h"
#include "platform/system.h"
#include "test_support.h"
#include "tiff_test_builder.h"

namespace zelv {
namespace {

using test::JpegWithExif;
using test::TTiffBuilder;

// Tag numbers as they are written into the image file directories.
enum : uint16_t {
  kMake = 271,
  kModel = 272,
  kOrientation = 274,
  kExposureTime = 33434,
  kFNumber = 33437,
  kExifIfd = 34665,
  kDateTimeOriginal = 36867,
};

constexpr TMetaFileTypes kImage = MetaFileTypeBit(mftImage);

// Covers a test's whole scope, so the override is also cleared when an ASSERT returns early. It is
// cleared rather than put back to an earlier value, so these objects should not be nested.
class DecimalSeparator {
public:
  explicit DecimalSeparator(const std::string& s) { platform::SetDecimalSeparatorOverride(s); }
  ~DecimalSeparator() { platform::SetDecimalSeparatorOverride(""); }
};

// The EXIF block a camera puts in the preview JPEG of its raw files.
std::string PreviewExif(const std::string& make) {
  TTiffBuilder b;
  const int ifd0 = b.AddIfd(), exif = b.AddIfd();
  b.Ascii(ifd0, kMake, make);
  // The exposure tags go into a second directory, which is reachable just through this pointer
  // tag.
  b.IfdPointer(ifd0, kExifIfd, exif);
  b.Ascii(exif, kDateTimeOriginal, "2020:01:02 03:04:05");
  // 1/2 is later expected as "0.5", and 40/10 below as "4".
  b.Rational(exif, kExposureTime, {{1, 2}});
  b.Rational(exif, kFNumber, {{40, 10}});
  return b.Build();
}

// Returns the path so that the call can stand as the argument of LoadFromFile. The directory
// object must outlive any use of that path.
std::string WriteTemp(const test::TempDir& dir, const std::string& name, const std::string& bytes) {
  test::WriteFile(dir / name, bytes);
  return dir / name;
}

std::string TiffFile(bool bigEndian) {
  TTiffBuilder b(bigEndian);
  const int ifd0 = b.AddIfd(), exif = b.AddIfd();
  // Width is a 16-bit value and length a 32-bit one, so both integer types are read in both byte
  // orders.
  b.Short(ifd0, 256, 640);
  b.Long(ifd0, 257, 480);
  b.Ascii(ifd0, kMake, "Scanner Co");
  b.Short(ifd0, kOrientation, 1);
  b.IfdPointer(ifd0, kExifIfd, exif);
  b.Rational(exif, kFNumber, {{56, 10}});
  return b.Build();
}

TEST(TiffMeta, BigAndLittleEndianFilesGiveTheSameValues) {
  DecimalSeparator separator(".");
  test::TempDir dir;
  for (const bool bigEndian : {false, true}) {
    TTiffMeta tiff;
    // Set before loading, because the child created during the load is expected to carry the same
    // types.
    tiff.SetFileTypes(kImage);
    tiff.LoadFromFile(WriteTemp(dir, bigEndian ? "mm.tif" : "ii.tif", TiffFile(bigEndian)));
    EXPECT_EQ(tiff.GetValue("ImageWidth"), "640");
    EXPECT_EQ(tiff.GetValue("ImageLength"), "480");
    EXPECT_EQ(tiff.GetValue("Make"), "Scanner Co");
    EXPECT_EQ(tiff.GetValue("Orientation"), "Horizontal (normal)");
    EXPECT_EQ(tiff.GetValue("FNumber"), "5.6");
    auto* exif = tiff.Children.FindChild<TExif>();
    ASSERT_NE(exif, nullptr);
    EXPECT_EQ(exif->Priority, kExifPriority);
    EXPECT_EQ(exif->FileTypes, kImage);
    EXPECT_TRUE(tiff.Values.Count() == 0);  // every value lives in the child
  }
}

TEST(TiffMeta, OlympusHeaderIsReadOnlyByTheOrfReader) {
  for (const char* order : {"II", "MM"}) {
    // 20306 is 0x4F52, the letters O and R. Stored low byte first it reads "RO", high byte first
    // "OR", which gives the two signatures checked below.
    TTiffBuilder b(std::string(order) == "MM", 20306, order);
    b.Ascii(b.AddIfd(), kMake, "OLYMPUS");
    const std::string bytes = b.Build();
    EXPECT_EQ(bytes.substr(0, 4), std::string(order) == "II" ? "IIRO" : "MMOR");
    TOrfMeta orf;
    TMemoryStream s1(bytes);
    orf.LoadFromStream(s1);
    EXPECT_EQ(orf.GetValue("Make"), "OLYMPUS");
    TTiffMeta tiff;
    // A second stream, so this reader starts at the beginning and not where the first one stopped.
    TMemoryStream s2(bytes);
    tiff.LoadFromStream(s2);
    // The same bytes give no value here, since the plain TIFF reader does not accept this header
    // number.
    EXPECT_EQ(tiff.GetValue("Make"), "");
  }
}

// A Panasonic raw: IFD0 with the Panasonic table, the preview JPEG in tag 46.
std::string Rw2File(const std::string& jpeg) {
  // 85 is the letter U, so the little-endian header starts with "IIU" and a zero byte.
  TTiffBuilder b(false, 85);
  const int ifd0 = b.AddIfd();
  b.Undefined(ifd0, 1, "0310");
  b.Ascii(ifd0, kMake, "Panasonic");
  b.Ascii(ifd0, kModel, "DMC-GH4");
  b.Short(ifd0, kOrientation, 1);
  // Type 7 is TIFF's undefined byte type, so the count given here is the JPEG's length in bytes,
  // and the value is the place where the blob ends up.
  b.BlobPointer(ifd0, 46, 7, static_cast<uint32_t>(jpeg.size()), b.AddBlob(jpeg));
  return b.Build();
}

TEST(RW2Meta, ExposureValuesComeFromThePreviewsExifBlock) {
  DecimalSeparator separator(".");
  // The preview names another make than the raw file, which shows which of the two is kept.
  const std::string jpeg = JpegWithExif(PreviewExif("Preview Make"));
  const std::string bytes = Rw2File(jpeg);
  EXPECT_EQ(bytes.substr(0, 4), std::string("IIU\0", 4));
  test::TempDir dir;
  TRW2Meta rw2;
  rw2.SetFileTypes(kImage);
  rw2.LoadFromFile(WriteTemp(dir, "p.rw2", bytes));
  EXPECT_EQ(rw2.GetValue("Make"), "Panasonic");  // the raw file's own directory wins
  EXPECT_EQ(rw2.GetValue("Model"), "DMC-GH4");
  EXPECT_EQ(rw2.GetValue("PanasonicRawVersion"), "0310");
  EXPECT_EQ(rw2.GetValue("DateTimeOriginal"), "2020:01:02 03:04:05");
  EXPECT_EQ(rw2.GetValue("ExposureTime"), "0.5");
  EXPECT_EQ(rw2.GetValue("FNumber"), "4");
  // Offsets count from the start of the raw file, so the JPEG's position in the bytes is the
  // expected value.
  EXPECT_EQ(rw2.EmbeddedOffset, static_cast<int64_t>(bytes.find(jpeg)));
  EXPECT_EQ(rw2.EmbeddedLength, static_cast<int64_t>(jpeg.size()));
  // The values sit in the one TExif child, with their usual spelling.
  ASSERT_EQ(rw2.Children.Count(), 1u);
  // The registry is keyed in lower case, while Name keeps the spelling used for display.
  EXPECT_EQ(MetaKeyRegistry().at("datetimeoriginal").Name, "DateTimeOriginal");
  EXPECT_TRUE(MetaFileTypesContain(MetaKeyRegistry().at("datetimeoriginal").FileTypes, mftImage));
}

TEST(RW2Meta, PreviewPastTheEndIsNotRead) {
  std::string bytes = Rw2File(JpegWithExif(PreviewExif("Preview Make")));
  // Shortens the file but leaves the length in tag 46 unchanged, so the preview's range no longer
  // fits. The directory itself stays readable, which is why Make is still expected.
  bytes.resize(bytes.size() - 4);
  TRW2Meta rw2;
  TMemoryStream stream(bytes);
  EXPECT_NO_THROW(rw2.LoadFromStream(stream));
  EXPECT_EQ(rw2.GetValue("Make"), "Panasonic");
  EXPECT_EQ(rw2.GetValue("DateTimeOriginal"), "");
  EXPECT_FALSE(rw2.HasEmbeddedImage());
}

// A Fujifilm raw whose header names the JPEG placed at 100, or the offset and length given.
std::string RafFile(const std::string& jpeg, int64_t offset = -1, int64_t length = -1) {
  // The offset goes at byte 84 and the length at 88, both big-endian, and the header is filled up
  // to 100, where the JPEG begins. The parameters are 64-bit so that -1 can select the default
  // while values such as 0xFFFFFF00 still pass as real offsets.
  std::string header = "FUJIFILMCCD-RAW 0201FF383501";
  header.resize(84, '\0');
  const auto be32 = [](int64_t n) {
    const auto v = static_cast<uint32_t>(n);
    return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  };
  header += be32(offset < 0 ? 100 : offset) + be32(length < 0 ? jpeg.size() : length);
  header.resize(100, '\0');
  // The trailing zeros keep the JPEG's end apart from the file's end, so a length taken from the
  // file size would be noticed.
  return header + jpeg + std::string(16, '\0');
}

TEST(RafMeta, ValuesAndPreviewComeFromTheEmbeddedJpeg) {
  DecimalSeparator separator(".");
  const std::string jpeg = JpegWithExif(PreviewExif("FUJIFILM"));
  test::TempDir dir;
  TRafMeta raf;
  raf.SetFileTypes(kImage);
  raf.LoadFromFile(WriteTemp(dir, "x.raf", RafFile(jpeg)));
  EXPECT_EQ(raf.GetValue("Make"), "FUJIFILM");
  EXPECT_EQ(raf.GetValue("ExposureTime"), "0.5");
  EXPECT_EQ(raf.GetValue("FNumber"), "4");
  EXPECT_EQ(raf.EmbeddedOffset, 100);
  EXPECT_EQ(raf.EmbeddedLength, static_cast<int64_t>(jpeg.size()));
  // The EXIF child taken over from the JPEG reader, with its priority.
  auto* exif = raf.Children.FindChild<TExif>();
  ASSERT_NE(exif, nullptr);
  EXPECT_EQ(exif->Priority, kExifPriority);
  EXPECT_EQ(exif->FileTypes, kImage);
  // The preview is the whole embedded JPEG.
  auto preview = raf.ExtractEmbeddedImage(dir / "x.raf");
  // The extraction reads the file again from its path, so the temporary directory must still exist
  // at this point.
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(std::string(preview->Data().begin(), preview->Data().end()), jpeg);
}

TEST(RafMeta, WrongSignatureOrPreviewOutsideTheFileGivesNothing) {
  const std::string jpeg = JpegWithExif(PreviewExif("FUJIFILM"));
  std::string wrong = RafFile(jpeg);
  wrong[0] = 'X';
  // At 94 bytes the offset and length fields, which end at 92, are complete, but the JPEG they
  // name is missing.
  std::string tooShort = RafFile(jpeg).substr(0, 94);
  const int64_t fileSize = static_cast<int64_t>(RafFile(jpeg).size());
  // A start of 100 plus fileSize - 99 is fileSize + 1. With a length of 0xFFFFFFFF the end would
  // wrap to 99 in 32-bit arithmetic and seem to fit, so the sum needs a wider type. A zero length
  // and a zero offset count as no preview.
  for (const std::string& bytes :
       {wrong, tooShort, RafFile(jpeg, 100, fileSize - 99),  // one byte past the end
        RafFile(jpeg, 0xFFFFFF00), RafFile(jpeg, 100, 0xFFFFFFFF), RafFile(jpeg, 100, 0),
        RafFile(jpeg, 0)}) {
    TRafMeta raf;
    TMemoryStream stream(bytes);
    EXPECT_NO_THROW(raf.LoadFromStream(stream));
    EXPECT_EQ(raf.GetValue("Make"), "");
    EXPECT_FALSE(raf.HasEmbeddedImage());
    EXPECT_EQ(raf.Children.Count(), 0u);
  }
}

TEST(TiffFamily, FactoryMakesEachReader) {
  RegisterMetadataReaders();
  // The upper-case name checks that the extension is matched without regard to case.
  const std::vector<std::pair<const char*, const std::type_info*>> cases = {
      {"a.TIF", &typeid(TTiffMeta)}, {"a.nef", &typeid(TTiffMeta)}, {"a.dng", &typeid(TTiffMeta)},
      {"a.orf", &typeid(TOrfMeta)}, {"a.rw2", &typeid(TRW2Meta)}, {"a.rwl", &typeid(TRW2Meta)},
      {"a.raf", &typeid(TRafMeta)}};
  for (const auto& [name, type] : cases) {
    auto reader = TMetaFileFactory::CreateReader(name);
    ASSERT_NE(reader, nullptr) << name;
    // typeid on the dereferenced pointer compares the exact class, so a reader of a related class
    // would not pass, as it could with dynamic_cast.
    EXPECT_EQ(typeid(*reader), *type) << name;
    EXPECT_EQ(reader->FileTypes, kImage);
  }
}

// Made by tests/fixtures/make_fixtures.sh with ImageMagick and exiftool.
TEST(TiffFamily, FixtureWrittenByImageMagickAndExiftool) {
  DecimalSeparator separator(".");
  // The pair differs in byte order and must give identical texts.
  for (const char* name : {"tiff/exif_ii.tif", "tiff/exif_mm.tif"}) {
    TTiffMeta tiff;
    tiff.LoadFromFile(test::FixturePath(name));
    EXPECT_EQ(tiff.GetValue("ImageWidth"), "16") << name;
    EXPECT_EQ(tiff.GetValue("ImageLength"), "8") << name;
    EXPECT_EQ(tiff.GetValue("Make"), "Zelvan Test Camera") << name;
    EXPECT_EQ(tiff.GetValue("Model"), "Fixture One") << name;
    EXPECT_EQ(tiff.GetValue("Orientation"), "Rotate 90 CW") << name;
    EXPECT_EQ(tiff.GetValue("DateTimeOriginal"), "2021:03:04 10:11:12") << name;
    EXPECT_EQ(tiff.GetValue("FNumber"), "2.8") << name;
    // 0.004 seconds comes out as 0, while the half second in the preview tests keeps its decimal.
    EXPECT_EQ(tiff.GetValue("ExposureTime"), "0") << name;  // 1/250
    EXPECT_EQ(tiff.GetValue("GPSLatitude"), "52 deg 22' 31.32\" N") << name;
    EXPECT_EQ(tiff.GetValue("Artist"), "Fixture Artist") << name;
  }
}

}  // namespace
}  // namespace zelv
