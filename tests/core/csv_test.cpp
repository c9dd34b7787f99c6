/*
 * Pins down how delimited text is read and written: splitting a line into fields, cutting text
 * into lines, quoting cells, checking the delimiter and quote settings, and loading a file as
 * UTF-8. Literal inputs are compared with exact results, and one test joins quoted cells and
 * splits them again, so writer and reader must agree. The file tests work in a temporary
 * directory, apart from the one device path.
 */
#include "core/csv.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/text_encoding.h"
#include "platform/exception.h"
#include "test_support.h"

namespace zelv {
namespace {

using Fields = std::vector<std::string>;

// The expected list separates no field from one empty field: an empty line gives {}, while a line
// holding just "" gives one empty string.
struct SplitCase {
  const char* line;
  char delimiter;
  Fields fields;
};

TEST(CsvSplit, FollowsTheQuotingRules) {
  const SplitCase cases[] = {
      {"", ';', {}},
      {"a", ';', {"a"}},
      {"a;b;c", ';', {"a", "b", "c"}},
      {" a ; b ", ';', {" a ", " b "}},
      {"a;", ';', {"a", ""}},
      {";", ';', {"", ""}},
      {";;", ';', {"", "", ""}},
      {"\"a;b\";c", ';', {"a;b", "c"}},
      {"\"say \"\"hi\"\"\";x", ';', {"say \"hi\"", "x"}},
      {"\"\"", ';', {""}},
      {"\"\";", ';', {"", ""}},
      // Text after the closing quote is a field of its own.
      {"\"ab\"cd;e", ';', {"ab", "cd", "e"}},
      {"\"ab\"cd", ';', {"ab", "cd"}},
      {"\"ab\" ;e", ';', {"ab", " ", "e"}},
      // An unclosed quote runs to the end of the line.
      {"\"a;b", ';', {"a;b"}},
      // A quote inside an unquoted field is text.
      {"a\"b;c", ';', {"a\"b", "c"}},
      {"a,\"b,c\",", ',', {"a", "b,c", ""}},
      {"x\ty", '\t', {"x", "y"}},
      {"Ærø;日本", ';', {"Ærø", "日本"}},
  };
  for (const SplitCase& c : cases) EXPECT_EQ(SplitCsvLine(c.line, c.delimiter), c.fields) << c.line;
}

TEST(CsvSplit, LinesEndAtCrLfLfAndCr) {
  EXPECT_EQ(SplitTextLines("a\r\nb\nc\rd"), (Fields{"a", "b", "c", "d"}));
  EXPECT_EQ(SplitTextLines("a\r\n"), (Fields{"a"}));
  // The first lone CR ends b, then CR LF counts as a single break and ends an empty line. A break
  // at the very end adds no further line.
  EXPECT_EQ(SplitTextLines("a\n\nb\r\r\n"), (Fields{"a", "", "b", ""}));
  EXPECT_EQ(SplitTextLines(""), Fields{});
}

TEST(CsvQuote, QuotesWhatNeedsItAndReadsBack) {
  EXPECT_EQ(QuoteCsvCell("plain", ';', '"', false), "plain");
  EXPECT_EQ(QuoteCsvCell("plain", ';', '"', true), "\"plain\"");
  // A space is enough to get a cell quoted, although it does not break a row.
  EXPECT_EQ(QuoteCsvCell("a b", ';', '"', false), "\"a b\"");
  EXPECT_EQ(QuoteCsvCell("a;b", ';', '"', false), "\"a;b\"");
  EXPECT_EQ(QuoteCsvCell("say \"hi\"", ';', '"', false), "\"say \"\"hi\"\"\"");
  // A quote of 0 turns quoting off, so this cell would read back as two fields.
  EXPECT_EQ(QuoteCsvCell("a;b", ';', 0, false), "a;b");
  EXPECT_EQ(QuoteCsvCell("it's", ',', '\'', false), "'it''s'");
  const std::vector<std::string> cells = {"a b", "x;y", "\"q\"", "", "tab\there", "日本", "<&>'", "end"};
  std::string line;
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) line += ';';
    AppendCsvCell(line, cells[i], ';', '"', false);
  }
  EXPECT_EQ(SplitCsvLine(line, ';'), cells);
  EXPECT_TRUE(CsvCellBreaksRow("a\nb", ';'));
  EXPECT_TRUE(CsvCellBreaksRow("a;b", ';'));
  EXPECT_FALSE(CsvCellBreaksRow("a b", ';'));
}

TEST(CsvQuote, DelimiterAndQuoteMustBeTwoDifferentAsciiCharacters) {
  EXPECT_EQ(CheckCsvDelimiterAndQuote(";", "\""), "");
  // An empty result means the pair is accepted. The quote may be left empty, the delimiter may
  // not.
  EXPECT_EQ(CheckCsvDelimiterAndQuote(",", ""), "");
  EXPECT_NE(CheckCsvDelimiterAndQuote("", "\""), "");
  EXPECT_NE(CheckCsvDelimiterAndQuote("§", "\""), "");  // two bytes of UTF-8
  EXPECT_NE(CheckCsvDelimiterAndQuote(";", "«"), "");
  EXPECT_NE(CheckCsvDelimiterAndQuote(";", ";"), "");
  EXPECT_NE(CheckCsvDelimiterAndQuote("\n", "\""), "");
}

TEST(CsvFile, SkipsTheByteOrderMarkOfEachEncoding) {
  test::TempDir dir;
  // Every case must read back as the same UTF-8 text. The UTF-16 strings hold NUL bytes, so their
  // lengths are given: six units make 12 bytes, plus 2 for the mark. The literals are split after
  // \xBF because a hex escape would otherwise swallow the following "caf".
  struct Case {
    int codePage;
    std::string bytes;
  } cases[] = {
      {kCodePageUTF8, "\xEF\xBB\xBF" "caf\xC3\xA9;x"},
      {kCodePageUTF8, "caf\xC3\xA9;x"},
      {kCodePageUTF16LE, std::string("\xFF\xFE" "c\0a\0f\0\xE9\0;\0x\0", 14)},
      {kCodePageUTF16LE, std::string("c\0a\0f\0\xE9\0;\0x\0", 12)},
      {1252, "caf\xE9;x"},
      {1252, "\xEF\xBB\xBF" "caf\xE9;x"},
  };
  for (const Case& c : cases) {
    test::WriteFile(dir / "f.csv", c.bytes);
    EXPECT_EQ(ReadCsvFile(dir / "f.csv", c.codePage), "caf\xC3\xA9;x") << c.codePage;
  }
  test::WriteFile(dir / "a.csv", "\xEF\xBB\xBF" "caf\xC3\xA9");
  // The mark is skipped here too, and each of the two bytes of é becomes its own question mark.
  EXPECT_EQ(ReadCsvFile(dir / "a.csv", kCodePageUSASCII), "caf??");
}

TEST(CsvFile, RefusesFifosDevicesFoldersAndOversizedFiles) {
  test::TempDir dir;
  // Without the FIFO, the read below would throw for a missing file and prove nothing, hence
  // ASSERT.
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
  // Would block forever if the FIFO were opened or read like a file.
  EXPECT_THROW(ReadCsvFile(dir / "pipe", kCodePageUTF8), EInOutError);
  EXPECT_THROW(ReadCsvFile("/dev/zero", kCodePageUTF8), EInOutError);
  EXPECT_THROW(ReadCsvFile(dir.Path(), kCodePageUTF8), EInOutError);
  EXPECT_THROW(ReadCsvFile(dir / "missing.csv", kCodePageUTF8), EInOutError);
  test::WriteFile(dir / "big.csv", std::string(2000, 'a'));
  // The third argument is an inclusive size limit: 2000 bytes fail at 1000 and pass at 2000.
  EXPECT_THROW(ReadCsvFile(dir / "big.csv", kCodePageUTF8, 1000), EInOutError);
  EXPECT_EQ(ReadCsvFile(dir / "big.csv", kCodePageUTF8, 2000).size(), 2000u);
}

}  // namespace
}  // namespace zelv
