/*
 * Runs short scripts against a small list of items and checks what the script natives return, log
 * and write back to those items. Eval gives a result as its JavaScript type, a colon and its text,
 * so undefined, an empty string and a thrown error stay distinguishable. RunScript is used where
 * the effect matters, and the tests then look at Error(), Log() and the items in owned_. The plain
 * tests near the end call the text, integer and date conversions directly, without running a
 * script. Their rules explain many results in the tables, such as a fractional offset counting as
 * 0.
 */
#include <gtest/gtest.h>

#include "core/utf8.h"
#include "metadata/base/meta_data.h"
#include "metadata/base/meta_file_read.h"
#include "platform/date_time.h"
#include "script_test_items.h"
#include "test_support.h"

namespace zelv {
namespace {

// The fixture's list starts with two items whose values differ for the same keys, so a result
// shows which item a native really read. Tests that add items get indexes from 2 upwards.
class ScriptNativesTest : public test::ScriptTest {
protected:
  // The base class's SetUp comes first, before any item is added. Index 0 is then a.jpg and index
  // 1 is b.txt, and the expressions below rely on that order.
  void SetUp() override {
    ScriptTest::SetUp();
    TRenInfo& a = Add("a.jpg");
    a.MetaReader = std::make_unique<TMetaData>();
    a.MetaReader->AddValue("Artist", "Ann");
    // Columns are counted from 1 in the script: _Zelv_csv('x', '2') gives "c2" here. The other
    // item has a single column.
    a.CsvValues = std::make_unique<std::vector<std::string>>(std::vector<std::string>{"c1", "c2"});
    // Marked as loaded, so that exifToolValue answers from the values put in here instead of
    // asking for a load.
    a.ExifToolLoaded = true;
    a.ExifToolValues().AddValue("Make", "Canon");
    TRenInfo& b = Add("b.txt");
    b.MetaReader = std::make_unique<TMetaData>();
    b.MetaReader->AddValue("Artist", "Bob");
    b.CsvValues = std::make_unique<std::vector<std::string>>(std::vector<std::string>{"d1"});
    b.ExifToolLoaded = true;
    b.ExifToolValues().AddValue("Make", "Nikon");
  }
};

// Each index native with too few arguments, an index outside the list, and indexes that the
// engine's integer conversion turns into items (1.5 -> 1, "x" -> 0).
TEST_F(ScriptNativesTest, IndexNativesTable) {
  // In these rows a bad index or a missing argument gives undefined, while a valid item with
  // nothing to show gives an empty string. The date rows probe the limits: 253402300799000 ms is
  // the last second of year 9999 and is formatted, one second more is refused. Milliseconds round
  // to the nearest second, so 499 stays at 00:00:00 and 500 becomes 00:00:01.
  struct Case {
    const char* expression;
    const char* expected;
  } cases[] = {
      {"parseTags(0)", "undefined:undefined"},
      {"parseTags(-1, 'abc')", "undefined:undefined"},
      {"parseTags(2, 'abc')", "undefined:undefined"},
      {"parseTags(1.5, 'abc')", "string:abc"},
      {"parseTags('x', '<name>')", "string:a"},
      {"parseTags(1, '<name>')", "string:b"},
      {"parseTags(0, '<name')", "string:"},
      {"exifToolValue(0)", "undefined:undefined"},
      {"exifToolValue(-1, 'Make')", "undefined:undefined"},
      {"exifToolValue(2, 'Make')", "undefined:undefined"},
      {"exifToolValue(1.5, 'Make')", "string:Nikon"},
      {"exifToolValue('x', 'make')", "string:Canon"},
      {"_Zelv_metadata(0)", "undefined:undefined"},
      {"_Zelv_metadata(-1, 'Artist')", "undefined:undefined"},
      {"_Zelv_metadata(2, 'Artist')", "undefined:undefined"},
      {"_Zelv_metadata(1.5, 'Artist')", "string:Bob"},
      {"_Zelv_metadata('x', 'artist')", "string:Ann"},
      {"_Zelv_csv(0)", "undefined:undefined"},
      {"_Zelv_csv(-1, 1)", "undefined:undefined"},
      {"_Zelv_csv(2, 1)", "undefined:undefined"},
      {"_Zelv_csv(1.5, 1)", "string:d1"},
      {"_Zelv_csv('x', '2')", "string:c2"},
      {"_Zelv_csv(0, 'two')", "string:"},
      {"_Zelv_csv(0, 1e12)", "string:"},
      {"RenInfoProperty(0)", "undefined:undefined"},
      {"RenInfoProperty(-1, 'name')", "undefined:undefined"},
      {"RenInfoProperty(2, 'name')", "undefined:undefined"},
      {"RenInfoProperty(1.5, 'NAME')", "string:b"},
      {"RenInfoProperty('x', 'Artist')", "string:Ann"},
      {"RenInfoProperty(0, 'nothing')", "string:"},
      {"SetRenInfoProperty(0, 'newname')", "undefined:undefined"},
      {"SetRenInfoProperty(-1, 'newname', 'z')", "undefined:undefined"},
      {"SetRenInfoProperty(2, 'newname', 'z')", "undefined:undefined"},
      {"SetRenInfoProperty(0, 'other', 'z')", "boolean:true"},
      {"appLog(0)", "undefined:undefined"},
      {"_Zelv_readFileText()", "undefined:undefined"},
      {"_Zelv_readFilePdf()", "undefined:undefined"},
      {"_Zelv_formatDate(1000)", "undefined:undefined"},
      {"_Zelv_formatDate(0, 'yyyy')", "undefined:undefined"},
      {"_Zelv_formatDate(-5, 'yyyy')", "undefined:undefined"},
      {"_Zelv_formatDate('x', 'yyyy')", "undefined:undefined"},
      {"_Zelv_formatDate(1.5, 'yyyy')", "string:1970"},
      {"_Zelv_formatDate(NaN, 'yyyy')", "undefined:undefined"},
      {"_Zelv_formatDate(1e300, 'yyyy')", "undefined:undefined"},
      {"_Zelv_formatDate(Infinity, 'yyyy')", "undefined:undefined"},
      {"_Zelv_formatDate(253402300800000, 'yyyy')", "undefined:undefined"},
      {"_Zelv_formatDate(253402300799000, 'yyyy-mm-dd hh:nn:ss')", "string:9999-12-31 23:59:59"},
      {"_Zelv_formatDate(86400000 + 499, 'yyyy-mm-dd hh:nn:ss')", "string:1970-01-02 00:00:00"},
      {"_Zelv_formatDate(86400000 + 500, 'hh:nn:ss')", "string:00:00:01"},
  };
  // All rows run against the same list, so no row may change an item that a later one reads. The
  // write to 'other' returns true although no such property exists, and the names checked below
  // must still be the original ones.
  for (const Case& c : cases) EXPECT_EQ(Eval(c.expression), c.expected) << c.expression;
  EXPECT_EQ(owned_[0]->NewName, "a.jpg");  // the refused writes changed nothing
  EXPECT_EQ(owned_[1]->NewName, "b.txt");
}

TEST_F(ScriptNativesTest, FileNativesGiveTextOrUndefinedWithAConsoleLine) {
  test::TempDir dir;
  // Each digit equals its own offset, so the text returned shows which range was read: start 2 and
  // length 3 give "234". A start without a length gives the whole text.
  test::WriteFile(dir / "t.txt", "0123456789");
  // Mixed line ends show that readFileLines splits at the line feed only: the carriage return
  // stays at the end of "a".
  test::WriteFile(dir / "lines.txt", "a\r\nb\nc");
  // The path is pasted between single quotes in the script text, so it must not contain a quote or
  // a backslash.
  const std::string t = dir / "t.txt";
  // Offsets and lengths go through their text form. 1.5 is therefore no integer and counts as 0,
  // unlike the index natives, which cut it to 1; the string '3' is a valid length.
  struct Case {
    std::string expression;
    std::string expected;
    std::string line;  // the console line it adds, if any
  } cases[] = {
      {"_Zelv_readFileText('" + t + "')", "string:0123456789", ""},
      {"_Zelv_readFileText('" + t + "', 2)", "string:0123456789", ""},
      {"_Zelv_readFileText('" + t + "', 2, 3)", "string:234", ""},
      {"_Zelv_readFileText('" + t + "', 1.5, '3')", "string:012", ""},  // "1.5" is no integer
      {"_Zelv_readFileText('" + t + "', 'x', 2)", "string:01", ""},
      {"_Zelv_readFileText('" + t + "', -4, -1)", "string:0123456789", ""},
      {"_Zelv_readFileText('" + t + "', 1e12, 1e12)", "string:", ""},
      {"_Zelv_readFileText('" + t + "', 4, 1e12)", "string:456789", ""},
      {"_Zelv_readFileText('" + t + "', 1e21, 2)", "string:01", ""},  // "1e+21" is no integer
      {"_Zelv_readFileText('" + t + "', 10, 5)", "string:", ""},
      {"_Zelv_readFileText('/etc/x.txt')", "undefined:undefined",
       "readFileText: Root folder \"/etc\" is not allowed: /etc/x.txt"},
      {"_Zelv_readFileText('/etc/x.txt', 1, 2)", "undefined:undefined",
       "readFileText: Root folder \"/etc\" is not allowed: /etc/x.txt, 1, 2"},
      {"_Zelv_readFileText('" + dir / "no.txt" + "', 3, 0)", "undefined:undefined",
       "readFileText: File not found: " + dir / "no.txt"},
      {"app.readFileText('" + t + "')", "string:0123456789", ""},
      {"app.readFileLines('" + dir / "lines.txt" + "').join('|')", "string:a\r|b|c", ""},
      {"app.readFileLines('/etc/none.txt').length", "number:1",
       "readFileText: Root folder \"/etc\" is not allowed: /etc/none.txt"},
      {"_Zelv_readFilePdf('" + t + "', 1)", "undefined:undefined",
       "readFilePdf: This method can only be used on files with the .pdf file extension: " + t},
      {"app.readFilePdf('" + dir / "d.pdf" + "')", "undefined:undefined", "readFilePdf: File not found: " + dir / "d.pdf"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Eval(c.expression), c.expected) << c.expression;
    // The log holds the lines of the latest run only, and Eval itself adds one line for its
    // result. A silent native therefore leaves one line and a complaining one leaves two, its own
    // first.
    const auto& log = Log();
    if (c.line.empty()) {
      EXPECT_EQ(log.size(), 1u) << c.expression;
    } else {
      // An assertion that stops the test, because log[0] is read next and must exist.
      ASSERT_EQ(log.size(), 2u) << c.expression;
      EXPECT_EQ(log[0], c.line);
    }
  }
}

TEST_F(ScriptNativesTest, SameFileGivesTheSameStringWithinARun) {
  test::TempDir dir;
  test::WriteFile(dir / "t.txt", "same");
  const std::string t = dir / "t.txt";
  // Two direct reads and one through app.readFileLines must agree: "same" twice, then 1 for the
  // single line, joined as text.
  EXPECT_EQ(Eval("_Zelv_readFileText('" + t + "') + _Zelv_readFileText('" + t + "') + app.readFileLines('" + t +
                 "').length"),
            "string:samesame1");
}

TEST_F(ScriptNativesTest, AppLogWritesConsoleAndItemLines) {
  // Index -1 and the index 2 past the end reach the console only. 1.5 and 'x' become items 1 and
  // 0, as with the other index natives, and a call with no text writes nothing at all.
  ASSERT_TRUE(RunScript("", "appLog(-1, 'pre'); appLog(1, 'x', 2, null); appLog(2, 'gone'); appLog(0);"
                            "appLog(1.5, 'half'); appLog('x', 'text');"));
  // Arguments after the index are joined with a comma and a blank, null being written as a word.
  // The item logs below get the same text with a line end added.
  EXPECT_EQ(Log(), (std::vector<std::string>{"pre", "x, 2, null", "gone", "half", "text"}));
  EXPECT_EQ(owned_[0]->ScriptLog.str(), "text\r\n");
  EXPECT_EQ(owned_[1]->ScriptLog.str(), "x, 2, null\r\nhalf\r\n");
}

// A clock that moves only when a test moves it. It is a global because the tick source is a plain
// function pointer and can carry no state of its own.
uint64_t gFakeTicks = 0;
uint64_t FakeTicks() { return gFakeTicks; }

// The list-wide ExifTool run of the first exifToolValue is not the script's time.
TEST_F(ScriptNativesTest, ExifToolLoadDoesNotCountAgainstTheTimeout) {
  gFakeTicks = 1000000;
  script_test_hooks::SetTickSource(&FakeTicks);
  // The callback stands in for the ExifTool run: it advances the clock by 60000 ticks and marks
  // the item as loaded, so a second request does not load it again.
  const TItemCallback load = [](TRenInfo& item) {
    gFakeTicks += 60000;  // a long ExifTool run
    item.ExifToolLoaded = true;
    item.ExifToolValues().AddValue("Model", "X100");
  };
  TRenInfo& c = Add("c.mov");
  // The item keeps a pointer to the local callback, not a copy, so the pointer must be cleared
  // before this test returns.
  c.OnLoadExifTool = &load;
  EXPECT_TRUE(RunScript("return index == 2 ? item.name + exifToolValue(2, 'Model') : undefined;")) << Error();
  EXPECT_EQ(c.NewName, "cX100.mov");
  // Exactly one load took place: 1000000 + 60000.
  EXPECT_EQ(gFakeTicks, 1060000u);
  // Each item's first load of a run is left out, whichever item asks: the list's metadata store
  // may have ExifTool read the list a part at a time.
  TRenInfo& e = Add("e.mov");
  TRenInfo& f = Add("f.mov");
  e.OnLoadExifTool = &load;
  f.OnLoadExifTool = &load;
  EXPECT_TRUE(RunScript("", "exifToolValue(3, 'Model'); exifToolValue(4, 'Model');")) << Error();
  // Two more loads, one for each new item: 1060000 + 2 * 60000. Neither may count as script time,
  // or the run above would have timed out.
  EXPECT_EQ(gFakeTicks, 1180000u);
  // A load that tags start is the script's: it counts, and the run times out.
  TRenInfo& g = Add("g.mov");
  g.OnLoadExifTool = &load;
  // Item 5 is the one just added. The loop after the load gives the engine a chance to notice that
  // the time is used up.
  EXPECT_FALSE(RunScript("", "parseTags(5, '<exiftool:Model>'); for (var i = 0; i < 100000; i++) {}"));
  // rfind with position 0 tests for a prefix, so the number of seconds in the message is left
  // open.
  EXPECT_EQ(Error().rfind("Script timed out after ", 0), 0u) << Error();
  // The callback dies with this test body while the items live on in the fixture, so no item may
  // keep pointing to it.
  for (TRenInfo* item : List()) item->OnLoadExifTool = nullptr;
}

// A value asked of a file whose reading was cut for its budget, and not found in the part read,
// is the script's error, not an empty text it would build a name with. What was found is given.
TEST_F(ScriptNativesTest, AValueThatMayLieInTheUnreadPartIsTheScriptsError) {
  TRenInfo& c = Add("c.jpg");
  c.MetaReader = std::make_unique<TMetaData>();
  c.MetaReader->AddValue("Artist", "Cy");
  // The two sources carry the cut differently: the file's own metadata has this flag, the ExifTool
  // values have an entry under a reserved name, set below.
  c.MetaReader->ReadCut = true;
  c.ExifToolLoaded = true;
  c.ExifToolValues().AddValue("Make", "Leica");
  c.ExifToolValues().SetValue(kMetaReadCutName, kMetaReadCutText);
  EXPECT_EQ(Eval("_Zelv_metadata(2, 'Artist') + exifToolValue(2, 'Make')"), "string:CyLeica");
  // Both natives end their message the same way; only the start names the value and its source.
  const std::string notRead =
      " in the part of the file's metadata that was read: the metadata is too large to read whole (pre-batch script, line 1)";
  EXPECT_EQ(Eval("_Zelv_metadata(2, 'Title')"), "error:Error: No value \"Title\"" + notRead);
  EXPECT_EQ(Eval("exifToolValue(2, 'Model')"), "error:Error: No ExifTool value \"Model\"" + notRead);
  // A whole reading without the value gives it empty, as ever.
  EXPECT_EQ(Eval("_Zelv_metadata(0, 'Title') + exifToolValue(0, 'Model')"), "string:");
}

// A value cut at the bound of what a value keeps is the script's error too: the script never
// works with a part of it as if it were the file's whole value. A value below the bound is given.
TEST_F(ScriptNativesTest, AValueCutAtItsBoundIsTheScriptsError) {
  // Index 2 in the expressions below, after the two items of SetUp.
  TRenInfo& c = Add("c.jpg");
  c.MetaReader = std::make_unique<TMetaData>();
  c.MetaReader->AddValue("Comment", std::string(kMaxMetaValueBytes + 100, 'w'));
  // Four bytes short of the bound, so it is given whole, which its length proves below. One byte
  // over, as in UserComment, is already enough for the error.
  c.MetaReader->AddValue("Title", std::string(kMaxMetaValueBytes - 4, 't'));
  c.ExifToolLoaded = true;
  c.ExifToolValues().AddValue("UserComment", std::string(kMaxMetaValueBytes + 1, 'u'));
  const std::string cut = " reaches the " + std::to_string(kMaxMetaValueBytes) +
                          " bytes a value may keep: the rest of it was not read (pre-batch script, line 1)";
  EXPECT_EQ(Eval("_Zelv_metadata(2, 'Comment').length"), "error:Error: The value \"Comment\"" + cut);
  EXPECT_EQ(Eval("exifToolValue(2, 'UserComment').length"), "error:Error: The ExifTool value \"UserComment\"" + cut);
  EXPECT_EQ(Eval("_Zelv_metadata(2, 'Title').length"), "number:" + std::to_string(kMaxMetaValueBytes - 4));
}

TEST_F(ScriptNativesTest, FormatDateTakesSecondsWithoutShiftAndFailsOnIllegalPattern) {
  // Months count from 0 in Date.UTC, so 2 is March. The expected text has the same hour as the UTC
  // time given, whatever the machine's time zone.
  EXPECT_EQ(Eval("_Zelv_formatDate(Date.UTC(2024, 2, 5, 6, 7, 8), 'yyyy-mm-dd hh:nn:ss')"),
            "string:2024-03-05 06:07:08");
  // A failure of our own formatter becomes a script error, not an empty text.
  EXPECT_FALSE(RunScript("return app.formatDate(new Date(), 'a');"));
  EXPECT_NE(Error().find("Illegal character in format string"), std::string::npos) << Error();
}

TEST_F(ScriptNativesTest, SetRenInfoPropertyWritesNamePathAndDates) {
  // Property names are matched without regard to case. Dates are written as text, and the trailing
  // Z decides whether the time is taken as UTC or as local.
  ASSERT_TRUE(RunScript("",
                        "SetRenInfoProperty(0, 'NewName', 'n.png');"
                        "SetRenInfoProperty(0, 'newPath', 'sub/../deeper/x');"
                        "SetRenInfoProperty(1, 'newpath', '/abs//y/./z');"
                        "SetRenInfoProperty(0, 'NEWMODIFIEDDATE', '2024-03-05T06:07:08.000');"
                        "SetRenInfoProperty(0, 'newcreateddate', '2024-03-05T06:07:0');"
                        "SetRenInfoProperty(1, 'newcreateddate', '2024-03-05T06:07:08.000Z');"));
  EXPECT_EQ(owned_[0]->NewName, "n.png");
  // A relative folder is joined to the item's own folder, then ".." is resolved and a closing
  // slash added. The absolute path of the other item is tidied the same way but not joined.
  EXPECT_EQ(owned_[0]->NewPath.str(), "/tmp/items/deeper/x/");
  EXPECT_EQ(owned_[1]->NewPath.str(), "/abs/y/z/");
  EXPECT_DOUBLE_EQ(owned_[0]->NewModifiedDate, EncodeDateTime(2024, 3, 5, 6, 7, 8));
  // 0 stands for no date, so an unusable text leaves the item without a new one.
  EXPECT_EQ(owned_[0]->NewCreatedDate, 0);  // 18 characters: ignored
  EXPECT_DOUBLE_EQ(owned_[1]->NewCreatedDate, UTCToLocal(EncodeDateTime(2024, 3, 5, 6, 7, 8)));
  // An empty folder is the item's own, never the program's current folder.
  ASSERT_TRUE(RunScript("", "SetRenInfoProperty(0, 'newpath', '')"));
  EXPECT_EQ(owned_[0]->NewPath.str(), "/tmp/items/");
}

TEST(ScriptDateTextTest, ParseScriptDateTime) {
  EXPECT_DOUBLE_EQ(ParseScriptDateTime("2024-03-05T06:07:08"), EncodeDateTime(2024, 3, 5, 6, 7, 8));
  // A blank may replace the T, a small z also means UTC, and the fraction of a second is dropped.
  EXPECT_DOUBLE_EQ(ParseScriptDateTime("2024-03-05 06:07:08.123z"), UTCToLocal(EncodeDateTime(2024, 3, 5, 6, 7, 8)));
  // One fault each: empty, one digit short, month 13, 30 February, a letter O in place of a zero,
  // and hour 25.
  for (const char* bad : {"", "2024-03-05T06:07:0", "2024-13-05T06:07:08", "2024-02-30T06:07:08", "2O24-03-05T06:07:08",
                          "2024-03-05T25:07:08"})
    EXPECT_EQ(ParseScriptDateTime(bad), 0) << bad;
}

TEST(ScriptTextToIntTest, NumbersAndNotNumbers) {
  // The whole text must be an integer, or the result is 0. A number one above INT64_MAX also gives
  // 0 rather than being clamped to the largest value.
  const std::pair<const char*, int64_t> cases[] = {
      {"12", 12}, {"-3", -3}, {"+4", 4}, {"", 0}, {"x", 0}, {"1.5", 0}, {"1e+21", 0},
      {"9223372036854775807", INT64_MAX}, {"9223372036854775808", 0}, {"1000000000000", 1000000000000}, {"+-1", 0}};
  for (const auto& [text, value] : cases) EXPECT_EQ(ScriptTextToInt(text), value) << text;
}

TEST_F(ScriptNativesTest, ConversionsCutAtZeroRepairSurrogatesAndSwallowFailures) {
  // A toString that throws must not end the script: its line is logged empty and 'after' still
  // follows.
  ASSERT_TRUE(RunScript("",
                        "appLog(-1, 'ab\\u0000cd');"
                        "appLog(-1, 'x' + '\\ud83d' + 'y');"
                        "appLog(-1, '');"
                        "appLog(-1, {toString: function () { throw new Error('no'); }});"
                        "appLog(-1, 'after');"
                        "SetRenInfoProperty(0, 'newname', '\\ude00.jpg');"));
  EXPECT_EQ(Log(), (std::vector<std::string>{"ab", "x\xEF\xBF\xBDy", "", "", "after"}));
  EXPECT_EQ(owned_[0]->NewName, "\xEF\xBF\xBD.jpg");
  EXPECT_TRUE(IsValidUtf8(owned_[0]->NewName));
  // The cut at the zero character applies to property names too, so this asks for 'name'.
  EXPECT_EQ(Eval("RenInfoProperty(0, 'name\\u0000x')"), "string:a");
}

TEST(ScriptTextToUtf8Test, Repairs) {
  // The length is passed explicitly, since a string built from the bare literal would already end
  // at the zero byte.
  EXPECT_EQ(ScriptTextToUtf8(std::string("ab\0cd", 5)), "ab");
  // These are the three-byte forms of U+D800 and U+DFFF, the first and last surrogates. Each whole
  // sequence becomes a single U+FFFD, not one for each byte.
  EXPECT_EQ(ScriptTextToUtf8("\xED\xA0\x80z\xED\xBF\xBF"), "\xEF\xBF\xBDz\xEF\xBF\xBD");
  EXPECT_EQ(ScriptTextToUtf8("\xED\x9F\xBF"), "\xED\x9F\xBF");  // U+D7FF is no surrogate
  EXPECT_EQ(ScriptTextToUtf8("\xF0\x9F\x98\x80"), "\xF0\x9F\x98\x80");
  EXPECT_EQ(ScriptTextToUtf8(""), "");
  // Only complete surrogate sequences are replaced; a lone lead byte at the end passes through,
  // and the check must not read beyond it.
  EXPECT_EQ(ScriptTextToUtf8("\xED"), "\xED");
}

}  // namespace
}  // namespace zelv
