// Scripts whose every step is one long call into the engine's own C code (a search through a
// long string, a join of a long array, a BigInt's decimal text, a JSON text, a typed-array sort):
// the window still gets its turn, Cancel still acts, and the time-out still ends the run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/wait_hook.h"
#include "script_test_items.h"

namespace zelv {
namespace {

class ScriptLongNativesTest : public test::ScriptTest {};

// Endless loops over long native calls, one per kind of native.
const char* const kLongNativeLoops[] = {
    // strings: searches (the second needs length-of-needle work at every place), splits,
    // replacements, padding, case mapping, comparisons, hashing, concatenation
    "var s = 'x'.repeat(1 << 26); for (;;) s.indexOf('y');",
    "var s = 'x'.repeat(1 << 25), t = 'x'.repeat(1 << 20) + 'y'; for (;;) s.includes(t);",
    "var s = 'x'.repeat(1 << 25), t = 'x'.repeat(1 << 20) + 'y'; for (;;) s.lastIndexOf(t);",
    "var s = 'x'.repeat(1 << 25), t = 'x'.repeat(1 << 20) + 'y'; for (;;) s.replaceAll(t, '');",
    "var s = 'x,'.repeat(1 << 22); for (;;) s.split(',');",
    "for (;;) 'ab'.repeat(1 << 26);",
    "for (;;) ''.padStart(1 << 27, 'ab');",
    "var s = 'X'.repeat(1 << 27); for (;;) s.toLowerCase();",
    "var a = 'x'.repeat(1 << 26), b = 'x'.repeat(1 << 26); for (;;) a === b;",
    "var s = 'x'.repeat(1 << 26), m = new Map(); for (;;) m.get(s);",
    "var s = 'x'.repeat(1 << 26); for (;;) { var t = `${s}${s}`; }",
    "var s = '1'.repeat(1 << 26); for (;;) parseFloat(s);",
    // arrays, and array-likes of any length
    "var a = new Array(1 << 22).fill('x'); for (;;) a.join('');",
    "var a = new Array(1 << 22).fill(1); for (;;) a.includes(2);",
    "var a = Array.from({length: 1 << 20}, (_, i) => (i * 7919) % 1000003); for (;;) a.slice().sort();",
    "var a = new Array(1 << 22).fill(1); for (;;) a.slice().splice(1, 1 << 21);",
    "for (;;) Array.prototype.indexOf.call({length: 2 ** 53 - 1}, 1);",
    "for (;;) Array.prototype.join.call({length: 1e9});",
    // typed arrays
    "var t = new Uint8Array(1 << 24); for (;;) t.fill(1);",
    "var t = new Float64Array(1 << 21); for (;;) t.indexOf(2);",
    "var t = new Uint8Array(1 << 24), u = new Uint8Array(1 << 24); for (;;) t.set(u);",
    "var p = new Int32Array(4096).map((_, i) => (i * 2654435761) | 0), t = new Int32Array(1 << 22);"
    " for (var k = 0; k < t.length; k += 4096) t.set(p, k); for (;;) t.slice().sort();",
    // BigInts: one limb spanning half a million bits (the largest one's decimal text alone takes
    // seconds under the sanitizers' allocator; bench/script_bench.cpp measures it), and real
    // arithmetic
    "var a = 1n << 524287n; for (;;) a.toString();",
    "var a = (1n << 1048575n) - 1n, b = (1n << 524287n) - 3n; for (;;) a / b;",
    "var a = 1n << 1048575n; for (;;) a % 3n;",
    "for (;;) 3n ** 600000n;",
    // JSON
    "var s = 'x'.repeat(1 << 25); for (;;) JSON.stringify(s);",
    "var j = JSON.stringify('x'.repeat(1 << 26)); for (;;) JSON.parse(j);",
    "var j = '1'.repeat(1 << 26); for (;;) JSON.parse(j);",
    "var a = new Array(1 << 21).fill('ab'); for (;;) JSON.stringify(a);",
    // regular expressions
    "var s = 'x'.repeat(1 << 26); for (;;) /y/.exec(s);",
    "var s = 'x'.repeat(1 << 26); for (;;) s.replace(/x/g, '');",
    "var s = 'x'.repeat(1 << 24); for (;;) s.split(/(?:)/);",
    // the parser: its look-ahead meets the interruption, and a catch must not keep the loop going
    "var s = '['.repeat(20000) + ']'.repeat(20000); for (;;) try { eval(s); } catch (e) {}",
};

TEST_F(ScriptLongNativesTest, EachLoopEndsAtItsTimeoutAndTheWindowKeepsItsTurn) {
  Add("a.jpg");
  constexpr int64_t kTimeoutMs = 600;
  script_test_hooks::SetTimeoutMs(kTimeoutMs);
  PacedByTurns = true;
  for (const char* script : kLongNativeLoops) {
    const TWatched run = Watch(script);
    EXPECT_FALSE(run.Ok) << script;
    EXPECT_EQ(Error(), "Script timed out after 0.6 s (pre-batch script)") << script;
    EXPECT_LE(run.TurnsAfterTimeout, TurnsInStopGrace()) << script << ": the window's turns after the time-out";
    EXPECT_GE(run.Turns, TurnsBeforeTimeout(kTimeoutMs, run)) << script;
  }
}

// The time-out that arrives while an error is being described (where it came from, the names of
// the functions it passed through) ends the run as a time-out. Each function below has a name so
// long that writing it into an error asks whether to stop, and nothing else in its loop does, so
// the time-out always arrives there. The worker's memory allocator fills what is freed, so that an
// error used after it was freed brings the worker down at once rather than now and then.
TEST_F(ScriptLongNativesTest, ATimeoutThatArrivesWhileAnErrorIsDescribedEndsTheRun) {
  struct TTunables {
    TTunables() { ::setenv("GLIBC_TUNABLES", "glibc.malloc.tcache_count=0:glibc.malloc.perturb=165", 1); }
    ~TTunables() { ::unsetenv("GLIBC_TUNABLES"); }
  } tunables;
  Add("a.jpg");
  constexpr int64_t kTimeoutMs = 600;
  script_test_hooks::SetTimeoutMs(kTimeoutMs);
  for (const char* error : {
           "eval(\"(\")",  // the parser's error
           "null.x",       // the running code's error
           "new Function(\"(\")",
       }) {
    const std::string script = std::string("var name = 'f' + 'x'.repeat(16384);"
                                           " eval('function ' + name + '() { ") +
                               error + "; }'); var f = globalThis[name]; for (;;) try { f(); } catch (e) {}";
    const TWatched run = Watch(script);
    EXPECT_FALSE(run.Ok) << error;
    EXPECT_EQ(Error(), "Script timed out after 0.6 s (pre-batch script)") << error;
    EXPECT_LE(run.TurnsAfterTimeout, TurnsInStopGrace()) << error << ": the window's turns after the time-out";
  }
}

// Loops like the ones first reported, with the real time-out of a one-item list.
TEST_F(ScriptLongNativesTest, RealTimeoutHoldsForOneLongCallAfterAnother) {
  Add("a.jpg");
  const int64_t timeoutMs = TBatchMethod_Script_QuickJS::TimeoutMs(1);
  PacedByTurns = true;
  for (const char* script : {"var a = 1n << 524287n; for (;;) a.toString();",
                             "var s = 'x'.repeat(1 << 25); for (;;) JSON.stringify(s);"}) {
    const TWatched run = Watch(script);
    EXPECT_FALSE(run.Ok) << script;
    EXPECT_EQ(Error(), "Script timed out after 3.01 s (pre-batch script)") << script;
    EXPECT_LE(run.TurnsAfterTimeout, TurnsInStopGrace()) << script << ": the window's turns after the time-out";
    EXPECT_GE(run.Turns, TurnsBeforeTimeout(timeoutMs, run)) << script;
  }
}

// Cancel ends a loop of long calls at the turn it is given, without waiting for the call under
// way: the loops never end by themselves, and their time-out is a minute away.
TEST_F(ScriptLongNativesTest, CancelEndsALoopOfLongCallsSoon) {
  Add("a.jpg");
  script_test_hooks::SetTimeoutMs(60000);
  PacedByTurns = true;
  // A dozen turns (0.3 s at the window's pace) into the run.
  CancelWhen = [this] { return WatchedTurns >= 12; };
  for (const char* script : {
           "var s = 'x'.repeat(1 << 25), t = 'x'.repeat(1 << 20) + 'y'; for (;;) s.indexOf(t);",
           "var a = new Array(1 << 22).fill('x'); for (;;) a.join('');",
           "var p = new Int32Array(4096).map((_, i) => (i * 2654435761) | 0), t = new Int32Array(1 << 22);"
           " for (var k = 0; k < t.length; k += 4096) t.set(p, k); for (;;) t.slice().sort();",
           "var a = 1n << 524287n; for (;;) a.toString();",
           "var j = JSON.stringify('x'.repeat(1 << 26)); for (;;) JSON.parse(j);",
       }) {
    const TWatched run = Watch(script);
    EXPECT_FALSE(run.Ok) << script;
    EXPECT_EQ(Error(), "Cancelled") << script;
    ASSERT_GE(run.TurnsAfterCancel, 0) << script;
    EXPECT_EQ(run.TurnsAfterCancel, 0) << script << ": the window's turns after the one that cancelled";
  }
}

// What one call may make or take is bounded where the engine cannot stop inside the call;
// below the bounds everything works as before.
TEST_F(ScriptLongNativesTest, SizeBoundsForCallsThatRunInOnePiece) {
  Add("a.jpg");
  // The calls below their bounds are meant to finish: a busy machine must not time them out.
  script_test_hooks::SetTimeoutMs(60000);
  EXPECT_EQ(Eval("new Uint8Array(1 << 24).length"), "number:16777216");
  EXPECT_EQ(Eval("new Float64Array(1 << 21).length"), "number:2097152");
  EXPECT_FALSE(RunScript("", "new ArrayBuffer((1 << 24) + 1);"));
  EXPECT_EQ(Error(), "RangeError: ArrayBuffer is too large (more than 16777216 bytes) (pre-batch script, line 1)");
  EXPECT_FALSE(RunScript("", "new Float64Array((1 << 21) + 1);"));
  EXPECT_EQ(Error(), "RangeError: ArrayBuffer is too large (more than 16777216 bytes) (pre-batch script, line 1)");

  EXPECT_EQ(Eval("'e\\u0301'.repeat(1 << 19).normalize('NFC') === '\\u00e9'.repeat(1 << 19)"), "boolean:true");
  EXPECT_FALSE(RunScript("", "'x'.repeat((1 << 20) + 1).normalize();"));
  EXPECT_EQ(Error(), "RangeError: string too long to normalize (more than 1048576 characters) (pre-batch script, line 1)");

  EXPECT_EQ(Eval("eval(' '.repeat(65535) + '7') + new Function(' '.repeat(40000) + 'return 1;')()"), "number:8");
  EXPECT_FALSE(RunScript("", "eval(' '.repeat(65536) + '7');"));
  EXPECT_EQ(Error(), "RangeError: source text too long to evaluate (more than 65536 characters) (pre-batch script, line 1)");

  EXPECT_EQ(Eval("new RegExp('a'.repeat(65536)).test('a'.repeat(65536))"), "boolean:true");
  EXPECT_FALSE(RunScript("", "new RegExp('a'.repeat(65537));"));
  EXPECT_EQ(Error(), "RangeError: regular expression too long (more than 65536 characters) (pre-batch script, line 1)");
}

// The natives that now charge their work, and the buffers that are filled in pieces, give the
// same results as before.
TEST_F(ScriptLongNativesTest, ChargedNativesKeepTheirResults) {
  Add("a.jpg");
  const std::pair<const char*, std::string> cases[] = {
      // pieces of a string buffer: case mapping, padding and repeats across the piece size
      {"'ab'.repeat(100000).toUpperCase() === 'AB'.repeat(100000)", "boolean:true"},
      {"'x'.padStart(200001, 'ab').slice(0, 4) + 'x'.padEnd(200001, 'cd').slice(-3)", "string:ababdcd"},
      {"'a'.repeat(70000) + '\\u0101'.repeat(2)", "string:" + std::string(70000, 'a') + "\xC4\x81\xC4\x81"},
      {"('a'.repeat(70000) + '\\u0101').toUpperCase().slice(-2)", "string:A\xC4\x80"},
      // copies in pieces: narrow after narrow, narrow after wide, wide after narrow
      {"(() => { var a = 'a'.repeat(3e6), b = 'b'.repeat(3e6); var c = a + b;"
       " return c.length + ':' + c[2999999] + c[3000000] + c.slice(-1); })()", "string:6000000:abb"},
      {"(() => { var a = '\\u0101'.repeat(3e6), b = 'b'.repeat(3e6); var c = a + b;"
       " return (c.charCodeAt(2999999) === 0x101) + ':' + c[3000000] + c.slice(-1); })()", "string:true:bb"},
      {"(() => { var a = 'b'.repeat(3e6), b = '\\u0101'.repeat(3e6); var c = `${a}${b}`;"
       " return c[2999999] + ':' + (c.charCodeAt(3000000) === 0x101) + ':' + c.length; })()", "string:b:true:6000000"},
      // searches
      {"(() => { var s = 'x'.repeat(70000) + 'yx'; return [s.indexOf('y'), s.lastIndexOf('xy'), s.includes('yx'),"
       " s.split('y').length, s.replace('y', '').length, s.replaceAll('x', '').length].join(); })()",
       "string:70000,69999,true,2,70001,1"},
      // arrays, sorts and typed arrays
      {"[3, 1, 2, 10].sort().join() + '|' + [3, 1, 2, 10].sort((a, b) => a - b).join()", "string:1,10,2,3|1,2,3,10"},
      {"new Int32Array([3, -1, 2, 10]).sort().join() + '|' + new Float64Array([0.5, -2, 1]).sort((a, b) => b - a).join()",
       "string:-1,2,3,10|1,0.5,-2"},
      {"(() => { var t = new Uint8Array(1 << 20); t.fill(7, 5); t.reverse(); return [t.indexOf(0), t.lastIndexOf(7), t[0]].join(); })()",
       "string:1048571,1048570,7"},
      {"Array.prototype.indexOf.call({length: 5, 3: 'x'}, 'x') + ':' + Array.prototype.join.call({length: 3, 1: 'y'}, '-')",
       "string:3:-y-"},
      // BigInts and JSON
      {"String(2n ** 4000n).slice(0, 6) + ':' + ((1n << 1048575n) % 3n)", "string:131820:2"},
      {"JSON.parse(JSON.stringify({a: ['x'.repeat(70000), 1, [2]]})).a[0].length", "number:70000"},
  };
  for (const auto& [expression, expected] : cases) EXPECT_EQ(Eval(expression), expected) << expression;
}

}  // namespace
}  // namespace zelv
