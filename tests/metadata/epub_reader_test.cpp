/*
 * Packs small OPF packages into ZIP archives in memory and checks which Dublin Core values the
 * reader takes from them. The cases vary where the package lies, how its metadata element is named
 * and in which order the packages stand in the archive, since the first value of a name wins.
 * Broken input must raise an error but keep what was read before it. One test addresses the ZIP
 * archive class directly, for its size limit and ordering.
 */
#include "metadata/epub_reader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "metadata/base/meta_file_factory.h"
#include "metadata/base/streams.h"
#include "metadata/metadata_readers.h"
#include "metadata/xml_document.h"
#include "metadata/zip_archive.h"
#include "zip_test_builder.h"

namespace zelv {
namespace {

using namespace test;

// Returns the reader even after an exception, so tests can look at values stored before the
// failure. Without an error pointer the exception is dropped and shows only through missing
// values. The string is written on failure alone, so a caller that reuses it must clear it first.
std::unique_ptr<TEPubMeta> Load(const std::string& bytes, std::string* error = nullptr) {
  auto reader = std::make_unique<TEPubMeta>();
  TMemoryStream stream(bytes);
  try {
    reader->LoadFromStream(stream);
  } catch (const Exception& e) {
    if (error) *error = e.what();
  }
  return reader;
}

// The tag is used for both the opening and the closing element, so a case with another name still
// has matching tags.
std::string Opf(const std::string& metadata, const std::string& tag = "metadata") {
  return "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\">"
         "<" + tag + " xmlns:dc=\"http://purl.org/dc/elements/1.1/\">" + metadata + "</" + tag +
         "><manifest/></package>";
}

TEST(EPubReader, DublinCoreValues) {
  const auto r = Load(StoredZip({{"mimetype", "application/epub+zip"},
                                 {"OEBPS/content.opf",
                                  Opf("<dc:title>The <i>Long</i> Road</dc:title><dc:creator>Ann</dc:creator>"
                                      "<dc:creator>Bob</dc:creator><dc:language>en</dc:language>"
                                      "<meta name=\"cover\" content=\"c\"/><meta property=\"dcterms:modified\">"
                                      "2024-01-01</meta><dc:publisher>  </dc:publisher>")}}));
  // The text inside the nested element is joined with the text around it.
  EXPECT_EQ(r->GetValue("Title"), "The Long Road");
  // Of two creators the first is kept; they are not joined into a list.
  EXPECT_EQ(r->GetValue("Creator"), "Ann");
  EXPECT_EQ(r->GetValue("Language"), "en");
  EXPECT_EQ(r->GetValue("Meta"), "");
  // Asks Contains because an empty result from GetValue would not tell a blank value from an
  // absent one. The publisher holds only spaces and must not be stored.
  EXPECT_FALSE(r->Values.Contains("Publisher"));
}

// An empty title means that the package, or its metadata element, was not accepted. In the "both"
// case the expected title is "second" because epub/content.opf stands first in the archive.
TEST(EPubReader, WhichPackagesAreRead) {
  struct Case {
    const char* label;
    std::string zip;
    const char* title;
  } cases[] = {
      {"epub folder", StoredZip({{"epub/content.opf", Opf("<dc:title>E</dc:title>")}}), "E"},
      // Both packages, in archive order; the first value of a name wins.
      {"both", StoredZip({{"epub/content.opf", Opf("<dc:title>second</dc:title>")},
                          {"OEBPS/content.opf", Opf("<dc:title>first</dc:title><dc:date>2020</dc:date>")}}),
       "second"},
      // Other places are found through the container.
      {"pandoc", StoredZip({{"META-INF/container.xml",
                             "<container xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles>"
                             "<rootfile full-path=\"EPUB/content.opf\" media-type=\"application/oebps-package+xml\"/>"
                             "</rootfiles></container>"},
                            {"EPUB/content.opf", Opf("<dc:title>P</dc:title>")}}),
       "P"},
      {"root without container", StoredZip({{"content.opf", Opf("<dc:title>R</dc:title>")}}), ""},
      {"prefixed metadata", StoredZip({{"OEBPS/content.opf", Opf("<dc:title>X</dc:title>", "opf:metadata")}}), ""},
      {"case of the name", StoredZip({{"oebps/content.opf", Opf("<dc:title>X</dc:title>")}}), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Load(c.zip)->GetValue("Title"), c.title) << c.label;
}

TEST(EPubReader, Errors) {
  std::string error;
  Load("not a zip at all", &error);
  EXPECT_FALSE(error.empty());
  error.clear();
  // Both entries are read in archive order: the first is sound, the second closes its title with
  // the wrong tag.
  const auto r = Load(StoredZip({{"OEBPS/content.opf", Opf("<dc:title>A</dc:title>")},
                                 {"epub/content.opf", "<package><metadata><dc:title>B</oops>"}}),
                      &error);
  EXPECT_FALSE(error.empty());
  // Values read before the broken package stay.
  EXPECT_EQ(r->GetValue("Title"), "A");
  // Entities of a DOCTYPE are never expanded.
  const auto d = Load(StoredZip({{"OEBPS/content.opf", "<!DOCTYPE p [<!ENTITY x \"boom\">]><package><metadata>"
                                                      "<dc:title>&x;</dc:title></metadata></package>"}}));
  // The reference stays as written, so "boom" must not appear.
  EXPECT_EQ(d->GetValue("Title"), "&x;");
}

TEST(ZipArchive, EntriesAreCapped) {
  const std::string zip = StoredZip({{"a.xml", std::string(1000, 'a')}, {"b.xml", "bb"}});
  TMemoryStream stream(zip);
  TZipArchive archive(stream);
  // The fallback differs from the real content, so a missing entry cannot pass as a match.
  EXPECT_EQ(archive.ReadEntry("b.xml").value_or("?"), "bb");
  // The limit is inclusive: an entry of 1000 bytes is refused at 999 and returned whole at 1000,
  // never cut to fit.
  EXPECT_FALSE(archive.ReadEntry("a.xml", 999).has_value());
  EXPECT_EQ(archive.ReadEntry("a.xml", 1000).value_or("").size(), 1000u);
  EXPECT_FALSE(archive.ReadEntry("missing.xml").has_value());
  // The result follows the archive, not the request, and leaves out "x", which the archive does
  // not hold.
  EXPECT_EQ(archive.PresentInArchiveOrder({"b.xml", "x", "a.xml"}), (std::vector<std::string>{"a.xml", "b.xml"}));
}

TEST(EPubReader, RegisteredForEpubFiles) {
  RegisterMetadataReaders();
  // The reader is chosen by the extension of the path; the test creates no such file.
  EXPECT_NE(dynamic_cast<TEPubMeta*>(TMetaFileFactory::CreateReader("/x/book.epub").get()), nullptr);
}

}  // namespace
}  // namespace zelv
