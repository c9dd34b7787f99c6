/*
 * Checks how the OOXML and ODF readers turn the XML property parts of a zip archive into named
 * values, and what remains when a part is absent or malformed. StoredZip builds the archives in
 * memory, and Load runs a reader over them and hands it back even when reading raised. The OOXML
 * tests share kCore, kApp and kCustom, so a change to one sample shifts the expectations of
 * several tests. The last two tests leave that path: one goes through the factory and a file on
 * disk, the other counts the bytes read.
 */
#include "metadata/office_reader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "items/ren_info.h"
#include "metadata/base/meta_file_factory.h"
#include "metadata/base/streams.h"
#include "metadata/metadata_readers.h"
#include "counting_stream.h"
#include "test_support.h"
#include "zip_test_builder.h"

namespace zelv {
namespace {

using namespace test;

// Returns the reader even after a failure, so a test can check the values stored before the
// exception. Without an error pointer the exception is swallowed, and a failed read shows only
// through its values.
template <class T>
std::unique_ptr<T> Load(const std::string& bytes, std::string* error = nullptr) {
  auto reader = std::make_unique<T>();
  TMemoryStream stream(bytes);
  try {
    reader->LoadFromStream(stream);
  } catch (const Exception& e) {
    if (error) *error = e.what();
  }
  return reader;
}

const char kCore[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
    "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\">"
    "<dc:title>Annual Plan</dc:title><dc:creator>Ann</dc:creator><cp:lastModifiedBy>Bob</cp:lastModifiedBy>"
    "<dcterms:created>2024-01-02T03:04:05Z</dcterms:created></cp:coreProperties>";
// The empty Company element must leave no key at all. The two vt:lpstr texts stand side by side
// without white space, so they join to "OneTwo".
const char kApp[] =
    "<Properties xmlns:vt=\"v\"><Application>Writer</Application><Pages>7</Pages><Company></Company>"
    "<TitlesOfParts><vt:vector><vt:lpstr>One</vt:lpstr><vt:lpstr>Two</vt:lpstr></vt:vector></TitlesOfParts>"
    "</Properties>";
// The name attribute gives the key, with the blank in "project code" kept. The element called
// other is no property and must add nothing.
const char kCustom[] =
    "<Properties xmlns:vt=\"v\"><property fmtid=\"{x}\" pid=\"2\" name=\"Client\"><vt:lpwstr>Acme</vt:lpwstr>"
    "</property><property pid=\"3\" name=\"project code\"><vt:i4>42</vt:i4></property><other>x</other></Properties>";

TEST(OOXmlReader, CoreAppAndCustomProperties) {
  const auto r = Load<TOOXmlMeta>(StoredZip({{"[Content_Types].xml", "<Types/>"},
                                             {"docProps/custom.xml", kCustom},
                                             {"docProps/core.xml", kCore},
                                             {"docProps/app.xml", kApp}}));
  const std::pair<const char*, const char*> expected[] = {
      {"Title", "Annual Plan"}, {"Creator", "Ann"},     {"LastModifiedBy", "Bob"},
      {"Created", "2024-01-02T03:04:05Z"}, {"Application", "Writer"}, {"Pages", "7"},
      {"TitlesOfParts", "OneTwo"}, {"Client", "Acme"}, {"project code", "42"},
  };
  for (const auto& [key, value] : expected) EXPECT_EQ(r->GetValue(key), value) << key;
  EXPECT_FALSE(r->Values.Contains("Company"));
  EXPECT_FALSE(r->Values.Contains("Other"));
}

TEST(OOXmlReader, MissingAndBrokenParts) {
  // Without custom.xml the other parts read normally.
  EXPECT_EQ(Load<TOOXmlMeta>(StoredZip({{"docProps/core.xml", kCore}}))->GetValue("Title"), "Annual Plan");
  // Parts elsewhere or in another case are not read.
  EXPECT_EQ(Load<TOOXmlMeta>(StoredZip({{"docprops/core.xml", kCore}}))->Values.Count(), 0u);
  std::string error;
  const auto r = Load<TOOXmlMeta>(StoredZip({{"docProps/core.xml", kCore}, {"docProps/app.xml", "<Properties><Pages>"}}),
                                  &error);
  EXPECT_FALSE(error.empty());
  // The app part breaks off inside Pages and raises, yet the title survives, because the core
  // values are stored before that failure.
  EXPECT_EQ(r->GetValue("Title"), "Annual Plan");
  // A message left from the broken part would let the next check pass without a new failure.
  error.clear();
  Load<TOOXmlMeta>("PK\x03\x04 not really", &error);
  EXPECT_FALSE(error.empty());
}

TEST(OdfReader, MetaValues) {
  const auto r = Load<TOdfMeta>(StoredZip(
      {{"mimetype", "application/vnd.oasis.opendocument.text"},
       {"meta.xml",
        "<office:document-meta xmlns:office=\"o\" xmlns:meta=\"m\" xmlns:dc=\"d\"><office:meta>"
        "<meta:generator>LibreOffice</meta:generator><dc:title>Notes</dc:title>"
        "<meta:document-statistic meta:page-count=\"3\" meta:word-count=\"120\" meta:table-count=\"0\"/>"
        "<meta:user-defined meta:name=\"A\">first</meta:user-defined>"
        "<meta:user-defined meta:name=\"B\">second</meta:user-defined>"
        "</office:meta></office:document-meta>"}}));
  // The statistic's attribute names become keys, page-count giving PageCount, and a value of 0 is
  // stored. Of the two user-defined elements the first one wins.
  const std::pair<const char*, const char*> expected[] = {
      {"Generator", "LibreOffice"}, {"Title", "Notes"}, {"PageCount", "3"},
      {"WordCount", "120"},         {"TableCount", "0"}, {"UserDefined", "first"},
  };
  for (const auto& [key, value] : expected) EXPECT_EQ(r->GetValue(key), value) << key;
  EXPECT_EQ(Load<TOdfMeta>(StoredZip({{"content.xml", "<x/>"}}))->Values.Count(), 0u);
}

TEST(OfficeReaders, ItemAndFactory) {
  RegisterMetadataReaders();
  for (const char* ext : {".docx", ".docm", ".pptx", ".pptm", ".xlsx", ".xlsm"})
    EXPECT_NE(dynamic_cast<TOOXmlMeta*>(TMetaFileFactory::CreateReader(std::string("/x/a") + ext).get()), nullptr) << ext;
  for (const char* ext : {".odt", ".odp", ".ods"})
    EXPECT_NE(dynamic_cast<TOdfMeta*>(TMetaFileFactory::CreateReader(std::string("/x/a") + ext).get()), nullptr) << ext;
  // The item reads the archive through the file stream; "Pages" comes from the app part.
  TempDir dir;
  WriteFile(dir / "plan.docx", StoredZip({{"docProps/core.xml", kCore}, {"docProps/app.xml", kApp}}));
  TRenInfo item(dir / "plan.docx", true);
  item.LoadFileInfo();
  EXPECT_EQ(item.GetMetadataValue("Title"), "Annual Plan");
  EXPECT_EQ(item.GetMetadataValue("Pages"), "7");
}

// The body is 8,388,608 bytes and the bound 131,072, so reading even a sixty-fourth of the body
// breaks the test. Load is not used, so an exception fails the test instead of being swallowed.
TEST(OfficeReaders, ReadOnlyTheDirectoryAndTheEntriesTheyNeed) {
  // 8 MiB of document body before the property parts: the reader takes the central directory
  // and the two parts, and never the body.
  const std::string zip = StoredZip({{"word/document.xml", std::string(8 << 20, 'x')},
                                     {"docProps/core.xml", kCore},
                                     {"docProps/app.xml", kApp}});
  TCountingStream stream(zip.data(), zip.size());
  TOOXmlMeta reader;
  reader.LoadFromStream(stream);
  EXPECT_EQ(reader.GetValue("Title"), "Annual Plan");
  // libzip looks for the end record in the last 64 KiB (the most a comment may take).
  EXPECT_LT(stream.BytesRead, 128 * 1024);
}

}  // namespace
}  // namespace zelv
