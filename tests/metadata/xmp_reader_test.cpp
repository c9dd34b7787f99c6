/*
 * Checks how TXmp turns XMP bytes into named values. Most tests build a packet or a bare document
 * in memory, pass it through Load and compare GetValue with the expected text; others hand over an
 * RDF element that is already parsed, or read sidecar fixtures from disk. Input that is not
 * recognised as XMP gives an empty result without an exception, while recognised XMP with broken
 * markup throws EXmpParseError.
 */
#include "metadata/xmp_reader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "jpeg_test_builder.h"
#include "metadata/base/streams.h"
#include "test_support.h"

namespace zelv {
namespace {

using namespace test;

// An exception from LoadFromStream passes through to the test, and the unique_ptr frees the
// half-loaded object on the way.
std::unique_ptr<TXmp> Load(const std::string& bytes) {
  auto xmp = std::make_unique<TXmp>();
  TMemoryStream stream(bytes);
  xmp->LoadFromStream(stream);
  return xmp;
}

// UTF-8 text to UTF-16 (ASCII and the byte-order mark are all these tests need).
std::string ToUtf16(const std::string& text, bool bigEndian) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Without the unsigned cast a byte such as 0xEF could be sign-extended to 0xFFEF where char is
    // signed.
    uint16_t unit = static_cast<unsigned char>(text[i]);
    // compare clips the range at the end of the text, so the last bytes need no bounds check. The
    // 3-byte mark becomes the single unit 0xFEFF; i moves on by 2 here and by 1 in the loop
    // header.
    if (text.compare(i, 3, "\xEF\xBB\xBF") == 0) {
      unit = 0xFEFF;
      i += 2;
    }
    out += bigEndian ? Be16(unit) : Le16(unit);
  }
  return out;
}

// One sample for each shape a property can take: the three RDF list kinds, attributes on an empty
// element, plain text, a nested structure and an attribute of the description itself.
const std::string kRichDescription = Description(
    "<dc:subject><rdf:Bag><rdf:li>a</rdf:li><rdf:li>b</rdf:li><rdf:li>c</rdf:li></rdf:Bag></dc:subject>"
    "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Sunset</rdf:li>"
    "<rdf:li xml:lang=\"de\">Sonnenuntergang</rdf:li></rdf:Alt></dc:title>"
    "<exif:Flash exif:Fired=\"True\" exif:Mode=\"2\" xmlns:st=\"http://example.com/\"/>"
    "<tiff:Orientation>1</tiff:Orientation>"
    "<exif:DateTimeOriginal>2021-03-04T10:11:12+01:00</exif:DateTimeOriginal>"
    "<dc:creator><rdf:Seq><rdf:li>Ann</rdf:li><rdf:li>Bob</rdf:li></rdf:Seq></dc:creator>"
    "<exif:Struct><rdf:Description><exif:A>1</exif:A><exif:B>2</exif:B></rdf:Description></exif:Struct>"
    "<dc:photo_credit>Me</dc:photo_credit>",
    "exif:ExposureTime=\"1/250\"");

// List items and structure members are joined with a comma and a space. An attribute is named
// after its element and itself, so exif:Fired on exif:Flash gives FlashFired, and photo_credit
// loses its underscore to become PhotoCredit. The final count catches any extra value beside the
// ten expected.
TEST(XmpReader, PropertiesListsAndAttributesBecomeValues) {
  const auto xmp = Load(XmpPacket(kRichDescription));
  const std::vector<std::pair<const char*, const char*>> expected = {
      {"Subject", "a, b, c"},
      {"Title", "Sunset, Sonnenuntergang"},
      {"FlashFired", "True"},
      {"FlashMode", "2"},
      {"Orientation", "1"},
      {"DateTimeOriginal", "2021-03-04T10:11:12+01:00"},
      {"Creator", "Ann, Bob"},
      {"Struct", "1, 2"},
      {"PhotoCredit", "Me"},
      {"ExposureTime", "1/250"},
  };
  for (const auto& [name, value] : expected) EXPECT_EQ(xmp->GetValue(name), value) << name;
  // rdf:about is empty and namespace declarations are no properties.
  EXPECT_EQ(xmp->Values.Count(), expected.size());
  EXPECT_FALSE(xmp->Values.Contains("About"));
  EXPECT_FALSE(xmp->Values.Contains("FlashSt"));
}

// The second description repeats dc:format, which keeps its first value, yet its dc:source is
// still added. rdf:Other is no rdf:Description, so its rights are not read. The dc prefix is bound
// to a made-up namespace here and the values are found all the same.
TEST(XmpReader, AboutIsStoredWhenNotEmptyAndTheFirstValueWins) {
  const auto xmp = Load(XmpPacket(
      "<rdf:Description rdf:about=\"uuid:1\" xmlns:dc=\"d\"><dc:format>image/jpeg</dc:format></rdf:Description>"
      "<rdf:Description xmlns:dc=\"d\"><dc:format>image/png</dc:format><dc:source>s</dc:source></rdf:Description>"
      "<rdf:Other xmlns:dc=\"d\"><dc:rights>no</dc:rights></rdf:Other>"));
  EXPECT_EQ(xmp->GetValue("About"), "uuid:1");
  EXPECT_EQ(xmp->GetValue("Format"), "image/jpeg");
  EXPECT_EQ(xmp->GetValue("Source"), "s");
  EXPECT_EQ(xmp->GetValue("Rights"), "");
}

TEST(XmpReader, Utf16PacketsOfBothByteOrdersReadLikeUtf8) {
  const std::string packet = XmpPacket(kRichDescription);
  const auto utf8 = Load(packet);
  const auto littleEndian = Load(ToUtf16(packet, false));
  const auto bigEndian = Load(ToUtf16(packet, true));
  // Three empty results would also be equal, so the comparison counts just when the UTF-8 packet
  // gave values.
  ASSERT_GT(utf8->Values.Count(), 5u);
  EXPECT_EQ(littleEndian->Values.Items(), utf8->Values.Items());
  EXPECT_EQ(bigEndian->Values.Items(), utf8->Values.Items());
}

TEST(XmpReader, OnlyPacketsAndXmpMetaDocumentsAreRead) {
  const std::string document = XmpDocument(Description("<dc:format>jpeg</dc:format>"));
  struct TCase {
    const char* name;
    std::string bytes;
    const char* format;
  };
  // Kept apart because the four mark bytes have to go in raw behind it: ToUtf16 would widen each
  // of them to a unit of its own.
  const std::string utf32Header = "<?xpacket begin=\"";
  // An empty format means that nothing was read. A bare document has to start at the very first
  // byte, as two leading spaces already rule it out, and a packet needs its end marker even when a
  // complete document follows the header.
  const std::vector<TCase> cases = {
      {"bare document", document, "jpeg"},
      {"white space before the document", "  " + document, ""},
      {"packet without end marker",
       "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>" + document, ""},
      {"UTF-32 byte-order mark",
       ToUtf16(utf32Header, false) + Bytes({0, 0, 0xFE, 0xFF}) + ToUtf16("\"?>" + document + "<?xpacket end=\"w\"?>", false),
       ""},
      {"packet with nothing in it", "<?xpacket begin=\"\"?><?xpacket end=\"w\"?>", ""},
      {"no xmpmeta element", "<?xpacket begin=\"\"?><rdf:RDF xmlns:rdf=\"r\"><rdf:Description "
                             "xmlns:dc=\"d\" dc:format=\"x\"/></rdf:RDF><?xpacket end=\"w\"?>", ""},
      {"empty stream", "", ""},
      {"one byte", std::string(1, '\0'), ""},
  };
  for (const auto& c : cases) {
    std::unique_ptr<TXmp> xmp;
    // Declared outside the macro, xmp is still in reach for the check that follows.
    ASSERT_NO_THROW(xmp = Load(c.bytes)) << c.name;
    EXPECT_EQ(xmp->GetValue("Format"), c.format) << c.name;
  }
}

TEST(XmpReader, MalformedXmlRaisesTheParserError) {
  // The closing tag of the description arrives while dc:format is still open.
  EXPECT_THROW(Load(XmpPacket("<rdf:Description><dc:format>x</rdf:Description>")), EXmpParseError);
  EXPECT_THROW(Load("<x:xmpmeta><rdf:RDF>"), EXmpParseError);
}

TEST(XmpReader, DeeplyNestedValuesDoNotExhaustTheStack) {
  std::string nested;
  // A walk that called itself for each level would need 200,000 stack frames here. The nested text
  // is 7 bytes a level, about 1.4 MB.
  const int depth = 200000;
  for (int i = 0; i < depth; ++i) nested += "<a>";
  nested += "deep";
  for (int i = 0; i < depth; ++i) nested += "</a>";
  const auto xmp = Load(XmpPacket(Description("<dc:format>" + nested + "</dc:format>")));
  EXPECT_EQ(xmp->GetValue("Format"), "deep");
}

TEST(XmpReader, ReadsAnRdfElementOfAnotherDocument) {
  pugi::xml_document document;
  ASSERT_TRUE(document.load_string(
      "<svg><metadata><rdf:RDF><rdf:Description xmlns:dc=\"d\"><dc:creator><rdf:Seq>"
      "<rdf:li>Ann</rdf:li><rdf:li>Bob</rdf:li></rdf:Seq></dc:creator></rdf:Description></rdf:RDF></metadata></svg>"));
  TXmp xmp;
  TXmlWork work;
  // pugixml does not resolve namespaces, so the element is looked up by its literal name with the
  // prefix. The document has to stay alive during the call, since a node is just a handle into it.
  xmp.ReadRdfElement(document.child("svg").child("metadata").child("rdf:RDF"), work);
  EXPECT_EQ(xmp.GetValue("Creator"), "Ann, Bob");
}

TEST(XmpReader, SidecarWrittenByExiftoolInUtf8AndUtf16) {
  for (const char* name : {"xmp/sidecar.xmp", "xmp/sidecar_utf16le.xmp"}) {
    TXmp xmp;
    TFileStream stream(FixturePath(name));
    xmp.LoadFromStream(stream);
    EXPECT_EQ(xmp.GetValue("Title"), "Sidecar title") << name;
    EXPECT_EQ(xmp.GetValue("Subject"), "red, blue") << name;
    EXPECT_EQ(xmp.GetValue("Creator"), "Ann, Bob") << name;
    EXPECT_EQ(xmp.GetValue("City"), "Oslo") << name;
    // Both sides are compared as parsed dates, so the way the sidecar spells the date does not
    // matter.
    EXPECT_EQ(xmp.GetDateValue("DateTimeOriginal"), TMetaData::ParseMetaDate("2021-03-04 10:11:12")) << name;
  }
}

}  // namespace
}  // namespace zelv
