/*
 * Checks an INI reader and writer that loads a file when constructed, answers lookups and takes
 * edits in memory, and changes the disk only in UpdateFile. Tests of saved results therefore call
 * UpdateFile and then read the raw bytes or open the path with a new TIniFile, while others
 * compare ToText and leave the disk alone. Names are matched without regard to case, and the first
 * of several equal names is the one that answers. Each test works in its own temporary folder.
 */
#include "core/ini_file.h"

#include <gtest/gtest.h>

#include "platform/exception.h"
#include "test_support.h"
#include "write_failure.h"

namespace zelv {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

TEST(IniFileTest, MissingFileIsEmpty) {
  TempDir dir;
  TIniFile ini(dir / "absent.ini");
  EXPECT_TRUE(ini.ReadSections().empty());
  EXPECT_EQ(ini.ReadString("s", "k", "dflt"), "dflt");
  EXPECT_EQ(ini.ReadInteger("s", "k", 7), 7);
}

TEST(IniFileTest, Utf16FilesAreReadAndWrittenBackAsUtf16) {
  TempDir dir;
  const std::string path = dir / "update";
  // "[update]\r\nnewversion=Ž\r\n" in UTF-16LE with its mark, and an unpaired surrogate.
  std::string bytes = "\xFF\xFE";
  // Each ASCII character becomes its own byte followed by a zero byte, which is UTF-16 with the
  // low byte first.
  for (char c : std::string("[update]\r\nnewversion=")) bytes += std::string{c, '\0'};
  bytes += "\x7D\x01";  // U+017D
  // The length is given because the text starts with a zero byte. The surrogate has no partner, so
  // it is read as U+FFFD, the bytes EF BF BD expected below.
  bytes += std::string("\x00\xD8", 2);  // a lone high surrogate
  for (char c : std::string("\r\nclient=AB\r\n")) bytes += std::string{c, '\0'};
  WriteFile(path, bytes);
  TIniFile ini(path);
  EXPECT_TRUE(ini.IsUtf16());
  EXPECT_EQ(ini.ReadString("update", "newversion", ""), "\xC5\xBD\xEF\xBF\xBD");
  EXPECT_EQ(ini.ReadString("update", "client", ""), "AB");
  ini.WriteString("update", "client", "CD");
  ini.UpdateFile();
  const std::string written = ReadFile(path);
  EXPECT_EQ(written.substr(0, 2), "\xFF\xFE");
  EXPECT_EQ(TIniFile(path).ReadString("update", "client", ""), "CD");
  // A UTF-8 file whose text begins like the UTF-16 mark (after its own mark) stays UTF-8.
  WriteFile(path, "\xEF\xBB\xBF\xFF\xFE\n[s]\nk=v\n");
  // The three-byte UTF-8 mark stands first, so FF FE sits at offset 3 and does not select UTF-16.
  TIniFile odd(path);
  EXPECT_FALSE(odd.IsUtf16());
  // Writing must not leave FF FE as the first two bytes, or the next load would take the file for
  // UTF-16 and lose the key.
  odd.UpdateFile();
  EXPECT_FALSE(TIniFile(path).IsUtf16());
  EXPECT_EQ(TIniFile(path).ReadString("s", "k", ""), "v");
  // A file without the mark is UTF-8 and stays so.
  WriteFile(path, "[update]\nclient=EF\n");
  TIniFile plain(path);
  EXPECT_FALSE(plain.IsUtf16());
  plain.UpdateFile();
  // The section header is at offset 0, so no mark was added in front of it.
  EXPECT_EQ(ReadFile(path).substr(0, 8), "[update]");
}

TEST(IniFileTest, LooksUpSectionsAndKeysIgnoringCase) {
  TempDir dir;
  // Covers a UTF-8 mark before the first comment, spaces around a name and its value, and a value
  // that contains "=": the line splits at the first one, giving "a=b".
  WriteFile(dir / "a.ini", "\xEF\xBB\xBF; comment\r\n[GlobalSettings]\r\n Location = 1 \r\nName=a=b\r\n\r\n[Other]\r\nx=y\r\n");
  TIniFile ini(dir / "a.ini");
  EXPECT_EQ(ini.ReadInteger("globalsettings", "LOCATION", 0), 1);
  EXPECT_EQ(ini.ReadString("GLOBALSETTINGS", "name", ""), "a=b");
  EXPECT_EQ(ini.ReadString("other", "X", ""), "y");
  // Listings keep the file's spelling and order, even though lookups ignore case.
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"GlobalSettings", "Other"}));
  EXPECT_EQ(ini.ReadSection("globalsettings"), (std::vector<std::string>{"Location", "Name"}));
  EXPECT_FALSE(ini.ValueExists("other", "location"));
}

TEST(IniFileTest, ReadIntegerAndBoolFallBackToTheDefault) {
  TempDir dir;
  WriteFile(dir / "a.ini", "[s]\nneg=-12\nplus=+3\nword=abc\nfrac=1.5\nhuge=99999999999\nempty=\nt=TRUE\nz=0\n");
  TIniFile ini(dir / "a.ini");
  // The default is 5, a value no key holds, so a 5 shows the fallback. 99999999999 is above
  // 2147483647, the largest int32_t, and gives the default instead of a wrapped number.
  struct Case { const char* key; int32_t expected; } cases[] = {
      {"neg", -12}, {"plus", 3}, {"word", 5}, {"frac", 5}, {"huge", 5}, {"empty", 5}, {"missing", 5}};
  for (const auto& c : cases) EXPECT_EQ(ini.ReadInteger("s", c.key, 5), c.expected) << c.key;
  EXPECT_TRUE(ini.ReadBool("s", "t", false));
  EXPECT_FALSE(ini.ReadBool("s", "z", true));
  // "abc" is no boolean, so the default of true comes back.
  EXPECT_TRUE(ini.ReadBool("s", "word", true));
}

TEST(IniFileTest, WritesBackKeepingCommentsAndOrder) {
  TempDir dir;
  const std::string path = dir / "a.ini";
  WriteFile(path, "; top\n[one]\n# note\na=1\n\n[two]\nb=2\n");
  TIniFile ini(path);
  ini.WriteInteger("ONE", "A", 5);  // existing key keeps its spelling
  // A new key goes after the last key of its section and before the blank line, so the gap to
  // [two] stays. A new section goes to the end with a blank line before it.
  ini.WriteString("one", "c", "x");
  ini.WriteString("three", "d", "y");
  ini.UpdateFile();
  EXPECT_EQ(ReadFile(path), "; top\n[one]\n# note\na=5\nc=x\n\n[two]\nb=2\n\n[three]\nd=y\n");
  // No helper file may stay behind in the folder after a save.
  EXPECT_EQ(test::FolderEntries(dir.Path()), std::vector<std::string>{"a.ini"});
}

TEST(IniFileTest, UpdateFileCreatesAMissingFile) {
  TempDir dir;
  TIniFile ini(dir / "new");
  ini.WriteInteger("globalsettings", "location", 1);
  ini.UpdateFile();
  EXPECT_EQ(ReadFile(dir / "new"), "[globalsettings]\nlocation=1\n");
}

TEST(IniFileTest, EraseSectionAndDeleteKey) {
  TempDir dir;
  WriteFile(dir / "a.ini", "[a]\nx=1\ny=2\n[b]\nz=3\n");
  TIniFile ini(dir / "a.ini");
  ini.DeleteKey("A", "X");
  ini.EraseSection("B");
  // The text comes from memory; without UpdateFile the file still holds both sections.
  EXPECT_EQ(ini.ToText(), "[a]\ny=2\n");
}

TEST(IniFileTest, LooksUpNamesOfABigFileWithoutWalkingIt) {
  TempDir dir;
  std::string text = "[keys]\n";
  for (int i = 0; i < 3000; ++i) text += "Key" + std::to_string(i) + "=" + std::to_string(i) + "\n";
  for (int i = 0; i < 300; ++i) text += "[Sec" + std::to_string(i) + "]\nv=" + std::to_string(i) + "\n";
  WriteFile(dir / "a.ini", text);
  TIniFile ini(dir / "a.ini");
  // The counter runs on across calls, so the work of loading is left out by taking the difference.
  const uint64_t before = IniNameComparisonsForTest();
  for (const std::string& key : ini.ReadSection("KEYS")) ASSERT_EQ(ini.ReadString("keys", key, "?"), key.substr(3));
  for (int i = 0; i < 300; ++i) ASSERT_EQ(ini.ReadInteger("sec" + std::to_string(i), "V", -1), i);
  // 3000 key and 300 section lookups must cost fewer than 1000 name comparisons in total. Walking
  // the keys one by one would take about 4.5 million.
  EXPECT_LT(IniNameComparisonsForTest() - before, 1000u);
}

TEST(IniFileTest, DuplicatesAndEditsKeepTheFirstOfEachName) {
  TempDir dir;
  WriteFile(dir / "a.ini", "[a]\nx=1\nX=2\ny=3\n; tail\n[A]\nx=4\nz=5\n[b]\nw=6\n");
  TIniFile ini(dir / "a.ini");
  EXPECT_EQ(ini.ReadString("a", "x", ""), "1");
  EXPECT_FALSE(ini.ValueExists("a", "z"));  // the second [A] is kept as written but not looked up
  ini.WriteString("a", "new", "7");          // goes before the trailing comment
  // Changes y=3 in place, because both the section and the key match in another case.
  ini.WriteString("A", "Y", "8");
  EXPECT_EQ(ini.ReadString("a", "y", ""), "8");
  EXPECT_EQ(ini.ReadString("a", "NEW", ""), "7");
  ini.DeleteKey("a", "x");
  EXPECT_EQ(ini.ReadString("a", "x", ""), "");  // all spellings of the name go
  EXPECT_EQ(ini.ReadString("a", "new", ""), "7");
  // Both [a] and [A] go, as the final text shows; the section written next is therefore a new one
  // at the end, holding only q.
  ini.EraseSection("a");
  EXPECT_EQ(ini.ReadString("b", "w", ""), "6");
  EXPECT_FALSE(ini.SectionExists("a"));
  ini.WriteString("a", "q", "9");
  EXPECT_EQ(ini.ToText(), "[b]\nw=6\n\n[a]\nq=9\n");
}

TEST(IniFileTest, FailedUpdateLeavesTheOldFile) {
  TempDir dir;
  const std::string path = dir / "a.ini";
  WriteFile(path, "[a]\nx=1\n");
  TIniFile ini(path);
  // This edit exists only in memory, so the old x=1 on disk shows whether the failed save touched
  // the file.
  ini.WriteString("a", "x", std::string(4096, 'v'));
  {
    // The block confines the forced failure to this save, so the checks after it read the folder
    // normally.
    test::WriteFailure failure;
    EXPECT_THROW(ini.UpdateFile(), EInOutError);
  }
  EXPECT_EQ(ReadFile(path), "[a]\nx=1\n");
  EXPECT_EQ(test::FolderEntries(dir.Path()), std::vector<std::string>{"a.ini"});
}

}  // namespace
}  // namespace zelv
