/*
 * Checks the reader of gettext .mo catalogues on files built in memory by MakeMoFile. A load
 * either fills the TMoFile with usable entries, which Find then looks up by their original text,
 * or fails and leaves it empty, even after an earlier successful load. Single entries that cannot
 * be used are skipped without failing the load, while a fault in the structure refuses the whole
 * file.
 */
#include "core/mo_file.h"

#include <gtest/gtest.h>

#include "mo_writer.h"
#include "test_support.h"

namespace zelv {
namespace {

using test::MakeMoFile;
using test::PutU32;

// The translation of original, or "<none>".
std::string Found(const TMoFile& mo, std::string_view original) {
  const std::string* text = mo.Find(original);
  return text ? *text : "<none>";
}

TEST(MoFileTest, ReadsBothByteOrders) {
  for (const bool bigEndian : {false, true}) {
    SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
    TMoFile mo;
    ASSERT_TRUE(mo.LoadFromBytes(MakeMoFile({{"File already exists", "Datei existiert bereits"}, {"Übersetzt", "ÜBER"}},
                                            bigEndian)));
    EXPECT_EQ(mo.Count(), 2u);  // the header entry is not a translation
    ASSERT_NE(mo.Find("File already exists"), nullptr);
    EXPECT_EQ(Found(mo, "File already exists"), "Datei existiert bereits");
    EXPECT_EQ(Found(mo, "Übersetzt"), "ÜBER");
    // The lookup is exact in case, and the header cannot be reached through its empty original.
    EXPECT_EQ(mo.Find("file already exists"), nullptr);
    EXPECT_EQ(mo.Find(""), nullptr);
  }
}

TEST(MoFileTest, PluralFormsAndContexts) {
  using namespace std::string_literals;
  TMoFile mo;
  // The s suffix keeps the NUL and the text after it, where a plain literal would end. The button
  // literal is split because the C of Close would otherwise be read as part of the hex escape.
  ASSERT_TRUE(mo.LoadFromBytes(MakeMoFile(std::vector<std::pair<std::string, std::string>>{
      {"%d file\0%d files"s, "%d Datei\0%d Dateien"s},
      {"menu\x04Open"s, "Öffnen (Menü)"},
      {"Open", "Öffnen"},
      {"Save", "Speichern"},
      {"dialog\x04Save"s, "Sichern (Dialog)"},
      {"button\x04" "Close"s, "Schließen"},
  })));
  // Only the singular original serves as key, and only the first plural form is returned.
  EXPECT_EQ(Found(mo, "%d file"), "%d Datei");
  EXPECT_EQ(mo.Find("%d files"), nullptr);
  // The plain entry wins whichever comes first in the file.
  EXPECT_EQ(Found(mo, "Open"), "Öffnen");
  EXPECT_EQ(Found(mo, "Save"), "Speichern");
  // With no plain entry for the text, the one with a context is used.
  EXPECT_EQ(Found(mo, "Close"), "Schließen");
}

TEST(MoFileTest, UntranslatedAndInvalidUtf8EntriesAreSkipped) {
  TMoFile mo;
  // The byte C3 announces a second byte of a character, but a plain l follows.
  ASSERT_TRUE(mo.LoadFromBytes(MakeMoFile({{"Bad", "Fa\xC3l"}, {"Empty", ""}, {"Good", "Gut"}})));
  EXPECT_EQ(mo.Find("Bad"), nullptr);
  EXPECT_EQ(mo.Find("Empty"), nullptr);
  EXPECT_EQ(Found(mo, "Good"), "Gut");
}

// Each case damages a valid two-entry catalogue; none may be read, and none may leave entries of
// an earlier load behind.
TEST(MoFileTest, DamagedCataloguesAreRefusedWhole) {
  const std::string good = MakeMoFile({{"Good", "Gut"}}, false, true);
  // Layout: header 28 bytes, originals table at 28 (2 entries), translations at 44.
  struct Case {
    const char* name;
    std::string bytes;
  };
  // Overwrites four bytes of the valid file, so each case has a single fault.
  auto patched = [&](size_t pos, uint32_t value) {
    std::string b = good;
    PutU32(b, pos, value, false);
    return b;
  };
  // Table entries are a length and an offset of four bytes each. So 28 + 8 + 4 is the offset of
  // the second original, and 44 + 8 the length of its translation. In the wrapping case the length
  // 3 plus 0xfffffffe gives 1 in 32 bits, which would pass a careless check against the file size.
  const Case cases[] = {
      {"empty", ""},
      {"truncated header", good.substr(0, 27)},
      {"wrong magic", patched(0, 0x12345678)},
      {"unknown major revision", patched(4, 0x00020000)},
      {"count beyond the file", patched(8, 0xffffffff)},
      {"originals table past the end", patched(12, static_cast<uint32_t>(good.size()) - 4)},
      {"translations table past the end", patched(16, 0xfffffff0)},
      {"string offset past the end", patched(28 + 8 + 4, static_cast<uint32_t>(good.size()) + 1)},
      {"string length past the end", patched(44 + 8, 0xffffffff)},
      {"offset plus length wraps", patched(44 + 8 + 4, 0xfffffffe)},
      {"cut in the strings", good.substr(0, good.size() - 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TMoFile mo;
    ASSERT_TRUE(mo.LoadFromBytes(good));
    EXPECT_FALSE(mo.LoadFromBytes(c.bytes));
    EXPECT_EQ(mo.Count(), 0u);
    EXPECT_EQ(mo.Find("Good"), nullptr);
  }
}

TEST(MoFileTest, LoadFromFile) {
  test::TempDir dir;
  const std::string path = dir / "de.mo";
  test::WriteFile(path, MakeMoFile({{"Yes", "Ja"}}));
  TMoFile mo;
  ASSERT_TRUE(mo.LoadFromFile(path));
  EXPECT_EQ(Found(mo, "Yes"), "Ja");

  EXPECT_FALSE(mo.LoadFromFile(dir / "missing.mo"));
  EXPECT_EQ(mo.Count(), 0u);
  EXPECT_FALSE(mo.LoadFromFile(dir.Path()));  // a folder

  // Beyond the size cap the file is not even read.
  std::string big = MakeMoFile({{"Yes", "Ja"}});
  // The padded file is still a valid catalogue, so its size alone is the reason for the refusal.
  big.resize(TMoFile::kMaxFileSize + 1, '\0');
  test::WriteFile(dir / "big.mo", big);
  EXPECT_FALSE(mo.LoadFromFile(dir / "big.mo"));
}

}  // namespace
}  // namespace zelv
