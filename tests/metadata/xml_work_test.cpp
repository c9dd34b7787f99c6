// What the XML readers may add to the program and how much work they may do on one file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "metadata/base/meta_key_registry.h"
#include "metadata/base/streams.h"
#include "metadata/epub_reader.h"
#include "metadata/office_reader.h"
#include "metadata/svg_reader.h"
#include "metadata/xml_document.h"
#include "metadata/xmp_reader.h"
#include "test_support.h"
#include "zip_test_builder.h"

namespace zelv {
namespace {

using namespace test;

// Properties "<ns:{prefix}{i}>v{i}</ns:{prefix}{i}>" for i below count.
std::string Properties(const std::string& prefix, size_t count, const std::string& ns = "ns") {
  // The numbers end at count - 1, so Prop399 is the last of 400 and its presence tells whether the
  // text was read to the end. The caller must declare the ns prefix on an element around the
  // properties.
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    const std::string name = ns + ":" + prefix + std::to_string(i);
    text += "<" + name + ">v" + std::to_string(i) + "</" + name + ">";
  }
  return text;
}

std::string RdfBlock(const std::string& prefix, size_t count) {
  return "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description xmlns:ns=\"n\">" +
         Properties(prefix, count) + "</rdf:Description></rdf:RDF>";
}

// The title is the drawing's own element and the properties lie in its metadata, so the two come
// out at different levels: Title from the SVG reader, the rest from its one child.
std::string SvgWithXmp(const std::string& prefix, size_t count) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\"><title>Drawing</title><metadata>" +
         RdfBlock(prefix, count) + "</metadata></svg>";
}

// Takes the same parameters as the other file makers, so that they fit one table of cases.
std::string XmpPacket(const std::string& prefix, size_t count) {
  return "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">" +
         RdfBlock(prefix, count) + "</x:xmpmeta><?xpacket end=\"w\"?>";
}

std::string OfficeFile(const std::string& prefix, size_t count) {
  return StoredZip({{"docProps/core.xml", "<cp:coreProperties xmlns:cp=\"c\" xmlns:ns=\"n\">" +
                                              Properties(prefix, count) + "</cp:coreProperties>"}});
}

std::string OdfFile(const std::string& prefix, size_t count) {
  return StoredZip({{"meta.xml", "<office:document-meta xmlns:office=\"o\" xmlns:ns=\"n\"><office:meta>" +
                                     Properties(prefix, count) + "</office:meta></office:document-meta>"}});
}

// The package document is the archive's only part, without the container file that usually points
// to it.
std::string EPubFile(const std::string& prefix, size_t count) {
  return StoredZip({{"OEBPS/content.opf", "<package xmlns:ns=\"n\"><metadata>" + Properties(prefix, count) +
                                              "</metadata></package>"}});
}

// Each test starts from an empty registry and leaves it empty, under the program's caps.
class XmlLimits : public testing::Test {
protected:
  // The registry and both limits are shared by the whole program, so a test that changes them
  // would reach into those run after it.
  void SetUp() override {
    ClearMetaKeyRegistry();
    savedKeys_ = MetaKeyLimits();
    savedRead_ = MetaReadLimits();
  }
  // Runs after a failed assertion as well, so the old limits come back in that case too.
  void TearDown() override {
    SetMetaKeyLimits(savedKeys_);
    SetMetaReadLimits(savedRead_);
    ClearMetaKeyRegistry();
  }

private:
  TMetaKeyLimits savedKeys_;
  TMetaReadLimits savedRead_;
};

TEST_F(XmlLimits, ManyCraftedFilesLeaveTheFieldListWithinItsCaps) {
  // The 40 files below offer 50 names each. The file's number is part of the name, so no two are
  // equal and the registry is offered 2000 different keys.
  const TMetaKeyLimits limits{20, 1 << 20, 100, 64 << 10};
  SetMetaKeyLimits(limits);
  TempDir dir;
  // The readers are kept to the end so that the first file can be checked after the last one was
  // loaded.
  std::vector<std::unique_ptr<TSvgMeta>> readers;
  for (int f = 0; f < 40; ++f) {
    const std::string prefix = "F" + std::to_string(f) + "Field";
    const std::string path = dir / (std::to_string(f) + ".svg");
    WriteFile(path, SvgWithXmp(prefix, 50));
    // The cap for one file is checked by how much the registry grows during one load, the cap for
    // all files after the loop.
    const size_t before = MetaKeyRegistry().size();
    readers.push_back(std::make_unique<TSvgMeta>());
    readers.back()->LoadFromFile(path);
    EXPECT_LE(MetaKeyRegistry().size() - before, limits.FileKeys);
  }
  EXPECT_LE(MetaKeyRegistry().size(), limits.Keys);
  EXPECT_LE(MetaKeyRegistryBytes(), limits.Bytes);
  EXPECT_LE(TMetaDataDictionary::GetAllKeyNames().size(), limits.Keys);
  // Every file keeps its own values, the last file's as the first's.
  for (int f : {0, 39}) {
    // A key that found no room in the registry is missing only from the program's field list. The
    // file still holds all 50 of its values, the last one included.
    const TSvgMeta& svg = *readers[static_cast<size_t>(f)];
    const std::string prefix = "F" + std::to_string(f) + "Field";
    EXPECT_EQ(svg.GetValue("Title"), "Drawing");
    EXPECT_EQ(svg.GetValue(prefix + "0"), "v0");
    EXPECT_EQ(svg.GetValue(prefix + "49"), "v49");
    // Stops here when the child is missing, since the next lines index it.
    ASSERT_EQ(svg.Children.Count(), 1u);
    EXPECT_EQ(svg.Children[0].Values.Count(), 50u);
    EXPECT_THAT(svg.Children[0].Values.GetNameValueList(), testing::Contains(prefix + "49=v49"));
  }
}

TEST_F(XmlLimits, TheXmlReadersStopAtTheirWorkBudgetWithAClearError) {
  // A few values fit; a few hundred pass the budget long before the end.
  SetMetaReadLimits({.Work = 64 << 10});
  // The makers are plain functions and the creators return different reader types; std::function
  // brings both to one signature, so a single loop can run every format.
  struct Case {
    const char* reader;
    std::function<std::string(const std::string&, size_t)> make;
    std::function<std::unique_ptr<TMetaData>()> create;
  };
  const Case cases[] = {
      {"SVG", SvgWithXmp, [] { return std::make_unique<TSvgMeta>(); }},
      {"XMP", XmpPacket, [] { return std::make_unique<TXmp>(); }},
      {"OOXML", OfficeFile, [] { return std::make_unique<TOOXmlMeta>(); }},
      {"ODF", OdfFile, [] { return std::make_unique<TOdfMeta>(); }},
      {"EPUB", EPubFile, [] { return std::make_unique<TEPubMeta>(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reader);
    // With 8 properties the document must be read whole without an error; with 400 it must be cut
    // short.
    for (const size_t count : {size_t{8}, size_t{400}}) {
      const std::unique_ptr<TMetaData> reader = c.create();
      const std::string bytes = c.make("Prop", count);
      TMemoryStream stream(bytes);
      std::string error;
      try {
        // Only the budget error is caught. Any other exception leaves the loop and fails the test,
        // and a load without one leaves the error text empty.
        reader->LoadFromStream(stream);
      } catch (const EMetaReadBudgetError& e) {
        error = e.what();
      }
      // What was stored before the budget ran out stays.
      EXPECT_EQ(reader->GetValue("Prop0"), "v0");
      if (count == 8) {
        EXPECT_EQ(error, "");
        EXPECT_EQ(reader->GetValue("Prop7"), "v7");
      } else {
        EXPECT_EQ(error, "The metadata of the file is too large to read whole");
        // The last property is missing because reading stopped before it, although Prop0 from the
        // same document was kept.
        EXPECT_EQ(reader->GetValue("Prop399"), "");
      }
    }
  }
}

TEST_F(XmlLimits, TheDocumentsOfOneFileShareOneBudget) {
  // Each part alone fits; the two of one file do not.
  SetMetaReadLimits({.Work = 48 << 10});
  const std::string file =
      StoredZip({{"docProps/core.xml", "<cp:coreProperties xmlns:cp=\"c\" xmlns:ns=\"n\">" + Properties("Core", 30) +
                                           "</cp:coreProperties>"},
                 {"docProps/app.xml", "<Properties xmlns:ns=\"n\">" + Properties("App", 30) + "</Properties>"}});
  {
    // The TMetaFileRead object below lives until the load is over, so both parts of the archive
    // are read while it exists.
    TOOXmlMeta reader;
    TMemoryStream stream(file);
    EXPECT_THROW(
        {
          const TMetaFileRead read;
          reader.LoadFromStream(stream);
        },
        EMetaReadBudgetError);
    // The core part was read to its last property, number 29, so the budget ran out in the second
    // part.
    EXPECT_EQ(reader.GetValue("Core29"), "v29");
    EXPECT_EQ(reader.GetValue("App29"), "");
  }
  TempDir dir;
  WriteFile(dir / "plan.docx", file);
  // Read as an item reads it, the file keeps what was read and says the rest was left.
  TOOXmlMeta fromFile;
  // LoadFromFile does not pass the budget error on. It keeps the values read so far, sets ReadCut
  // and adds a value that tells the user about the cut.
  EXPECT_NO_THROW(fromFile.LoadFromFile(dir / "plan.docx"));
  EXPECT_EQ(fromFile.GetValue("Core29"), "v29");
  EXPECT_EQ(fromFile.GetValue("App29"), "");
  EXPECT_TRUE(fromFile.ReadCut);
  EXPECT_EQ(fromFile.GetValue(kMetaReadCutName), kMetaReadCutText);
}

}  // namespace
}  // namespace zelv
