// The undo window reads a large job in pieces: the first rows show at once, the rest as they come,
// with the window's turns between them; Esc stops the reading and leaves the job unshown and its
// file as it was. Each pair read is slowed by a test hook, so a few hundred pairs take well over
// the longest the window may wait.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "batch/undo_list.h"
#include "core/app_paths.h"
#include "core/config.h"
#include "platform/date_time.h"
#include "stretch_meter.h"
#include "test_support.h"
#include "ui/base/message_boxes.h"
#include "ui/batch/progress_add_window.h"
#include "ui/dialogs/undo_batch_form.h"

namespace zelv {
namespace {

constexpr int kPairs = 400;
constexpr auto kPairWait = std::chrono::milliseconds(3);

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

  // Selects the job with the meter on; with stop, Esc goes to the progress once it shows and a
  // quarter of the pairs were read.
  struct TShown {
    qint64 Longest = 0;
    std::set<int> RowsSeen;  // how many rows the window showed at its turns while reading
    bool Stopped = false;
    int Rows = 0;
    bool UndoEnabled = false;
    std::string FirstStatus, LastStatus;
  };
  TShown Show(bool stop) {
    TShown shown;
    TUndoBatchForm::SetExecHookForTesting([&](TUndoBatchForm& form) {
      test::TStretchMeter meter;
      meter.OnTick = [&](qint64) {
        if (read < kPairs) shown.RowsSeen.insert(form.RowCount());
        if (!stop || shown.Stopped || !ProgressAdd || !ProgressAdd->isVisible() || read < kPairs / 4) return;
        shown.Stopped = true;
        QTest::keyClick(ProgressAdd, Qt::Key_Escape);
      };
      meter.Start();
      form.listUndoJobs->setCurrentItem(form.listUndoJobs->topLevelItem(0));
      shown.Longest = meter.Stop();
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
    EXPECT_LE(shown.Longest, test::kTurnBoundMs) << "the window went that long without a turn";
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
  EXPECT_LE(shown.Longest, test::kTurnBoundMs) << "the window went that long without a turn";
  EXPECT_LT(read, kPairs);
  EXPECT_EQ(shown.Rows, 0);
  EXPECT_FALSE(shown.UndoEnabled);
  EXPECT_EQ(test::ReadFile(file), before);
  EXPECT_TRUE(messages.empty());
}

}  // namespace
}  // namespace zelv
