// Commands that work through many items keep the window turning: the undo of a large batch (with
// its progress and its Cancel), the CSV import's preview and its checks after OK, the end of a
// real batch, and adding a folder that holds more files than the list may take. Each step is
// slowed by a test hook, and the steps taken between two of the window's turns are counted.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <Qsci/qsciscintilla.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "batch/batch_project.h"
#include "batch/undo_list.h"
#include "core/work_aside.h"
#include "core/app_paths.h"
#include "core/config.h"
#include "core/file_utils.h"
#include "core/work_turn.h"
#include "core/columns.h"
#include "items/batch_list.h"
#include "items/metadata_store.h"
#include "metadata/metadata_readers.h"
#include "methods/list_method.h"
#include "methods/new_name_method.h"
#include "ui/views/items_list_helper.h"
#include "ui/views/items_list_model.h"
#include "items/ren_info.h"
#include "platform/memory.h"
#include "main_window_fixture.h"
#include "platform/date_time.h"
#include "platform/file_system.h"
#include "held_turns.h"
#include "platform/memory.h"
#include "ui/views/items_view_helper.h"
#include "test_support.h"
#include "turn_counter.h"
#include "ui/batch/progress_add_window.h"
#include "ui/batch/progress_window.h"
#include "ui/dialogs/csv_import_dialog.h"
#include "ui/dialogs/csv_import_model.h"
#include "ui/dialogs/export_dialog.h"
#include "ui/base/app_gui_helper.h"
#include "ui/base/ordered_writes.h"
#include "ui/base/window_gate.h"
#include "ui/dialogs/undo_batch_form.h"
#include "ui/main/main_window.h"
#include "ui/main/path_list_server.h"
#include "ui/methods/method_frame_host.h"
#include "ui/methods/method_frames_list.h"

namespace zelv {
namespace {

using test::TempDir;
using test::WriteFile;

// What one slowed step waits.
constexpr auto kStepWait = std::chrono::milliseconds(3);

using test::TTurnCounter;

// The most slowed steps the window may see go by between two of its turns: a turn is due after a
// few steps by time (each lasts at least kStepWait), however busy the machine; work that gives no
// turn puts all its hundreds of steps between the same two.
constexpr int kMostStepsBetweenTurns = 100;
// Steps on other threads wait for the window's next turn past this many (TTurnCounter::Pace):
// with the few steps under way on each thread, well within the bound above.
constexpr int kPacedSteps = kMostStepsBetweenTurns / 2;

class LongCommandsTest : public test::TMainWindowFixture {
protected:
  void SetUp() override {
    TMainWindowFixture::SetUp();
    std::filesystem::remove_all(GetAppPath(apUndoFolder));
    window = std::make_unique<TZelvMain>();
    window->resize(1024, 700);
    window->show();
    QTest::qWait(30);
    QApplication::setActiveWindow(window.get());
  }
  void TearDown() override {
    platform::SetPathLookupHookForTesting(nullptr);
    platform::SetListEntryHookForTesting(nullptr);
    platform::SetGivingMemoryBackHookForTesting(nullptr);
    platform::SetCloseAsideHookForTesting(nullptr);
    platform::WaitMemoryGivenBack();
    SetUndoPairHookForTesting(nullptr);
    SetUndoReadHookForTesting(nullptr);
    platform::SetGiveMemoryBackHookForTesting(nullptr);
    platform::SetLargeFreeBytesForTesting(-1);
    TUndoBatchForm::SetExecHookForTesting(nullptr);
    SetMetadataReadHookForTesting(nullptr);
    SetItemFreeHookForTesting(nullptr);
    FreeProgress();
    window.reset();
    std::filesystem::remove_all(GetAppPath(apUndoFolder));
    TMainWindowFixture::TearDown();
  }

  std::vector<std::string> Files(const std::string& folder, int count) {
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
      paths.push_back(dir / (folder + "/f" + std::to_string(i) + ".txt"));
      WriteFile(paths.back(), "x");
    }
    return paths;
  }
  // Every look-up of a path under dir waits a step (with firstOnly, only the first of each path:
  // the command's own checks, not the adding that follows them).
  // With pace, look-ups on other threads than the window's are paced by its turns (Pace).
  void SlowLookups(std::atomic<int>* count = nullptr, bool firstOnly = false, TTurnCounter* pace = nullptr) {
    const std::string root = dir.Path();
    auto seen = std::make_shared<std::set<std::string>>();
    auto guard = std::make_shared<std::mutex>();
    platform::SetPathLookupHookForTesting([root, count, firstOnly, seen, guard, pace](const std::string& path) {
      if (path.compare(0, root.size(), root) != 0) return;
      if (firstOnly) {
        const std::lock_guard<std::mutex> lock(*guard);
        if (!seen->insert(path).second) return;
      }
      if (pace) pace->Pace(kPacedSteps);
      if (count) ++*count;
      std::this_thread::sleep_for(kStepWait);
    });
  }

  TempDir dir;
  std::unique_ptr<TZelvMain> window;
};

// An undo file of count pairs (new/g<i>.txt, renamed from old/f<i>.txt, each file there).
std::string SaveUndoJob(const TempDir& dir, int count) {
  TUndoList list;
  list.DateTime = Now();
  for (int i = 0; i < count; ++i) {
    const std::string renamed = dir / ("new/g" + std::to_string(i) + ".txt");
    WriteFile(renamed, std::to_string(i));
    list.Add(dir / ("old/f" + std::to_string(i) + ".txt"), renamed);
  }
  std::filesystem::create_directories(GetAppPath(apUndoFolder));
  const std::string undoFile = GetAppPath(apUndoFolder) + "1900000000.json";
  list.SaveToFile(undoFile);
  return undoFile;
}

// The undo of a large batch: the window paints, the progress shows, and Cancel stops it between
// two pairs. What came back stays back, the rest stays renamed and in the undo file.
TEST_F(LongCommandsTest, TheUndoOfALargeBatchServesTheWindowAndCancelStopsIt) {
  constexpr int kPairs = 400;
  const std::string undoFile = SaveUndoJob(dir, kPairs);

  std::atomic<int> pairsTried{0};
  TTurnCounter meter;
  SetUndoPairHookForTesting([&](const TUndoItem&) {
    meter.Pace(kPacedSteps);
    ++pairsTried;
    std::this_thread::sleep_for(kStepWait);
  });
  int mostBetweenTurns = 0, triedAtCancel = -1, triedAtEnd = 0;
  bool progressShown = false;
  std::string statusOfFirstLeft, statusOfLastRow;
  TUndoBatchForm::SetExecHookForTesting([&](TUndoBatchForm& form) {
    ASSERT_EQ(form.listUndoJobs->topLevelItemCount(), 1);
    form.listUndoJobs->setCurrentItem(form.listUndoJobs->topLevelItem(0));
    // The job's file is opened off the window's thread.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.Waiting(); }, 10000));
    ASSERT_EQ(form.RowCount(), kPairs);
    meter.OnTurn = [&] {
      if (triedAtCancel >= 0 || !ProgressAdd || !ProgressAdd->isVisible()) return;
      progressShown = true;
      if (pairsTried < 100) return;
      triedAtCancel = pairsTried;
      auto* cancel = ProgressAdd->findChild<QPushButton*>("btnCancel");
      ASSERT_NE(cancel, nullptr);
      QTest::mouseClick(cancel, Qt::LeftButton);
    };
    meter.Start([&] { return pairsTried.load(); });
    QTest::mouseClick(form.btnUndoList, Qt::LeftButton);
    triedAtEnd = pairsTried;
    meter.Stop();
    mostBetweenTurns = meter.MostStepsBetweenTurns();
    statusOfLastRow = form.RowText(kPairs - 1, 2);
    statusOfFirstLeft = form.RowText(0, 2);
    // The job stays, with the pairs that were not undone.
    EXPECT_TRUE(form.listUndoFiles->isVisible());
    form.btnClose->click();
  });
  window->mniUndoBatchClick();

  ASSERT_TRUE(progressShown) << "no progress while " << triedAtEnd << " pairs were tried";
  ASSERT_GE(triedAtCancel, 0) << "the undo ended after " << triedAtEnd << " pairs, before it could be stopped";
  EXPECT_LE(mostBetweenTurns, kMostStepsBetweenTurns) << "pairs tried between two of the window's turns";
  EXPECT_LE(triedAtEnd - triedAtCancel, kMostStepsBetweenTurns) << "pairs tried after Cancel";
  EXPECT_EQ(statusOfLastRow, "Item reverted OK");
  EXPECT_EQ(statusOfFirstLeft, "OK");
  // The files stand as the undo file says: its pairs still renamed, every other one back.
  TUndoList left;
  left.LoadFromFile(undoFile);
  const int undone = kPairs - left.GetCount();
  // The stop is told, with what came back and what is left.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "The undo was stopped. " + std::to_string(undone) + " items were reverted.\n\n" +
                             std::to_string(left.GetCount()) +
                             " items are still in this undo list and can be undone later.");
  EXPECT_GE(undone, 100);
  EXPECT_LT(undone, kPairs);
  for (int i = 0; i < kPairs; ++i) {
    const bool back = i >= kPairs - undone;
    EXPECT_EQ(platform::FileExists(dir / ("old/f" + std::to_string(i) + ".txt")), back) << i;
    EXPECT_EQ(platform::FileExists(dir / ("new/g" + std::to_string(i) + ".txt")), !back) << i;
    if (!back) {
      EXPECT_EQ(left.Items[static_cast<size_t>(i)]->OldFileName, dir / ("old/f" + std::to_string(i) + ".txt"));
    }
  }
}

// The undo reads its job again, checks it against the rows and reverts it on a worker: the read
// and the first rename are each held by their hooks, and the window turns meanwhile behind its
// gate. The job's file, gone once every pair is undone, is closed aside: the close frees its
// blocks, and the window turns while the hook holds it. Closing the window gives back what it
// held for the job.
TEST_F(LongCommandsTest, TheUndoReadsAndRevertsOnAWorkerWhileTheWindowTurns) {
  constexpr int kPairs = 30;
  const std::string undoFile = SaveUndoJob(dir, kPairs);
  test::THeldTurns reading(test::kTurnsToSee, test::kHoldDeadline),
      reverting(test::kTurnsToSee, test::kHoldDeadline), closing(test::kTurnsToSee, test::kHoldDeadline);
  int givenBackAtClose = -1;
  std::atomic<int> givenBack{0};
  platform::SetLargeFreeBytesForTesting(1);
  platform::SetGiveMemoryBackHookForTesting([&] { ++givenBack; });
  TUndoBatchForm::SetExecHookForTesting([&](TUndoBatchForm& form) {
    form.listUndoJobs->setCurrentItem(form.listUndoJobs->topLevelItem(0));
    // The job's file is opened off the window's thread.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.Waiting(); }, 10000));
    ASSERT_EQ(form.RowCount(), kPairs);
    // Only now: showing the job reads its pairs too, on the window's thread and in pieces. Each
    // hook holds its first call; the later ones pass at once.
    SetUndoReadHookForTesting([&] { reading.Hold(); });
    SetUndoPairHookForTesting([&](const TUndoItem&) { reverting.Hold(); });
    platform::SetCloseAsideHookForTesting([&] { closing.Hold(); });
    QTest::mouseClick(form.btnUndoList, Qt::LeftButton);
    SetUndoReadHookForTesting(nullptr);
    SetUndoPairHookForTesting(nullptr);
    givenBackAtClose = givenBack;
    form.btnClose->click();
  });
  window->mniUndoBatchClick();
  ASSERT_TRUE(QTest::qWaitFor([&] { return closing.Done(); }, 10000));
  platform::SetCloseAsideHookForTesting(nullptr);
  EXPECT_FALSE(closing.HeldOnWindowThread());
  EXPECT_TRUE(closing.Enough()) << "the window turned " << closing.TurnsWhileHeld() << " times while the file was closed";
  for (const test::THeldTurns* held : {&reading, &reverting}) {
    ASSERT_TRUE(held->Done());
    EXPECT_FALSE(held->HeldOnWindowThread());
    EXPECT_TRUE(held->Enough()) << "the window turned " << held->TurnsWhileHeld() << " times while the undo was held";
    EXPECT_EQ(held->GatedTurnsWhileHeld(), held->TurnsWhileHeld()) << "the gate opened while the undo ran";
  }
  EXPECT_EQ(messages, std::vector<std::string>{"The batch has been successfully reverted."});
  for (int i = 0; i < kPairs; ++i) EXPECT_TRUE(platform::FileExists(dir / ("old/f" + std::to_string(i) + ".txt"))) << i;
  EXPECT_FALSE(platform::FileExists(undoFile));
  EXPECT_GT(givenBack, givenBackAtClose) << "closing the window gave nothing back";
}

// A stop between two renames: exactly the pairs reverted are gone from the job, and the job keeps
// the others in their order, their files where the batch put them.
TEST_F(LongCommandsTest, ACancelledUndoLeavesExactlyThePairsNotYetUndone) {
  constexpr int kPairs = 40, kStopAt = 10;
  const std::string undoFile = SaveUndoJob(dir, kPairs);
  std::atomic<int> tried{0};
  std::atomic<bool> cancelWanted{false}, cancelled{false};
  QTimer canceller;
  canceller.setInterval(0);
  QObject::connect(&canceller, &QTimer::timeout, [&] {
    if (!cancelWanted || cancelled || !ProgressAdd || !ProgressAdd->isVisible()) return;
    cancelled = true;
    QTest::mouseClick(ProgressAdd->findChild<QPushButton*>("btnCancel"), Qt::LeftButton);
  });
  canceller.start();
  TUndoBatchForm::SetExecHookForTesting([&](TUndoBatchForm& form) {
    form.listUndoJobs->setCurrentItem(form.listUndoJobs->topLevelItem(0));
    // The job's file is opened off the window's thread.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.Waiting(); }, 10000));
    ASSERT_EQ(form.RowCount(), kPairs);
    // The pair of the stop is held until the stop has reached the worker's own turn.
    SetUndoPairHookForTesting([&](const TUndoItem&) {
      if (++tried != kStopAt) return;
      cancelWanted = true;
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      for (ServeWorkTurn(); !WorkStopped() && std::chrono::steady_clock::now() < end; ServeWorkTurn())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    QTest::mouseClick(form.btnUndoList, Qt::LeftButton);
    SetUndoPairHookForTesting(nullptr);
    EXPECT_EQ(form.RowText(kPairs - 1, 2), "Item reverted OK");
    EXPECT_EQ(form.RowText(kPairs - kStopAt - 1, 2), "OK");
    form.btnClose->click();
  });
  window->mniUndoBatchClick();
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(tried, kStopAt);
  EXPECT_EQ(messages, std::vector<std::string>{"The undo was stopped. 10 items were reverted.\n\n30 items are still in "
                                               "this undo list and can be undone later."});
  TUndoList left;
  left.LoadFromFile(undoFile);
  ASSERT_EQ(left.GetCount(), kPairs - kStopAt);
  for (int i = 0; i < kPairs; ++i) {
    const bool back = i >= kPairs - kStopAt;
    EXPECT_EQ(platform::FileExists(dir / ("old/f" + std::to_string(i) + ".txt")), back) << i;
    EXPECT_EQ(platform::FileExists(dir / ("new/g" + std::to_string(i) + ".txt")), !back) << i;
    if (!back) {
      EXPECT_EQ(left.GetItem(i).OldFileName, dir / ("old/f" + std::to_string(i) + ".txt"));
      EXPECT_EQ(left.GetItem(i).NewFileName, dir / ("new/g" + std::to_string(i) + ".txt"));
    }
  }
}

// The CSV import's preview asks the disk only about the rows it shows: reading a long file, and
// reading it again when an option changes, leave the window its turns.
TEST_F(LongCommandsTest, TheCsvPreviewOfALongFileServesTheWindow) {
  constexpr int kRows = 3000;
  Files("in", 20);
  std::string csv;
  for (int i = 0; i < kRows; ++i) csv += "f" + std::to_string(i) + ".txt;n" + std::to_string(i) + ".txt\n";
  WriteFile(dir / "list.csv", csv);
  std::atomic<int> lookups{0};
  TfrmCSVImport dialog(window.get());
  dialog.resize(640, 460);
  dialog.show();
  QTest::qWait(20);
  SlowLookups(&lookups);
  TTurnCounter meter;
  meter.Start([&] { return lookups.load(); });
  dialog.findChild<QLineEdit*>("edtBaseFolder")->setText(QString::fromStdString(dir / "in"));
  dialog.findChild<QLineEdit*>("edtColumnSeparator")->setText(";");
  dialog.findChild<QLineEdit*>("edtFilename")->setText(QString::fromStdString(dir / "list.csv"));
  ASSERT_TRUE(WaitFor([&] { return dialog.Preview().rowCount() == kRows; }));
  QTest::qWait(50);  // painted
  // A change of the options reads the lines again.
  dialog.findChild<QCheckBox*>("chkFirstLineHeader")->setChecked(true);
  ASSERT_TRUE(WaitFor([&] { return dialog.Preview().rowCount() == kRows - 1; }));
  QTest::qWait(50);
  meter.Stop();
  platform::SetPathLookupHookForTesting(nullptr);

  // A paint asks about the rows in sight, a screenful or two, not the file's thousands.
  EXPECT_LE(meter.MostStepsBetweenTurns(), 50) << "look-ups between two of the window's turns";
  EXPECT_LT(lookups, kRows / 10) << "rows looked up that nobody saw";
  const TCsvImportModel& preview = dialog.Preview();
  EXPECT_EQ(preview.StatusText(preview.Rows()[0]), "OK");            // f1.txt
  // A row out of sight is looked up once it is asked about.
  EXPECT_TRUE(WaitFor([&] { return preview.StatusText(preview.Rows()[kRows - 2]) == "Cannot find source file"; }));
  EXPECT_TRUE(dialog.findChild<QPushButton*>("btnOK")->isEnabled());
  EXPECT_EQ(dialog.GetOriginalFilenames().size(), static_cast<size_t>(kRows - 1));
}

// After OK, the import checks every path and clears the old list with the window turning, and
// then adds what it found.
TEST_F(LongCommandsTest, TheCsvImportChecksAndClearsWithTheWindowTurning) {
  constexpr int kFiles = 300;
  const std::vector<std::string> old = Files("old", 100);
  window->AddFiles(old, 0);
  ASSERT_EQ(window->FileList().Count(), 100);
  const std::vector<std::string> originals = Files("in", kFiles);
  std::vector<std::string> newNames;
  for (int i = 0; i < kFiles; ++i) newNames.push_back("n" + std::to_string(i) + ".txt");
  // Each path checked waits a step.
  std::atomic<int> checked{0};
  TTurnCounter meter;
  SlowLookups(&checked, true, &meter);
  answer = TMsgAnswer::Yes;  // clear the list
  meter.Start([&] { return checked.load(); });
  window->ImportFilesFromCSV(originals, newNames);
  meter.Stop();
  platform::SetPathLookupHookForTesting(nullptr);

  EXPECT_GE(checked, kFiles) << "the checks were not slowed";
  EXPECT_LE(meter.MostStepsBetweenTurns(), kMostStepsBetweenTurns) << "checks between two of the window's turns";
  ASSERT_EQ(window->FileList().Count(), kFiles);
  EXPECT_EQ(window->FileList().GetItem(0)->FileName, originals.front());
  EXPECT_EQ(window->FileList().GetItem(kFiles - 1)->FileName, originals.back());
}

// The CSV import's Cancel, while the files are checked, ends it with nothing changed.
TEST_F(LongCommandsTest, CancellingTheCsvImportsChecksChangesNothing) {
  const std::vector<std::string> old = Files("old", 3);
  window->AddFiles(old, 0);
  const std::vector<std::string> originals = Files("in", 400);
  std::atomic<int> lookups{0};
  TTurnCounter meter;
  SlowLookups(&lookups, false, &meter);
  bool cancelled = false;
  meter.OnTurn = [&] {
    if (cancelled || !ProgressAdd || !ProgressAdd->isVisible()) return;
    cancelled = true;
    QTest::mouseClick(ProgressAdd->findChild<QPushButton*>("btnCancel"), Qt::LeftButton);
  };
  meter.Start([&] { return lookups.load(); });
  window->ImportFilesFromCSV(originals, std::vector<std::string>(originals.size(), "n.txt"));
  meter.Stop();
  platform::SetPathLookupHookForTesting(nullptr);
  EXPECT_TRUE(cancelled);
  EXPECT_LE(meter.MostStepsBetweenTurns(), kMostStepsBetweenTurns) << "look-ups between two of the window's turns";
  // A stop, said as one.
  EXPECT_EQ(messages, std::vector<std::string>{"The import was stopped. The list and the methods are as they were "
                                               "before it."});
  EXPECT_EQ(window->FileList().Count(), 3);
  EXPECT_TRUE(window->Project().Methods.empty());
}

// The end of a real batch takes the renamed items out of the list (and writes the undo file) with
// the window turning.
TEST_F(LongCommandsTest, TheEndOfARealBatchServesTheWindow) {
  constexpr int kFiles = 300;
  window->AddFiles(Files("batch", kFiles), 0);
  const TJSONObject settings = {{"methodname", "newname"}, {"mask", "<Name>_done"}, {"applyto", "name"}};
  window->AddMethodOfClass("newname", true, &settings);
  window->StartBatchTimer()->stop();
  Config.AddFilesAfterBatch = afbAlwaysWait;
  // Each item taken out of the list waits a step (and is handed to nobody else: the views were
  // told before).
  std::atomic<int> takenOut{0};
  SetItemExtractedHook([&](TRenInfo&) {
    ++takenOut;
    std::this_thread::sleep_for(kStepWait);
  });
  TTurnCounter meter;
  meter.Start([&] { return takenOut.load(); });
  window->RunBatch(false);
  meter.Stop();
  SetItemExtractedHook(nullptr);

  EXPECT_EQ(takenOut, kFiles);
  EXPECT_LE(meter.MostStepsBetweenTurns(), kMostStepsBetweenTurns) << "items taken out between two of the window's turns";
  EXPECT_EQ(window->FileList().Count(), 0);
  ASSERT_NE(Progress, nullptr);
  EXPECT_TRUE(Progress->IsDone());
  EXPECT_EQ(Progress->SuccessfulItems.size(), static_cast<size_t>(kFiles));
  Progress->cbAddFiles->setCurrentIndex(afbNone);
  Progress->btnOKClick();
  EXPECT_TRUE(std::filesystem::exists(dir / "batch/f0_done.txt"));
}

// A real batch's renames, its journal and their waits for the disk run on a thread of their own:
// each call to the disk that a hook holds for seconds (the journal's file being made, a rename,
// the records of the next group, the removal of the journal of a batch refused at its errors)
// leaves the window turning behind its gate, and the batch ends as it would have.
TEST_F(LongCommandsTest, ARealBatchHeldByTheDiskLeavesTheWindowTurning) {
  enum class THeld { JournalMade, Rename, NextGroupsRecords, RefusedBatchsJournal };
  const TJSONObject settings = {{"methodname", "newname"}, {"mask", "<Name>_done"}, {"applyto", "name"}};
  window->AddMethodOfClass("newname", true, &settings);
  Config.AddFilesAfterBatch = afbAlwaysWait;
  for (const THeld which : {THeld::JournalMade, THeld::Rename, THeld::NextGroupsRecords, THeld::RefusedBatchsJournal}) {
    SCOPED_TRACE(static_cast<int>(which));
    window->ClearItems();
    std::filesystem::remove_all(GetAppPath(apUndoFolder));
    const bool refused = which == THeld::RefusedBatchsJournal;
    // Groups of 256 and 44 renames: the second group's records go to the disk while the first runs.
    constexpr int kFiles = 300;
    const std::string folder = "batch" + std::to_string(static_cast<int>(which));
    window->AddFiles(Files(folder, kFiles), 0);
    // A refused batch has an error to confirm: a target that is taken.
    if (refused) WriteFile(dir / (folder + "/f7_done.txt"), "taken");
    window->StartBatchTimer()->stop();
    test::THeldTurns held(test::kTurnsToSee, test::kHoldDeadline);
    const auto hold = [&] { held.Hold(); };
    switch (which) {
      case THeld::JournalMade:
      case THeld::RefusedBatchsJournal: SetJournalOpenHookForTesting(hold); break;
      case THeld::Rename: SetFileOperationHookForTesting([&](const std::string&, const std::string&) { hold(); }); break;
      case THeld::NextGroupsRecords:
        SetJournalAheadHookForTesting([&] {
          hold();
          return true;
        });
        break;
    }
    TProgressError::SetExecHookForTesting([](TProgressError& errors) { errors.btnStopClick(); });
    window->RunBatch(false);
    TProgressError::SetExecHookForTesting(nullptr);
    SetJournalOpenHookForTesting(nullptr);
    SetFileOperationHookForTesting(nullptr);
    SetJournalAheadHookForTesting(nullptr);

    ASSERT_TRUE(held.Done());
    EXPECT_FALSE(held.HeldOnWindowThread());
    EXPECT_TRUE(held.Enough()) << "the window turned " << held.TurnsWhileHeld() << " times while the disk was held";
    EXPECT_EQ(held.GatedTurnsWhileHeld(), held.TurnsWhileHeld()) << "the gate opened while the batch ran";
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = folder + "/f" + std::to_string(i);
      ASSERT_EQ(platform::FileExists(dir / (name + "_done.txt")), !refused || i == 7) << i;
      ASSERT_EQ(platform::FileExists(dir / (name + ".txt")), refused) << i;
    }
    std::vector<std::string> undoFiles;
    if (std::filesystem::exists(GetAppPath(apUndoFolder)))
      for (const auto& entry : std::filesystem::directory_iterator(GetAppPath(apUndoFolder)))
        undoFiles.push_back(entry.path().string());
    if (refused) {
      // No file was touched: no undo file stays behind.
      EXPECT_TRUE(undoFiles.empty());
      continue;
    }
    ASSERT_NE(Progress, nullptr);
    EXPECT_TRUE(Progress->IsDone());
    EXPECT_EQ(Progress->SuccessfulItems.size(), static_cast<size_t>(kFiles));
    Progress->cbAddFiles->setCurrentIndex(afbNone);
    Progress->btnOKClick();
    ASSERT_EQ(undoFiles.size(), 1u);
    TUndoList undo;
    undo.LoadFromFile(undoFiles[0]);
    EXPECT_EQ(undo.GetCount(), kFiles);
  }
}

// Runs command while the hook that setHook sets holds each call on file for seconds, and checks
// that the call ran off the window's thread and the window turned with its gate open meanwhile.
void ExpectTurnsWhileFileHeld(void (*setHook)(std::function<void(const std::string&)>), const std::string& file,
                              const std::function<void()>& command) {
  test::THeldTurns held(test::kTurnsToSee, test::kHoldDeadline);
  setHook([&](const std::string& path) {
    if (path == file) held.Hold();
  });
  command();
  setHook(nullptr);
  ASSERT_TRUE(held.Done());
  EXPECT_FALSE(held.HeldOnWindowThread());
  EXPECT_TRUE(held.Enough()) << "the window turned " << held.TurnsWhileHeld() << " times while the disk held the file";
  EXPECT_EQ(held.GatedTurnsWhileHeld(), 0) << "the window waited for the disk behind its gate";
}

// Files the window writes (an export of the list) go to the disk on a thread of their own: a disk
// that holds the write for seconds leaves the window turning with its gate open, and the file is
// whole once the dialog closes.
TEST_F(LongCommandsTest, AFileWrittenOnAHeldDiskLeavesTheWindowTurning) {
  const TJSONObject settings = {{"methodname", "newname"}, {"mask", "<Name>_saved"}, {"applyto", "name"}};
  window->AddMethodOfClass("newname", true, &settings);
  window->AddFiles(Files("written", 3), 0);
  const std::string exported = dir / "list.csv";
  struct TCase {
    const char* Name;
    std::function<void()> Command;
    std::string File;
    std::function<void(const std::string& text)> Check;
  };
  const std::vector<TCase> cases = {
      {"export",
       [&] {
         TColumnList columns;
         columns.Add(TColumn::CreateTyped(ctFileName));
         TfrmExport exporter(window.get(), &columns, &window->FileList(), true);
         exporter.findChild<QRadioButton*>("rbFormatCsv")->setChecked(true);
         exporter.findChild<QLineEdit*>("edtFilename")->setText(QString::fromStdString(exported));
         exporter.btnOKClick();
         // The export starts once the typed name has been looked up off the window's thread, and
         // the dialog closes once the file is written off it.
         EXPECT_TRUE(QTest::qWaitFor([&] { return exporter.result() == QDialog::Accepted; }, 10000));
       },
       exported,
       [](const std::string& text) { EXPECT_NE(text.find("f2.txt"), std::string::npos) << text; }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ExpectTurnsWhileFileHeld(platform::SetFileWriteHookForTesting, c.File, c.Command);
    c.Check(test::ReadFile(c.File));
  }
}

// Files the window reads whole (a list of paths to add, the names of a List method) come from the
// disk and are taken apart on a thread of their own: a disk that holds the read leaves the window
// turning with its gate open, and what was read arrives whole once the read has ended.
TEST_F(LongCommandsTest, AFileReadWholeOnAHeldDiskLeavesTheWindowTurning) {
  const std::vector<std::string> paths = Files("listed", 3);
  const std::string pathList = dir / "paths.txt";
  WriteFile(pathList, paths[0] + "\n" + paths[1] + "\n" + paths[2] + "\n");
  const std::string nameList = dir / "names.txt";
  WriteFile(nameList, "one\ntwo\n");
  window->AddMethodOfClass("list", true, nullptr);
  auto* frame = window->findChild<TMethodFrameList*>();
  ASSERT_NE(frame, nullptr);
  const TMethodFrameHost savedHost = MethodFrameHost();
  MethodFrameHost().ChooseOpenFile = [&](QWidget*, const std::string&, const std::string&) { return nameList; };
  window->ChooseListFile = [&] { return pathList; };
  struct TCase {
    const char* Name;
    std::function<void()> Command;
    std::string File;
    std::function<bool()> Reading;
    std::function<void()> Check;
  };
  const std::vector<TCase> cases = {
      {"list of paths", [&] { window->ListLoadClick(); }, pathList, [&] { return window->ListFileReading(); },
       [&] { EXPECT_EQ(window->FileList().Count(), 3); }},
      {"names of a List method", [&] { frame->btnLoadClick(); }, nameList, [&] { return frame->LoadingList(); },
       [&] {
         const auto& method = static_cast<const TBatchMethodList&>(*window->Project().Methods.back());
         EXPECT_EQ(method.NewNames, (TStringList{"one", "two"}));
       }},
  };
  // What was read is taken apart on that thread too: a list of millions of lines holds the
  // window as long as a slow disk would.
  const std::vector<std::pair<const char*, void (*)(std::function<void(const std::string&)>)>> holds = {
      {"read", platform::SetWholeFileReadHookForTesting}, {"taken apart", SetTextSplitHookForTesting}};
  for (const auto& [heldBy, setHook] : holds)
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + ", " + heldBy);
      // The test batch that the last case's names asked for does not run behind the gate meanwhile.
      window->StartBatchTimer()->stop();
      test::THeldTurns held(test::kTurnsToSee, test::kHoldDeadline);
      setHook([&](const std::string& path) {
        if (path == c.File) held.Hold();
      });
      c.Command();
      const bool done = QTest::qWaitFor([&] { return held.Done(); }, 10000);
      const bool answered = QTest::qWaitFor([&] { return !c.Reading(); }, 10000);
      setHook(nullptr);
      ASSERT_TRUE(done);
      ASSERT_TRUE(answered);
      EXPECT_FALSE(held.HeldOnWindowThread());
      EXPECT_TRUE(held.Enough()) << "the window turned " << held.TurnsWhileHeld() << " times while the disk held the file";
      EXPECT_EQ(held.GatedTurnsWhileHeld(), 0) << "the window waited for the disk behind its gate";
      c.Check();
    }
  MethodFrameHost() = savedHost;
}

// The paths of a list file whose read the disk holds are added to the list as it is when they
// come: files added meanwhile stay, and the list's paths join them, as a drop of files would.
TEST_F(LongCommandsTest, AListOfPathsReadWhileTheListChangesJoinsTheListAsItIs) {
  const std::vector<std::string> paths = Files("joined", 4);
  const std::string pathList = dir / "paths.txt";
  WriteFile(pathList, paths[0] + "\n" + paths[1] + "\n");
  window->ClearItems();
  window->ChooseListFile = [&] { return pathList; };
  test::THeldTurns held(test::kTurnsToSee, test::kHoldDeadline);
  platform::SetWholeFileReadHookForTesting([&](const std::string& path) {
    if (path == pathList) held.Hold();
  });
  window->ListLoadClick();
  const bool holding = QTest::qWaitFor([&] { return held.Holding(); }, 10000);
  if (holding) window->AddFiles({paths[2], paths[3]}, 0);
  const bool done = QTest::qWaitFor([&] { return held.Done(); }, 10000);
  // The paths read are added once the window is free for them, as a drop of files is.
  const bool answered =
      QTest::qWaitFor([&] { return !window->ListFileReading() && window->FileList().Count() == 4; }, 10000);
  platform::SetWholeFileReadHookForTesting(nullptr);
  ASSERT_TRUE(holding) << "reading the list did not leave the window free while the disk held it";
  ASSERT_TRUE(done);
  EXPECT_TRUE(answered);
  std::vector<std::string> listed;
  for (int32_t i = 0; i < window->FileList().Count(); ++i) listed.push_back(window->FileList().GetItem(i)->FileName);
  EXPECT_EQ(listed, (std::vector<std::string>{paths[2], paths[3], paths[0], paths[1]}));
}

// A list that a slow disk is still saving when the window is asked to close is waited for, the
// window turning meanwhile: the window closes once the file is whole. Esc while it waits keeps the
// window open, and the file is still written.
TEST_F(LongCommandsTest, ClosingWaitsForAListStillBeingSaved) {
  window->AddMethodOfClass("list", true, nullptr);
  auto* frame = window->findChild<TMethodFrameList*>();
  ASSERT_NE(frame, nullptr);
  frame->Editor()->setText("a\nb");
  const TMethodFrameHost savedHost = MethodFrameHost();
  for (const bool esc : {false, true}) {
    SCOPED_TRACE(esc ? "Esc while it waits" : "waited for");
    const std::string file = dir / (esc ? "kept open.txt" : "closed.txt");
    MethodFrameHost().ChooseSaveFile = [&](QWidget*, const std::string&, const std::string&) { return file; };
    test::THeldTurns held(test::kTurnsToSee, test::kHoldDeadline);
    platform::SetFileWriteHookForTesting([&](const std::string& path) {
      if (path == file) held.Hold();
    });
    frame->btnSaveClick();
    const bool holding = QTest::qWaitFor([&] { return held.Holding(); }, 10000);
    if (esc) QTimer::singleShot(0, window.get(), [&] { QTest::keyClick(window.get(), Qt::Key_Escape); });
    const bool mayClose = holding && window->FormCloseQuery();
    const std::string whenAnswered = std::filesystem::exists(file) ? test::ReadFile(file) : std::string();
    const bool done = QTest::qWaitFor([&] { return held.Done() && !OrderedWritesPending(); }, 10000);
    platform::SetFileWriteHookForTesting(nullptr);
    ASSERT_TRUE(holding) << "saving the list did not leave the window free while the disk held it";
    ASSERT_TRUE(done);
    EXPECT_FALSE(held.HeldOnWindowThread());
    if (esc) {
      EXPECT_FALSE(mayClose) << "Esc did not keep the window open";
    } else {
      EXPECT_TRUE(mayClose);
      EXPECT_TRUE(held.Enough()) << "the window turned " << held.TurnsWhileHeld() << " times while it waited";
      EXPECT_EQ(whenAnswered, "a\nb\n") << "the window closed before the list was written";
    }
    EXPECT_EQ(test::ReadFile(file), "a\nb\n");
  }
  MethodFrameHost() = savedHost;
}

// The window's single calls to the disk (a look-up, an open) are made on another thread too:
// a test batch's look-up of a target, a tag that reads the file. A disk that holds one for seconds leaves the window turning, and what the call gives
// comes back as if made where it was asked.
TEST_F(LongCommandsTest, SingleCallsToAHeldDiskLeaveTheWindowTurning) {
  const std::vector<std::string> paths = Files("single", 3);
  WriteFile(paths[1], "y");
  const std::string folder = dir / "single/";
  window->StartBatchTimer()->stop();
  window->AddFiles(paths, 0);
  window->StartBatchTimer()->stop();
  ASSERT_EQ(window->FileList().Count(), 3);
  TBatchList& list = window->FileList();
  const auto rename = [&](const std::string& mask) {
    window->ClearMethods();
    auto name = std::make_unique<TBatchMethodNewName>();
    name->Mask = mask;
    window->InsertMethod(std::move(name), false, -1);
    window->StartBatchTimer()->stop();
  };
  struct TCase {
    const char* Name;
    void (*SetHook)(std::function<void(const std::string&)>);
    std::string Held;
    std::function<void()> Command;
    std::function<void()> Check;
  };
  const std::vector<TCase> cases = {
      {"a test batch's target", platform::SetPathLookupHookForTesting, folder + "f1_t.txt",
       [&] {
         rename("<Name>_t");
         window->RunBatch(true);
       },
       [&] {
         EXPECT_EQ(list.GetItem(1)->NewName, "f1_t.txt");
         EXPECT_EQ(list.GetItem(1)->ErrorCode, stOK) << list.GetItem(1)->GetErrorText();
       }},
      {"a tag that reads the file", platform::SetFileOpenHookForTesting, paths[1],
       [&] {
         rename("<md5>");
         window->RunBatch(true);
       },
       [&] {
         EXPECT_EQ(list.GetItem(1)->NewName, "415290769594460e2e485922904f345d.txt");
         EXPECT_EQ(list.GetItem(1)->ErrorCode, stOK) << list.GetItem(1)->GetErrorText();
       }},
      {"a file added again is read again", SetMetadataReadHookForTesting, paths[1],
       [&] {
         WriteFile(paths[1], "yy");
         window->AddFiles({paths[1]}, 0);
         window->StartBatchTimer()->stop();
       },
       [&] {
         ASSERT_EQ(list.Count(), 3);
         EXPECT_EQ(list.GetItem(1)->Size, 2);
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    test::THeldTurns held(test::kTurnsToSee, test::kHoldDeadline);
    c.SetHook([&](const std::string& path) {
      if (path == c.Held) held.Hold();
    });
    c.Command();
    c.SetHook(nullptr);
    ASSERT_TRUE(held.Done());
    EXPECT_FALSE(held.HeldOnWindowThread());
    EXPECT_TRUE(held.Enough()) << "the window turned " << held.TurnsWhileHeld() << " times while the disk held a call";
    EXPECT_EQ(held.GatedTurnsWhileHeld(), held.TurnsWhileHeld()) << "the gate opened while the disk held a call";
    c.Check();
  }
}

// Paths given to the window (dropped on it, sent by another instance, imported from a CSV file)
// are looked up on threads of their own: a disk that holds a look-up for seconds leaves the
// window turning behind its gate, and the paths that are there are added once it answers.
TEST_F(LongCommandsTest, PathsGivenToTheWindowAreLookedUpWithTheWindowTurning) {
  struct TCase {
    const char* Name;
    std::function<void(const std::vector<std::string>& paths)> Give;
  };
  const std::vector<TCase> cases = {
      {"dropped", [&](const std::vector<std::string>& paths) { window->FormDropFiles(paths); }},
      {"sent by another instance",
       [&](const std::vector<std::string>& paths) {
         const TPathLists lists = SortPathListPieces(paths);
         EXPECT_TRUE(lists.Folders.empty());
         window->AddFiles(lists.Files, 0);
       }},
      {"imported",
       [&](const std::vector<std::string>& paths) {
         window->ImportFilesFromCSV(paths, std::vector<std::string>(paths.size(), "new.txt"));
       }},
  };
  int round = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    window->ClearItems();
    std::vector<std::string> paths = Files("given" + std::to_string(round++), 3);
    const std::string held = paths[1];
    paths.push_back(dir / "missing.txt");
    test::THeldTurns turns(test::kTurnsToSee, test::kHoldDeadline);
    platform::SetPathLookupHookForTesting([&](const std::string& path) {
      if (path == held) turns.Hold();
    });
    c.Give(paths);
    platform::SetPathLookupHookForTesting(nullptr);
    ASSERT_TRUE(turns.Done());
    EXPECT_FALSE(turns.HeldOnWindowThread());
    EXPECT_TRUE(turns.Enough()) << "the window turned " << turns.TurnsWhileHeld() << " times while a look-up was held";
    EXPECT_EQ(turns.GatedTurnsWhileHeld(), turns.TurnsWhileHeld()) << "the gate opened while the paths were looked up";
    ASSERT_EQ(window->FileList().Count(), 3);
    EXPECT_EQ(window->FileList().GetItem(1)->FileName, held);
  }
}

// Adding reads the files on workers: a read that the disk holds for seconds leaves the window
// turning, and the items get what was read once it comes.
TEST_F(LongCommandsTest, AFileReadHeldByTheDiskLeavesTheWindowTurning) {
  const std::vector<std::string> paths = Files("held", 3);
  WriteFile(paths[1], "more");
  test::THeldTurns held;
  SetMetadataReadHookForTesting([&](const std::string&) { held.Hold(); });
  window->AddFiles(paths, 0);
  SetMetadataReadHookForTesting(nullptr);
  EXPECT_TRUE(held.Enough()) << "the window turned " << held.TurnsWhileHeld() << " times while a read was held";
  EXPECT_GE(held.Holds(), 3);
  ASSERT_EQ(window->FileList().Count(), 3);
  EXPECT_EQ(window->FileList().GetItem(1)->Size, 4);
  EXPECT_GT(window->FileList().GetItem(2)->ModifiedDate, 0);
}

// Values the metadata store let go are read again on workers while the window turns, for a test
// batch whose new names use them and for a sort by their column: the names are those made of the
// files' values, every one OK.
TEST_F(LongCommandsTest, ValuesLetGoAreReadOnWorkersWhileATestBatchOrASortWaitsForThem) {
  RegisterMetadataReaders();
  struct TReset {
    ~TReset() { MetadataStore().SetMaxBytes(-1); }
  } reset;
  std::vector<std::string> paths;
  for (int i = 0; i < 4; ++i) {
    paths.push_back(dir / ("photos/p" + std::to_string(i) + ".jpg"));
    std::filesystem::create_directories(dir / "photos");
    std::filesystem::copy_file(test::FixturePath("jpeg/full_meta.jpg"), paths.back());
  }
  const int64_t before = MetadataStore().Bytes();
  window->AddFiles(paths, 0);
  TBatchList& list = window->FileList();
  ASSERT_EQ(list.Count(), 4);
  const std::string model = list.GetItem(0)->GetMetadataValue("Model");
  ASSERT_FALSE(model.empty());
  auto name = std::make_unique<TBatchMethodNewName>();
  name->Mask = "<Name>_<metadata:Model>";
  window->InsertMethod(std::move(name), false, -1);
  window->StartBatchTimer()->stop();
  const std::unique_ptr<TColumn> column = TColumn::CreateTyped(ctMetadata, "Model");
  const struct {
    const char* what;
    std::function<void()> command;
  } cases[] = {
      {"a test batch", [&] { window->RunBatch(true); }},
      {"a sort", [&] {
         const TPaintingWork work;
         window->ListView().SortByColumn(*column);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Room for one photo's values: each read lets the one before go.
    MetadataStore().SetMaxBytes((MetadataStore().Bytes() - before) / 4 * 3 / 2);
    for (int i = 0; i < 4; ++i) list.GetItem(i)->LoadFileInfo();
    ASSERT_TRUE(list.GetItem(0)->MetadataLetGo());
    test::THeldTurns held;
    SetMetadataReadHookForTesting([&](const std::string&) { held.Hold(); });
    c.command();
    SetMetadataReadHookForTesting(nullptr);
    EXPECT_TRUE(held.Enough()) << "the window turned " << held.TurnsWhileHeld() << " times while a read was held";
    EXPECT_GE(held.Holds(), 1);
    MetadataStore().SetMaxBytes(-1);
  }
  ASSERT_NE(ListSortState().SortColumn, nullptr);
  for (int i = 0; i < 4; ++i) {
    const TRenInfo& item = *list.GetItem(i);
    EXPECT_EQ(item.NewName, item.Name + "_" + model + ".jpg");
    EXPECT_EQ(item.ErrorCode, stOK) << item.GetErrorText();
  }
}

// Adding shows the files being read in the list: their rows are there while the workers read
// them, and their values come in as each is read.
TEST_F(LongCommandsTest, FilesBeingReadShowAsSuchInTheList) {
  const std::vector<std::string> paths = Files("shown", 3);
  test::THeldTurns held;
  bool seen = false;
  QTimer look;
  look.setInterval(0);
  QObject::connect(&look, &QTimer::timeout, [&] {
    if (!held.Holding() || seen) return;
    const TItemsListModel& model = *window->ListView().Model();
    seen = model.rowCount() == 3 && window->FileList().GetItem(0)->BeingRead();
  });
  look.start();
  SetMetadataReadHookForTesting([&](const std::string&) { held.Hold(); });
  window->AddFiles(paths, 0);
  SetMetadataReadHookForTesting(nullptr);
  EXPECT_TRUE(seen) << "the rows of the files being read were not in the list";
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(window->FileList().GetItem(i)->BeingRead());
}

// Not a check: with ZELV_SHOT_DIR set (and ZELV_SHOT_COLORMODE light or dark), the list while the
// photos being added are read, at 1024x700 and at 1600x1000, as pictures in that folder.
TEST_F(LongCommandsTest, ReadingPicture) {
  const std::string folder = platform::GetEnv("ZELV_SHOT_DIR");
  if (folder.empty()) GTEST_SKIP() << "ZELV_SHOT_DIR not set";
  const std::string mode = platform::GetEnv("ZELV_SHOT_COLORMODE").empty() ? "light" : platform::GetEnv("ZELV_SHOT_COLORMODE");
  Config.ColorMode = mode;
  TAppGuiHelper::SetAppearance(AppearanceFromColorMode(mode));
  TAppGuiHelper::InitThemeColors();
  TAppGuiHelper::ApplyPalette(*qApp);
  // A window made in that appearance.
  window = std::make_unique<TZelvMain>();
  window->show();
  QTest::qWait(30);
  RegisterMetadataReaders();
  Config.FileColumns.Add(TColumn::CreateTyped(ctMetadata, "Model"));
  window->ListView().SetColumns(&Config.FileColumns);
  std::vector<std::string> paths;
  std::filesystem::create_directories(dir / "photos");
  for (int i = 0; i < 6; ++i) {
    paths.push_back(dir / ("photos/IMG_" + std::to_string(1000 + i) + ".jpg"));
    std::filesystem::copy_file(test::FixturePath("jpeg/full_meta.jpg"), paths.back());
  }
  // The reads wait until the pictures are taken (seconds at most).
  auto taken = std::make_shared<std::atomic<bool>>(false);
  SetMetadataReadHookForTesting([taken](const std::string&) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!*taken && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  QTimer::singleShot(500, window.get(), [&] {
    for (const QSize size : {QSize(1024, 700), QSize(1600, 1000)}) {
      window->resize(size);
      QTest::qWait(200);
      window->grab().save(QString::fromStdString(folder + "/reading-" + mode + "-" + std::to_string(size.width()) + ".png"));
    }
    *taken = true;
  });
  window->AddFiles(paths, 0);
  SetMetadataReadHookForTesting(nullptr);
  EXPECT_TRUE(*taken);
}

// Adding reads each file's metadata with the window turning by time, however few the files are,
// and so does clearing them.
TEST_F(LongCommandsTest, AddingAndClearingAFewHundredSlowFilesServeTheWindow) {
  constexpr int kFiles = 300;
  const std::vector<std::string> paths = Files("slow", kFiles);
  std::atomic<int> read{0};
  TTurnCounter meter;
  SetMetadataReadHookForTesting([&](const std::string&) {
    meter.Pace(kPacedSteps);
    ++read;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  meter.Start([&] { return read.load(); });
  window->AddFiles(paths, 0);
  meter.Stop();
  SetMetadataReadHookForTesting(nullptr);
  EXPECT_GE(read, kFiles);
  EXPECT_LE(meter.MostStepsBetweenTurns(), kMostStepsBetweenTurns) << "files read between two of the window's turns";
  EXPECT_EQ(window->FileList().Count(), kFiles);

  std::atomic<int> freed{0};
  SetItemFreeHookForTesting([&](const TRenInfo&) {
    ++freed;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  meter.Start([&] { return freed.load(); });
  window->ListClearClick();
  // The items are freed aside, the window turning meanwhile.
  EXPECT_TRUE(QTest::qWaitFor([&] { return freed == kFiles; }, 20000));
  meter.Stop();
  SetItemFreeHookForTesting(nullptr);
  EXPECT_EQ(freed, kFiles);
  EXPECT_LE(meter.MostStepsBetweenTurns(), kMostStepsBetweenTurns) << "items freed between two of the window's turns";
  EXPECT_EQ(window->FileList().Count(), 0);
}

// Files on a slow disk: adding them looks them up a few at a time between the window's turns,
// however many are added at once.
TEST_F(LongCommandsTest, AddingFilesOnASlowDiskServesTheWindow) {
  constexpr int kFiles = 300;
  const std::vector<std::string> paths = Files("slow", kFiles);
  std::atomic<int> lookups{0};
  TTurnCounter meter;
  SlowLookups(&lookups, false, &meter);
  meter.Start([&] { return lookups.load(); });
  window->AddFiles(paths, 0);
  meter.Stop();
  platform::SetPathLookupHookForTesting(nullptr);
  EXPECT_GE(lookups, kFiles);
  EXPECT_LE(meter.MostStepsBetweenTurns(), kMostStepsBetweenTurns) << "look-ups between two of the window's turns";
  ASSERT_EQ(window->FileList().Count(), kFiles);
  EXPECT_EQ(window->FileList().GetItem(kFiles - 1)->FileName, paths.back());
}

// After an undo, the items follow the names it gave back, looking each one up: on a slow disk too,
// the window gets its turns meanwhile, and every item ends at its old name, in its place.
TEST_F(LongCommandsTest, ItemsFollowAnUndoOnASlowDiskWithTheWindowTurning) {
  constexpr int kFiles = 300;
  const std::vector<std::string> renamed = Files("new", kFiles);
  window->AddFiles(renamed, 0);
  std::filesystem::create_directories(dir / "old");
  std::vector<TPathChange> changes;
  for (int i = 0; i < kFiles; ++i) {
    changes.push_back({renamed[static_cast<size_t>(i)], dir / ("old/f" + std::to_string(i) + ".txt")});
    std::filesystem::rename(changes.back().From, changes.back().To);
  }
  std::atomic<int> lookups{0};
  TTurnCounter meter;
  SlowLookups(&lookups, false, &meter);
  meter.Start([&] { return lookups.load(); });
  window->FollowUndone(changes);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !window->FollowingUndone(); }, 30000));
  meter.Stop();
  platform::SetPathLookupHookForTesting(nullptr);
  EXPECT_GE(lookups, kFiles);
  EXPECT_LE(meter.MostStepsBetweenTurns(), kMostStepsBetweenTurns) << "look-ups between two of the window's turns";
  ASSERT_EQ(window->FileList().Count(), kFiles);
  for (int i = 0; i < kFiles; i += 99)
    EXPECT_EQ(window->FileList().GetItem(i)->FileName, changes[static_cast<size_t>(i)].To) << i;
}

// The paths an undo gave back are looked up off the window's thread: a disk that holds a look-up
// leaves the window turning with its gate open, and the items follow once it answers. A list
// changed meanwhile (cleared, another file added) is left as it is now: only items still in it
// under the paths they had follow.
TEST_F(LongCommandsTest, FollowingAnUndoOnAHeldDiskLeavesTheWindowTurning) {
  struct TCase {
    const char* Name;
    bool ChangedMeanwhile;
  };
  for (const TCase& c : {TCase{"the list as it was", false}, TCase{"the list changed meanwhile", true}}) {
    SCOPED_TRACE(c.Name);
    window->ClearItems();
    std::filesystem::remove_all(dir / "new");
    std::filesystem::remove_all(dir / "old");
    const std::vector<std::string> renamed = Files("new", 3);
    window->AddFiles(renamed, 0);
    ASSERT_EQ(window->FileList().Count(), 3);
    std::filesystem::create_directories(dir / "old");
    std::vector<TPathChange> changes;
    for (size_t i = 0; i < renamed.size(); ++i) {
      changes.push_back({renamed[i], dir / ("old/f" + std::to_string(i) + ".txt")});
      std::filesystem::rename(changes.back().From, changes.back().To);
    }
    const std::string held = changes[0].To;
    test::THeldTurns turns(test::kTurnsToSee, test::kHoldDeadline);
    platform::SetPathLookupHookForTesting([&](const std::string& path) {
      if (path == held) turns.Hold();
    });
    window->FollowUndone(changes);
    const std::string other = dir / "other.txt";
    if (c.ChangedMeanwhile) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return turns.Holding(); }, 10000));
      window->ClearItems();
      WriteFile(other, "x");
      window->AddFiles({other}, 0);
    }
    const bool done = QTest::qWaitFor([&] { return turns.Done(); }, 10000);
    platform::SetPathLookupHookForTesting(nullptr);
    ASSERT_TRUE(done) << "the paths the undo gave back were never looked up where the hook holds them";
    EXPECT_FALSE(turns.HeldOnWindowThread());
    EXPECT_TRUE(turns.Enough()) << "the window turned " << turns.TurnsWhileHeld() << " times while the disk held it";
    // Clearing and adding meanwhile take their own turns.
    if (!c.ChangedMeanwhile) EXPECT_EQ(turns.GatedTurnsWhileHeld(), 0) << "the window waited for the disk behind its gate";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->FollowingUndone(); }, 10000));
    std::vector<std::string> paths;
    for (int32_t i = 0; i < window->FileList().Count(); ++i) paths.push_back(window->FileList().GetItem(i)->FileName);
    if (c.ChangedMeanwhile)
      EXPECT_EQ(paths, std::vector<std::string>{other});
    else
      EXPECT_EQ(paths, (std::vector<std::string>{changes[0].To, changes[1].To, changes[2].To}));
  }
}

// A folder with more files than the list may still take is refused as soon as that is known,
// with the same message, and the list stays as it was.
TEST_F(LongCommandsTest, AFolderPastTheListLimitIsRefusedAtOnce) {
  Config.ListLimit = 50;
  window->AddFiles(Files("first", 10), 0);
  Files("many", 400);
  // As soon as it is known: the listing stops soon after the limit, long before its end.
  std::atomic<int> entries{0};
  platform::SetListEntryHookForTesting([&](const std::string&, const std::string&) { ++entries; });
  window->AddFilesFromFolders({dir / "many"}, false, "*.*", "", false);
  platform::SetListEntryHookForTesting(nullptr);
  EXPECT_LT(entries.load(), 100) << "the listing went on past the limit";
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rfind("Cannot add files. You cannot add more than 50 items to the list.", 0), 0u)
      << messages[0];
  EXPECT_EQ(window->FileList().Count(), 10);
  // Room for all of them: they come in natural order, as before.
  messages.clear();
  Config.ListLimit = 500;
  window->AddFilesFromFolders({dir / "many"}, false, "*.*", "", false);
  EXPECT_TRUE(messages.empty());
  ASSERT_EQ(window->FileList().Count(), 410);
  EXPECT_EQ(window->FileList().GetItem(10)->FileName, dir / "many/f0.txt");
  EXPECT_EQ(window->FileList().GetItem(11)->FileName, dir / "many/f1.txt");
  EXPECT_EQ(window->FileList().GetItem(409)->FileName, dir / "many/f399.txt");
}

// Folder mode on a slow disk: listing the folders and looking up what was found run on workers,
// so while the disk holds either, the window turns; the folders come in their order, the root
// last.
TEST_F(LongCommandsTest, FolderModeOnASlowDiskListsAndLooksUpWithTheWindowTurning) {
  std::vector<std::string> expected;
  for (int i = 0; i < 12; ++i) {
    const std::string a = dir / ("tree/a" + std::to_string(i));
    std::filesystem::create_directories(a + "/b");
    expected.push_back(a);
    expected.push_back(a + "/b");
  }
  std::sort(expected.begin(), expected.end());
  expected.push_back(dir / "tree");
  test::THeldTurns listing, lookup;
  const std::string listed = dir / "tree/a3/";
  const std::string lookedUp = dir / "tree/a7/b";
  platform::SetPathLookupHookForTesting([&](const std::string& path) {
    if (path == listed) listing.Hold();
    if (path == lookedUp) lookup.Hold();
  });
  ASSERT_TRUE(window->SetFileMode(false));
  window->AddFolders({dir / "tree"}, true, true);
  platform::SetPathLookupHookForTesting(nullptr);
  EXPECT_GE(listing.Holds(), 1);
  EXPECT_TRUE(listing.Enough()) << "the window turned " << listing.TurnsWhileHeld() << " times while a listing was held";
  EXPECT_GE(lookup.Holds(), 1);
  EXPECT_TRUE(lookup.Enough()) << "the window turned " << lookup.TurnsWhileHeld() << " times while a look-up was held";
  ASSERT_EQ(window->FolderList().Count(), static_cast<int32_t>(expected.size()));
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(window->FolderList().GetItem(static_cast<int32_t>(i))->FileName, expected[i]) << i;
}

// A huge folder past the list's limit: its listing runs on a worker, which stops reading it once
// the limit is passed, and the message comes without the rest being read; the window turns while
// the disk holds the listing.
TEST_F(LongCommandsTest, AHugeFolderIsRefusedBeforeItsListingEndsWithTheWindowTurning) {
  Config.ListLimit = 50;
  Files("many", 400);
  test::THeldTurns held;
  std::atomic<int> entries{0};
  platform::SetListEntryHookForTesting([&](const std::string&, const std::string&) {
    if (++entries == 10) held.Hold();
  });
  window->AddFilesFromFolders({dir / "many"}, false, "*.*", "", false);
  platform::SetListEntryHookForTesting(nullptr);
  EXPECT_TRUE(held.Enough()) << "the window turned " << held.TurnsWhileHeld() << " times while the listing was held";
  EXPECT_LT(entries.load(), 100) << "the listing went on past the limit";
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rfind("Cannot add files. You cannot add more than 50 items to the list.", 0), 0u)
      << messages[0];
  EXPECT_EQ(window->FileList().Count(), 0);
}

// Esc while a folder's listing is held by the disk stops the add at once: the worker is told to
// stop and left to end on its own (the command returns while it is still held), and nothing is
// added.
TEST_F(LongCommandsTest, EscStopsAListingHeldByTheDisk) {
  Files("many", 40);
  // The dropped worker may still call the hook after the test: what it uses is its own.
  struct THold {
    std::mutex Lock;
    std::condition_variable Changed;
    bool LetGo = false;
    std::atomic<int> Holding{0};
  };
  const auto hold = std::make_shared<THold>();
  platform::SetListEntryHookForTesting([hold](const std::string&, const std::string&) {
    std::unique_lock<std::mutex> guard(hold->Lock);
    ++hold->Holding;
    hold->Changed.wait_for(guard, std::chrono::seconds(5), [&] { return hold->LetGo; });
    --hold->Holding;
  });
  bool escPressed = false;
  QTimer esc;
  esc.setInterval(20);
  QObject::connect(&esc, &QTimer::timeout, [&] {
    if (hold->Holding == 0 || escPressed || !ProgressAdd || !ProgressAdd->isVisible()) return;
    escPressed = true;
    QTest::keyClick(ProgressAdd, Qt::Key_Escape);
  });
  esc.start();
  window->AddFilesFromFolders({dir / "many"}, false, "*.*", "", false);
  esc.stop();
  EXPECT_TRUE(escPressed);
  EXPECT_EQ(hold->Holding.load(), 1) << "the command waited for its dropped worker";
  EXPECT_EQ(window->FileList().Count(), 0);
  EXPECT_TRUE(messages.empty());
  {
    const std::lock_guard<std::mutex> guard(hold->Lock);
    hold->LetGo = true;
  }
  hold->Changed.notify_all();
  platform::SetListEntryHookForTesting(nullptr);
}

// Clearing a large list gives its memory back on a thread of its own: the clear returns while
// the walk of the heap is held, and the window turns meanwhile.
TEST_F(LongCommandsTest, TheGiveBackAfterAClearLeavesTheWindowTurning) {
  const std::vector<std::string> paths = Files("large", 1000);
  window->AddFiles(paths, 0);
  ASSERT_EQ(window->FileList().Count(), 1000);
  test::THeldTurns held;
  int asked = 0;
  platform::SetGiveMemoryBackHookForTesting([&] { ++asked; });
  platform::SetGivingMemoryBackHookForTesting([&] { held.Hold(); });
  window->ListClearClick();
  EXPECT_EQ(window->FileList().Count(), 0);
  // The items are freed aside, and the give-back asked for once they are.
  ASSERT_TRUE(QTest::qWaitFor([&] { return held.Holds() > 0; }, 10000));
  EXPECT_EQ(asked, 1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return held.Enough() || (held.Holds() > 0 && !held.Holding()); }, 10000));
  EXPECT_TRUE(held.Enough()) << "the window turned " << held.TurnsWhileHeld() << " times while the give-back was held";
  platform::WaitMemoryGivenBack();
  platform::SetGiveMemoryBackHookForTesting(nullptr);
  platform::SetGivingMemoryBackHookForTesting(nullptr);
}

// Clearing many thumbnails lets them go with the window's turns between them: dropping each one
// is slowed by the hook, so the whole drop lasts seconds, and the window turns all along.
TEST_F(LongCommandsTest, ClearingManyThumbnailsLeavesTheWindowTurning) {
  constexpr int kFiles = 400;
  window->AddFiles(Files("pictures", kFiles), 0);
  ASSERT_EQ(window->FileList().Count(), kFiles);
  int dropped = 0, turns = 0, turnsWhileDropping = 0;
  QTimer tick;
  tick.setInterval(0);
  QObject::connect(&tick, &QTimer::timeout, [&] { ++turns; });
  tick.start();
  TItemsViewHelper::SetThumbnailDropHook([&](TRenInfo&) {
    if (dropped++ == 0) turns = 0;
    if (dropped == kFiles) turnsWhileDropping = turns;
    std::this_thread::sleep_for(kStepWait);
  });
  window->ListClearClick();
  tick.stop();
  TItemsViewHelper::SetThumbnailDropHook(nullptr);
  EXPECT_EQ(dropped, kFiles);
  EXPECT_GE(turnsWhileDropping, 10) << "the window turned that often while " << kFiles << " thumbnails went";
  EXPECT_EQ(window->FileList().Count(), 0);
}

}  // namespace
}  // namespace zelv
