#include <gtest/gtest.h>

#include <cfenv>
#include <chrono>

#include "core/utf8.h"
#include "core/wait_hook.h"
#include "metadata/base/meta_data.h"
#include "platform/date_time.h"
#include "script_test_items.h"

namespace zelv {
namespace {

class ScriptEngineTest : public test::ScriptTest {};

TEST_F(ScriptEngineTest, ApplyToTable) {
  struct Case {
    uint8_t applyTo;
    const char* script;
    const char* expected;
  } cases[] = {
      {0, "return 'x';", "x.jpg"},
      {0, "return '';", ".jpg"},
      {1, "return 'png';", "a.png"},
      {1, "return '.gif';", "a.gif"},
      {1, "return '';", "a."},
      {2, "return 'whole';", "whole"},
      {2, "return 5;", "5"},
      {0, "return undefined;", "a.jpg"},
      {0, "return null;", "a.jpg"},
      {1, "", "a.jpg"},
  };
  for (const Case& c : cases) {
    owned_.clear();
    Add("a.jpg");
    ASSERT_TRUE(RunScript(c.script, "", c.applyTo)) << Error();
    EXPECT_EQ(NewNames(), c.expected) << c.script << " " << int(c.applyTo);
  }
  // The old extension comes back even after an earlier change of the new one.
  owned_.clear();
  Add("a.jpg").NewName = "a.png";
  ASSERT_TRUE(RunScript("return item.newBasename;"));
  EXPECT_EQ(NewNames(), "a.jpg");
}

TEST_F(ScriptEngineTest, ChangesToLaterItemsAreSeenByTheLoop) {
  Add("a.jpg");
  Add("b.jpg");
  ASSERT_TRUE(RunScript("if (index == 0) app.getItem(1).newName = 'z.jpg'; "
                        "return item.newBasename + (app.prevItem ? app.prevItem.newBasename : '-');"));
  EXPECT_EQ(NewNames(), "a-.jpg|za-.jpg");
}

TEST_F(ScriptEngineTest, ItemPropertiesInThreeLetterCases) {
  TRenInfo& item = Add("photo.JPG");
  item.NewName = "new.png";
  item.NewPath = "/tmp/new/";
  item.Size = 1234;
  item.IsImage = true;
  item.GPSExists = true;
  item.Checked = false;
  item.ErrorMessage = "detail";
  item.MediaDate = EncodeDateTime(2020, 1, 2, 3, 4, 5);
  item.ModifiedDate = EncodeDateTime(2021, 1, 2, 3, 4, 5);
  item.MetaReader = std::make_unique<TMetaData>();
  item.MetaReader->AddValue("Artist", "Ann");
  const std::pair<const char*, const char*> rows[] = {
      {"name", "string:photo"},
      {"newname", "string:new.png"},
      {"path", "string:/tmp/items/"},
      {"newpath", "string:/tmp/new/"},
      {"ext", "string:.JPG"},
      {"extension", "string:.JPG"},
      {"newext", "string:.png"},
      {"newbasename", "string:new"},
      {"filename", "string:/tmp/items/photo.JPG"},
      {"errormessage", "string:detail"},
      {"errorcode", "number:100"},
      {"size", "number:1234"},
      {"isimage", "boolean:true"},
      {"isvideo", "boolean:false"},
      {"isaudio", "boolean:false"},
      {"isdocument", "boolean:false"},
      {"gpsexists", "boolean:true"},
      {"mediatype", "string:image"},
      {"checked", "boolean:false"},
      {"mediadate", "string:2020-01-02 03:04:05"},
      {"modifieddate", "string:2021-01-02 03:04:05"},
      {"createddate", "null:null"},
      {"artist", "string:Ann"},
      {"newmodifieddate", "string:"},
      {"index", "number:0"},
  };
  for (const auto& [name, expected] : rows) {
    std::string lower = name, upper = UpperCaseAscii(name), mixed = name;
    mixed[0] = static_cast<char>(mixed[0] - 32);
    for (const std::string& spelled : {lower, upper, mixed}) {
      if (std::string(name) == "index" && spelled != "index") continue;
      EXPECT_EQ(Eval("items[0]." + spelled), expected) << spelled;
    }
  }
  EXPECT_EQ(Eval("items[0].metadata('Artist') + items[0].ARTIST"), "string:AnnAnn");
  // The item's functions come bound to it.
  EXPECT_EQ(Eval("(function () { var f = items[0].metadata; return f('artist'); })()"), "string:Ann");
  // A property of the target other than "index" and the two functions is not read from it.
  EXPECT_EQ(Eval("items[0].constructor"), "string:");
}

TEST_F(ScriptEngineTest, ItemWritesInAnyLetterCase) {
  Add("a.jpg");
  ASSERT_TRUE(RunScript("item.NEWNAME = 'b.jpg'; item.newPath = 'sub'; "
                        "item.newModifiedDate = new Date(2024, 2, 5, 6, 7, 8); item.unknown = 1; return undefined;"));
  EXPECT_EQ(owned_[0]->NewName, "b.jpg");
  EXPECT_EQ(owned_[0]->NewPath.str(), "/tmp/items/sub/");
  EXPECT_DOUBLE_EQ(owned_[0]->NewModifiedDate, EncodeDateTime(2024, 3, 5, 6, 7, 8));
}

TEST_F(ScriptEngineTest, CsvAndMetadataThroughTheItemAndApp) {
  TRenInfo& a = Add("a.jpg");
  a.CsvValues = std::make_unique<std::vector<std::string>>(std::vector<std::string>{"first", "second"});
  a.MetaReader = std::make_unique<TMetaData>();
  a.MetaReader->AddValue("Artist", "Ann");
  TRenInfo& b = Add("b.jpg");
  b.MetaReader = std::make_unique<TMetaData>();
  b.MetaReader->AddValue("Artist", "Bob");
  ASSERT_TRUE(RunScript("return item.csv(1) + app.metadata('artist') + pre;", "var pre = app.metadata('Artist');"));
  EXPECT_EQ(NewNames(), "firstAnnAnn.jpg|BobAnn.jpg");
}

TEST_F(ScriptEngineTest, SymbolKeysBehaveLikeOnAnyObject) {
  Add("a.jpg");
  EXPECT_EQ(Eval("items[0][Symbol.iterator] === undefined && typeof items[0][Symbol.toPrimitive]"),
            "string:undefined");
  EXPECT_EQ(Eval("(function () { var s = Symbol('k'); items[0][s] = 4; return items[0][s]; })()"), "number:4");
}

TEST_F(ScriptEngineTest, LogWritesJsonAndJoinsValues) {
  Add("a.jpg");
  ASSERT_TRUE(RunScript("log({a: 1, b: [2]}); console.log(null); app.log('a', 2); log([1]); return undefined;",
                        "log('pre');"));
  EXPECT_EQ(Log(), (std::vector<std::string>{"pre", "{\n  \"a\": 1,\n  \"b\": [\n    2\n  ]\n}", "null", "a, 2",
                                             "[\n  1\n]"}));
  // The pre-batch line reaches only the console.
  EXPECT_EQ(owned_[0]->ScriptLog.str(), "{\n  \"a\": 1,\n  \"b\": [\n    2\n  ]\n}\r\nnull\r\na, 2\r\n[\n  1\n]\r\n");
}

TEST_F(ScriptEngineTest, PreludeRunsInStrictAndSloppyMode) {
  for (bool strict : {false, true}) {
    Config.ScriptStrict = strict;
    owned_.clear();
    Add("a.jpg");
    Add("b.jpg");
    EXPECT_TRUE(RunScript("log(app.itemCount, document === app, window === app); return index + '';")) << Error();
    EXPECT_EQ(NewNames(), "0.jpg|1.jpg");
    // An undeclared variable is an error only in strict mode.
    const bool ok = RunScript("undeclared = 1; return 'x';");
    EXPECT_EQ(ok, !strict) << Error();
    if (strict) {
      EXPECT_NE(Error().find("ReferenceError"), std::string::npos) << Error();
    }
  }
}

TEST_F(ScriptEngineTest, EngineOffersNoSystemAccess) {
  Add("a.jpg");
  EXPECT_EQ(Eval("typeof std + typeof os + typeof print + typeof require"), "string:undefinedundefinedundefinedundefined");
  // Blocking waits are refused.
  EXPECT_FALSE(RunScript("", "Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 1000);"));
  EXPECT_FALSE(Error().empty());
  // Promise callbacks never run.
  ASSERT_TRUE(RunScript("", "Promise.resolve().then(function () { log('ran'); });"));
  EXPECT_TRUE(Log().empty());
}

TEST_F(ScriptEngineTest, ScriptEndingInALineCommentIsASyntaxError) {
  Add("a.jpg");
  EXPECT_FALSE(RunScript("return 'x'; // done"));
  EXPECT_NE(Error().find("SyntaxError"), std::string::npos) << Error();
  EXPECT_EQ(NewNames(), "a.jpg");
}

TEST_F(ScriptEngineTest, UncaughtThrowAtTheFifthItemKeepsEarlierNames) {
  for (int i = 0; i < 10; ++i) Add("f" + std::to_string(i) + ".txt");
  EXPECT_FALSE(RunScript("if (index == 4) throw new TypeError('bad item'); return 'n' + index;"));
  EXPECT_EQ(Error(), "TypeError: bad item (line 1)");
  EXPECT_NE(ScriptRunState().ScriptStackText.find("main"), std::string::npos);
  EXPECT_EQ(owned_[3]->NewName, "n3.txt");
  EXPECT_EQ(owned_[4]->NewName, "f4.txt");
}

TEST_F(ScriptEngineTest, FailuresWithoutTextStillFail) {
  Add("a.jpg");
  for (const char* thrown : {"''", "Symbol()", "{toString: function () { return ''; }}",
                             "{toString: function () { throw 1; }}"}) {
    EXPECT_FALSE(RunScript(std::string("throw ") + thrown + ";")) << thrown;
    EXPECT_EQ(Error(), "Uncaught exception") << thrown;
  }
  EXPECT_FALSE(RunScript("throw 'plain';"));
  EXPECT_EQ(Error(), "plain");
}

TEST_F(ScriptEngineTest, EngineThatCannotStartFailsTheRun) {
  Add("a.jpg");
  script_test_hooks::SetFailEngineStart(true);
  EXPECT_FALSE(RunScript("return 'x';"));
  EXPECT_EQ(Error(), "Could not start the script engine");
  EXPECT_EQ(NewNames(), "a.jpg");
}

TEST_F(ScriptEngineTest, MemoryLimitFailsTheRunAndTheNextRunWorks) {
  Add("a.jpg");
  EXPECT_FALSE(RunScript("", "var s = 'x'.repeat(Math.pow(2, 30));"));
  EXPECT_FALSE(Error().empty());
  // The longest string there is needs more than the limit (array buffers are bounded far below).
  const std::string fill = "var a = ['x'.repeat(Math.pow(2, 30) - 1)];";
  EXPECT_FALSE(RunScript("", fill));
  EXPECT_EQ(Error(), "InternalError: out of memory (pre-batch script, line 1)");
  // Caught, it is an ordinary error.
  EXPECT_TRUE(RunScript("", "try { " + fill + " } catch (e) { a = null; log('caught'); }"));
  EXPECT_EQ(Log(), std::vector<std::string>{"caught"});
  ASSERT_TRUE(RunScript("return 'ok';"));
  EXPECT_EQ(NewNames(), "ok.jpg");
}

TEST_F(ScriptEngineTest, DeepRecursionAndDeepJsonAreStackOverflows) {
  Add("a.jpg");
  EXPECT_FALSE(RunScript("", "function f(n) { return f(n + 1) + 1; } f(0);"));
  EXPECT_EQ(Error(), "InternalError: stack overflow (pre-batch script, line 1)");
  EXPECT_FALSE(RunScript("", "var o = {}; for (var i = 0; i < 100000; i++) o = {a: o}; JSON.stringify(o);"));
  EXPECT_EQ(Error(), "InternalError: stack overflow (pre-batch script, line 1)");
  // log() turns objects into JSON as well.
  EXPECT_FALSE(RunScript("", "var o = []; for (var i = 0; i < 100000; i++) o = [o]; log(o);"));
  EXPECT_EQ(Error(), "InternalError: stack overflow (pre-batch script, line 1)");
}

TEST_F(ScriptEngineTest, FloatingPointTrapsAreOffDuringARun) {
  Add("a.jpg");
  feenableexcept(FE_DIVBYZERO | FE_OVERFLOW | FE_INVALID);
  const bool ok = RunScript("return [1 / 0, Math.pow(10, 400), Math.sqrt(-1), 0 / 0].join('_');", "", 2);
  const int after = fegetexcept();
  fedisableexcept(FE_ALL_EXCEPT);
  EXPECT_TRUE(ok) << Error();
  EXPECT_EQ(NewNames(), "Infinity_Infinity_NaN_NaN");
  EXPECT_EQ(after, FE_DIVBYZERO | FE_OVERFLOW | FE_INVALID);
}

// The real time-out for 50 items: 3,500 ms. The run's clock goes with the window's turns, so that
// the running time it logs is the run's own, whatever the machine.
TEST_F(ScriptEngineTest, EndlessLoopStopsAtTheRealTimeout) {
  for (int i = 0; i < 50; ++i) Add("f" + std::to_string(i) + ".txt");
  TBatchMethod_Script_QuickJS engine;
  engine.Items = List();
  engine.Script = "while (true) {}";
  PacedByTurns = true;
  const TWatched run = Watch(engine);
  EXPECT_FALSE(run.Ok);
  EXPECT_LE(run.TurnsAfterTimeout, TurnsInStopGrace()) << "the window's turns after the time-out";
  EXPECT_GE(run.Turns, TurnsBeforeTimeout(3500, run));
  EXPECT_EQ(Error(), "Script timed out after 3.5 s");
  ASSERT_EQ(Log().size(), 1u);
  EXPECT_EQ(Log()[0].rfind("Script timeout: Running time: ", 0), 0u) << Log()[0];
  const int64_t ms = std::stoll(Log()[0].substr(30));
  EXPECT_GE(ms, 3500);
  EXPECT_LT(ms, 7000);
  EXPECT_EQ(Log()[0].substr(Log()[0].size() - 2), "ms");
}

TEST_F(ScriptEngineTest, TimeoutHoldsInRegularExpressionsAndSlowBuiltins) {
  Add("a.jpg");
  script_test_hooks::SetTimeoutMs(1000);
  const char* cases[] = {
      "/^(a+)+$/.test('a'.repeat(40) + '!');",
      "new RegExp('()*?a').exec(',');",
      "try { for (;;) {} } catch (e) { log('caught'); } finally { log('finally'); }",
      "var big = new Array(20000).fill('abcdef'); for (;;) big.join(',');",
      "var s = 'ab'.repeat(50000); for (;;) s.replace(/b/g, 'c');",
  };
  PacedByTurns = true;
  for (const char* script : cases) {
    const TWatched run = Watch(script);
    EXPECT_FALSE(run.Ok) << script;
    EXPECT_LE(run.TurnsAfterTimeout, TurnsInStopGrace()) << script << ": the window's turns after the time-out";
    EXPECT_EQ(Error(), "Script timed out after 1 s (pre-batch script)") << script;
    ASSERT_EQ(Log().size(), 1u) << script;  // the line is written once, and catch/finally never ran
    ASSERT_EQ(Log()[0].rfind("Script timeout: Running time: ", 0), 0u);
    // The engine noticed the time-out soon after it (without the checks inside the matcher and
    // the finer polling, these ran for minutes or never ended); the running time is on the run's
    // clock, which goes with the window's turns.
    const int64_t ms = std::stoll(Log()[0].substr(30));
    EXPECT_GE(ms, 1000) << script;
    EXPECT_LT(ms, 15000) << script;
  }
}

// BigInt arithmetic runs in C without asking the time-out: results are capped, and the work done
// is charged to the interrupt poll.
TEST_F(ScriptEngineTest, BigIntWorkIsBoundedAndStopsAtTheTimeout) {
  Add("a.jpg");
  script_test_hooks::SetTimeoutMs(300);
  // Each script is one line of the pre-batch script, which the reason names.
  const std::string tooLarge = "RangeError: BigInt is too large (more than 1048576 bits) (pre-batch script, line 1)";
  const std::string refused[] = {
      "(10n ** 100000000n).toString();",
      "for (;;) (10n ** 2000000n).toString();",
      "1n << 1048576n;",
      "var a = 2n ** 1048575n; a + a;",
      "BigInt('9'.repeat(400000));",
      "BigInt.asUintN(1e9, -1n);",
  };
  for (const std::string& script : refused) {
    EXPECT_FALSE(RunScript("", script)) << script;
    EXPECT_EQ(Error(), tooLarge) << script;
  }
  // A literal in the script's own text (eval refuses a text this long before parsing it); the
  // parser names no line for it.
  EXPECT_FALSE(RunScript("", "1" + std::string(400000, '0') + "n;"));
  EXPECT_EQ(Error(), "RangeError: BigInt is too large (more than 1048576 bits)");
  // Up to the cap, and for the cases that need no large result, values are exact. The decimal
  // text of the largest value takes longer than 0.3 s under the sanitizers' allocator, and the
  // time-out now acts on it: these run with the real one.
  script_test_hooks::SetTimeoutMs(0);
  EXPECT_EQ(Eval("(2n ** 1048575n).toString().length"), "number:315653");
  EXPECT_EQ(Eval("(2n ** 1048575n - 1n) % 1000n"), "bigint:567");
  EXPECT_EQ(Eval("BigInt.asUintN(1e9, 5n) + BigInt.asIntN(1e9, -7n)"), "bigint:-2");
  EXPECT_EQ(Eval("(-1n) ** 100000000001n"), "bigint:-1");
  EXPECT_EQ(Eval("5n >> 100000000000n"), "bigint:0");
  // A second: a busy machine may take more than a fraction of one to start the worker and reach
  // the pre-batch script, and a time-out before it names no script.
  script_test_hooks::SetTimeoutMs(1000);

  const char* endless[] = {
      "for (;;) (10n ** 300000n).toString();",
      "var a = 2n ** 1048575n - 1n; for (;;) a.toString(3);",
      "var s = '9'.repeat(300000); for (;;) BigInt(s);",
  };
  PacedByTurns = true;
  for (const char* script : endless) {
    const TWatched run = Watch(script);
    EXPECT_FALSE(run.Ok) << script;
    EXPECT_LE(run.TurnsAfterTimeout, TurnsInStopGrace()) << script << ": the window's turns after the time-out";
    EXPECT_EQ(Error(), "Script timed out after 1 s (pre-batch script)") << script;
    ASSERT_EQ(Log().size(), 1u) << script;
    // Each of these ran for minutes between two polls before; the running time is on the run's
    // clock, which goes with the window's turns.
    const int64_t ms = std::stoll(Log()[0].substr(30));
    EXPECT_GE(ms, 1000) << script;
    EXPECT_LT(ms, 6000) << script;
  }
}

TEST_F(ScriptEngineTest, LogLimitKeepsMemoryBounded) {
  Add("a.jpg");
  // Seventy 1 MiB lines take more than the real time-out in the sanitizer build, and the
  // time-out now reaches the reading of each one.
  script_test_hooks::SetTimeoutMs(60000);
  ASSERT_TRUE(RunScript("for (var i = 0; i < 70; i++) log(line); return undefined;", "var line = 'x'.repeat(1 << 20);"))
      << Error();
  // 64 MiB counts the console and the item log together: 31 lines of 1 MiB twice over.
  size_t kept = 0;
  for (const std::string& line : Log()) kept += line.size();
  EXPECT_LE(kept + owned_[0]->ScriptLog.size(), size_t{64} << 20);
  ASSERT_FALSE(Log().empty());
  EXPECT_EQ(Log().back(), "Log limit reached: 39 lines not kept");
  EXPECT_EQ(Log().size(), 32u);
}

TEST_F(ScriptEngineTest, RunStateIsResetByEachRun) {
  Add("a.jpg");
  EXPECT_FALSE(RunScript("throw new Error('x');"));
  EXPECT_TRUE(ScriptRunState().HasRun);
  ASSERT_TRUE(RunScript("return 'ok';"));
  EXPECT_EQ(Error(), "");
  EXPECT_EQ(ScriptRunState().ScriptStackText, "");
  EXPECT_TRUE(Log().empty());
}

TEST_F(ScriptEngineTest, FormatDateShowsLocalWallClockTime) {
  Add("a.jpg");
  EXPECT_EQ(Eval("app.formatDate(new Date(2024, 2, 5, 6, 7, 8), 'yyyy-mm-dd hh:nn:ss')"), "string:2024-03-05 06:07:08");
  const TDateTime local = UTCToLocal(EncodeDateTime(2024, 3, 5, 6, 7, 8));
  const TDateParts p = DecodeDateTime(local);
  char expected[40];
  std::snprintf(expected, sizeof expected, "string:%04d-%02d-%02d %02d:%02d:%02d", p.Year, p.Month, p.Day, p.Hour,
                p.Minute, p.Second);
  EXPECT_EQ(Eval("app.formatDate('2024-03-05T06:07:08Z', 'yyyy-mm-dd hh:nn:ss')"), expected);
}

TEST(ScriptCompletionsTest, Rows) {
  std::vector<std::string> list = {"stale"};
  TBatchMethod_Script_QuickJS::GetCompletions("app", list);
  EXPECT_EQ(list, (std::vector<std::string>{"currentIndex: integer [readonly]", "currentItem: object [readonly]",
                                            "exifToolValue(tag): string", "formatDate(date, format): string",
                                            "getItem(index): object", "itemCount: integer [readonly]", "log(str)",
                                            "parseTags(tags): string", "prevItem: object [readonly]",
                                            "readFileLines(filename): array", "readFileText(filename): string",
                                            "readFileText(filename, index, count): string",
                                            "readFilePdf(filename, page): string"}));
  std::vector<std::string> same;
  for (const char* word : {"document", "window"}) {
    TBatchMethod_Script_QuickJS::GetCompletions(word, same);
    EXPECT_EQ(same, list) << word;
  }
  TMetaDataDictionary dictionary;
  dictionary.AddValue("ScriptKeyOne", "1");
  dictionary.AddValue("Script Key:Two", "2");
  TBatchMethod_Script_QuickJS::GetCompletions("item", list);
  const std::vector<std::string> fixed = {
      "createdDate: string", "checked: boolean",     "errorcode: integer", "errorMessage: string",
      "ext: string",         "filename: string",     "isAudio: boolean",   "isDocument: boolean",
      "isImage: boolean",    "isVideo: boolean",     "GPSExists: boolean", "mediaDate: string",
      "mediaType: string",   "modifiedDate: string", "name: string",       "newBasename: string",
      "newExt: string",      "newName: string",      "newPath: string",    "path: string",
      "size: integer",       "csv(columnIndex): string", "metadata(fieldName): string"};
  ASSERT_GE(list.size(), fixed.size());
  EXPECT_EQ(std::vector<std::string>(list.begin(), list.begin() + 23), fixed);
  // Then the registered keys, sorted as the registry gives them.
  std::vector<std::string> keyRows;
  for (const std::string& key : TMetaDataDictionary::GetAllKeyNames()) keyRows.push_back(key);
  EXPECT_EQ(list.size(), 23 + keyRows.size());
  EXPECT_NE(std::find(list.begin(), list.end(), "ScriptKeyOne: string"), list.end());
  EXPECT_NE(std::find(list.begin(), list.end(), "metadata('Script Key:Two'): string"), list.end());
  TBatchMethod_Script_QuickJS::GetCompletions("", list);
  EXPECT_EQ(list, (std::vector<std::string>{"app: object", "item: object"}));
  TBatchMethod_Script_QuickJS::GetCompletions("App", list);
  EXPECT_TRUE(list.empty());
}

// The place of an error is counted in the user's own script, whichever source it came from.
TEST_F(ScriptEngineTest, ErrorsNameTheirLineInTheUsersScript) {
  Add("a.jpg");
  struct Case {
    const char* script;
    const char* preScript;
    const char* expected;
  } cases[] = {
      {"return 'a' +;", "", "SyntaxError: unexpected token in expression: ';' (line 1)"},
      {"var a = 1;\nvar b = 2;\nvar c = ;\nreturn a;", "", "SyntaxError: unexpected token in expression: ';' (line 3)"},
      {"var a = 1;\n\n\n\nthrow new Error('late');", "", "Error: late (line 5)"},
      {"var a = 1;\r\nthrow new Error('crlf');", "", "Error: crlf (line 2)"},
      {"function f() {\n  return null.x;\n}\nreturn f();", "", "TypeError: cannot read property 'x' of null (line 2)"},
      // Code on a function's first line: the engine gives no number, the declaration has it.
      {"function f() { return null.x; }\n\nreturn f();", "", "TypeError: cannot read property 'x' of null (line 1)"},
      {"var a;\nfunction f () { return null.x; }\nreturn f();", "", "TypeError: cannot read property 'x' of null (line 2)"},
      // A function without a declaration to find: the call names the place.
      {"var g = function () { throw new Error('g'); };\nreturn g();", "", "Error: g (line 2)"},
      {"if (index == 0) throw new TypeError('first');", "", "TypeError: first (line 1)"},
      {"return 'x';", "var a = 1;\nvar = 2;", "SyntaxError: variable name expected (pre-batch script, line 2)"},
      {"\nreturn g();", "function g() {\n  throw new RangeError('r');\n}", "RangeError: r (pre-batch script, line 2)"},
      // The engine's own code between: the place is still the user's line.
      {"\n\nreturn app.formatDate(null, 'yyyy');", "", "TypeError: cannot read property 'getTime' of null (line 3)"},
      // A thrown value that is no error has no place.
      {"throw 'plain';", "", "plain"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(RunScript(c.script, c.preScript)) << c.script;
    EXPECT_EQ(Error(), c.expected) << c.script;
  }
}

// A run gives the window its turn while it goes on; a cancel there ends it at once.
TEST_F(ScriptEngineTest, RunServesTheWaitHookAndItsCancelEndsTheRun) {
  Add("a.jpg");
  int calls = 0;
  std::string label;
  bool nestedRefused = false;
  SetWaitHook([&](int64_t done, int64_t total) {
    ++calls;
    label = CurrentWaitLabel();
    EXPECT_EQ(total, 3010);
    EXPECT_LT(done, total);
    if (calls == 1) {
      // Nothing the window does meanwhile may start a second run.
      TBatchMethod_Script_QuickJS nested;
      nested.Items = List();
      nested.Script = "return 'nested';";
      try {
        nested.Execute();
      } catch (const std::logic_error&) {
        nestedRefused = true;
      }
    }
    return calls < 3;
  });
  const bool ok = RunScript("while (true) {}");
  SetWaitHook(nullptr);
  EXPECT_FALSE(ok);
  EXPECT_EQ(calls, 3) << "the run went on after the turn that cancelled";
  EXPECT_TRUE(nestedRefused);
  EXPECT_EQ(label, "Running script...");
  EXPECT_EQ(CurrentWaitLabel(), "");
  EXPECT_EQ(Error(), "Cancelled");
  ASSERT_EQ(Log().size(), 1u);
  EXPECT_EQ(Log()[0].rfind("Script cancelled: Running time: ", 0), 0u) << Log()[0];
  EXPECT_EQ(NewNames(), "a.jpg");
}

TEST(ScriptTimeoutTest, GrowsWithTheList) {
  EXPECT_EQ(TBatchMethod_Script_QuickJS::TimeoutMs(1), 3010);
  EXPECT_EQ(TBatchMethod_Script_QuickJS::TimeoutMs(100), 4000);
}

}  // namespace
}  // namespace zelv
