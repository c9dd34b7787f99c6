/*
 * Builds PSD documents in memory, byte by byte, and checks the values and child readers that
 * TPsdMeta takes from them. Resource makes single blocks, Psd joins them behind a Header, and Load
 * runs the reader over the result. The tests go from header values and the order in which the XMP,
 * Exif and IPTC blocks answer, through padding and damaged sections, to read errors. The last two
 * tests read fixture files through TMetaFileFactory instead, which needs the readers registered
 * first.
 */
#include "metadata/psd_reader.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "jpeg_test_builder.h"
#include "metadata/base/meta_file_factory.h"
#include "metadata/base/streams.h"
#include "metadata/exif_reader.h"
#include "metadata/iptc_reader.h"
#include "metadata/metadata_readers.h"
#include "metadata/xmp_reader.h"
#include "test_support.h"
#include "tiff_test_builder.h"

namespace zelv {
namespace {

using namespace test;

// The arguments are width then height, but the format stores height first. The result has 26
// bytes: 4 + 2 + 6 + 2 + 4 + 4 + 2 + 2.
std::string Header(uint32_t width, uint32_t height, uint16_t mode = 3, uint16_t version = 1) {
  return "8BPS" + Be16(version) + std::string(6, '\0') + Be16(3) + Be32(height) + Be32(width) + Be16(8) +
         Be16(mode);
}

// One image resource: signature, number, Pascal name padded to an even total, size, data and
// the pad byte of odd data.
std::string Resource(uint16_t id, const std::string& data, const std::string& name = "",
                     const char* signature = "8BIM") {
  // The length byte counts towards the padding: "abc" takes 1 + 3 = 4 bytes and needs no pad,
  // "abcd" takes 5 and gets one, and an empty name becomes two zero bytes. One byte holds the
  // length, so a name can have at most 255 characters.
  std::string nameField = char(name.size()) + name;
  if (nameField.size() % 2) nameField += '\0';
  // The size field holds the unpadded length, so a reader must step over the pad byte of odd data
  // itself.
  std::string out = signature + Be16(id) + nameField + Be32(static_cast<uint32_t>(data.size())) + data;
  if (data.size() % 2) out += '\0';
  return out;
}

// Header, colour mode data, the resources section (its length as given or computed), then an
// empty layer section so that the section is followed by something.
std::string Psd(const std::string& header, const std::vector<std::string>& resources,
                std::optional<uint32_t> sectionLength = {}, const std::string& colorData = "") {
  std::string section;
  for (const auto& r : resources) section += r;
  // A given sectionLength changes only the number written. The resources still follow in full, so
  // a short length makes the section end inside or before a resource whose bytes are present in
  // the stream.
  return header + Be32(static_cast<uint32_t>(colorData.size())) + colorData +
         Be32(sectionLength.value_or(static_cast<uint32_t>(section.size()))) + section + Be32(0);
}

// Builds a TIFF block with a single directory. Empty strings and a width of 0 leave their tag out,
// so a test can decide exactly which values the block competes for.
std::string ExifBlock(const std::string& make, const std::string& model = "", uint32_t width = 0) {
  TTiffBuilder tiff(true);
  const int ifd0 = tiff.AddIfd();
  if (width) tiff.Long(ifd0, 0x0100, width);
  if (!make.empty()) tiff.Ascii(ifd0, 0x010F, make);
  if (!model.empty()) tiff.Ascii(ifd0, 0x0110, model);
  return tiff.Build();
}

// Exceptions pass through and the reader is lost with them, so tests that look at values after a
// failed load create the reader themselves. The stream ends with this function, so later checks
// can rely only on what loading stored.
std::unique_ptr<TPsdMeta> Load(const std::string& bytes) {
  auto psd = std::make_unique<TPsdMeta>();
  TMemoryStream stream(bytes);
  psd->LoadFromStream(stream);
  return psd;
}

TEST(PsdReader, HeaderValues) {
  const auto psd = Load(Psd(Header(3000, 2000), {}));
  EXPECT_EQ(psd->GetValue("ImageWidth"), "3000");
  EXPECT_EQ(psd->GetValue("ImageHeight"), "2000");
  EXPECT_EQ(psd->GetValue("ColorMode"), "RGB");
  EXPECT_EQ(psd->Values.Count(), 3u);

  // Modes without a name, such as 5 or 65535, are listed with empty text.
  const std::vector<std::pair<uint16_t, const char*>> modes = {
      {0, "Bitmap"}, {1, "Grayscale"}, {2, "Indexed"}, {3, "RGB"}, {4, "CMYK"}, {5, ""},
      {6, ""},       {7, "Multichannel"}, {8, "Duotone"}, {9, "Lab"}, {10, ""}, {65535, ""}};
  for (const auto& [mode, text] : modes) {
    const auto p = Load(Psd(Header(1, 1, mode), {}));
    EXPECT_EQ(p->GetValue("ColorMode"), text) << mode;
    // GetValue gives an empty string for these modes, so Contains is needed to show that no value
    // was stored at all, rather than an empty one.
    EXPECT_EQ(p->Values.Contains("ColorMode"), *text != '\0') << mode;
  }

  // A size of 0 is not stored; the full 32-bit range is.
  const auto zero = Load(Psd(Header(0, 0xFFFFFFFF), {}));
  EXPECT_FALSE(zero->Values.Contains("ImageWidth"));
  EXPECT_EQ(zero->GetValue("ImageHeight"), "4294967295");
}

TEST(PsdReader, NotAVersionOneDocument) {
  // Covers an empty stream, one shorter than the signature, a foreign signature with enough bytes
  // for a full header, and version 2 with an intact Exif resource. The last shows that the version
  // is checked before any resource is read.
  for (const std::string& bytes : {std::string(), std::string("8BP"), std::string("GIF89a") + std::string(40, '\0'),
                                   Psd(Header(10, 10, 3, 2), {Resource(1058, ExifBlock("Cam"))})}) {
    const auto psd = Load(bytes);
    EXPECT_EQ(psd->Values.Count(), 0u);
    EXPECT_EQ(psd->Children.Count(), 0u);
  }
}

TEST(PsdReader, ResourcesBecomeChildren) {
  const std::string xmp = XmpPacket(Description("<dc:creator><rdf:Seq><rdf:li>Xmp Creator</rdf:li></rdf:Seq></dc:creator>"));
  const auto psd = Load(Psd(Header(30, 20), {Resource(1028, Dataset(2, 80, "Iptc Author")),
                                             Resource(1058, ExifBlock("Zelvan", "PSD Camera")),
                                             Resource(1060, xmp)}));
  EXPECT_EQ(psd->GetValue("By-line"), "Iptc Author");
  EXPECT_EQ(psd->GetValue("Make"), "Zelvan");
  EXPECT_EQ(psd->GetValue("Creator"), "Xmp Creator");
  ASSERT_EQ(psd->Children.Count(), 3u);
  EXPECT_EQ(psd->Children.FindChild<TXmp>()->Priority, kXmpPriority);
  EXPECT_EQ(psd->Children.FindChild<TExif>()->Priority, kExifPriority);
  EXPECT_EQ(psd->Children.FindChild<TIptc>()->Priority, kIptcPriority);
}

// The blocks stand in the file in the reverse of the order in which they should answer, so a
// reader that took the first or merely kept file order would fail. Each step then removes the
// winner: 111, 222, 333.
TEST(PsdReader, XmpThenExifThenIptcAnswer) {
  // The header's width of 0 is not stored, so the blocks' ImageWidth values compete.
  const std::string xmp = Resource(1060, XmpPacket(Description("<tiff:ImageWidth>111</tiff:ImageWidth>")));
  const std::string exif = Resource(1058, ExifBlock("", "", 222));
  const std::string iptc = Resource(1028, Dataset(3, 20, Be16(333)));
  EXPECT_EQ(Load(Psd(Header(0, 5), {iptc, exif, xmp}))->GetValue("ImageWidth"), "111");
  EXPECT_EQ(Load(Psd(Header(0, 5), {iptc, exif}))->GetValue("ImageWidth"), "222");
  EXPECT_EQ(Load(Psd(Header(0, 5), {iptc}))->GetValue("ImageWidth"), "333");
}

TEST(PsdReader, BothExifResourcesFillOneChild) {
  // Both blocks carry a Make and only the second a Model: the first Make has to stay, while the
  // missing Model is filled in.
  const auto psd = Load(Psd(Header(1, 1), {Resource(1058, ExifBlock("Zelvan")), Resource(1059, ExifBlock("Other", "Model 3"))}));
  EXPECT_EQ(psd->Children.Count(), 1u);
  EXPECT_EQ(psd->GetValue("Make"), "Zelvan");
  EXPECT_EQ(psd->GetValue("Model"), "Model 3");
}

TEST(PsdReader, NamesOddSizesAndOtherResourcesArePassedOver) {
  struct Case {
    const char* what;
    std::string first;
  };
  const std::vector<Case> cases = {
      {"name of 3 characters (no pad)", Resource(1005, std::string(16, '\x01'), "abc")},
      {"name of 4 characters (pad)", Resource(1005, std::string(16, '\x01'), "abcd")},
      {"name of 255 characters", Resource(1005, "xy", std::string(255, 'n'))},
      {"odd size with its pad byte", Resource(1000, "odd")},
      {"empty data", Resource(1036, "")},
      {"colour mode data before the section", ""},
  };
  // The Exif resource at the end is the probe: its Make is found only if the walk lands exactly on
  // its signature after passing the first resource. An empty first stands for the case that puts
  // colour mode data before the section instead.
  for (const auto& c : cases) {
    const std::string color = c.first.empty() ? std::string(768, '\x7F') : "";
    std::vector<std::string> resources;
    if (!c.first.empty()) resources.push_back(c.first);
    resources.push_back(Resource(1058, ExifBlock("After")));
    const auto psd = Load(Psd(Header(4, 4), resources, {}, color));
    EXPECT_EQ(psd->GetValue("Make"), "After") << c.what;
  }
}

TEST(PsdReader, MalformedResourcesEndTheWalkSafely) {
  const std::string before = Resource(1028, Dataset(2, 80, "Before"));
  const std::string after = Resource(1058, ExifBlock("After"));
  struct Case {
    const char* what;
    std::string bytes;
    const char* make;  // "" = the resource after the damage is not read
  };
  const std::string header = Header(4, 4);
  // The added lengths place the cut. A resource with an empty name has a 12-byte header, so 20
  // leaves 8 data bytes inside the section. With 14, the signature, number and length byte use 7,
  // leaving 7 of the 200 name bytes. Resource(1000, "x") takes 14 bytes, so 13 leaves just its pad
  // byte outside.
  const std::vector<Case> cases = {
      {"another signature", Psd(header, {before, Resource(1000, "ab", "", "MeSa"), after}), ""},
      {"size far past the end", Psd(header, {before, "8BIM" + Be16(1058) + Be16(0) + Be32(0xFFFFFFFF) + "II*", after}),
       ""},
      {"size past the section but inside the stream",
       Psd(header, {before, after}, static_cast<uint32_t>(before.size() + 20)), ""},
      {"section longer than the stream", header + Be32(0) + Be32(0x7FFFFFFF) + before + after, "After"},
      {"name running past the section", header + Be32(0) + Be32(static_cast<uint32_t>(before.size() + 14)) + before +
                                            "8BIM" + Be16(1000) + char(200) + std::string(20, 'n'),
       ""},
      {"section cut inside a resource header", header + Be32(0) + Be32(static_cast<uint32_t>(before.size() + 7)) + before +
                                                   "8BIM" + Be16(1058) + "\0",
       ""},
      {"empty section", Psd(header, {before, after}, 0), ""},
      {"odd last resource whose pad lies outside the section",
       header + Be32(0) + Be32(static_cast<uint32_t>(before.size() + 13)) + before + Resource(1000, "x") + after, ""},
  };
  for (const auto& c : cases) {
    std::unique_ptr<TPsdMeta> psd;
    // Damage inside the section must end the walk quietly, keeping the header values and the
    // resources already read.
    ASSERT_NO_THROW(psd = Load(c.bytes)) << c.what;
    EXPECT_EQ(psd->GetValue("ImageWidth"), "4") << c.what;
    EXPECT_EQ(psd->GetValue("Make"), c.make) << c.what;
    // A section length of 0 puts even the first resource outside the section, so only there is
    // By-line not expected.
    if (std::string(c.what) != "empty section") {
      EXPECT_EQ(psd->GetValue("By-line"), "Before") << c.what;
    }
  }
}

TEST(PsdReader, TruncatedHeaderRaisesAfterStoringWhatItRead) {
  // Cut before the colour mode data length: the stream's read error passes, the size stays.
  auto psd = std::make_unique<TPsdMeta>();
  TMemoryStream cut(Header(8, 9) + "\0\0");
  EXPECT_THROW(psd->LoadFromStream(cut), EReadError);
  EXPECT_EQ(psd->GetValue("ImageWidth"), "8");

  // Colour mode data longer than the file: the section length cannot be read.
  auto skipped = std::make_unique<TPsdMeta>();
  // The length is unsigned: taken as a signed 32-bit number, 0xFFFFFFFF would be -1 and move the
  // position backwards instead of past the end.
  TMemoryStream past(Header(8, 9) + Be32(0xFFFFFFFF) + "abc");
  EXPECT_THROW(skipped->LoadFromStream(past), EReadError);
  EXPECT_EQ(skipped->GetValue("ColorMode"), "RGB");
}

TEST(PsdReader, BrokenXmpIsReportedAfterTheWalk) {
  auto psd = std::make_unique<TPsdMeta>();
  // The XMP with its unclosed elements comes before the Exif block, so finding Make shows that the
  // error was held back until the remaining resources had been read.
  TMemoryStream stream(Psd(Header(2, 2), {Resource(1060, "<x:xmpmeta><rdf:RDF>"), Resource(1058, ExifBlock("After"))}));
  EXPECT_THROW(psd->LoadFromStream(stream), Exception);
  EXPECT_EQ(psd->GetValue("Make"), "After");
}

class PsdFixtures : public ::testing::Test {
protected:
  // Runs once before the first test of this fixture, because CreateReader can only pick from
  // registered readers.
  static void SetUpTestSuite() { RegisterMetadataReaders(); }

  static std::unique_ptr<TMetaData> Read(const std::string& name) {
    auto reader = TMetaFileFactory::CreateReader(FixturePath("psd/" + name));
    // ASSERT macros work only in functions that return void, so a missing reader is recorded as a
    // failure here and an empty TMetaData is returned, which the callers can still dereference.
    EXPECT_NE(dynamic_cast<TPsdMeta*>(reader.get()), nullptr) << name;
    if (!reader) return std::make_unique<TMetaData>();
    reader->LoadFromFile(FixturePath("psd/" + name));
    return reader;
  }
};

// The blocks name similar things differently, so By-line, Artist and Creator each show that their
// own block was read, as ObjectName and Title do for IPTC and XMP.
TEST_F(PsdFixtures, DocumentWithEveryBlock) {
  const auto psd = Read("rgb_meta.psd");
  EXPECT_EQ(psd->GetValue("ImageWidth"), "30");
  EXPECT_EQ(psd->GetValue("ImageHeight"), "20");
  EXPECT_EQ(psd->GetValue("ColorMode"), "RGB");
  EXPECT_EQ(psd->GetValue("Make"), "Zelvan");
  EXPECT_EQ(psd->GetValue("Model"), "PSD Camera");
  EXPECT_EQ(psd->GetValue("Artist"), "Exif Artist");
  EXPECT_EQ(psd->GetValue("By-line"), "Iptc Author");
  EXPECT_EQ(psd->GetValue("ObjectName"), "IPTC title");
  EXPECT_EQ(psd->GetValue("Creator"), "Xmp Creator");
  EXPECT_EQ(psd->GetValue("Title"), "XMP title");
  EXPECT_EQ(psd->GetValue("DateTimeOriginal"), "2022:05:06 07:08:09");
}

TEST_F(PsdFixtures, GrayscaleDocument) {
  const auto psd = Read("gray.psd");
  EXPECT_EQ(psd->GetValue("ImageWidth"), "24");
  EXPECT_EQ(psd->GetValue("ImageHeight"), "16");
  EXPECT_EQ(psd->GetValue("ColorMode"), "Grayscale");
}

}  // namespace
}  // namespace zelv
