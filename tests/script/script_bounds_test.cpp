// What a script hands the program is bounded: the values it sets, its log, the messages either
// side sends; and no answer the program works on for the worker keeps the window from its turn.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/wait_hook.h"
#include "script/batch_file_store.h"
#include "script/script_engine.h"
#include "script_test_items.h"
#include "test_support.h"

namespace zelv {
namespace {

class ScriptBoundsTest : public test::ScriptTest {
protected:
  void TearDown() override {
    TBatchFileStore::SetPiecesForTest(0, nullptr);
    TBatchFileStore::SetPdfPageTextsReader(nullptr);
    script_test_hooks::SetEngineMemoryLimit(0);
    test::ScriptTest::TearDown();
  }
  // Each piece of a file read (and each PDF extraction) waits this long; the pieces are counted
  // as the watched run's steps.
  // A read that a run dropped may still take its piece after the test: the count is its own.
  void SlowPieces(int64_t pieceBytes, int ms) {
    auto pieces = std::make_shared<std::atomic<int>>(0);
    pieces_ = pieces;
    WatchedSteps = [pieces] { return pieces->load(); };
    TBatchFileStore::SetPiecesForTest(pieceBytes, [pieces, ms] {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      ++*pieces;
    });
  }
  int Pieces() const { return pieces_ ? pieces_->load() : 0; }
  std::shared_ptr<std::atomic<int>> pieces_;
};

// ---- Values a script sets ----

TEST_F(ScriptBoundsTest, HugeNewNamesAreRefusedAndTheNextRunWorks) {
  for (int i = 0; i < 25; ++i) Add("f" + std::to_string(i) + ".jpg");
  // Making a text of 60 MB may take a while on a loaded machine; the time-out is not what is tried.
  script_test_hooks::SetTimeoutMs(60000);
  EXPECT_FALSE(RunScript("", "var s = 'x'.repeat(60 << 20); for (var k = 0; k < 25; k++) items[k].newName = s + k;"));
  EXPECT_EQ(Error(), "RangeError: newName: value too long (more than 65536 bytes) (pre-batch script, line 1)");
  EXPECT_EQ(owned_[0]->NewName, "f0.jpg");
  ASSERT_TRUE(RunScript("return item.name + '_2';")) << Error();
  EXPECT_EQ(owned_[24]->NewName, "f24_2.jpg");
}

TEST_F(ScriptBoundsTest, EachValueHasItsBound) {
  Add("a.jpg");
  const struct {
    const char* script;
    const char* error;  // empty: the run succeeds
  } cases[] = {
      {"items[0].newName = 'n'.repeat(65536);", ""},
      {"items[0].NEWNAME = 'n'.repeat(65537);", "RangeError: newName: value too long (more than 65536 bytes)"},
      {"items[0].newPath = 'd/'.repeat(32768);", ""},
      {"items[0].newPath = 'd/'.repeat(32769);", "RangeError: newPath: value too long (more than 65536 bytes)"},
      {"items[0].newModifiedDate = '2024-01-02T03:04:05Z' + ' '.repeat(236);", ""},
      {"items[0].newModifiedDate = '2024-01-02T03:04:05Z' + ' '.repeat(237);",
       "RangeError: newModifiedDate: value too long (more than 256 bytes)"},
      {"items[0].newCreatedDate = 'x'.repeat(300);", "RangeError: newCreatedDate: value too long (more than 256 bytes)"},
      // a property that sets nothing takes any value
      {"items[0].other = 'x'.repeat(1 << 20);", ""},
      {"log('l'.repeat(1 << 20));", ""},
      {"log('l'.repeat(1 << 20), '');", "RangeError: log: line too long (more than 1048576 bytes)"},
      {"app.parseTags('t'.repeat(65537));", "RangeError: parseTags: text too long (more than 65536 bytes)"},
      {"app.readFileText('/tmp/' + 'f'.repeat(65536) + '.txt');",
       "RangeError: readFileText: text too long (more than 65536 bytes)"},
  };
  for (const auto& c : cases) {
    const bool ok = RunScript("", c.script);
    if (*c.error == '\0') {
      EXPECT_TRUE(ok) << c.script << ": " << Error();
    } else {
      EXPECT_FALSE(ok) << c.script;
      EXPECT_EQ(Error(), std::string(c.error) + " (pre-batch script, line 1)") << c.script;
    }
  }
}

// Items go in messages bounded in bytes whatever they carry: the worker refuses an item message
// over 4 MiB, and six items of 1.5 MiB still reach it (three messages). One item larger than a
// message is not sent at all, and the text says why.
TEST_F(ScriptBoundsTest, LargeItemsGoInMessagesOfBoundedSize) {
  const std::string big(3 << 19, 'n');
  for (int i = 0; i < 6; ++i) Add("f" + std::to_string(i) + ".jpg").NewName = big + std::to_string(i);
  ASSERT_TRUE(RunScript("return item.newName.length + '_' + item.newName.slice(-1);")) << Error();
  EXPECT_EQ(owned_[5]->NewName, std::to_string(big.size() + 1) + "_5.jpg");
  owned_[4]->NewName = std::string(5 << 20, 'n');
  EXPECT_FALSE(RunScript("return 'x';"));
  EXPECT_EQ(Error(), "The script engine was not given an item message over 4 MB (item 5)");
}

// ---- The log ----

TEST_F(ScriptBoundsTest, EmptyLinesCostTheirPlaceAndTheLogHoldsNoMoreThanItsLimit) {
  Add("a.jpg");
  constexpr int64_t kLimit = int64_t{1} << 20;
  script_test_hooks::SetLogLimit(kLimit);
  ASSERT_TRUE(RunScript("", "for (var i = 0; i < 200000; i++) log('');")) << Error();
  // Each line costs its fixed part: 32768 fit, the rest are counted.
  const size_t kept = static_cast<size_t>(kLimit / 32);
  ASSERT_EQ(ScriptRunState().ScriptConsoleLog.size(), kept + 1);
  EXPECT_EQ(Log().back(), "Log limit reached: " + std::to_string(200000 - kept) + " lines not kept");
  EXPECT_LE(ScriptRunState().ScriptConsoleLog.HeldBytes(), static_cast<size_t>(kLimit));
  // Lines of an item cost twice their text and a line break besides.
  ASSERT_TRUE(RunScript("for (var i = 0; i < 20; i++) log('y'.repeat(65536)); return undefined;")) << Error();
  EXPECT_EQ(ScriptRunState().ScriptConsoleLog.size(), 7u + 1);
  EXPECT_EQ(owned_[0]->ScriptLog.str().size(), 7 * (65536u + 2));
}

// A log of long lines grows by the new line alone: the lines before it are not copied, so the
// window's turn comes on time however large the log has grown, on the console and on an item.
TEST_F(ScriptBoundsTest, ALogOfLongLinesGrowsWithoutCopyingWhatItHolds) {
  const std::string line(1 << 20, 'l');
  TScriptConsoleLog console;
  TRenInfo& item = Add("a.jpg");
  // Where each line lies once put; a log that copied what it holds on growing moves them.
  std::vector<const char*> consoleAt, itemAt;
  int moved = 0;
  for (int i = 0; i < 100; ++i) {
    console.push_back(line);
    item.ScriptLog.Append(line, "\r\n");
    consoleAt.push_back(console[static_cast<size_t>(i)].data());
    const TTextPieces& pieces = item.ScriptLog.Pieces();
    itemAt.push_back(pieces.Chunk(pieces.ChunkCount() - 1).data());
    for (size_t k = 0; k < consoleAt.size(); ++k) moved += console[k].data() != consoleAt[k];
    for (size_t k = 0; k < itemAt.size() && k < pieces.ChunkCount(); ++k) moved += pieces.Chunk(k).data() != itemAt[k];
    // The first line stays where it was put.
    if (i == 0) ASSERT_EQ(console[0].data(), console.Text().Chunk(0).data());
  }
  EXPECT_EQ(moved, 0) << "lines moved when the logs grew";
  EXPECT_EQ(item.ScriptLog.Pieces().ChunkCount(), 100u);
  EXPECT_EQ(console[0].data(), console.Text().Chunk(0).data());
  EXPECT_EQ(console.size(), 100u);
  EXPECT_EQ(console[99], line);
  EXPECT_EQ(item.ScriptLog.size(), 100 * (line.size() + 2));
  EXPECT_LE(console.HeldBytes(), 100 * (line.size() + 1) + (1 << 20));
  console.clear();
  item.ScriptLog.clear();

  // The same through runs: lines of the pre-batch script go to the console, those of the item
  // script to the item as well. Each line the program takes from the worker counts as a turn's
  // period on the run's clock (TTurnPacedClock), so that the window's turn is due after every
  // one: a loop that took line after line without a look at the clock takes them all at once.
  PacedByTurns = true;
  for (const auto& [script, preScript] :
       {std::pair<std::string, std::string>{"", "for (var i = 0; i < 100; i++) log('c'.repeat(1 << 20));"},
        {"for (var i = 0; i < 100; i++) log('i'.repeat(1 << 20)); return undefined;", ""}}) {
    script_test_hooks::SetTimeoutMs(60000);
    TBatchMethod_Script_QuickJS engine;
    engine.Items = List();
    engine.Script = script;
    engine.PreScript = preScript;
    const TWatched run = Watch(engine);
    ASSERT_TRUE(run.Ok) << Error();
    EXPECT_LE(run.MostStepsBetweenTurns, 2) << preScript << script << ": lines taken between two of the window's turns";
    // The log limit of 64 MiB keeps what it can: a line of an item costs twice.
    const TScriptConsoleLog& log = ScriptRunState().ScriptConsoleLog;
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().rfind("Log limit reached: ", 0), 0u);
  }
  EXPECT_EQ(item.ScriptLog.size(), 31 * ((1u << 20) + 2));
  EXPECT_EQ(ScriptRunState().ScriptConsoleLog.size(), 31u + 1);
}

// ---- Answers in pieces ----

// A file of 1 MiB read in ten pieces of 60 ms: 0.6 s of reading in all (a read of 100 MB takes
// about as long). The window's turn is due more often than a piece lasts, however busy the
// machine: a piece or two go by between two turns, and after a Cancel; a read that gives no turn
// or misses the Cancel reads all ten.
class ScriptSlowReadTest : public ScriptBoundsTest {
protected:
  static constexpr int kMostPiecesBetweenTurns = 3;
  void SetUp() override {
    ScriptBoundsTest::SetUp();
    test::WriteFile(file_, std::string(1 << 20, 'a'));
    Add("a.jpg");
    SlowPieces(100 << 10, 60);
  }
  test::TempDir dir_;
  const std::string file_ = dir_ / "big.txt";
};

TEST_F(ScriptSlowReadTest, AFileReadInPiecesKeepsTheWindowsTurnAndTheTimeoutActsBetweenThem) {
  const TWatched read = Watch("var t = app.readFileText('" + file_ + "'); log(t.length);");
  EXPECT_TRUE(read.Ok) << Error();
  EXPECT_EQ(Log(), std::vector<std::string>{std::to_string(1 << 20)});
  EXPECT_GE(Pieces(), 10);
  EXPECT_LE(read.MostStepsBetweenTurns, kMostPiecesBetweenTurns) << "pieces read between two of the window's turns";

  // Cancel in the middle of a read ends the run at once; nothing of the read is kept.
  TBatchFileStore::Clear();
  const TWatched cancelled = Watch("app.readFileText('" + file_ + "');", 150);
  EXPECT_EQ(Error(), "Cancelled");
  EXPECT_LE(cancelled.StepsAfterCancel, kMostPiecesBetweenTurns) << "pieces read after the Cancel";
  EXPECT_EQ(TBatchFileStore::EntryCount(), 0u);

  // The time-out ends the read; no line is logged for the call it ended.
  script_test_hooks::SetTimeoutMs(300);
  const TWatched timedOut = Watch("app.readFileText('" + file_ + "', 0, 1 << 20);");
  EXPECT_EQ(Error(), "Script timed out after 0.3 s (pre-batch script)");
  ASSERT_EQ(Log().size(), 1u);
  EXPECT_EQ(Log()[0].rfind("Script timeout: Running time: ", 0), 0u) << Log()[0];
  EXPECT_LE(timedOut.TurnsAfterTimeout, TurnsInStopGrace()) << "the window's turns after the time-out";
}

// The reads of the file tags of a template the script evaluates go the same way.
TEST_F(ScriptSlowReadTest, ATagsFileReadGoesInPiecesToo) {
  const std::string script = "app.parseTags('<file line:1:x:" + file_ + ">');";
  const TWatched tag = Watch(script);
  EXPECT_TRUE(tag.Ok) << Error();
  EXPECT_EQ(TBatchFileStore::EntryCount(), 1u);
  EXPECT_LE(tag.MostStepsBetweenTurns, kMostPiecesBetweenTurns) << "pieces read between two of the window's turns";

  TBatchFileStore::Clear();
  const TWatched cancelled = Watch(script, 150);
  EXPECT_EQ(Error(), "Cancelled");
  EXPECT_LE(cancelled.StepsAfterCancel, kMostPiecesBetweenTurns) << "pieces read after the Cancel";
  EXPECT_EQ(TBatchFileStore::EntryCount(), 0u);

  script_test_hooks::SetTimeoutMs(300);
  Watch(script);
  EXPECT_EQ(Error(), "Script timed out after 0.3 s (pre-batch script)");
  EXPECT_EQ(Log().size(), 1u);
}

TEST_F(ScriptBoundsTest, AConversionTheTimeoutEndsMakesNoRequest) {
  Add("a.jpg");
  script_test_hooks::SetTimeoutMs(300);
  EXPECT_FALSE(RunScript("", "app.readFileText({toString: function () { for (;;) {} }}, 30388, 1);"));
  EXPECT_EQ(Error(), "Script timed out after 0.3 s (pre-batch script)");
  ASSERT_EQ(Log().size(), 1u);
  EXPECT_EQ(Log()[0].rfind("Script timeout: ", 0), 0u) << Log()[0];
  // In the item script the text stays as it was.
  EXPECT_FALSE(RunScript("for (;;) {}"));
  EXPECT_EQ(Error(), "Script timed out after 0.3 s");
}

TEST_F(ScriptBoundsTest, NewFoldersOverAndOverKeepTheWindowsTurn) {
  Add("a.jpg");
  // Each message the program takes counts as a turn's period on the run's clock, so that the
  // window's turn is due after every one: a loop that took message after message without a look
  // at the clock would take many between two turns.
  PacedByTurns = true;
  // 60 MB is refused before it crosses; 64 KiB over and over runs to the time-out.
  script_test_hooks::SetTimeoutMs(60000);
  TWatched run = Watch("var s = 'x/'.repeat(30 << 20); for (;;) items[0].newPath = s;");
  EXPECT_EQ(Error(), "RangeError: newPath: value too long (more than 65536 bytes) (pre-batch script, line 1)");
  EXPECT_LE(run.MostStepsBetweenTurns, 2) << "messages taken between two of the window's turns";
  script_test_hooks::SetTimeoutMs(600);
  run = Watch("var s = 'x/'.repeat(32767); for (var k = 0;; k++) items[0].newPath = s + (k % 2);");
  EXPECT_EQ(Error(), "Script timed out after 0.6 s (pre-batch script)");
  EXPECT_GE(run.MostStepsBetweenTurns, 1) << "the run took the script's new folders";
  EXPECT_LE(run.MostStepsBetweenTurns, 2) << "messages taken between two of the window's turns";
  EXPECT_LE(run.TurnsAfterTimeout, TurnsInStopGrace()) << "the window's turns after the time-out";
}

TEST_F(ScriptBoundsTest, PdfTextsAreExtractedOffTheWindowsThread) {
  test::TempDir dir;
  test::WriteFile(dir / "d.pdf", "%PDF-1.4\n");
  Add("a.jpg");
  TBatchFileStore::SetPdfPageTextsReader(
      [](const std::string&, int64_t, const std::atomic<bool>&, std::vector<std::string>& pages, std::string&) {
        pages = {"one", "two"};
        return TPdfTextsStatus::Ok;
      });
  // The extraction is held until the window's hook was called often meanwhile (seconds at most):
  // off the window's thread, the run calls it while it waits; on it, never.
  auto turnsWhileHeld = std::make_shared<std::atomic<int>>(-1);
  std::atomic<int>* turns = &WatchedTurns;  // this run ends only after its extraction
  TBatchFileStore::SetPiecesForTest(0, [turns, turnsWhileHeld] {
    const int before = turns->load();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (turns->load() - before < 20 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    *turnsWhileHeld = turns->load() - before;
  });
  const TWatched run = Watch("log(app.readFilePdf('" + dir / "d.pdf" + "', 2));");
  EXPECT_TRUE(run.Ok) << Error();
  EXPECT_EQ(Log(), std::vector<std::string>{"two"});
  EXPECT_GE(turnsWhileHeld->load(), 20) << "the window's hook was called that often while the texts were extracted";
  // Cancelled while the texts are extracted, the extraction held until the test lets it go: the
  // run ends at the turn that cancels, the extraction still held, on its own.
  struct THold {
    std::mutex Mutex;
    std::condition_variable Changed;
    bool Started = false, LetGo = false, Ended = false;
  };
  auto hold = std::make_shared<THold>();
  TBatchFileStore::SetPiecesForTest(0, [hold] {
    std::unique_lock<std::mutex> lock(hold->Mutex);
    hold->Started = true;
    hold->Changed.wait_for(lock, std::chrono::seconds(60), [&] { return hold->LetGo; });
    hold->Ended = true;
  });
  CancelWhen = [hold] {
    const std::lock_guard<std::mutex> lock(hold->Mutex);
    return hold->Started;
  };
  TBatchFileStore::Clear();
  const TWatched cancelled = Watch("app.readFilePdf('" + dir / "d.pdf" + "');");
  bool endedFirst = false;
  {
    const std::lock_guard<std::mutex> lock(hold->Mutex);
    endedFirst = hold->Ended;
    hold->LetGo = true;
  }
  hold->Changed.notify_all();
  EXPECT_EQ(Error(), "Cancelled");
  EXPECT_FALSE(endedFirst) << "the run waited for the extraction it cancelled";
  EXPECT_EQ(cancelled.TurnsAfterCancel, 0) << "the window's turns after the one that cancelled";
}

// Stand-ins for the reader of a PDF whose texts take long: each works until it is told to stop,
// looking at the flag every few milliseconds as the reader does at its work budget's checks, or
// gives up after holdMs. One that does not hear the flag stands for a reader between two checks.
struct THeldReads {
  std::mutex Mutex;
  std::condition_variable Changed;
  int Started = 0;
  int Stopped = 0;  // reads that ended because they were told to
  int Ended = 0;    // reads that ended in any way
  bool LetGo = false;  // the reads that do not hear the flag end now

  int EndedCount() {
    const std::lock_guard<std::mutex> lock(Mutex);
    return Ended;
  }
  int StartedCount() {
    const std::lock_guard<std::mutex> lock(Mutex);
    return Started;
  }
  void LetAllGo() {
    {
      const std::lock_guard<std::mutex> lock(Mutex);
      LetGo = true;
    }
    Changed.notify_all();
  }
};

TPdfPageTextsReader HeldReader(std::shared_ptr<THeldReads> reads, bool hearsStop, int holdMs) {
  return [reads, hearsStop, holdMs](const std::string&, int64_t, const std::atomic<bool>& stop,
                                    std::vector<std::string>&, std::string&) {
    {
      const std::lock_guard<std::mutex> lock(reads->Mutex);
      ++reads->Started;
    }
    struct TEnd {
      THeldReads& Reads;
      ~TEnd() {
        {
          const std::lock_guard<std::mutex> lock(Reads.Mutex);
          ++Reads.Ended;
        }
        Reads.Changed.notify_all();
      }
    } end{*reads};
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(holdMs);
    while (std::chrono::steady_clock::now() < until) {
      if (hearsStop && stop.load()) {
        const std::lock_guard<std::mutex> lock(reads->Mutex);
        ++reads->Stopped;
        reads->Changed.notify_all();
        return TPdfTextsStatus::Failed;
      }
      std::unique_lock<std::mutex> lock(reads->Mutex);
      if (reads->Changed.wait_for(lock, std::chrono::milliseconds(2), [&] { return reads->LetGo; })) break;
    }
    return TPdfTextsStatus::Failed;
  };
}

// A PDF read the time-out or Cancel drops is told to stop and is waited for by nobody: not by the
// next run that drops one, not by clearing the store. The window keeps its turn, and the time-out
// says what happened.
TEST_F(ScriptBoundsTest, DroppedPdfReadsAreToldToStopAndNotWaitedFor) {
  test::TempDir dir;
  test::WriteFile(dir / "d.pdf", "%PDF-1.4\n");
  Add("a.jpg");
  const std::string script = "app.readFilePdf('" + dir / "d.pdf" + "');";
  auto reads = std::make_shared<THeldReads>();
  script_test_hooks::SetTimeoutMs(400);
  // The run's clock waits for the window's turns: a time-out of 400 ms comes after at least this
  // many of them, however busy the machine.
  PacedByTurns = true;

  // Reads that do not stop until the test lets them go (a minute at most): two time-outs in a
  // row, a clearing, a Cancel, each over while every read is still held.
  TBatchFileStore::SetPdfPageTextsReader(HeldReader(reads, false, 60000));
  for (int run = 0; run < 2; ++run) {
    const TWatched timedOut = Watch(script);
    EXPECT_EQ(Error(), "Script timed out after 0.4 s (pre-batch script)") << run;
    EXPECT_GE(timedOut.Turns, TurnsBeforeTimeout(400, timedOut)) << run;
    EXPECT_EQ(reads->EndedCount(), 0) << run << ": a run waited for a dropped read";
    EXPECT_LE(timedOut.TurnsAfterTimeout, TurnsInStopGrace()) << run << ": the window's turns after the time-out";
    ASSERT_EQ(Log().size(), 1u);
    const int64_t running = std::stoll(Log()[0].substr(Log()[0].rfind(' ') + 1));
    EXPECT_LE(running, 400 + 1000) << Log()[0];
  }
  TBatchFileStore::Clear();
  EXPECT_EQ(reads->EndedCount(), 0) << "clearing waited for a dropped read";
  script_test_hooks::SetTimeoutMs(0);
  // Cancelled once the run's read has started.
  CancelWhen = [reads, before = reads->StartedCount()] { return reads->StartedCount() > before; };
  TWatched cancelled = Watch(script);
  EXPECT_EQ(Error(), "Cancelled");
  EXPECT_EQ(cancelled.TurnsAfterCancel, 0) << "the window's turns after the one that cancelled";
  EXPECT_EQ(reads->EndedCount(), 0) << "the run waited for the read it cancelled";
  reads->LetAllGo();

  // Reads that hear the flag end at their next look at it, long before their 30 s. The runs last
  // until the worker's read has started; every read that started is told to stop.
  auto hearing = std::make_shared<THeldReads>();
  TBatchFileStore::SetPdfPageTextsReader(HeldReader(hearing, true, 30000));
  script_test_hooks::SetTimeoutMs(1000);
  CancelWhen = nullptr;
  const TWatched timedOut = Watch(script);
  EXPECT_EQ(Error(), "Script timed out after 1 s (pre-batch script)");
  EXPECT_GE(timedOut.Turns, TurnsBeforeTimeout(1000, timedOut));
  script_test_hooks::SetTimeoutMs(0);
  CancelWhen = [hearing, before = hearing->StartedCount()] { return hearing->StartedCount() > before; };
  cancelled = Watch(script);
  EXPECT_EQ(Error(), "Cancelled");
  EXPECT_EQ(cancelled.TurnsAfterCancel, 0) << "the window's turns after the one that cancelled";
  std::unique_lock<std::mutex> lock(hearing->Mutex);
  EXPECT_GE(hearing->Started, 1);
  EXPECT_TRUE(hearing->Changed.wait_for(lock, std::chrono::seconds(10), [&] { return hearing->Stopped == hearing->Started; }))
      << hearing->Stopped << " of " << hearing->Started << " reads stopped";
}

TEST_F(ScriptBoundsTest, ReadFileLinesThatCannotBeSplitSaysWhy) {
  test::TempDir dir;
  std::string lines;
  for (int i = 0; i < 1000000; ++i) lines += "a\n";
  test::WriteFile(dir / "lines.txt", lines);
  Add("a.jpg");
  script_test_hooks::SetEngineMemoryLimit(int64_t{16} << 20);
  EXPECT_FALSE(RunScript("", "app.readFileLines('" + dir / "lines.txt" + "');"));
  EXPECT_EQ(Error(), "RangeError: readFileLines: out of memory: the file has too many lines to split "
                     "(pre-batch script, line 1)");
}

// ---- What is kept of the reads ----

class ScriptKeptReadsTest : public ScriptBoundsTest {
protected:
  void SetUp() override {
    ScriptBoundsTest::SetUp();
    folder_ = dir_.Path();
    while (folder_.size() < 3800) folder_ += std::string(200, 'd') + "/";
    test::WriteFile(folder_ + "r.txt", std::string(1000, 'a'));
    Add("a.jpg");
    // Thousands of requests may take a while on a loaded machine; the time-out is not what is tried.
    script_test_hooks::SetTimeoutMs(300000);
  }
  void TearDown() override {
    TBatchFileStore::SetLimitsForTest(0, 0);
    ScriptBoundsTest::TearDown();
  }
  // A pre-batch script statement reading one byte at each of the first offsets of the long-named
  // file.
  std::string Pass(int offsets) const {
    return "for (var i = 0; i < " + std::to_string(offsets) + "; i++) app.readFileText('" + folder_ + "r.txt', i, 1);";
  }

  test::TempDir dir_;
  std::string folder_;  // about 3,800 bytes long
};

// The program's store counts each entry's key and kept name against its limit: after a run that
// read one byte at a time, it holds no more than the limit, and the reads past it were refused.
TEST_F(ScriptKeptReadsTest, TheProgramKeepsNoMoreThanItsLimitAfterARun) {
  constexpr int64_t kLimit = int64_t{1} << 20;
  constexpr int kReads = 400;
  TBatchFileStore::SetLimitsForTest(0, kLimit);
  ASSERT_TRUE(RunScript("", Pass(kReads))) << Error();
  EXPECT_LE(TBatchFileStore::HeldBytes(), kLimit);
  EXPECT_LE(static_cast<int64_t>(TBatchFileStore::EntryCount() * folder_.size()), kLimit);
  ASSERT_FALSE(Log().empty());
  EXPECT_EQ(Log().back(), "readFileText: File cache is full (limit: 1mb): " + folder_ + "r.txt, " +
                              std::to_string(kReads - 1) + ", 1");
}

// The worker keeps what it was answered within a quarter of its engine's memory, each request
// counted with its name. Between two passes over the same ranges the program's store is emptied,
// so each request of the second pass that the worker did not keep is read from disk again.
TEST_F(ScriptKeptReadsTest, TheWorkerKeepsNoMoreThanItsShareOfTheEngine) {
  constexpr int64_t kEngine = int64_t{8} << 20;
  constexpr int kReads = 800;
  script_test_hooks::SetEngineMemoryLimit(kEngine);
  TBatchFileStore::SetLimitsForTest(0, int64_t{64} << 20);  // room for every read of the program's
  test::WriteFile(dir_ / "between.txt", "b");
  int reads = 0;
  TBatchFileStore::SetPiecesForTest(0, [&] {
    if (++reads == kReads + 1) TBatchFileStore::Clear();  // the read of between.txt
  });
  ASSERT_TRUE(RunScript("", Pass(kReads) + " app.readFileText('" + dir_ / "between.txt" + "'); " + Pass(kReads)))
      << Error();
  EXPECT_TRUE(Log().empty()) << Log().front();
  const int64_t kept = kReads - (reads - kReads - 1);
  EXPECT_GT(kept, 0);
  EXPECT_LE(kept * static_cast<int64_t>(folder_.size()), kEngine / 4);
}

}  // namespace
}  // namespace zelv
