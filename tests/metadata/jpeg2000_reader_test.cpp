/*
 * Builds JPEG 2000 and JPEG XL files box by box in memory and checks what TJpeg2000Meta takes from
 * them. Files start with a signature box, followed by a brand, header, XML or movie boxes as the
 * test needs. The tests cover the forms of box length, the limits on nesting and on XML, and what
 * stays readable after an error. Tests that expect an exception build the reader themselves,
 * because Load gives none back when the reading raises.
 */
#include "metadata/jpeg2000_reader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "counting_stream.h"
#include "metadata/base/meta_file_factory.h"
#include "metadata/base/streams.h"
#include "metadata/metadata_readers.h"
#include "metadata/qtff_reader.h"
#include "metadata/xml_document.h"
#include "qtff_test_builder.h"

namespace zelv {
namespace {

using namespace test;

// The 12 counts the whole box: 4 bytes of length, 4 of type and 4 of content.
const std::string kJp2Signature = Be32(12) + "jP  " + Be32(0x0D0A870A);
const std::string kJxlSignature = Be32(12) + "JXL " + Be32(0x0D0A870A);

// Height comes before width, as in the box, so Ihdr(480, 640) is an image 640 wide.
std::string Ihdr(uint32_t height, uint32_t width) { return Box("ihdr", Be32(height) + Be32(width) + "\0\3\7\7\0\0"); }
// Major brand, a minor version of 0, then the same brand again as the one compatible brand.
std::string Brand(const std::string& brand) { return Box("ftyp", brand + Be32(0) + brand); }

std::unique_ptr<TJpeg2000Meta> Load(const std::string& bytes) {
  auto reader = std::make_unique<TJpeg2000Meta>();
  TMemoryStream stream(bytes);
  reader->LoadFromStream(stream);
  return reader;
}

TEST(Jpeg2000Reader, BrandsAndSize) {
  // The size sits one level down, in the ihdr inside jp2h, so the reader has to enter jp2h to find
  // it.
  const auto jp2 = Load(kJp2Signature + Brand("jp2 ") + Box("jp2h", Ihdr(480, 640) + Box("colr", "\1\0\0\0\0\0\x10")) +
                        Box("jp2c", "\xFF\x4F\xFF\x51"));
  EXPECT_EQ(jp2->GetValue("MajorBrand"), "JPEG 2000 Image");
  EXPECT_EQ(jp2->GetValue("ImageWidth"), "640");
  EXPECT_EQ(jp2->GetValue("ImageHeight"), "480");

  struct Case {
    std::string signature, brand;
    const char* name;
  };
  // A brand without a known name, such as "abcd", is given back as it stands.
  const Case cases[] = {
      {kJxlSignature, "jxl ", "JPEG XL Image"},         {kJp2Signature, "jpm ", "JPEG 2000 Compound Image"},
      {kJp2Signature, "jpx ", "JPEG 2000 with extensions"}, {kJp2Signature, "jph ", "High-throughput JPEG 2000"},
      {kJp2Signature, "mjp2", "Motion JPEG 2000"},      {kJp2Signature, "abcd", "abcd"},
  };
  for (const Case& c : cases) EXPECT_EQ(Load(c.signature + Brand(c.brand))->GetValue("MajorBrand"), c.name) << c.brand;
}

TEST(Jpeg2000Reader, SizesAreUnsignedAndZeroStoresNothing) {
  // 0x80000000 is 2147483648; read as a signed 32-bit number it would come out negative.
  const auto big = Load(kJp2Signature + Box("jp2h", Ihdr(0xFFFFFFFF, 0x80000000)));
  EXPECT_EQ(big->GetValue("ImageWidth"), "2147483648");
  EXPECT_EQ(big->GetValue("ImageHeight"), "4294967295");
  const auto zero = Load(kJp2Signature + Box("jp2h", Ihdr(0, 0)));
  EXPECT_EQ(zero->Values.Count(), 0u);
}

TEST(Jpeg2000Reader, OnlyTheSignatureBoxStartsAFile) {
  const std::string rest = Brand("jp2 ") + Box("jp2h", Ihdr(480, 640));
  // Each file but the empty one ends in boxes that would give a brand and a size. A count of 0
  // therefore shows that the reader stopped at the start, not that there was nothing to store.
  const std::string files[] = {
      "",
      std::string("\xFF\x0A\xFA\x7F\x01\x02", 6) + rest,  // a bare JPEG XL code stream
      rest,
      Be32(13) + "jP  " + Be32(0x0D0A870A) + std::string(1, '\0') + rest,
      Be32(12) + "jP  " + Be32(0x0D0A870B) + rest,
      Be32(12) + "jX  " + Be32(0x0D0A870A) + rest,
  };
  for (const std::string& file : files) EXPECT_EQ(Load(file)->Values.Count(), 0u);
}

TEST(Jpeg2000Reader, BoxLengths) {
  // Serves as a probe: the title turns up only if the reader gets to this box and takes it as one.
  const std::string xml = Box("xml ", "<r><title>Hidden</title></r>");
  // Length 0 runs to the end of the file: the bytes behind it are code stream, not boxes.
  const auto open = Load(kJp2Signature + Brand("jp2 ") + Be32(0) + "jp2c" + xml);
  EXPECT_EQ(open->GetValue("MajorBrand"), "JPEG 2000 Image");
  EXPECT_EQ(open->GetValue("Title"), "");

  // Length 1: a 64-bit length follows the type.
  const std::string body = Ihdr(10, 20);
  // The 64-bit length counts its own header too: 4 bytes of length, 4 of type and 8 of long length
  // make the 16.
  const auto wide = Load(kJp2Signature + Be32(1) + "jp2h" + Be64(16 + body.size()) + body + xml);
  EXPECT_EQ(wide->GetValue("ImageWidth"), "20");
  EXPECT_EQ(wide->GetValue("Title"), "Hidden");

  // Lengths 2 to 8: the next box follows the 8-byte header.
  for (uint32_t length : {2u, 7u, 8u}) {
    // A length of 2 taken at its word would put the next box inside this header, and the title
    // would be missed.
    const auto small = Load(kJp2Signature + Be32(length) + "free" + xml);
    EXPECT_EQ(small->GetValue("Title"), "Hidden") << length;
  }

  // Lengths past the end of the file or of the parent raise, keeping what was read.
  const std::string cases[] = {
      kJp2Signature + Brand("jp2 ") + Be32(1) + "jp2c" + Be64(uint64_t{1} << 62),
      kJp2Signature + Brand("jp2 ") + Be32(1) + "jp2c" + Be32(0),
      kJp2Signature + Brand("jp2 ") + Be32(100) + "jp2c",
      kJp2Signature + Brand("jp2 ") + Box("jp2h", Be32(100) + "ihdr" + std::string(8, '\0')),
      kJp2Signature + Brand("jp2 ") + std::string(3, '\0'),
  };
  for (const std::string& file : cases) {
    TJpeg2000Meta reader;
    TMemoryStream stream(file);
    EXPECT_THROW(reader.LoadFromStream(stream), EReadError);
    EXPECT_EQ(reader.GetValue("MajorBrand"), "JPEG 2000 Image");
  }
}

TEST(Jpeg2000Reader, NestedHeaderBoxesStopAtEightLevels) {
  // nested(n) puts the ihdr below n jp2h boxes, each pass wrapping the box made so far. The ninth
  // level is passed over without an error, since an exception from Load would fail the test.
  const auto nested = [](int levels) {
    std::string box = Ihdr(3, 4);
    for (int i = 0; i < levels; ++i) box = Box("jp2h", box);
    return kJp2Signature + box;
  };
  EXPECT_EQ(Load(nested(8))->GetValue("ImageWidth"), "4");
  EXPECT_EQ(Load(nested(9))->GetValue("ImageWidth"), "");
}

TEST(Jpeg2000Reader, ElementPathsOfXmlBoxes) {
  const auto reader = Load(
      kJp2Signature +
      Box("xml ",
          "<?xml version=\"1.0\"?>\n<root>\n  <camera>\n    <make>X</make>\n    <make>Y</make>\n  </camera>\n"
          "  <exif:DateTimeOriginal xmlns:exif=\"e\">2020:01:02</exif:DateTimeOriginal>\n"
          "  <empty/><flag value=\"1\"/><p>a<b>c</b>d</p>\n</root>") +
      Box("xml ", "<other><camera><make>Z</make></camera><lens>L</lens></other>") +
      Box("xml ", "<plain>top-level text has no path</plain>"));
  // The path leaves out the root element, and repeats within one box are joined. The "Z" of the
  // second box has the same path but is not added to the value already there.
  EXPECT_EQ(reader->GetValue("Camera Make"), "X, Y");
  // The namespace prefix is dropped, and letters after the first become lower case.
  EXPECT_EQ(reader->GetValue("Datetimeoriginal"), "2020:01:02");
  // The child element splits the text of p into two pieces, which are joined like repeats.
  EXPECT_EQ(reader->GetValue("P"), "a, d");
  EXPECT_EQ(reader->GetValue("P B"), "c");
  EXPECT_EQ(reader->GetValue("Lens"), "L");
  // The empty element, the attribute of flag and the text directly in the root of the last box add
  // nothing.
  EXPECT_EQ(reader->Values.Count(), 5u);
}

TEST(Jpeg2000Reader, XmlPathLimits) {
  std::string deep = "<root>";
  // With i at 3 the fourth e has just been opened, so "near" has the path "E E E E". "far" lies
  // below 40 of them, which is too deep to be stored.
  for (int i = 0; i < 40; ++i) deep += "<e>" + std::string(i == 3 ? "near" : "");
  deep += "far";
  for (int i = 0; i < 40; ++i) deep += "</e>";
  deep += "</root>";
  const auto reader = Load(kJp2Signature + Box("xml ", deep));
  EXPECT_EQ(reader->GetValue("E E E E"), "near");
  EXPECT_EQ(reader->Values.Count(), 1u);

  const std::string longName(1100, 'n');
  // One byte more than 1 MiB. Neither this value nor the one under the 1100-letter name is stored,
  // and the element after them is still read.
  const std::string longValue((1 << 20) + 1, 'v');
  const auto limits = Load(kJp2Signature + Box("xml ", "<r><" + longName + ">x</" + longName + "><big>" + longValue +
                                                             "</big><ok>y</ok></r>"));
  EXPECT_EQ(limits->Values.Count(), 1u);
  EXPECT_EQ(limits->GetValue("Ok"), "y");
}

TEST(Jpeg2000Reader, BrokenXmlRaisesAfterTheValuesBeforeIt) {
  TJpeg2000Meta reader;
  // The end tag of r meets the open a, which is not well-formed. The brand box comes earlier in
  // the file, so its value is in the reader before the parser raises.
  TMemoryStream stream(kJp2Signature + Brand("jp2 ") + Box("xml ", "<r><a>open</r>"));
  EXPECT_THROW(reader.LoadFromStream(stream), EXmlDocumentError);
  EXPECT_EQ(reader.GetValue("MajorBrand"), "JPEG 2000 Image");
}

TEST(Jpeg2000Reader, MotionJpeg2000MovieIsAQuickTimeChild) {
  // 1200 units at 600 units a second make the duration of 2 seconds.
  const auto reader = Load(kJp2Signature + Brand("mjp2") + Box("moov", {Mvhd(600, 1200)}) + Box("mdat", "frames"));
  EXPECT_EQ(reader->GetValue("MajorBrand"), "Motion JPEG 2000");
  // Asked of the outer reader, which has to pass the question on to its QuickTime child.
  EXPECT_EQ(reader->GetValue("Duration"), "2");
  ASSERT_NE(reader->Children.FindChild<TQtffMeta>(), nullptr);
  EXPECT_EQ(reader->Children.FindChild<TQtffMeta>()->Priority, kQtffPriority);
}

TEST(Jpeg2000Reader, SeeksOverTheCodeStream) {
  const std::string file = kJp2Signature + Brand("jp2 ") + Box("jp2h", Ihdr(480, 640)) +
                           Box("jp2c", std::string(1 << 20, '\x55'));
  TCountingStream stream(file);
  TJpeg2000Meta reader;
  reader.LoadFromStream(stream);
  EXPECT_EQ(reader.GetValue("ImageWidth"), "640");
  // The last box holds 1 MiB, so a reader that read through it instead of seeking would go far
  // beyond byte 100.
  EXPECT_LT(stream.FurthestRead, 100);
}

TEST(Jpeg2000Reader, RegisteredForImagesAndMovies) {
  // This file has no fixture class to do the registration, and the lookups below depend on it.
  RegisterMetadataReaders();
  for (const char* ext : {".jp2", ".jxl", ".jpf", ".jpx", ".jpm", ".mj2", ".mjp2"})
    EXPECT_NE(dynamic_cast<TJpeg2000Meta*>(TMetaFileFactory::CreateReaderForExtension(ext).get()), nullptr) << ext;
}

}  // namespace
}  // namespace zelv
