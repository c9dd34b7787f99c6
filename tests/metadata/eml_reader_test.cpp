#include "metadata/eml_reader.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "metadata/base/meta_file_factory.h"
#include "metadata/base/streams.h"
#include "metadata/metadata_readers.h"
#include "items/ren_info.h"
#include "test_support.h"

namespace zelv {
namespace {

using namespace test;

std::unique_ptr<TEmlMeta> Load(const std::string& bytes, std::string* error = nullptr) {
  auto reader = std::make_unique<TEmlMeta>();
  TMemoryStream stream(bytes);
  try {
    reader->LoadFromStream(stream);
  } catch (const Exception& e) {
    if (error) *error = e.what();
  }
  return reader;
}

// A header with its ending blank line and a short body.
std::string Message(const std::string& header) { return header + "\r\n\r\nBody text\r\n"; }

TEST(EmlReader, HeaderValuesAndKeys) {
  // The registry lives as long as the process: a reader run before this one may have named the key.
  const auto known = MetaKeyRegistry().find("ccname");
  const std::string firstName = known == MetaKeyRegistry().end() ? "CCName" : known->second.Name;
  const auto r = Load(Message(
      "Received: from mx.example.org\r\n"
      "From: Anna Berg <anna@example.org>\r\n"
      "To: bob@example.com, \"Doe, John\" <john@example.com>\r\n"
      "CC: Carl <carl@example.net>\r\n"
      "Subject: Quarterly report\r\n"
      "Thread-Topic: Report\r\n"
      "Date: Tue, 15 Jan 2024 10:30:00 +0100\r\n"
      "X-Mailer: Zmail 3.1\r\n"
      "X-Other: ignored"));
  const std::vector<std::pair<const char*, const char*>> expected = {
      {"From", "Anna Berg <anna@example.org>"},
      {"FromName", "Anna Berg"},
      {"FromEmail", "anna@example.org"},
      {"To", "bob@example.com, \"Doe, John\" <john@example.com>"},
      {"ToName", "bob@example.com,\"Doe, John\""},
      {"ToEmail", "bob@example.com,john@example.com"},
      {"CCName", "Carl"},
      {"CCEmail", "carl@example.net"},
      {"Subject", "Quarterly report"},
      {"Thread-Topic", "Report"},
      {"DateTime", "2024-01-15T10:30:00+01:00"},
      {"X-Mailer", "Zmail 3.1"},
  };
  for (const auto& [key, value] : expected) EXPECT_EQ(r->GetValue(key), value) << key;
  EXPECT_EQ(r->GetValue("Received"), "");
  EXPECT_EQ(r->GetValue("X-Other"), "");
  EXPECT_EQ(r->GetValue("Date"), "");
  // The registry keeps the spelling of the first reader that named the key: this header's, unless
  // another came first.
  EXPECT_EQ(MetaKeyRegistry().at("ccname").Name, firstName);
}

TEST(EmlReader, EncodedWordsAndFolding) {
  struct Case {
    const char* header;
    const char* subject;
  } cases[] = {
      {"Subject: Caf=?iso-8859-1?Q?=E9?=", "Caf\xC3\xA9"},
      {"Subject: =?iso-8859-1?Q?Caf=E9?=", "Caf\xC3\xA9"},
      {"Subject: =?UTF-8?B?SGVsbG8=?=", "Hello"},
      {"Subject: =?utf-8?q?a_b=3Fc?=", "a b?c"},
      {"Subject: =?utf-8?Q?bad=ZZhex?=", "bad?hex"},
      {"Subject: =?koi8-r?B?8NLJ18XU?=", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
      {"Subject: =?x-unknown?Q?caf=E9?=", "caf\xEF\xBF\xBD"},  // bytes kept, then made valid UTF-8
      {"Subject: =?utf-8?X?abc?=", "=?utf-8?X?abc?="},    // unknown encoding stays encoded
      {"Subject: =?utf-8?Q?a?b?=", "=?utf-8?Q?a?b?="},    // four parts: not a word
      {"Subject: open =?utf-8?Q", "open =?utf-8?Q"},
      // Folding keeps the blank of the fold between ordinary words.
      {"Subject: Hello\r\n World", "Hello World"},
      {"Subject: Hello\r\n\tWorld", "Hello\tWorld"},
      // Two folded encoded words join without a blank; blanks next to plain text stay.
      {"Subject: =?utf-8?Q?Hel?=\r\n =?utf-8?Q?lo?=", "Hello"},
      {"Subject: =?utf-8?Q?a?= =?utf-8?Q?b?= c =?utf-8?Q?d?=", "ab c d"},
      {"Subject: x =?utf-8?X?a?= =?utf-8?Q?b?=", "x =?utf-8?X?a?= b"},
  };
  for (const auto& c : cases) EXPECT_EQ(Load(Message(c.header))->GetValue("Subject"), c.subject) << c.header;
}

TEST(EmlReader, AddressLists) {
  struct Case {
    const char* to;
    const char* names;
    const char* emails;
  } cases[] = {
      {"\"Doe, John\" <john@example.com>, bob@example.com", "\"Doe, John\",bob@example.com",
       "john@example.com,bob@example.com"},
      // A comma inside an encoded display name neither splits the entry nor the name tags' list.
      {"=?iso-8859-1?Q?M=FCller=2C_J=F6rg?= <jm@example.de>, ann@example.de",
       "\"M\xC3\xBCller, J\xC3\xB6rg\",ann@example.de", "jm@example.de,ann@example.de"},
      {"<only@example.com>", "only@example.com", "only@example.com"},
      {"Name <>, x@example.com", "x@example.com", "x@example.com"},
      {"a@example.com, , b@example.com", "a@example.com,b@example.com", "a@example.com,b@example.com"},
      {"Broken <no-end", "Broken <no-end", "Broken <no-end"},
  };
  for (const auto& c : cases) {
    const auto r = Load(Message(std::string("To: ") + c.to));
    EXPECT_EQ(r->GetValue("ToName"), c.names) << c.to;
    EXPECT_EQ(r->GetValue("ToEmail"), c.emails) << c.to;
  }
  // "To" itself is the decoded header.
  EXPECT_EQ(Load(Message("To: =?utf-8?Q?A=2C_B?= <ab@example.com>"))->GetValue("To"), "A, B <ab@example.com>");
}

TEST(EmlReader, Dates) {
  struct Case {
    const char* date;
    const char* stored;
  } cases[] = {
      {"Tue, 15 Jan 2024 10:30:00 +0100", "2024-01-15T10:30:00+01:00"},
      {"5 Jan 2024 08:00:00 +0000", "2024-01-05T08:00:00+00:00"},
      {"Mon, 1 jUL 2019 23:59:59 -0530", "2019-07-01T23:59:59-05:30"},
      {"Fri, 29 Mar 2024 12:00:00 GMT", "2024-03-29T12:00:00+00:00"},
      {"2024-01-05", "2024-01-05"},
      {"Tue, 15 Foo 2024 10:30:00 +0100", "Tue, 15 Foo 2024 10:30:00 +0100"},
      {"Tue, 15 Jan 2024 10:30 +0100", "Tue, 15 Jan 2024 10:30 +0100"},
      // Days that do not exist stay as written; the headers after them are still read.
      {"Wed, 31 Apr 2024 10:00:00 +0000", "Wed, 31 Apr 2024 10:00:00 +0000"},
      {"1 Jan 0 10:00:00 +0000", "1 Jan 0 10:00:00 +0000"},
      {"1 Jan 2024 25:00:00 +0000", "1 Jan 2024 25:00:00 +0000"},
  };
  for (const auto& c : cases) {
    const auto r = Load(Message(std::string("Date: ") + c.date + "\r\nSubject: after"));
    EXPECT_EQ(r->GetValue("DateTime"), c.stored) << c.date;
    EXPECT_EQ(r->GetValue("Subject"), "after") << c.date;
  }
}

TEST(EmlReader, HeaderBoundaries) {
  struct Case {
    const char* text;
    const char* subject;
    const char* from;
  } cases[] = {
      // Without the blank line the last line is not read.
      {"From: a@example.com\r\nSubject: lost", "", "a@example.com"},
      {"From: a@example.com\r\nSubject: lost\r\n", "", "a@example.com"},
      {"From: a@example.com\nSubject: kept\n\nSubject: body", "kept", "a@example.com"},
      {"From: a@example.com\rSubject: kept\r\rx", "kept", "a@example.com"},
      {"\xEF\xBB\xBF" "From: a@example.com\r\nSubject: kept\r\n\r\n", "kept", "a@example.com"},
      // A line without a colon, or one starting with it, ends the header.
      {"From: a@example.com\r\nnot a header\r\nSubject: x\r\n\r\n", "", "a@example.com"},
      {"From: a@example.com\r\n: x\r\nSubject: x\r\n\r\n", "", "a@example.com"},
      {"\r\nSubject: x\r\n\r\n", "", ""},
      {"", "", ""},
      {"plain text, no header at all\r\nsecond line\r\n", "", ""},
  };
  for (const auto& c : cases) {
    const auto r = Load(c.text);
    EXPECT_EQ(r->GetValue("Subject"), c.subject) << c.text;
    EXPECT_EQ(r->GetValue("From"), c.from) << c.text;
  }
  // The first value wins.
  EXPECT_EQ(Load(Message("Subject: one\r\nSubject: two"))->GetValue("Subject"), "one");
}

TEST(EmlReader, UnclosedEncodedWordsInALongAddressList) {
  // Each "=?" without an end once searched the rest of the header again: about 10^11 steps here.
  std::string to;
  for (int i = 0; i < 200000; ++i) to += "=?aa";
  const auto r = Load(Message("To: " + to + ", x@example.com"));
  EXPECT_EQ(r->GetValue("ToEmail"), to + ",x@example.com");
}

TEST(EmlReader, ReadsOnlyTheHeader) {
  // The body after the blank line is never read, however large.
  std::string text = Message("From: a@example.com\r\nSubject: big");
  text += std::string(8 << 20, 'x');
  TMemoryStream stream(text);
  TEmlMeta reader;
  reader.LoadFromStream(stream);
  EXPECT_EQ(reader.GetValue("Subject"), "big");
  EXPECT_LE(stream.Position(), 64 * 1024);

  // A header without its blank line is read up to the cap; its cut last line is dropped.
  std::string endless = "Subject: endless\r\nX-Filler: " + std::string(3 << 20, 'y');
  TMemoryStream stream2(endless);
  TEmlMeta reader2;
  reader2.LoadFromStream(stream2);
  EXPECT_EQ(reader2.GetValue("Subject"), "endless");
  EXPECT_EQ(stream2.Position(), TEmlMeta::kMaxHeaderBytes);
}

TEST(EmlReader, ReadsOnlyTheHeaderOfALargeFile) {
  // A 50 MB message (a sparse file: the body costs no disk): one buffer is read from it.
  TempDir dir;
  const std::string path = dir / "large.eml";
  WriteFile(path, Message("From: a@example.com\r\nSubject: large") + "body\r\n");
  ASSERT_EQ(truncate(path.c_str(), 50 << 20), 0);
  TFileStream stream(path);
  TEmlMeta reader;
  reader.LoadFromStream(stream);
  EXPECT_EQ(reader.GetValue("Subject"), "large");
  EXPECT_LE(stream.FileBytesRead(), 64 * 1024);
}

TEST(EmlReader, RegisteredForEmlFiles) {
  RegisterMetadataReaders();
  EXPECT_NE(dynamic_cast<TEmlMeta*>(TMetaFileFactory::CreateReader("/x/mail.EML").get()), nullptr);
}

TEST(EmlReader, ItemOfAMailFile) {
  RegisterMetadataReaders();
  TempDir dir;
  const std::string path = dir / "note.eml";
  WriteFile(path, Message("From: =?utf-8?Q?J=C3=B6rg?= <j@example.de>\r\nSubject: Minutes\r\nTo: a@x.org, b@y.org"));
  TRenInfo item(path, true);
  item.LoadFileInfo();
  ASSERT_NE(dynamic_cast<TEmlMeta*>(item.MetaReader.get()), nullptr);
  EXPECT_EQ(item.GetMetadataValue("FromName"), "J\xC3\xB6rg");
  EXPECT_EQ(item.GetMetadataValue("Subject"), "Minutes");
  EXPECT_EQ(item.GetMetadataValue("ToEmail"), "a@x.org,b@y.org");
}

}  // namespace
}  // namespace zelv
