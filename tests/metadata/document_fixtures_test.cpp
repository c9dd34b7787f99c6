// The document and mail readers on files made by Debian's tools (tests/fixtures/make_fixtures.sh).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "items/ren_info.h"
#include "metadata/base/meta_file_factory.h"
#include "metadata/base/streams.h"
#include "metadata/metadata_readers.h"
#include "metadata/pdf_reader.h"
#include "template_batch.h"
#include "test_support.h"

namespace zelv {
namespace {

using namespace test;

// Goes through the factory, so a fixture also tests that its extension leads to a reader. A
// missing reader is recorded as a failure and returned as null, so callers must check before using
// it. EXPECT_NE is used because googletest's ASSERT macros need a function returning void.
std::unique_ptr<TMetaData> Read(const std::string& fixture) {
  RegisterMetadataReaders();
  auto reader = TMetaFileFactory::CreateReader(FixturePath(fixture));
  EXPECT_NE(reader, nullptr) << fixture;
  if (reader) reader->LoadFromFile(FixturePath(fixture));
  return reader;
}

// The expected text is a single line: the reader must have undone the folding and decoded the
// header to UTF-8.
const char kSubject[] = "Quarterly numbers for the Z\xC3\xBCrich office, with a subject long enough to be folded";

// In the encrypted PDFs the title is expected to be absent but the page count present, because PDF
// encryption covers strings and streams, not numbers. The incremental file must give the title of
// its latest update.
TEST(DocumentFixtures, Values) {
  // Some literals are split after an escape, as in "\x8D" "estina", because the e would otherwise
  // be taken as another hex digit.
  const struct {
    const char* file;
    std::map<std::string, std::string> values;  // "" for a value that must be absent
  } cases[] = {
      {"pdf/text.pdf",
       {{"PDFVersion", "1.7"}, {"Title", "Fixture Report"}, {"Author", "Ada Writer"}, {"Subject", "Document fixtures"},
        {"Keywords", "alpha, beta"}, {"CreationDate", "2024-01-02T03:04:05Z"}, {"PageCount", "3"}, {"Encrypted", ""}}},
      {"pdf/object_streams.pdf", {{"Title", "Fixture Report"}, {"PageCount", "3"}}},
      {"pdf/linearized.pdf", {{"Title", "Fixture Report"}, {"PageCount", "3"}}},
      {"pdf/incremental.pdf", {{"Title", "Updated Report"}, {"PageCount", "3"}}},
      {"pdf/utf16_title.pdf", {{"Title", "Zelva \xC4\x8D" "estina"}, {"PageCount", "1"}}},
      {"pdf/aes128.pdf", {{"Encrypted", "Yes"}, {"Title", ""}, {"Author", ""}, {"PageCount", "3"}}},
      {"pdf/rc4.pdf", {{"Encrypted", "Yes"}, {"Title", ""}, {"PageCount", "3"}}},
      {"mail/quarterly.eml", {{"FromName", "\"M\xC3\xBCller, J\xC3\xB6rg\""}, {"FromEmail", "jm@example.de"}}},
      {"mail/encoded.eml", {{"FromName", "\xD0\x90\xD0\xBD\xD0\xBD\xD0\xB0"}, {"Subject", "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln"}}},
      {"mail/headers_4095.msg", {{"FromName", "\"M\xC3\xBCller, J\xC3\xB6rg\""}, {"Subject", kSubject}}},
      {"mail/headers_4096.msg", {{"FromName", "\"M\xC3\xBCller, J\xC3\xB6rg\""}, {"Subject", kSubject}}},
      {"mail/no_headers.msg", {{"FromName", ""}, {"Subject", ""}}},
      // The attachment's own headers stand first in the directory; the message's count.
      {"mail/attachment_headers.msg", {{"FromName", "\"M\xC3\xBCller, J\xC3\xB6rg\""}, {"Subject", kSubject}}},
      {"office/plain.docx", {{"Title", "Budget Plan"}, {"Pages", "7"}}},
      {"office/notes.odt", {{"Title", "Field Notes"}}},
      {"office/oebps.epub", {{"Title", "Sea Stories"}}},
      {"office/epub_lower.epub", {{"Title", "River Stories"}}},
      {"office/epub_upper.epub", {{"Title", "Lake Stories"}}},
      {"office/root.epub", {{"Title", ""}}},
  };
  for (const auto& c : cases) {
    const auto reader = Read(c.file);
    // Read has already recorded the failure, so the remaining files are still checked.
    if (!reader) continue;
    for (const auto& [key, value] : c.values) EXPECT_EQ(reader->GetValue(key), value) << c.file << " " << key;
  }
}

// Texts come in page order with lines joined by CR LF; an encrypted file yields an empty list, not
// an exception.
TEST(DocumentFixtures, PdfPageTexts) {
  const struct {
    const char* file;
    std::vector<std::string> pages;
  } cases[] = {
      {"pdf/text.pdf", {"Caf\xC3\xA9 page one\r\nsecond line", "Page two", "Page three"}},
      {"pdf/object_streams.pdf", {"Caf\xC3\xA9 page one\r\nsecond line", "Page two", "Page three"}},
      {"pdf/tounicode.pdf", {"Caf\xC3\xA9 au lait"}},
      {"pdf/rc4.pdf", {}},
  };
  for (const auto& c : cases) {
    TFileStream stream(FixturePath(c.file));
    // GetPageTexts is called on a new reader that has loaded nothing, so it must find the pages
    // from the stream alone.
    TPdfMeta reader;
    EXPECT_EQ(reader.GetPageTexts(stream), c.pages) << c.file;
  }
}

TEST(DocumentFixtures, ItemsAndBatch) {
  RegisterMetadataReaders();
  TempDir dir;
  std::vector<std::string> files;
  for (const char* fixture : {"pdf/text.pdf", "pdf/incremental.pdf", "office/custom.docx", "office/notes.odt", "office/oebps.epub"}) {
    // The number is the count of files copied so far, giving doc0.pdf, doc1.pdf, doc2.docx and so
    // on. The extension is kept because it selects the reader and returns in the expected names.
    // Copies are used so that renaming leaves the fixtures alone.
    const std::string target = dir / ("doc" + std::to_string(files.size()) + std::filesystem::path(fixture).extension().string());
    std::filesystem::copy_file(FixturePath(fixture), target);
    files.push_back(target);
  }
  // Queried before the batch below gives files[0] a new name. The item answers to "Pages", while
  // the table above asks the PDF reader for "PageCount".
  TRenInfo item(files[0], true);
  item.LoadFileInfo();
  EXPECT_EQ(item.GetMetadataValue("Pages"), "3");
  // Starts at -1 so that the 0 checked below must have been written by the batch.
  int failed = -1;
  EXPECT_EQ(RenameWithTemplate(dir.Path(), files, "<Title>", &failed),
            (std::set<std::string>{"Fixture Report.pdf", "Updated Report.pdf", "Budget Plan.docx", "Field Notes.odt",
                                   "Sea Stories.epub"}));
  EXPECT_EQ(failed, 0);

  // A directory of its own keeps these names apart from those of the first batch.
  TempDir mail;
  std::vector<std::string> messages;
  for (const char* fixture : {"mail/quarterly.eml", "mail/encoded.eml", "mail/attachment_headers.msg"}) {
    // The target is added first because the copy takes its destination from messages.back().
    messages.push_back(mail / std::filesystem::path(fixture).filename().string());
    std::filesystem::copy_file(FixturePath(fixture), messages.back());
  }
  // The tag is written <fromname> although the key is FromName, so case must not matter. The
  // quotes stored around the name with a comma do not appear in the file name. Two messages give
  // the same sender and subject and stay distinct only by their extensions, .eml and .msg.
  EXPECT_EQ(RenameWithTemplate(mail.Path(), messages, "<fromname> - <Subject>", &failed),
            (std::set<std::string>{"M\xC3\xBCller, J\xC3\xB6rg - Quarterly numbers for the Z\xC3\xBCrich office, with a "
                                   "subject long enough to be folded.eml",
                                   "M\xC3\xBCller, J\xC3\xB6rg - Quarterly numbers for the Z\xC3\xBCrich office, with a "
                                   "subject long enough to be folded.msg",
                                   "\xD0\x90\xD0\xBD\xD0\xBD\xD0\xB0 - Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln.eml"}));
  EXPECT_EQ(failed, 0);
}

}  // namespace
}  // namespace zelv
