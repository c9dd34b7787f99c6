// One file's reading draws on one budget, shared by every reader of the file: the work done and
// what the item keeps. Past it the file keeps what was read and says so; it is not an error.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "jpeg_test_builder.h"
#include "metadata/base/meta_data.h"
#include "metadata/base/meta_file_read.h"
#include "metadata/base/meta_key_registry.h"
#include "metadata/jpeg_reader.h"
#include "metadata/office_reader.h"
#include "metadata/pdf_reader.h"
#include "metadata/svg_reader.h"
#include "metadata/tiff_reader.h"
#include "metadata/xmp_extended_reader.h"
#include "metadata/xmp_reader.h"
#include "test_support.h"
#include "tiff_test_builder.h"
#include "zip_test_builder.h"

namespace zelv {
namespace {

using namespace test;

constexpr uint16_t kTagXmp = 700;

// Properties "<dc:P{i}>{value}{i}</dc:P{i}>" for i below count.
std::string Properties(size_t count, const std::string& value = "v") {
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    const std::string name = "dc:P" + std::to_string(i);
    text += "<" + name + ">" + value + std::to_string(i) + "</" + name + ">";
  }
  return text;
}

std::string TiffWithXmp(const std::string& packet) {
  TTiffBuilder b;
  const int ifd0 = b.AddIfd();
  b.Short(ifd0, 256, 640);
  b.Entry(ifd0, kTagXmp, 7, static_cast<uint32_t>(packet.size()), packet);
  return b.Build();
}

std::string OdfWithFields(size_t count) {
  return StoredZip({{"meta.xml", "<office:document-meta xmlns:office=\"o\" xmlns:dc=\"d\"><office:meta>" +
                                     Properties(count) + "</office:meta></office:document-meta>"}});
}

std::string SvgWithXmp(const std::string& properties) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\"><title>Drawing</title><metadata>"
         "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description xmlns:dc=\"d\">" +
         properties + "</rdf:Description></rdf:RDF></metadata></svg>";
}

// A PDF whose information dictionary lies behind a stretch of filler that its reader scans.
std::string PdfWithFiller(size_t filler) {
  return "%PDF-1.4\n1 0 obj\n<< /Title (Plan) >>\nendobj\n" + std::string(filler, ' ') +
         "\ntrailer\n<< /Info 1 0 R >>\n%%EOF\n";
}

// Every value of the reader and its children, and their bytes (names included).
void CountValues(const TMetaData& reader, size_t& values, size_t& bytes) {
  for (const auto& [key, value] : reader.Values.Items()) {
    ++values;
    bytes += key.size() + value.size();
  }
  for (const auto& child : reader.Children) CountValues(*child, values, bytes);
}

class ReadBudget : public testing::Test {
protected:
  void SetUp() override {
    ClearMetaKeyRegistry();
    saved_ = MetaReadLimits();
  }
  void TearDown() override {
    SetMetaReadLimits(saved_);
    ClearMetaKeyRegistry();
  }

  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = dir_ / name;
    WriteFile(path, bytes);
    return path;
  }

  TempDir dir_;

private:
  TMetaReadLimits saved_;
};

TEST_F(ReadBudget, AFilePastItsBudgetKeepsWhatItReadAndSaysSo) {
  struct TCase {
    const char* name;
    TMetaReadLimits limits;
    std::string file;
    std::function<std::unique_ptr<TMetaData>()> create;
    // A value read before the budget ran out, and one it left.
    std::pair<const char*, const char*> kept;
    const char* left;
  };
  const TCase cases[] = {
      {"TIFF whose XMP alone passes the work budget",
       {.Work = 64 << 10},
       TiffWithXmp(XmpPacket(Description(Properties(4, std::string(40000, 'x'))))),
       [] { return std::make_unique<TTiffMeta>(); },
       {"ImageWidth", "640"},
       "P0"},
      {"TIFF whose XMP holds more properties than an item keeps",
       {.Values = 50},
       TiffWithXmp(XmpPacket(Description(Properties(400)))),
       [] { return std::make_unique<TTiffMeta>(); },
       {"P10", "v10"},
       "P399"},
      {"OpenDocument with more fields than an item keeps",
       {.Values = 50},
       OdfWithFields(400),
       [] { return std::make_unique<TOdfMeta>(); },
       {"P10", "v10"},
       "P399"},
      {"SVG whose values pass the bytes an item keeps",
       {.Bytes = 16 << 10},
       SvgWithXmp(Properties(60, std::string(1000, 'y'))),
       [] { return std::make_unique<TSvgMeta>(); },
       {"Title", "Drawing"},
       "P59"},
      {"OpenDocument past the work budget",
       {.Work = 48 << 10},
       OdfWithFields(400),
       [] { return std::make_unique<TOdfMeta>(); },
       {"P10", "v10"},
       "P399"},
      {"PDF whose scan passes the work budget",
       {.Work = 16 << 10},
       PdfWithFiller(1 << 20),
       [] { return std::make_unique<TPdfMeta>(); },
       {"", ""},
       "Title"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetMetaReadLimits(c.limits);
    const std::string path = Write("file", c.file);
    const std::unique_ptr<TMetaData> reader = c.create();
    ASSERT_NO_THROW(reader->LoadFromFile(path));
    if (*c.kept.first) {
      EXPECT_EQ(reader->GetValue(c.kept.first), c.kept.second);
    }
    EXPECT_EQ(reader->GetValue(c.left), "");
    EXPECT_TRUE(reader->ReadCut);
    EXPECT_EQ(reader->GetValue(kMetaReadCutName), kMetaReadCutText);
    size_t values = 0, bytes = 0;
    CountValues(*reader, values, bytes);
    EXPECT_LE(values, c.limits.Values + 1);  // the note comes on top
    EXPECT_LE(bytes, c.limits.Bytes + 200);
  }
}

TEST_F(ReadBudget, AFileWithinItsBudgetSaysNothing) {
  const std::string path = Write("file.pdf", PdfWithFiller(1 << 20));
  TPdfMeta pdf;
  pdf.LoadFromFile(path);
  EXPECT_FALSE(pdf.ReadCut);
  EXPECT_EQ(pdf.GetValue(kMetaReadCutName), "");
  TTiffMeta tiff;
  tiff.LoadFromFile(Write("file.tif", TiffWithXmp(XmpPacket(Description(Properties(400))))));
  EXPECT_FALSE(tiff.ReadCut);
  EXPECT_EQ(tiff.GetValue("P399"), "v399");
}

TEST_F(ReadBudget, EveryValueIsCutXmpIncluded) {
  const std::string longText(kMaxMetaValueBytes + 5000, 'z');
  // A multi-byte character across the cut is not split.
  const std::string wide = std::string(kMaxMetaValueBytes - 1, 'a') + "\xC3\xA9" + "tail";
  TTiffMeta tiff;
  tiff.LoadFromFile(Write("long.tif", TiffWithXmp(XmpPacket(Description("<dc:source>" + wide + "</dc:source>")))));
  EXPECT_EQ(tiff.GetValue("Source"), std::string(kMaxMetaValueBytes - 1, 'a'));
  // The item keeps less than the file holds, and says so.
  EXPECT_TRUE(tiff.ReadCut);
  EXPECT_EQ(tiff.GetValue(kMetaReadCutName), kMetaReadCutText);
  // Values stored by any reader, read from a file or not.
  TMetaData plain;
  plain.AddValue("Comment", longText);
  EXPECT_EQ(plain.GetValue("Comment").size(), kMaxMetaValueBytes);
}

TEST_F(ReadBudget, AStoreWithinAReadingLeavesWhatPassesTheBoundsWithoutThrowing) {
  SetMetaReadLimits({.Values = 10});
  TMetaDataDictionary values;
  const TMetaFileRead read;
  for (int i = 0; i < 100; ++i) ASSERT_NO_THROW(values.AddValue("Name" + std::to_string(i), "value"));
  EXPECT_EQ(values.Count(), 10u);
  EXPECT_TRUE(read.Cut());
}

// The main packet names the extension it has: only that one is gathered, and only when the file's
// budget can read it whole.
TEST_F(ReadBudget, ExtendedXmpIsCheckedBeforeItIsGathered) {
  const std::string extension = XmpDocument(Description("<dc:source>from the extension</dc:source>"));
  const std::string guid = Md5Hex(extension);
  const uint32_t size = static_cast<uint32_t>(extension.size());
  const auto mainNaming = [](const std::string& named) {
    return XmpSegment(XmpPacket(Description(
        "<dc:format>main</dc:format>",
        "xmlns:xmpNote=\"http://ns.adobe.com/xmp/note/\" xmpNote:HasExtendedXMP=\"" + named + "\"")));
  };
  const std::string parts = XmpExtendedSegment(guid, size, 0, extension.substr(0, 40)) +
                            XmpExtendedSegment(guid, size, 40, extension.substr(40));
  const std::string otherGuid = Md5Hex("another extension");
  // Parts that claim a whole far beyond the budget, under the GUID the main packet names.
  const uint32_t huge = 200u << 20;
  const std::string hugeParts = XmpExtendedSegment(otherGuid, huge, 0, std::string(60000, ' ')) +
                                XmpExtendedSegment(otherGuid, huge, 60000, std::string(60000, ' '));
  struct TCase {
    const char* name;
    std::vector<std::string> segments;
    uint64_t gathered;
    bool values;
    bool cut;
  };
  const TCase cases[] = {
      {"the parts the main packet names", {mainNaming(guid), parts}, size, true, false},
      {"parts of another extension", {mainNaming(otherGuid), parts}, 0, false, false},
      {"parts without a main packet before them", {parts}, 0, false, false},
      {"a main packet that names none", {XmpSegment(XmpPacket(Description("<dc:format>main</dc:format>"))), parts},
       0, false, false},
      {"a whole larger than the budget", {mainNaming(otherGuid), hugeParts}, 0, false, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TJpegMeta jpeg;
    ASSERT_NO_THROW(jpeg.LoadFromFile(Write("photo.jpg", Jpeg(c.segments))));
    const auto* extended = jpeg.Children.FindChild<TXmpExtended>();
    EXPECT_EQ(extended ? extended->BytesGathered() : 0u, c.gathered);
    EXPECT_EQ(jpeg.GetValue("Source"), c.values ? "from the extension" : "");
    EXPECT_EQ(jpeg.ReadCut, c.cut);
  }
}

}  // namespace
}  // namespace zelv
