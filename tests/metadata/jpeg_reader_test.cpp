/*
 * Builds JPEG files from segments and checks TJpegMeta: what it reads itself from the frame
 * header, and the child readers it makes for JFIF, XMP, EXIF and IPTC blocks. GetValue on the JPEG
 * reader also answers from the children, so much of this is about which block wins when several
 * hold the same key. The other tests cover where the walk over the segments ends, how a preview,
 * an IPTC trailer and extended XMP are found, and what survives damaged input. Fixture tests at
 * the end repeat the main points on real files.
 */
#include "metadata/jpeg_reader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "counting_stream.h"
#include "jpeg_test_builder.h"
#include "metadata/base/meta_file_factory.h"
#include "metadata/base/streams.h"
#include "metadata/exif_reader.h"
#include "metadata/iptc_reader.h"
#include "metadata/jfif_reader.h"
#include "metadata/jps_reader.h"
#include "metadata/metadata_readers.h"
#include "metadata/xmp_extended_reader.h"
#include "metadata/xmp_reader.h"
#include "test_support.h"
#include "tiff_test_builder.h"

namespace zelv {
namespace {

using namespace test;

// If the load raises, the reader is lost with its values. Tests that look at what was kept after
// an error make their own TJpegMeta instead.
std::unique_ptr<TJpegMeta> Load(const std::string& bytes) {
  auto jpeg = std::make_unique<TJpegMeta>();
  TMemoryStream stream(bytes);
  jpeg->LoadFromStream(stream);
  return jpeg;
}

// An EXIF block with Make and XResolution in IFD0 and, when thumbnail is not empty, a preview
// in IFD1.
std::string ExifBlock(const std::string& make, const std::string& thumbnail = "", uint32_t xResolution = 300) {
  // Tag 271 is Make and 282 XResolution; 513 and 514 are the offset and the length of the preview.
  TTiffBuilder b;
  const int ifd0 = b.AddIfd();
  b.Ascii(ifd0, 271, make);
  b.Rational(ifd0, 282, {{xResolution, 1}});
  if (!thumbnail.empty()) {
    const int ifd1 = b.AddIfd();
    // Chains IFD1 behind IFD0; without the link a reader that follows the directories would not
    // come to the preview.
    b.SetNext(ifd0, ifd1);
    b.BlobPointer(ifd1, 513, 4, 1, b.AddBlob(thumbnail));
    b.Long(ifd1, 514, static_cast<uint32_t>(thumbnail.size()));
  }
  return b.Build();
}

// Starts and ends with the JPEG markers FF D8 and FF D9. The text between them lets the tests
// compare the preview byte for byte.
const std::string kThumbnail = Bytes({0xFF, 0xD8}) + "a small preview" + Bytes({0xFF, 0xD9});

std::string XmpWith(const std::string& body) { return XmpSegment(XmpPacket(Description(body))); }

TEST(JpegReader, FrameHeaderGivesSizeAndCodingProcess) {
  struct TCase {
    const char* name;
    std::vector<std::string> segments;
    std::vector<std::pair<const char*, const char*>> values;
  };
  // C4 and CC lie among the frame markers C0 to CF but hold tables, so the reader must not take
  // them for a frame. A height of 0 is legal in JPEG and is stored as "0", unlike the zero size of
  // a JPEG 2000 header.
  const std::vector<TCase> cases = {
      {"baseline", {Frame(0xC0, 4000, 3000)},
       {{"ImageWidth", "4000"}, {"ImageHeight", "3000"}, {"EncodingProcess", "Baseline DCT, Huffman coding"},
        {"BitsPerSample", "8"}, {"ColorComponents", "3"}}},
      {"progressive", {Frame(0xC2, 640, 480)},
       {{"ImageWidth", "640"}, {"EncodingProcess", "Progressive DCT, Huffman coding"}}},
      {"lossless grey of 12 bits", {Frame(0xC3, 10, 0, 12, 1)},
       {{"ImageHeight", "0"}, {"EncodingProcess", "Lossless, Huffman coding"}, {"BitsPerSample", "12"},
        {"ColorComponents", "1"}}},
      {"tables before the frame are skipped",
       {Segment(0xC4, std::string(20, '\x01')), Segment(0xCC, "ab"), Segment(0xDB, std::string(65, '\x02')),
        Segment(0xDD, Be16(4)), Frame(0xC9, 20, 10)},
       {{"ImageWidth", "20"}, {"EncodingProcess", "Extended sequential DCT, arithmetic coding"}}},
      {"the first frame wins", {Frame(0xC1, 1, 2), Frame(0xC2, 3, 4)},
       {{"ImageWidth", "1"}, {"EncodingProcess", "Extended sequential DCT, Huffman coding"}}},
      {"a frame segment too short for its fields", {Segment(0xC0, "abcd"), Frame(0xC0, 7, 8)},
       {{"ImageWidth", "7"}}},
  };
  for (const auto& c : cases) {
    const auto jpeg = Load(Jpeg(c.segments));
    for (const auto& [name, value] : c.values) EXPECT_EQ(jpeg->GetValue(name), value) << c.name << " " << name;
  }
}

TEST(JpegReader, SegmentsBecomeChildrenInPriorityOrderWithThePreview) {
  // EXIF stands before XMP in the file, but the children are expected with XMP first: their order
  // follows priority, not position.
  const std::string file = Jpeg({JfifSegment(1, 1, 1, 72, 72), ExifSegment(ExifBlock("Cam", kThumbnail)),
                                 XmpWith("<dc:format>image/jpeg</dc:format>"),
                                 IptcSegment(Dataset(2, 25, "k1") + Dataset(2, 25, "k2")), Frame(0xC0, 64, 48)});
  const auto jpeg = Load(file);
  ASSERT_EQ(jpeg->Children.Count(), 4u);
  // typeid compares the exact class, so a reader derived from the expected one would not pass.
  EXPECT_EQ(typeid(jpeg->Children[0]), typeid(TJFIF));
  EXPECT_EQ(typeid(jpeg->Children[1]), typeid(TXmp));
  EXPECT_EQ(typeid(jpeg->Children[2]), typeid(TExif));
  EXPECT_EQ(typeid(jpeg->Children[3]), typeid(TIptc));
  EXPECT_EQ(jpeg->GetValue("Make"), "Cam");
  EXPECT_EQ(jpeg->GetValue("Format"), "image/jpeg");
  EXPECT_EQ(jpeg->GetValue("Keywords"), "k1, k2");
  EXPECT_EQ(jpeg->GetValue("ImageWidth"), "64");

  ASSERT_TRUE(jpeg->HasEmbeddedImage());
  // The offset counts from the start of the file, not from the EXIF block that names the preview,
  // so it can be used directly on the file's bytes.
  EXPECT_EQ(file.substr(static_cast<size_t>(jpeg->EmbeddedOffset), static_cast<size_t>(jpeg->EmbeddedLength)),
            kThumbnail);
}

TEST(JpegReader, BlocksAnswerInTheOrderJfifXmpExifIptc) {
  TTiffBuilder exifSize;
  const int ifd0 = exifSize.AddIfd();
  // Tag 256 is the image width. This block is kept for the second file, where EXIF has to win over
  // IPTC.
  exifSize.Long(ifd0, 256, 111);
  TTiffBuilder exifRotated;
  const int rotated = exifRotated.AddIfd();
  exifRotated.Ascii(rotated, 271, "ExifMake");
  exifRotated.Short(rotated, 274, 6);
  exifRotated.Rational(rotated, 282, {{300, 1}});
  // The blocks overlap on purpose: the resolution is in JFIF (72) and EXIF (300), Make and
  // Orientation in XMP and EXIF, the city in XMP and IPTC. Each check below names the block that
  // must win.
  const auto jpeg = Load(Jpeg({JfifSegment(1, 1, 1, 72, 72), ExifSegment(exifRotated.Build()),
                               XmpWith("<tiff:Make>XmpMake</tiff:Make><dc:City>XmpCity</dc:City>"
                                       "<tiff:Orientation>1</tiff:Orientation>"),
                               IptcSegment(Dataset(2, 90, "IptcCity") + Dataset(3, 20, Be16(222)))}));
  EXPECT_EQ(jpeg->GetValue("XResolution"), "72");
  EXPECT_EQ(jpeg->GetValue("Make"), "XmpMake");
  EXPECT_EQ(jpeg->GetValue("Orientation"), "1");  // not EXIF's "Rotate 90 CW"
  EXPECT_EQ(jpeg->GetValue("City"), "XmpCity");
  EXPECT_EQ(jpeg->GetValue("ImageWidth"), "222");  // no frame header, no EXIF width: IPTC's

  // With both widths present, EXIF's 111 hides IPTC's 222.
  const auto withExifWidth = Load(Jpeg({ExifSegment(exifSize.Build()), IptcSegment(Dataset(3, 20, Be16(222)))}));
  EXPECT_EQ(withExifWidth->GetValue("ImageWidth"), "111");
}

TEST(JpegReader, AnAspectRatioDoesNotHideTheExifResolution) {
  // Unit 0 makes the JFIF reader store no resolution at all, so the lookup falls through to the
  // 300 of the EXIF block.
  const auto jpeg = Load(Jpeg({JfifSegment(1, 1, 0, 1, 1), ExifSegment(ExifBlock("Cam"))}));
  EXPECT_EQ(jpeg->GetValue("XResolution"), "300");
  EXPECT_EQ(jpeg->GetValue("JFIFVersion"), "1.01");
}

TEST(JpegReader, TheWalkStopsAtTheStartOfScan) {
  // Both blocks are well formed, so they are missing from the result for their place behind the
  // scan marker and for no other reason.
  const std::string afterScan = ExifSegment(ExifBlock("Late")) + XmpWith("<dc:format>late</dc:format>");
  const auto jpeg = Load(Jpeg({Segment(0xFE, "a comment"), ExifSegment(ExifBlock("Early"))}, afterScan));
  EXPECT_EQ(jpeg->GetValue("Make"), "Early");
  EXPECT_EQ(jpeg->GetValue("Format"), "");
  EXPECT_EQ(jpeg->Children.Count(), 1u);
  EXPECT_EQ(jpeg->Values.Count(), 0u);  // the comment gives no value
}

using test::TCountingStream;

TEST(JpegReader, ReadsNothingOfTheImageData) {
  // Repeats the segments in front of the scan to find out how far the reader may go; it is not
  // part of the file that is loaded.
  const std::string head = Bytes({0xFF, 0xD8}) + JfifSegment(1, 1, 1, 72, 72) + Frame(0xC0, 8, 8);
  // 1 MiB of image data makes any read into it show up in FurthestRead.
  const std::string file = Jpeg({JfifSegment(1, 1, 1, 72, 72), Frame(0xC0, 8, 8)}, std::string(1 << 20, '\x55'));
  TCountingStream stream(file);
  TJpegMeta jpeg;
  jpeg.LoadFromStream(stream);
  EXPECT_EQ(jpeg.GetValue("ImageWidth"), "8");
  EXPECT_LE(stream.FurthestRead, static_cast<int64_t>(head.size()) + 2);  // up to the scan marker
}

TEST(JpegReader, StereoDescriptorOfAJpsFile) {
  // As stereo cameras write it: a 16-bit block length of 4, the descriptor, a comment length.
  const auto jpeg = Load(Jpeg({Segment(0xE3, "_JPSJPS_" + Bytes({0, 4, 0, 2, 2, 1, 0, 5}) + "Hello")}));
  EXPECT_EQ(jpeg->GetValue("JPSType"), "Stereo");
  EXPECT_EQ(jpeg->GetValue("JPSLayout"), "Side By Side");
  EXPECT_EQ(jpeg->GetValue("JPSHeightFlag"), "Full height");
  EXPECT_EQ(jpeg->GetValue("JPSWidthFlag"), "Half width");
  EXPECT_EQ(jpeg->GetValue("JPSComment"), "Hello");
}

// IPTC data behind the end of the image, located by the "AXS!" trailer.
std::string WithTrailer(const std::string& jpeg, const std::string& datasets, int64_t offsetShift = 0,
                        const char* blockSignature = "IPTC") {
  // Signature and zeros make a header of 12 bytes in front of the datasets.
  const std::string block = std::string(blockSignature) + std::string(8, '\0') + datasets;
  // The stored offset is 12 less than the real one: a JPEG of 100 bytes stores 88 for a block at
  // 100, and the reader has to add the 12 again. offsetShift moves it to a wrong place for the
  // failing cases.
  const uint32_t offset = static_cast<uint32_t>(static_cast<int64_t>(jpeg.size()) - 12 + offsetShift);
  return jpeg + block + "AXS!" + Be32(offset) + std::string(4, '\0');
}

TEST(JpegReader, IptcFromTheTrailerOnlyWithoutOtherBlocks) {
  const std::string iptc = Dataset(2, 90, "Oslo");
  const std::string icc = Segment(0xE2, Z("ICC_PROFILE") + std::string(30, '\x07'));
  struct TCase {
    const char* name;
    std::string file;
    const char* city;
  };
  // An ICC profile does not count as another block, an EXIF block does. The shift in the fifth row
  // makes the stored offset point at "AXS!", so adding 12 lands on the end of the file. In the
  // last row 0xFFFFFFFF plus 12 would wrap to 11 in 32 bits.
  const std::vector<TCase> cases = {
      {"no segments", WithTrailer(Jpeg({}), iptc), "Oslo"},
      {"only an ICC profile", WithTrailer(Jpeg({icc}), iptc), "Oslo"},
      {"an EXIF block", WithTrailer(Jpeg({ExifSegment(ExifBlock("Cam"))}), iptc), ""},
      {"block offset beyond the file", WithTrailer(Jpeg({}), iptc, 1 << 30), ""},
      {"block offset at the trailer", WithTrailer(Jpeg({}), iptc, 12 + 12 + static_cast<int64_t>(iptc.size())), ""},
      {"block without its signature", WithTrailer(Jpeg({}), iptc, 0, "ITPC"), ""},
      {"trailer offset at the very end", Jpeg({}) + "AXS!" + Be32(0xFFFFFFFF) + "1234", ""},
  };
  for (const auto& c : cases) {
    std::unique_ptr<TJpegMeta> jpeg;
    ASSERT_NO_THROW(jpeg = Load(c.file)) << c.name;
    EXPECT_EQ(jpeg->GetValue("City"), c.city) << c.name;
  }
}

TEST(JpegReader, ExtendedXmpJoinsTheMainPacketBehindIt) {
  const std::string extension =
      XmpDocument(Description("<dc:format>extended</dc:format><dc:source>from the extension</dc:source>"));
  // The digest of the whole extension ties the parts together: it stands in each extension segment
  // and in the HasExtendedXMP note of the main packet.
  const std::string guid = Md5Hex(extension);
  const uint32_t size = static_cast<uint32_t>(extension.size());
  const uint32_t half = size / 2;
  // Each segment carries the full size and the position of its own piece, 0 here and half in the
  // next one.
  const std::string first = XmpExtendedSegment(guid, size, 0, extension.substr(0, half));
  const std::string second = XmpExtendedSegment(guid, size, half, extension.substr(half));
  const std::string main = XmpSegment(XmpPacket(Description(
      "<dc:format>main</dc:format>",
      "xmlns:xmpNote=\"http://ns.adobe.com/xmp/note/\" xmpNote:HasExtendedXMP=\"" + guid + "\"")));

  // The second half comes first in the file, so the pieces must be put together by their offsets,
  // not in order of arrival. Two segments then make one child.
  const auto reversed = Load(Jpeg({main, second, first}));
  // Both packets hold a format; the main one answers first.
  EXPECT_EQ(reversed->GetValue("Format"), "main");
  EXPECT_EQ(reversed->GetValue("Source"), "from the extension");
  ASSERT_EQ(reversed->Children.Count(), 2u);
  EXPECT_EQ(typeid(reversed->Children[1]), typeid(TXmpExtended));

  // With half of the extension missing nothing of it is used, not even the piece that is there,
  // and no error is raised.
  const auto missing = Load(Jpeg({main, first}));
  EXPECT_EQ(missing->GetValue("Format"), "main");
  EXPECT_EQ(missing->GetValue("Source"), "");
}

TEST(JpegReader, AnInvalidMarkerRaisesAndKeepsWhatWasRead) {
  TJpegMeta jpeg;
  // After the first segment a marker is due, but 12 34 does not begin with FF. The EXIF block
  // behind it is intact and must still not be read.
  TMemoryStream stream(Bytes({0xFF, 0xD8}) + XmpWith("<dc:format>kept</dc:format>") + "\x12\x34" +
                       ExifSegment(ExifBlock("Cam")));
  // Written out as try and catch because the message is compared, which EXPECT_THROW cannot do.
  // FAIL() records the failure and returns, so the handler does not see it.
  try {
    jpeg.LoadFromStream(stream);
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Invalid marker");
  }
  EXPECT_EQ(jpeg.GetValue("Format"), "kept");
  EXPECT_EQ(jpeg.GetValue("Make"), "");
}

TEST(JpegReader, DataThatIsNoJpegGivesNothing) {
  // Empty input, half of a start marker, the PNG signature, and the two bytes of the start marker
  // swapped.
  for (const std::string& bytes : {std::string(), std::string("\xFF"), std::string("\x89PNG\r\n\x1A\n", 8),
                                   Bytes({0xD8, 0xFF, 0xE0})}) {
    std::unique_ptr<TJpegMeta> jpeg;
    ASSERT_NO_THROW(jpeg = Load(bytes));
    EXPECT_EQ(jpeg->Values.Count(), 0u);
    EXPECT_EQ(jpeg->Children.Count(), 0u);
  }
}

TEST(JpegReader, MalformedSegmentsEndTheWalkOrArePassedOver) {
  // Two probes surround the damage: the XMP format shows whether the intact block was read, the
  // EXIF make whether the walk went on past the damaged spot.
  const std::string soi = Bytes({0xFF, 0xD8});
  const std::string xmp = XmpWith("<dc:format>xmp</dc:format>");
  const std::string exif = ExifSegment(ExifBlock("Cam"));
  struct TCase {
    const char* name;
    std::string file;
    const char* format;
    const char* make;
    bool raises = false;  // the damaged block's own error, after the walk
  };
  // A segment length counts its own two bytes, so 2 is the smallest valid one and means an empty
  // segment, which is passed over; 0 and 1 end the walk. The EXIF segment that is 3 bytes short
  // still gives its make, but raises.
  const std::vector<TCase> cases = {
      {"length smaller than its own field", soi + xmp + Bytes({0xFF, 0xE1, 0, 1}) + exif, "xmp", ""},
      {"length of zero", soi + xmp + Bytes({0xFF, 0xE1, 0, 0}) + exif, "xmp", ""},
      {"empty application segment", soi + Bytes({0xFF, 0xE1, 0, 2}) + xmp + exif, "xmp", "Cam"},
      {"application segment without a zero byte", soi + Segment(0xE1, "Exif") + xmp, "xmp", ""},
      {"unknown signature", soi + Segment(0xE1, Z("http://example.com/") + "data") + xmp, "xmp", ""},
      {"segment running past the end", soi + xmp + exif.substr(0, exif.size() - 3), "xmp", "Cam", true},
      {"length field cut off", soi + xmp + Bytes({0xFF, 0xE1, 0}), "xmp", ""},
      {"marker cut off", soi + xmp + Bytes({0xFF}), "xmp", ""},
      {"unknown marker", soi + xmp + Bytes({0xFF, 0x01}) + exif, "xmp", ""},
      {"second start of image", soi + xmp + soi + exif, "xmp", ""},
      {"signature of an XMP packet in a segment too short for it", soi + Segment(0xE1, "http://ns.adobe"), "", ""},
  };
  for (const auto& c : cases) {
    TJpegMeta jpeg;
    TMemoryStream stream(c.file);
    // The values are checked after either branch, so a load that raises must leave in the reader
    // what it had found.
    if (c.raises)
      EXPECT_THROW(jpeg.LoadFromStream(stream), EReadError) << c.name;
    else
      ASSERT_NO_THROW(jpeg.LoadFromStream(stream)) << c.name;
    EXPECT_EQ(jpeg.GetValue("Format"), c.format) << c.name;
    EXPECT_EQ(jpeg.GetValue("Make"), c.make) << c.name;
  }
}

TEST(JpegReader, ADamagedBlockDoesNotHideTheBlocksAfterIt) {
  // An IFD0 that claims more entries than the block holds, then a packet that is no XML.
  TTiffBuilder damaged;
  const int ifd0 = damaged.AddIfd();
  damaged.Ascii(ifd0, 271, "Cam");
  // The directory holds one entry but claims 40, so the reader gets Make and then runs out of
  // bytes.
  damaged.SetCountRaw(ifd0, 40);
  // Here dc:format is not closed before its parent ends, so this second damaged block fails as
  // XML.
  const std::string badXmp = XmpSegment(XmpPacket("<rdf:Description><dc:format></rdf:Description>"));
  const std::string iptc = IptcSegment(Dataset(2, 90, "Lima"));

  TJpegMeta jpeg;
  TMemoryStream stream(Jpeg({ExifSegment(damaged.Build()), badXmp, XmpWith("<dc:format>ok</dc:format>"), iptc}));
  // Two blocks are damaged, and the EXIF error is the one that comes out. It is raised after the
  // walk, or the format and city from the later segments could not be there.
  EXPECT_THROW(jpeg.LoadFromStream(stream), EReadError);  // the first damage is reported
  EXPECT_EQ(jpeg.GetValue("Make"), "Cam");
  EXPECT_EQ(jpeg.GetValue("Format"), "ok");
  EXPECT_EQ(jpeg.GetValue("City"), "Lima");
}

TEST(JpegReader, APreviewBelongsToTheSegmentThatNamesIt) {
  // Only the first of the two EXIF segments has a preview. Its offset is relative to that segment,
  // so working from the start of the second one would give other bytes than kThumbnail.
  const std::string first = ExifSegment(ExifBlock("Cam", kThumbnail));
  const std::string file = Jpeg({first, ExifSegment(ExifBlock("Other"))});
  const auto jpeg = Load(file);
  EXPECT_EQ(jpeg->GetValue("Make"), "Cam");
  ASSERT_TRUE(jpeg->HasEmbeddedImage());
  EXPECT_EQ(file.substr(static_cast<size_t>(jpeg->EmbeddedOffset), static_cast<size_t>(jpeg->EmbeddedLength)),
            kThumbnail);

  const auto none = Load(Jpeg({ExifSegment(ExifBlock("Other")), ExifSegment(ExifBlock("Cam"))}));
  EXPECT_FALSE(none->HasEmbeddedImage());
}

// Reads JPEG samples from disk through the factory, so the readers are registered first. Read
// checks that the factory chose TJpegMeta and hands the loaded reader back as the base class.
class JpegFixtures : public ::testing::Test {
protected:
  static void SetUpTestSuite() { RegisterMetadataReaders(); }

  static std::unique_ptr<TMetaData> Read(const std::string& name) {
    auto reader = TMetaFileFactory::CreateReader(FixturePath("jpeg/" + name));
    EXPECT_NE(dynamic_cast<TJpegMeta*>(reader.get()), nullptr);
    reader->LoadFromFile(FixturePath("jpeg/" + name));
    return reader;
  }
};

TEST_F(JpegFixtures, PhotoWithEveryBlock) {
  const auto jpeg = Read("full_meta.jpg");
  // The IPTC tests ask for "by-line" and this one for "By-line", so the lookup must not depend on
  // case. Make comes from XMP and hides the one of EXIF, as in the built files above.
  const std::vector<std::pair<const char*, const char*>> expected = {
      {"ImageWidth", "64"},
      {"ImageHeight", "48"},
      {"EncodingProcess", "Baseline DCT, Huffman coding"},
      {"JFIFVersion", "1.01"},
      {"XResolution", "300"},  // the JFIF segment only gives an aspect ratio
      {"Make", "Xmp Make"},
      {"Model", "JPEG Camera"},
      {"Artist", "Exif Artist"},
      {"DateTimeOriginal", "2021:03:04 10:11:12"},
      {"Title", "XMP title"},
      {"Creator", "Xmp Creator"},
      {"Keywords", "alpha, beta, gamma"},
      {"By-line", "Iptc Author"},
      {"DateCreated", "2021-03-04"},
      {"TimeCreated", "10:11:12+01:00"},
  };
  for (const auto& [name, value] : expected) EXPECT_EQ(jpeg->GetValue(name), value) << name;
  EXPECT_EQ(jpeg->Children.Count(), 4u);

  // The file is named again because the reader has kept just the position and length of the
  // preview, not its bytes.
  const auto preview = jpeg->ExtractEmbeddedImage(FixturePath("jpeg/full_meta.jpg"));
  ASSERT_NE(preview, nullptr);
  const auto& bytes = preview->Data();
  ASSERT_GT(bytes.size(), 4u);
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1], 0xD8);
  EXPECT_EQ(bytes[bytes.size() - 2], 0xFF);
  EXPECT_EQ(bytes[bytes.size() - 1], 0xD9);
  TJpegMeta thumbnail;
  // Sets the position back to the start, because LoadFromStream reads from where the stream
  // stands.
  preview->Seek(0);
  thumbnail.LoadFromStream(*preview);
  // The photo is 64 wide, so 16 proves that the preview was cut out and not the main image.
  EXPECT_EQ(thumbnail.GetValue("ImageWidth"), "16");
}

TEST_F(JpegFixtures, JfifDensityWinsOverExif) {
  const auto jpeg = Read("jfif_72dpi.jpg");
  // Here the JFIF density has a unit, so it is stored and answers before EXIF; in full_meta.jpg it
  // is an aspect ratio and EXIF's 300 shows.
  EXPECT_EQ(jpeg->GetValue("XResolution"), "72");
  EXPECT_EQ(jpeg->GetValue("ResolutionUnit"), "inches");
}

TEST_F(JpegFixtures, ProgressiveJpeg) {
  const auto jpeg = Read("progressive.jpg");
  EXPECT_EQ(jpeg->GetValue("EncodingProcess"), "Progressive DCT, Huffman coding");
  EXPECT_EQ(jpeg->GetValue("ImageWidth"), "40");
  EXPECT_EQ(jpeg->GetValue("ImageHeight"), "30");
}

}  // namespace
}  // namespace zelv
