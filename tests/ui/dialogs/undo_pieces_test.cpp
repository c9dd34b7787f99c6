// The undo window reads a large job in pieces off the window's thread: the first rows show at once,
// the rest as they come, with the window's turns between them; Esc closes the window, which stops
// the reading and leaves the job unshown and its file as it was. Each pair read is slowed by a test hook, and the pairs read between two of the
// window's turns are counted: a turn is due by time, so only a few go by between two.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "batch/undo_list.h"
#include "core/app_paths.h"
#include "core/config.h"
#include "core/date_utils.h"
#include "platform/date_time.h"
#include "heap_peak.h"
#include "test_support.h"
#include "turn_counter.h"
#include "ui/base/message_boxes.h"
#include "ui/dialogs/undo_batch_form.h"

namespace zelv {
namespace {

constexpr int kPairs = 400;
constexpr auto kPairWait = std::chrono::milliseconds(3);
// The most slowed pairs the window may see read between two of its turns: some fourteen by time,
// however busy the machine (each lasts at least kPairWait); all of them without the turns.
constexpr int kMostPairsBetweenTurns = kPairs / 4;

class UndoPiecesTest : public testing::Test {
protected:
  void SetUp() override {
    Config.SetDefaults();
    std::filesystem::remove_all(GetAppPath(apUndoFolder));
    std::filesystem::create_directories(GetAppPath(apUndoFolder));
    SetMessageBoxHandler([this](TMsgKind, const std::string& text) {
      messages.push_back(text);
      return TMsgAnswer::OK;
    });
    SetUndoReadHookForTesting([this] {
      ++read;
      std::this_thread::sleep_for(kPairWait);
    });
  }
  void TearDown() override {
    SetUndoReadHookForTesting(nullptr);
    TUndoBatchForm::SetExecHookForTesting(nullptr);
    SetMessageBoxHandler(nullptr);
    std::filesystem::remove_all(GetAppPath(apUndoFolder));
  }

  // A job of kPairs renames whose new files are there: in the complete form, or as the journal a
  // killed batch leaves.
  std::string Job(bool journal) {
    TUndoList list;
    list.DateTime = Now();
    for (int i = 0; i < kPairs; ++i) {
      const std::string renamed = dir / ("new/g" + std::to_string(i) + ".txt");
      test::WriteFile(renamed, "x");
      list.Add(dir / ("old/f" + std::to_string(i) + ".txt"), renamed);
    }
    const std::string file = GetAppPath(apUndoFolder) + "1900000000.json";
    if (!journal) {
      list.SaveToFile(file);
      return file;
    }
    TUndoJournal writer;
    writer.Open(GetAppPath(apUndoFolder), list);
    for (const auto& pair : list.Items) {
      writer.Begin(pair->OldFileName, pair->NewFileName);
      writer.End(true);
    }
    writer.Close();
    return writer.FileName();
  }

  // Selects the job with the meter on; with stop, Esc goes to the window once a quarter of the pairs
  // were read.
  struct TShown {
    int MostPairsBetweenTurns = 0;
    std::set<int> RowsSeen;  // how many rows the window showed at its turns while reading
    bool Stopped = false;
    int Rows = 0;
    bool UndoEnabled = false;
    std::string FirstStatus, LastStatus;
  };
  TShown Show(bool stop) {
    TShown shown;
    TUndoBatchForm::SetExecHookForTesting([&](TUndoBatchForm& form) {
      test::TTurnCounter meter;
      meter.OnTurn = [&] {
        if (read < kPairs) shown.RowsSeen.insert(form.RowCount());
        if (!stop || shown.Stopped || read < kPairs / 4) return;
        shown.Stopped = true;
        QTest::keyClick(&form, Qt::Key_Escape);
      };
      meter.Start([&] { return read.load(); });
      form.listUndoJobs->setCurrentItem(form.listUndoJobs->topLevelItem(0));
      // The job's file is opened and then read off the window's thread, the window turning.
      EXPECT_TRUE(QTest::qWaitFor([&] { return !form.Waiting(); }, 10000));
      meter.Stop();
      shown.MostPairsBetweenTurns = meter.MostStepsBetweenTurns();
      shown.Rows = form.RowCount();
      shown.UndoEnabled = form.btnUndoList->isEnabled();
      if (shown.Rows == kPairs) {
        shown.FirstStatus = form.RowText(0, 2);
        shown.LastStatus = form.RowText(kPairs - 1, 2);
      }
      form.btnClose->click();
    });
    TUndoBatchForm::Execute(nullptr);
    return shown;
  }

  test::TempDir dir;
  std::vector<std::string> messages;
  std::atomic<int> read{0};
};

TEST_F(UndoPiecesTest, ALargeJobShowsInPiecesWithTheWindowTurning) {
  for (const bool journal : {false, true}) {
    SCOPED_TRACE(journal ? "journal" : "complete form");
    read = 0;
    const std::string file = Job(journal);
    const TShown shown = Show(false);
    EXPECT_LE(shown.MostPairsBetweenTurns, kMostPairsBetweenTurns) << "pairs read between two of the window's turns";
    // Rows came while the job was read: the first ones early, more at later turns.
    int partial = 0;
    for (const int rows : shown.RowsSeen) partial += rows > 0 && rows < kPairs ? 1 : 0;
    EXPECT_GE(partial, 3) << "rows did not come in pieces";
    EXPECT_EQ(shown.Rows, kPairs);
    EXPECT_TRUE(shown.UndoEnabled);
    EXPECT_EQ(shown.FirstStatus, "OK");
    EXPECT_EQ(shown.LastStatus, "OK");
    EXPECT_TRUE(messages.empty());
    std::filesystem::remove(file);
  }
}

TEST_F(UndoPiecesTest, EscStopsTheReadingAndLeavesTheJobUnshown) {
  const std::string file = Job(false);
  const std::string before = test::ReadFile(file);
  const TShown shown = Show(true);
  ASSERT_TRUE(shown.Stopped) << "the job was read before it could be stopped";
  EXPECT_LE(shown.MostPairsBetweenTurns, kMostPairsBetweenTurns) << "pairs read between two of the window's turns";
  EXPECT_LT(read, kPairs);
  EXPECT_EQ(shown.Rows, 0);
  EXPECT_FALSE(shown.UndoEnabled);
  EXPECT_EQ(test::ReadFile(file), before);
  EXPECT_TRUE(messages.empty());
}

// A job of 100,000 pairs of long paths, written once as a file. The window holds a few bytes a
// pair for it while it shows it, not its paths: the rows read their names back from the file.
// Everything the user sees and does still works on every pair: the last row's names, the statuses
// (a folder moved away by a later pair included), the check marks, and the undo of exactly the
// checked pairs, which rewrites the file with the rest.
class UndoLargeJobTest : public testing::Test {
protected:
  static constexpr int kLargePairs = 100000;
  static constexpr int kPairsToAWait = 250;

  static std::string& Root() {
    static std::string root;
    return root;
  }
  static std::string& JobText() {
    static std::string text;
    return text;
  }
  static std::string OldPath(int i) {
    switch (i) {
      case 0: return Root() + "top/mid";  // the inner folder, renamed first
      case 5: return Root() + "a5";
      case 9: return Root() + "c9";
      case kLargePairs - 1: return Root() + "top";  // its parent, renamed last
    }
    return Root() + "Pictures of the family/2024 Holiday in the mountains by the lake/Day " + std::to_string(i % 30) +
           "/IMG_20240701_" + std::to_string(i) + " original camera name";
  }
  static std::string NewPath(int i) {
    switch (i) {
      case 0: return Root() + "top/mid_x";
      case 5: return Root() + "b5";
      case 9: return Root() + "d9";
      case kLargePairs - 1: return Root() + "top_x";
    }
    return Root() + "Pictures of the family/2024 Holiday in the mountains by the lake/Sorted by the date it was "
                    "taken/2024-07-01 Holiday by the lake number " +
           std::to_string(i);
  }
  // The text of a folder batch's undo file, laid out as the program writes it; made once.
  static void SetUpTestSuite() {
    Root() = std::filesystem::temp_directory_path().string() + "/zelv-undo-large-" + std::to_string(::getpid()) + "/";
    std::string& text = JobText();
    text = "{\n  \"type\": \"undo\",\n  \"datetime\": \"" + DateTimeToText(Now()) +
           "\",\n  \"undotype\": \"folders\",\n  \"batchmode\": \"Rename\",\n  \"files\": [";
    for (int i = 0; i < kLargePairs; ++i) {
      text += i == 0 ? "\n    {\n      \"oldfilename\": \"" : ",\n    {\n      \"oldfilename\": \"";
      text += OldPath(i);
      text += "\",\n      \"newfilename\": \"";
      text += NewPath(i);
      text += "\"\n    }";
    }
    text += "\n  ]\n}";
  }
  static void TearDownTestSuite() {
    JobText() = std::string();
    std::filesystem::remove_all(Root());
  }
  void SetUp() override {
    Config.SetDefaults();
    std::filesystem::remove_all(GetAppPath(apUndoFolder));
    std::filesystem::create_directories(GetAppPath(apUndoFolder));
    std::filesystem::remove_all(Root());
    // On the disk: the nested pair's folders under the parent's new name, a pair whose old name is
    // taken again, and one that can go back.
    for (const char* folder : {"top_x/mid_x", "a5", "b5", "d9"}) std::filesystem::create_directories(Root() + folder);
    file = GetAppPath(apUndoFolder) + "1900000000.json";
    test::WriteFile(file, JobText());
    SetMessageBoxHandler([this](TMsgKind, const std::string& text) {
      messages.push_back(text);
      return TMsgAnswer::OK;
    });
  }
  void TearDown() override {
    SetUndoReadHookForTesting(nullptr);
    SetUndoPairHookForTesting(nullptr);
    TUndoBatchForm::SetExecHookForTesting(nullptr);
    SetMessageBoxHandler(nullptr);
    std::filesystem::remove_all(GetAppPath(apUndoFolder));
  }

  std::string file;
  std::vector<std::string> messages;
};

TEST_F(UndoLargeJobTest, AJobIsShownWithinAFewBytesAPairAndItsCheckedPairsAreUndone) {
  constexpr int kLast = kLargePairs - 1;
  const int64_t pathBytes = static_cast<int64_t>(JobText().size());
  // Some twenty bytes a row, a few more for the view's row and the folder batch's key, the row
  // texts in view and the window's own.
  const int64_t bound = int64_t{40} * kLargePairs + (int64_t{4} << 20);
  std::atomic<int> readPairs{0};
  int rowsEarly = -1;
  // The reading stops at its thousandth pair until the window has been seen to show rows.
  std::mutex holdLock;
  std::condition_variable holdChanged;
  bool atThousand = false, released = false;
  std::string firstEarly;
  int mostBetweenTurns = 0;
  int64_t held = 0, peak = 0, heldAfterUndo = 0;
  int rows = 0;
  std::vector<std::string> acted;
  TUndoBatchForm::SetExecHookForTesting([&](TUndoBatchForm& form) {
    form.resize(1024, 700);
    // The first rows are there while the rest is still being read. A pair in every few hundred
    // waits a little, so that a turn due by time comes after so many of them, however fast the
    // machine, and the reading of 100,000 lasts a second or so.
    SetUndoReadHookForTesting([&] {
      if (++readPairs % kPairsToAWait == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (readPairs != 1000) return;
      std::unique_lock<std::mutex> lock(holdLock);
      atThousand = true;
      holdChanged.wait_for(lock, std::chrono::seconds(60), [&] { return released; });
    });
    test::HeapPeak heap;
    test::TTurnCounter meter;
    meter.Start([&] { return readPairs.load(); });
    // The window opens on the newest job, this one, once it is up.
    QApplication::processEvents();
    form.listUndoJobs->setCurrentItem(form.listUndoJobs->topLevelItem(0));
    // The first rows are shown while the rest of the job is still to be read.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          const std::lock_guard<std::mutex> lock(holdLock);
          return atThousand;
        },
        60000));
    (void)QTest::qWaitFor([&] { return form.RowCount() > 0; }, 10000);
    rowsEarly = form.RowCount();
    if (rowsEarly > 0) firstEarly = form.RowText(0, 0);
    {
      const std::lock_guard<std::mutex> lock(holdLock);
      released = true;
    }
    holdChanged.notify_all();
    // The job's file is opened off the window's thread, and then read with the window turning.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form.Waiting(); }, 60000));
    QApplication::processEvents();  // the view lays out and paints the rows in view
    meter.Stop();
    mostBetweenTurns = meter.MostStepsBetweenTurns();
    SetUndoReadHookForTesting(nullptr);
    rows = form.RowCount();
    ASSERT_EQ(rows, kLargePairs);
    EXPECT_EQ(form.RowText(kLast, 0), "top");
    EXPECT_EQ(form.RowText(kLast - 1, 1), "2024-07-01 Holiday by the lake number " + std::to_string(kLast - 1));
    EXPECT_EQ(form.RowText(kLast - 1, 3),
              Root() + "Pictures of the family/2024 Holiday in the mountains by the lake/Day " +
                  std::to_string((kLast - 1) % 30) + "/");
    held = heap.Held();
    peak = heap.Peak();
    // The inner folder is found under its parent's new name, where the undo will meet it.
    EXPECT_EQ(form.RowText(0, 2), "OK");
    EXPECT_EQ(form.RowText(5, 2), "Original folder still exists");
    EXPECT_EQ(form.RowText(7, 2), "Renamed folder could not be found");
    EXPECT_EQ(form.RowText(9, 2), "OK");
    EXPECT_EQ(form.RowText(kLast, 2), "OK");
    // Check marks: only the chosen rows stay checked.
    form.Uncheckall1Click();
    for (const int row : {0, 5, 7, 9, kLast}) form.SetRowChecked(row, true);
    EXPECT_TRUE(form.RowChecked(7));
    EXPECT_FALSE(form.RowChecked(8));
    SetUndoPairHookForTesting([&](const TUndoItem& pair) { acted.push_back(pair.OldFileName); });
    form.btnUndoList->click();
    SetUndoPairHookForTesting(nullptr);
    heldAfterUndo = heap.Held();
    // The rows keep what they showed; the reverted ones are done, the failed ones stay checked.
    EXPECT_EQ(form.RowText(0, 0), "mid");
    EXPECT_EQ(form.RowText(0, 2), "Item reverted OK");
    EXPECT_EQ(form.RowText(kLast, 2), "Item reverted OK");
    EXPECT_EQ(form.RowText(9, 2), "Item reverted OK");
    EXPECT_EQ(form.RowText(5, 2), "Could not revert item");
    EXPECT_EQ(form.RowText(7, 2), "Could not revert item");
    EXPECT_TRUE(form.RowChecked(5));
    EXPECT_FALSE(form.RowChecked(0));
    form.btnClose->click();
  });
  TUndoBatchForm::Execute(nullptr);
  ASSERT_EQ(rows, kLargePairs);
  // Some 40 ms of waits between two turns: 10,000 pairs; the read without its turns: all of them.
  EXPECT_LE(mostBetweenTurns, kLargePairs / 4) << "pairs read between two of the window's turns";
  EXPECT_GT(rowsEarly, 0) << "no row was shown while the job was read";
  EXPECT_EQ(firstEarly, "mid");
  EXPECT_LE(held, bound) << "the shown job holds " << held / kLargePairs << " bytes a pair; its paths take "
                         << pathBytes / kLargePairs;
  EXPECT_LE(peak, 2 * bound) << "reading the job took " << peak / kLargePairs << " bytes a pair at most";
  EXPECT_LE(heldAfterUndo, bound) << "the undo left its pairs behind";

  // Exactly the checked pairs were acted on, last done first.
  EXPECT_EQ(acted, (std::vector<std::string>{OldPath(kLast), OldPath(9), OldPath(7), OldPath(5), OldPath(0)}));
  EXPECT_EQ(messages, std::vector<std::string>{"Undo batch has ended with 2 errors."});
  EXPECT_TRUE(std::filesystem::is_directory(Root() + "top/mid"));
  EXPECT_FALSE(std::filesystem::exists(Root() + "top_x"));
  EXPECT_TRUE(std::filesystem::is_directory(Root() + "c9"));
  EXPECT_TRUE(std::filesystem::is_directory(Root() + "a5"));
  EXPECT_TRUE(std::filesystem::is_directory(Root() + "b5"));
  // The file holds every other pair, in order.
  TUndoList rest;
  rest.LoadFromFile(file);
  ASSERT_EQ(rest.GetCount(), kLargePairs - 3);
  EXPECT_EQ(rest.GetItem(0).OldFileName, OldPath(1));
  EXPECT_EQ(rest.GetItem(4).OldFileName, OldPath(5));
  EXPECT_EQ(rest.GetItem(6).OldFileName, OldPath(7));
  EXPECT_EQ(rest.GetItem(8).OldFileName, OldPath(10));
  EXPECT_EQ(rest.Items.back()->OldFileName, OldPath(kLast - 1));
}

}  // namespace
}  // namespace zelv
