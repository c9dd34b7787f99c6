/*
 * Checks how TSvgMeta turns the root element of a drawing into size, title and description values,
 * and RDF metadata into a child reader. Drawing wraps attributes and content in a well-formed
 * root, and Load parses the text from memory and returns the reader for its values to be compared.
 * The remaining tests cover input that must leave the reader empty, namely a prefixed root, broken
 * XML and an oversized stream, and the lookup by file extension.
 */
#include "metadata/svg_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "metadata/base/meta_file_factory.h"
#include "metadata/base/streams.h"
#include "metadata/metadata_readers.h"
#include "metadata/xml_document.h"
#include "platform/system.h"

namespace zelv {
namespace {

// Exceptions pass through, so a parse error fails the calling test.
std::unique_ptr<TSvgMeta> Load(const std::string& text) {
  auto svg = std::make_unique<TSvgMeta>();
  TMemoryStream stream(text);
  svg->LoadFromStream(stream);
  return svg;
}

std::string Drawing(const std::string& attributes, const std::string& body = "") {
  return "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" " + attributes + ">" + body + "</svg>";
}

TEST(SvgReader, LengthsAreWholeNumbersReadWithAPoint) {
  struct Case {
    const char* text;
    int32_t value;
  };
  // Halves round to the even neighbour: 12.5 gives 12 and 13.5 gives 14. A px suffix is accepted
  // after a whole number but not after a fraction, and other units, surrounding spaces and values
  // beyond int32_t, such as 3e9, give 0.
  const Case cases[] = {
      {"800", 800},  {"800px", 800},   {"12.5", 12},   {"13.5", 14},       {"12.6", 13},    {"-3", -3},
      {"10.5px", 0}, {"210mm", 0},     {"100%", 0},    {"12,5", 0},        {"", 0},         {"px", 0},
      {"1e3", 1000}, {"3e9", 0},       {"inf", 0},     {"nan", 0},         {" 800", 0},     {"800 ", 0},
  };
  // Numbers in the file never follow the user's decimal separator.
  platform::SetDecimalSeparatorOverride(",");
  for (const Case& c : cases) EXPECT_EQ(TSvgMeta::LengthValue(c.text), c.value) << '"' << c.text << '"';
  // The override outlives this test unless it is cleared here.
  platform::SetDecimalSeparatorOverride("");
}

TEST(SvgReader, SizeTitleAndDescription) {
  // The title's text includes that of the nested tspan, while the title inside the group belongs
  // to a deeper element and must be ignored.
  const auto svg = Load(Drawing("width=\"800px\" height=\"600\"",
                                "<title>  </title><title>A <tspan>tree</tspan></title><desc>Drawn by hand</desc>"
                                "<g><title>not the drawing's</title></g>"));
  EXPECT_EQ(svg->GetValue("ImageWidth"), "800");
  EXPECT_EQ(svg->GetValue("ImageHeight"), "600");
  // A blank title stores nothing, so the next one is the title.
  EXPECT_EQ(svg->GetValue("Title"), "A tree");
  EXPECT_EQ(svg->GetValue("Desc"), "Drawn by hand");
}

TEST(SvgReader, ZeroAndUnitLengthsStoreNothing) {
  const auto svg = Load(Drawing("width=\"210mm\" height=\"0\""));
  // Contains tells a missing key from one stored with an empty text, which GetValue would not
  // show.
  EXPECT_FALSE(svg->Values.Contains("ImageWidth"));
  EXPECT_FALSE(svg->Values.Contains("ImageHeight"));
}

TEST(SvgReader, PrefixedRootGivesNothing) {
  const auto svg = Load(
      "<svg:svg xmlns:svg=\"http://www.w3.org/2000/svg\" width=\"800\" height=\"600\"><svg:title>T</svg:title>"
      "</svg:svg>");
  // The prefix is bound to the SVG namespace, yet the root is not recognised, so even its width is
  // left out.
  EXPECT_EQ(svg->Values.Count(), 0u);
}

TEST(SvgReader, RdfOfTheMetadataElementIsAChild) {
  const auto svg = Load(Drawing(
      "width=\"10\" height=\"20\" xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:cc=\"http://creativecommons.org/ns#\"",
      "<metadata><rdf:RDF><cc:Work rdf:about=\"\"><dc:format>image/svg+xml</dc:format></cc:Work>"
      "<rdf:Description rdf:about=\"\"><dc:creator><rdf:Seq><rdf:li>Ann</rdf:li><rdf:li>Bob</rdf:li></rdf:Seq>"
      "</dc:creator></rdf:Description></rdf:RDF></metadata>"));
  // The items of the sequence are joined with a comma and a space, and GetValue on the drawing
  // reaches into the RDF child.
  EXPECT_EQ(svg->GetValue("Creator"), "Ann, Bob");
  EXPECT_EQ(svg->GetValue("Format"), "image/svg+xml");
  EXPECT_EQ(svg->Children.Count(), 1u);
}

TEST(SvgReader, BrokenXmlRaises) {
  TSvgMeta svg;
  TMemoryStream stream(std::string("<svg width=\"1\"><title>open"));
  EXPECT_THROW(svg.LoadFromStream(stream), EXmlDocumentError);
  // The width was already complete when the text broke off, but nothing may be stored from a
  // document that fails to parse.
  EXPECT_EQ(svg.Values.Count(), 0u);
}

// A stream that claims to be larger than any drawing and records whether it was read.
class HugeStream : public TStream {
public:
  bool Read = false;
  // One byte above the limit, the smallest size that must be refused.
  int64_t Size() const override { return kMaxSvgBytes + 1; }

protected:
  size_t DoRead(void* buffer, size_t count) override {
    Read = true;
    // Fills the whole request, so a reader that ignored the size would still get data and set the
    // flag.
    std::memset(buffer, ' ', count);
    return count;
  }
};

TEST(SvgReader, FilesAbove64MiBAreNotRead) {
  HugeStream stream;
  TSvgMeta svg;
  EXPECT_NO_THROW(svg.LoadFromStream(stream));
  EXPECT_FALSE(stream.Read);
  EXPECT_EQ(svg.Values.Count(), 0u);
}

TEST(SvgReader, RegisteredForSvg) {
  RegisterMetadataReaders();
  // Registration has to come first. A missing reader fails here too, because dynamic_cast turns a
  // null pointer into null.
  EXPECT_NE(dynamic_cast<TSvgMeta*>(TMetaFileFactory::CreateReaderForExtension(".svg").get()), nullptr);
}

}  // namespace
}  // namespace zelv
