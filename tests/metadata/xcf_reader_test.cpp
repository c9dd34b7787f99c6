/*
 * Builds small XCF files in memory, loads them with TXcfMeta and checks the values and child
 * readers that come out. Header, Prop and the helpers on top of Prop return pieces of a file as
 * strings, which a test joins in file order: header, properties, then kEnd. Load runs such a
 * string through a memory stream and hands back the filled reader. Tests that expect an exception
 * make the reader themselves, so that they can still look at what it kept. The last test goes
 * through the factory and therefore registers the readers first.
 */
#include "metadata/xcf_reader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "jpeg_test_builder.h"
#include "metadata/base/meta_file_factory.h"
#include "metadata/base/streams.h"
#include "metadata/exif_reader.h"
#include "metadata/iptc_reader.h"
#include "metadata/metadata_readers.h"
#include "metadata/xml_document.h"
#include "metadata/xmp_reader.h"
#include "tiff_test_builder.h"

namespace zelv {
namespace {

using namespace test;

// Signature, version tag, canvas and base type; precision only when given (versions 4 on).
std::string Header(const std::string& tag, uint32_t width, uint32_t height, uint32_t baseType,
                   const std::string& precision = "") {
  // The signature takes 9 bytes, the tag 4 and the zero 1, so the width lies at offset 14, the
  // height at 18 and the base type at 22. The properties, or the precision before them, start at
  // 26.
  return "gimp xcf " + tag + std::string(1, '\0') + Be32(width) + Be32(height) + Be32(baseType) + precision;
}
// The payload's length stands in front of it, which lets a reader step over a property type it has
// no use for.
std::string Prop(uint32_t type, const std::string& payload) {
  return Be32(type) + Be32(static_cast<uint32_t>(payload.size())) + payload;
}
// A property of type 0 and length 0 ends the list. Without it the reader runs into the end of the
// data and raises.
const std::string kEnd = Be32(0) + Be32(0);
// The name's length counts its closing zero: "exif-data" has 9 letters and is stored with length
// 10.
std::string Parasite(const std::string& name, const std::string& data) {
  return Be32(static_cast<uint32_t>(name.size() + 1)) + name + std::string(1, '\0') + Be32(1) +
         Be32(static_cast<uint32_t>(data.size())) + data;
}
// The parasites lie back to back in one property, so each one's own sizes are the only way to find
// the next.
std::string Parasites(const std::vector<std::string>& parasites) {
  std::string payload;
  for (const std::string& p : parasites) payload += p;
  return Prop(21, payload);
}
std::string Compression(uint8_t value) { return Prop(17, std::string(1, char(value))); }

// The stream dies on return, so the values must have been read by then. An exception from the load
// passes through, and the reader is lost with it.
std::unique_ptr<TXcfMeta> Load(const std::string& bytes) {
  auto xcf = std::make_unique<TXcfMeta>();
  TMemoryStream stream(bytes);
  xcf->LoadFromStream(stream);
  return xcf;
}

TEST(XcfReader, HeaderValues) {
  // The expected texts stand in the order they are checked below; an empty text means that the
  // reader gives no such value.
  struct Case {
    std::string bytes;
    const char *version, *width, *height, *mode, *compression;
  };
  // The rows cover the known base types 0 to 2 and compressions 1 to 3, and one unknown number
  // past each, 3 and 4, which gives no text. The tag "file" counts as version 0. The width
  // 0xFFFFFFFF must come out unsigned, and a height of 0 gives no value.
  const Case cases[] = {
      {Header("file", 640, 480, 1) + kEnd, "0", "640", "480", "Grayscale", ""},
      {Header("v003", 16, 8, 0) + Compression(1) + kEnd, "3", "16", "8", "RGB", "RLE"},
      {Header("v010", 16, 8, 2, Be32(150)) + Compression(2) + kEnd, "10", "16", "8", "Indexed", "Zlib"},
      // Version 4 on: the precision field comes before the properties.
      {Header("v011", 0xFFFFFFFF, 0, 3, Be32(600)) + Prop(20, "xyz") + Compression(3) + kEnd, "11", "4294967295", "",
       "", "Fractal"},
      {Header("v004", 1, 1, 0, Be32(100)) + Compression(4) + kEnd, "4", "1", "1", "RGB", ""},
  };
  for (const Case& c : cases) {
    const auto xcf = Load(c.bytes);
    // Each row has a different version, so this text is enough to tell which row failed.
    SCOPED_TRACE(c.version);
    EXPECT_EQ(xcf->GetValue("XCFVersion"), c.version);
    EXPECT_EQ(xcf->GetValue("ImageWidth"), c.width);
    EXPECT_EQ(xcf->GetValue("ImageHeight"), c.height);
    EXPECT_EQ(xcf->GetValue("ColorMode"), c.mode);
    EXPECT_EQ(xcf->GetValue("Compression"), c.compression);
  }
}

TEST(XcfReader, WrongSignatureTagOrTerminatorGiveNothing) {
  // After the first, which is too short, each string has the full 26 bytes of a header, so it is
  // refused for its content and not its length: a wrong letter, a tag of two characters, a 1 where
  // the zero belongs. None of them may raise.
  for (const std::string& bytes : {std::string("gimp xcf"), "gimp xcF file" + std::string(13, '\0'),
                                   "gimp xcf v1" + std::string(15, '\0'), "gimp xcf file\1" + std::string(12, '\0')}) {
    EXPECT_EQ(Load(bytes)->Values.Count(), 0u) << bytes;
  }
}

TEST(XcfReader, BrokenFilesRaiseKeepingTheHeader) {
  TXcfMeta badTag;
  TMemoryStream tagStream(Header("v0ab", 1, 1, 0) + kEnd);
  // A version tag whose digits are not a number raises, and does so before any value is stored.
  EXPECT_THROW(badTag.LoadFromStream(tagStream), Exception);
  EXPECT_EQ(badTag.Values.Count(), 0u);

  // The data ends where a property should start, a property claims 100 bytes but has 1, and the
  // compression number is 0. The header was read before in each case, so its width must still be
  // there.
  for (const std::string& bytes : {Header("v003", 5, 6, 0), Header("v003", 5, 6, 0) + Be32(17) + Be32(100) + "\1",
                                   Header("v003", 5, 6, 0) + Compression(0)}) {
    TXcfMeta xcf;
    TMemoryStream stream(bytes);
    EXPECT_THROW(xcf.LoadFromStream(stream), EReadError);
    EXPECT_EQ(xcf.GetValue("ImageWidth"), "5");
  }
}

TEST(XcfReader, ExifAndXmpParasitesAreChildren) {
  // The EXIF data is big-endian here, while the headers around it are written by the Be32 helpers
  // in the same order.
  TTiffBuilder tiff(true);
  tiff.Ascii(tiff.AddIfd(), 0x010F, "Zelvan");
  const std::string xmp = XmpPacket(Description("<dc:title><rdf:Alt><rdf:li>Sunset</rdf:li></rdf:Alt></dc:title>"));
  const auto xcf = Load(Header("v003", 4, 4, 0) +
                        Parasites({Parasite("exif-data", "Exif" + std::string(2, '\0') + tiff.Build()),
                                   Parasite("gimp-metadata", "GIMP_XMP_1" + xmp)}) +
                        kEnd);
  // The values belong to the child readers; the outer GetValue finds them there.
  EXPECT_EQ(xcf->GetValue("Make"), "Zelvan");
  EXPECT_EQ(xcf->GetValue("Title"), "Sunset");
  ASSERT_NE(xcf->Children.FindChild<TExif>(), nullptr);
  EXPECT_EQ(xcf->Children.FindChild<TExif>()->Priority, kExifPriority);
  EXPECT_EQ(xcf->Children.FindChild<TXmp>()->Priority, kXmpPriority);

  // A packet without GIMP's own prefix is read whole.
  EXPECT_EQ(Load(Header("file", 4, 4, 0) + Parasites({Parasite("gimp-metadata", xmp)}) + kEnd)->GetValue("Title"),
            "Sunset");
  // EXIF data must start with "Exif" and two zero bytes; other XMP starts are skipped.
  const auto skipped = Load(Header("file", 4, 4, 0) +
                            Parasites({Parasite("exif-data", "Exif\1\0" + tiff.Build()),
                                       Parasite("exif-data", tiff.Build()), Parasite("gimp-metadata", " " + xmp)}) +
                            kEnd);
  // No child is made for data that is passed over, not even an empty one.
  EXPECT_EQ(skipped->Children.Count(), 0u);
}

TEST(XcfReader, MetadataTagsGoToTheirChildren) {
  // The part before the first dot picks the child, and the last part becomes the value's name with
  // a capital first letter: "Xmp.dc.subject" is Subject of the XMP child. Tags with another
  // prefix, or none, go to the XCF reader itself. A name with a slash, a missing name and a blank
  // text give nothing, and the first of two equal names wins.
  const std::string tags =
      "<?xml version='1.0' encoding='UTF-8'?>\n<metadata>\n"
      "  <tag name=\"Exif.Image.Make\">Canon</tag>\n"
      "  <tag name=\"Xmp.dc.subject\">tree, sky</tag>\n"
      "  <tag name=\"Iptc.Application2.City\">Brno</tag>\n"
      "  <tag name=\"Exif.Photo.UserComment/x\">hidden</tag>\n"
      "  <tag name=\"Other.thing.rating\">5</tag>\n"
      "  <tag name=\"lonely\">own</tag>\n"
      "  <tag name=\"Exif.Image.Model\">   </tag>\n"
      "  <tag>no name</tag>\n"
      "  <tag name=\"Exif.Image.Make\">Second</tag>\n"
      "</metadata>";
  const auto xcf =
      Load(Header("v011", 4, 4, 0, Be32(150)) + Parasites({Parasite("gimp-image-metadata", tags + '\0')}) + kEnd);
  EXPECT_EQ(xcf->GetValue("Make"), "Canon");
  ASSERT_NE(xcf->Children.FindChild<TExif>(), nullptr);
  // Find looks at the child's own values, which shows where Make is kept and not just that it can
  // be reached.
  EXPECT_EQ(xcf->Children.FindChild<TExif>()->Values.Find("Make") != nullptr, true);
  EXPECT_EQ(xcf->Children.FindChild<TXmp>()->GetValue("Subject"), "tree, sky");
  EXPECT_EQ(xcf->Children.FindChild<TIptc>()->GetValue("City"), "Brno");
  EXPECT_EQ(xcf->GetValue("UserComment"), "");
  EXPECT_EQ(xcf->GetValue("Model"), "");
  // Find gives null for a name that is not there; the empty text in its place turns that into a
  // failed comparison.
  EXPECT_EQ(xcf->Values.Find("Rating") ? *xcf->Values.Find("Rating") : "", "5");
  EXPECT_EQ(xcf->Values.Find("Lonely") ? *xcf->Values.Find("Lonely") : "", "own");

  // Any other document shape gives nothing; malformed XML raises after the header values.
  const auto other = Load(Header("file", 4, 4, 0) +
                          Parasites({Parasite("gimp-image-metadata", "<meta><tag name=\"a.b\">x</tag></meta>" +
                                                                         std::string(1, '\0'))}) +
                          kEnd);
  // The four are the header's own: version, width, height and color mode. Compression is missing
  // because the file has no such property.
  EXPECT_EQ(other->Values.Count(), 4u);
  TXcfMeta broken;
  TMemoryStream stream(Header("file", 4, 4, 0) + Parasites({Parasite("gimp-image-metadata", "<metadata>x")}) + kEnd);
  EXPECT_THROW(broken.LoadFromStream(stream), EXmlDocumentError);
  EXPECT_EQ(broken.GetValue("ImageWidth"), "4");
}

TEST(XcfReader, SmallAndOversizedParasitesArePassedOver) {
  TTiffBuilder tiff(true);
  tiff.Ascii(tiff.AddIfd(), 0x010F, "Zelvan");
  std::vector<std::string> parasites;
  // Sizes below each header: nothing is read from them and nothing underflows.
  for (const char* name : {"exif-data", "gimp-metadata"})
    for (size_t size : {0u, 1u, 3u, 5u, 9u}) parasites.push_back(Parasite(name, std::string(size, 'E')));
  // Nothing is left of these once a closing zero is taken off, so there is no document to parse.
  for (size_t size : {0u, 1u}) parasites.push_back(Parasite("gimp-image-metadata", std::string(size, '\0')));
  // The one good parasite comes last, so Make can be found only if the reader got past all those
  // before it.
  parasites.push_back(Parasite("exif-data", "Exif" + std::string(2, '\0') + tiff.Build()));
  const auto xcf = Load(Header("v003", 4, 4, 0) + Parasites(parasites) + Compression(2) + kEnd);
  EXPECT_EQ(xcf->GetValue("Make"), "Zelvan");
  EXPECT_EQ(xcf->GetValue("Compression"), "Zlib");

  // A name or a size running past the property is cut there; the next property is still read.
  const std::string longName = Be32(1000) + "exif-data";
  // This parasite claims 0x7FFFFFFF bytes of data and has 4.
  const std::string bigSize = Be32(10) + "exif-data" + std::string(1, '\0') + Be32(0) + Be32(0x7FFFFFFF) + "Exif";
  for (const std::string& payload : {longName, bigSize}) {
    // The next property is found by the outer property's length, so a wrong size inside the
    // payload cannot shift it.
    const auto cut = Load(Header("v003", 4, 4, 0) + Prop(21, payload) + Compression(1) + kEnd);
    EXPECT_EQ(cut->GetValue("Compression"), "RLE");
  }
}

TEST(XcfReader, RegisteredForXcf) {
  RegisterMetadataReaders();
  // The lookup takes the extension with its dot and works only after the registration above.
  EXPECT_NE(dynamic_cast<TXcfMeta*>(TMetaFileFactory::CreateReaderForExtension(".xcf").get()), nullptr);
}

}  // namespace
}  // namespace zelv
