/*
 * Builds small Windows programs in memory, loads them through TExeMeta and compares the values
 * taken from the version resource. Programs that should load go through Load; hopeless ones go
 * through ExpectNoVersionInfo, which wants an exception and an empty value list. Damage is done by
 * overwriting bytes of a good program at fixed offsets, so a patched case differs from a loadable
 * file in one place. The last tests pin how far into the file the reader goes and that it is
 * registered for .exe.
 */
#include "metadata/exe_reader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "counting_stream.h"
#include "metadata/base/meta_file_factory.h"
#include "metadata/base/streams.h"
#include "metadata/metadata_readers.h"
#include "pe_test_builder.h"
#include "platform/exception.h"

namespace zelv {
namespace {

using namespace test::pe;
using Strings = std::vector<std::pair<std::string, std::string>>;

// The stream ends with this function while the tests ask for values later, so the reader must have
// taken everything it needs by the time LoadFromStream returns.
std::unique_ptr<TExeMeta> Load(const std::string& bytes) {
  auto exe = std::make_unique<TExeMeta>();
  TMemoryStream stream(bytes);
  exe->LoadFromStream(stream);
  return exe;
}

// The reader is declared outside the EXPECT_THROW so that it can still be inspected after the
// exception: a failed load must not leave half a result behind.
void ExpectNoVersionInfo(const std::string& bytes, const char* what) {
  TExeMeta exe;
  TMemoryStream stream(bytes);
  EXPECT_THROW(exe.LoadFromStream(stream), Exception) << what;
  EXPECT_EQ(exe.Values.Count(), 0u) << what;
}

// The offset in the program of the first occurrence of a UTF-16 key, minus the node header.
size_t NodeOffset(const std::string& program, const std::string& key) {
  // The two zero bytes are the key's terminator, so a longer text that merely starts with the key
  // does not match. The 6 bytes are the three 16-bit fields in front of the key, the node's length
  // first. The key has to occur in the program, as a failed find is not checked.
  return program.find(Wide(key) + std::string(2, '\0')) - 6;
}

TEST(ExeReader, ValuesOfTheVersionStrings) {
  struct Case {
    std::string productVersion;
    const char* major;
    const char* minor;
  };
  const Case cases[] = {
      {"4.26.0.1", "4", "26"},
      {"5", "5", ""},
      {"1, 2, 0, 4", "1, 2, 0, 4", ""},
  };
  // The optional header of PE32+ is longer than that of PE32, which moves the data directories, so
  // both layouts have to be walked.
  for (bool pe32Plus : {true, false}) {
    for (const Case& c : cases) {
      const auto exe = Load(ProgramWithVersion({{"CompanyName", "Zelvan Studio"},
                                                {"FileDescription", "Batch renamer"},
                                                {"FileVersion", "4.26.0.7"},
                                                {"ProductName", "Zelvan"},
                                                {"ProductVersion", c.productVersion}},
                                               pe32Plus));
      SCOPED_TRACE(c.productVersion + (pe32Plus ? " PE32+" : " PE32"));
      EXPECT_EQ(exe->GetValue("Product"), "Zelvan");
      EXPECT_EQ(exe->GetValue("Version"), c.productVersion);
      EXPECT_EQ(exe->GetValue("VersionMajor"), c.major);
      EXPECT_EQ(exe->GetValue("VersionMinor"), c.minor);
      // GetValue answers with an empty text for a missing value too; Contains shows that an absent
      // minor is not stored at all.
      EXPECT_EQ(exe->Values.Contains("VersionMinor"), *c.minor != '\0');
      EXPECT_EQ(exe->GetValue("FileVersion"), "4.26.0.7");
      EXPECT_EQ(exe->GetValue("Company"), "Zelvan Studio");
      EXPECT_EQ(exe->GetValue("Description"), "Batch renamer");
    }
  }
}

TEST(ExeReader, MissingStringsStoreNothing) {
  const auto exe = Load(ProgramWithVersion({{"ProductName", "Only a name"}, {"Comments", "ignored"}}));
  EXPECT_EQ(exe->GetValue("Product"), "Only a name");
  // A count of 1 proves two things: "Comments" is not taken over, and the absent strings leave no
  // empty entries.
  EXPECT_EQ(exe->Values.Count(), 1u);
}

TEST(ExeReader, StringTableOfTheFirstTranslation) {
  const Table german{"040704B0", {{"ProductName", "Deutsch"}}};
  const Table english{"040904b0", {{"ProductName", "English"}}};
  struct Case {
    const char* what;
    std::vector<std::pair<uint16_t, uint16_t>> translations;
    const char* product;
  };
  // A translation is a language and a code page: 0x409 with 0x4B0 must find the table "040904b0",
  // although its hex digit is in lower case. Without a translation, or with one that names no
  // table, the first table is used.
  const Case cases[] = {
      {"first translation names the second table", {{0x409, 0x4B0}, {0x407, 0x4B0}}, "English"},
      {"first translation names the first table", {{0x407, 0x4B0}}, "Deutsch"},
      {"no translation", {}, "Deutsch"},
      {"translation without a table", {{0x40C, 0x4B0}}, "Deutsch"},
  };
  for (const Case& c : cases) {
    Options options;
    options.Languages = {VersionInfo({german, english}, c.translations)};
    EXPECT_EQ(Load(Program(options))->GetValue("Product"), c.product) << c.what;
  }
}

TEST(ExeReader, FirstLanguageOfTheResourceWins) {
  Options options;
  options.Languages = {VersionInfo({{"040904B0", {{"ProductName", "First"}}}}),
                       VersionInfo({{"040904B0", {{"ProductName", "Second"}}}})};
  EXPECT_EQ(Load(Program(options))->GetValue("Product"), "First");
}

TEST(ExeReader, FilesWithoutVersionInformationRaise) {
  // In the built program the field at 0x3C leads to the PE header at 0x40. From there the section
  // count is at 0x46, the size of the optional header at 0x54 and the optional header itself at
  // 0x58.
  const std::string good = ProgramWithVersion({{"ProductName", "Zelvan"}});
  const auto patched = [&](size_t at, const std::string& bytes) {
    std::string copy = good;
    copy.replace(at, bytes.size(), bytes);
    return copy;
  };
  Options noVersion;
  ExpectNoVersionInfo("", "empty");
  ExpectNoVersionInfo(std::string(100, 'x'), "not a program");
  ExpectNoVersionInfo(Program(noVersion), "no version resource");
  ExpectNoVersionInfo(patched(0x3C, U32(0x7FFFFFF0)), "PE header offset past the end");
  // Taken as a signed 32-bit number this offset is -1, and adding to it in 32 bits would wrap
  // round to the start of the file.
  ExpectNoVersionInfo(patched(0x3C, U32(0xFFFFFFFF)), "PE header offset at 4 GiB");
  ExpectNoVersionInfo(patched(0x40, "NE"), "16-bit program");
  ExpectNoVersionInfo(patched(0x46, U16(0)), "no sections");
  ExpectNoVersionInfo(patched(0x46, U16(97)), "97 sections");
  ExpectNoVersionInfo(patched(0x58, U16(0x107)), "unknown optional header");
  ExpectNoVersionInfo(patched(0x54, U16(100)), "optional header too short for the resource directory");
  // In PE32+ the directory count is at 108 and the table follows it; at 8 bytes an entry, the
  // resource entry is 16 bytes into the table. That is byte 128 of the optional header, which a
  // header of 100 bytes does not reach.
  ExpectNoVersionInfo(patched(0x58 + 108 + 4 + 16, U32(0)), "no resource directory");
  ExpectNoVersionInfo(patched(0x58 + 108 + 4 + 16, U32(0x500000)), "resource directory outside every section");
  ExpectNoVersionInfo(patched(NodeOffset(good, "VS_VERSION_INFO") + 6, Wide("VS_VERSION_INFX")),
                      "wrong root key");
  ExpectNoVersionInfo(good.substr(0, 0x300), "section cut short");
}

TEST(ExeReader, BrokenResourceDirectoriesEndTheWalk) {
  const std::string good = ProgramWithVersion({{"ProductName", "Zelvan"}});
  const auto patched = [&](size_t at, const std::string& bytes) {
    std::string copy = good;
    copy.replace(at, bytes.size(), bytes);
    return copy;
  };
  // Offsets below follow the built tree: a directory is a 16-byte header plus 8-byte entries whose
  // second half is the target. The names directory is at 48, the language directory at 72 and the
  // data entry at 96. The high bit of a target marks a directory and the rest counts from the
  // root, so 0x80000000 is the root itself.
  const size_t root = kResourceOffset;
  // The names directory's entry leads back to the root: visited once already.
  ExpectNoVersionInfo(patched(root + 48 + 16 + 4, U32(0x80000000u)), "directory loop");
  // A language entry that is a directory, a type entry that is data.
  ExpectNoVersionInfo(patched(root + 48 + 24 + 16 + 4, U32(0x80000000u)), "language is a directory");
  // The target is still 48, where the names directory lies; only the missing high bit turns the
  // entry into data.
  ExpectNoVersionInfo(patched(root + 16 + 8 + 4, U32(48)), "type is data");
  // Counts far beyond the section are cut to the entries it can hold; type 16 is still found.
  EXPECT_EQ(Load(patched(root + 12, U16(0xFFFF) + U16(0xFFFF)))->GetValue("Product"), "Zelvan");
  // A data entry pointing outside every section.
  std::string copy = good;
  const size_t entries = root + 48 + 24 + 16 + 8;
  copy.replace(entries, 4, U32(0x900000));
  ExpectNoVersionInfo(copy, "data outside every section");
}

TEST(ExeReader, BadNodeLengthsEndTheirLevel) {
  const std::string good = ProgramWithVersion({{"ProductName", "Zelvan"}, {"CompanyName", "Studio"}});
  // The company node comes after the product node, so damage to its length must not cost the
  // product. The length is the node's first field, and its header alone takes 6 bytes, which makes
  // 5 impossible.
  const size_t company = NodeOffset(good, "CompanyName");
  struct Case {
    const char* what;
    uint16_t length;
  };
  // A zero length would loop for ever; one past the table runs into the next structure.
  for (const Case& c : {Case{"zero", 0}, Case{"below the header", 5}, Case{"past the parent", 0x4000}}) {
    std::string copy = good;
    copy.replace(company, 2, U16(c.length));
    const auto exe = Load(copy);
    EXPECT_EQ(exe->GetValue("Product"), "Zelvan") << c.what;
    EXPECT_EQ(exe->GetValue("Company"), "") << c.what;
  }
  // A text without a terminator ends at its node.
  std::string copy = good;
  // Six letters take 12 bytes, so the replaced pair is the terminator. Just the first seven
  // characters are compared, since what follows the "!" up to the node's end is left open.
  const size_t value = copy.find(Wide("Zelvan"));
  copy.replace(value + 12, 2, Wide("!"));
  EXPECT_EQ(Load(copy)->GetValue("Product").substr(0, 7), "Zelvan!");
}

TEST(ExeReader, ReadsTheHeadersAndTheResourcePathOnly) {
  Options options;
  options.Languages = {VersionInfo({{"040904B0", {{"ProductName", "Zelvan"}}}})};
  options.CodeBytes = 1 << 20;
  const std::string program = Program(options);
  test::TCountingStream stream(program);
  TExeMeta exe;
  exe.LoadFromStream(stream);
  EXPECT_EQ(exe.GetValue("Product"), "Zelvan");
  // With a mebibyte of code in the program, the furthest byte read has to lie below the file size
  // less that mebibyte, so a reader that loads the whole file fails here.
  EXPECT_LT(stream.FurthestRead, static_cast<int64_t>(program.size() - options.CodeBytes));
}

TEST(ExeReader, RegisteredForPrograms) {
  RegisterMetadataReaders();
  // Registration has to come first. A null reader also fails this check, because dynamic_cast of
  // null gives null.
  EXPECT_NE(dynamic_cast<TExeMeta*>(TMetaFileFactory::CreateReaderForExtension(".exe").get()), nullptr);
}

}  // namespace
}  // namespace zelv
