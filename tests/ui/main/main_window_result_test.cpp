#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPalette>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <filesystem>

#include "core/app_paths.h"
#include "core/config.h"
#include "items/batch_list.h"
#include "items/ren_info.h"
#include "main_window_fixture.h"
#include "platform/file_system.h"
#include "platform/loose_threads.h"
#include "platform/paths.h"
#include "test_support.h"
#include "../support/held_turns.h"
#include "ui/base/app_gui_helper.h"
#include "ui/base/message_boxes.h"
#include "ui/batch/batch_result_frame.h"
#include "ui/batch/errors_frame.h"
#include "ui/batch/progress_window.h"
#include "ui/main/main_window.h"

namespace zelv {
namespace {

using test::TempDir;

class BatchResultTest : public test::TMainWindowFixture {
protected:
  void SetUp() override {
    TMainWindowFixture::SetUp();
    TProgressError::SetExecHookForTesting([](TProgressError& errors) { errors.btnSkipClick(); });
    window = std::make_unique<TZelvMain>();
  }
  void TearDown() override {
    TProgressError::SetExecHookForTesting(nullptr);
    TProgress::SetExecHookForTesting(nullptr);
    FreeProgress();
    window.reset();
    TMainWindowFixture::TearDown();
  }

  // A fresh window, shown, with its start-up run (which hides both frames) behind it.
  void NewShownWindow() {
    FreeProgress();
    window.reset();
    platform::DeleteFile(GetAppPath(apMethodsFile));
    window = std::make_unique<TZelvMain>();
    ShowWindow();
  }
  void ShowWindow() {
    window->show();
    QTest::qWait(30);
  }

  // Items named after names (files, or folders in folder mode) with the method that appends
  // "_x"; blockers are existing files or folders that some of the new names run into.
  void Prepare(const TempDir& dir, bool fileMode, const std::vector<const char*>& names,
               const std::vector<const char*>& blockers) {
    ASSERT_TRUE(window->SetFileMode(fileMode));
    std::vector<std::string> items;
    for (const char* name : names) items.push_back(Make(dir / name, fileMode));
    for (const char* name : blockers) Make(dir / name, fileMode);
    window->AddFiles(items, 0);
    ASSERT_EQ(window->CurrentList()->Count(), static_cast<int32_t>(names.size()));
    const TJSONObject settings = {{"methodname", "newname"}, {"mask", "<Name>_x"}, {"applyto", "name"}};
    window->AddMethodOfClass("newname", true, &settings);
  }
  static std::string Make(const std::string& path, bool file) {
    if (file)
      test::WriteFile(path, "x");
    else
      std::filesystem::create_directories(path);
    return path;
  }

  // A real batch through the window; the progress window stays open for the user.
  void RunRealBatch() {
    Config.AddFilesAfterBatch = afbAlwaysWait;
    window->RunBatch(false);
    ASSERT_NE(Progress, nullptr);
    ASSERT_TRUE(Progress->IsDone());
  }
  void CloseProgress() {
    Progress->cbAddFiles->setCurrentIndex(afbNone);
    Progress->btnOKClick();
    QCoreApplication::processEvents();
  }

  TBatchResultFrame& Frame() {
    TBatchResultFrame* frame = window->BatchResultFrame();
    EXPECT_NE(frame, nullptr);
    return *frame;
  }
  bool ResultShown() { return !window->LastResultPanel()->isHidden() && window->BatchResultFrame(); }
  std::vector<std::string> ListNames() {
    std::vector<std::string> names;
    for (int32_t i = 0; i < window->CurrentList()->Count(); ++i)
      names.push_back(platform::ExtractFileName(window->CurrentList()->GetItem(i)->FileName));
    std::sort(names.begin(), names.end());
    return names;
  }
  static void Click(QLabel* link) {
    ASSERT_TRUE(link->isEnabled()) << link->objectName().toStdString();
    emit link->linkActivated("#");
  }
  static bool InErrorColour(QLabel* label) {
    return label->palette().color(QPalette::WindowText) == ThemeColorError;
  }

  std::unique_ptr<TZelvMain> window;
};

TEST_F(BatchResultTest, ARealBatchShowsItsCountsAndOffersTheErrorReportOnlyWhenSomethingFailed) {
  struct TCase {
    std::vector<const char*> blockers;
    const char* total;
    const char* errors;
    bool showErrors;
    std::vector<const char*> hints;  // all, successful, errors, unchanged
  };
  const TCase cases[] = {
      {{}, "3", "0", false, {"3 Items", "3 Items", "0 Items", "0 Items"}},
      {{"c_x.txt"}, "3", "1", true, {"3 Items", "2 Items", "1 Item", "0 Items"}},
      {{"a_x.txt", "c_x.txt"}, "3", "2", true, {"3 Items", "1 Item", "2 Items", "0 Items"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.errors);
    NewShownWindow();
    EXPECT_TRUE(window->LastResultLink()->isHidden());
    EXPECT_EQ(window->LastBatchResult(), nullptr);
    TempDir dir;
    Prepare(dir, true, {"a.txt", "b.txt", "c.txt"}, c.blockers);
    RunRealBatch();

    ASSERT_TRUE(ResultShown());
    EXPECT_FALSE(window->LastResultLink()->isHidden());
    TBatchResultFrame& frame = Frame();
    EXPECT_EQ(frame.lblTotalNumber->text().toStdString(), c.total);
    EXPECT_EQ(frame.lblNumberErrors->text().toStdString(), c.errors);
    EXPECT_EQ(!frame.btnShowErrors->isHidden(), c.showErrors);
    EXPECT_EQ(InErrorColour(frame.lblNumberErrors), c.showErrors);
    EXPECT_EQ(InErrorColour(frame.lblNumberErrorsCaption), c.showErrors);
    EXPECT_FALSE(InErrorColour(frame.lblTotalNumber));
    const std::vector<std::string> hints = {
        frame.linkAddAll->toolTip().toStdString(), frame.linkAddSuccessfulItems->toolTip().toStdString(),
        frame.linkAddErrors->toolTip().toStdString(), frame.linkAddUnchangedItems->toolTip().toStdString()};
    EXPECT_EQ(hints, std::vector<std::string>(c.hints.begin(), c.hints.end()));
    EXPECT_TRUE(frame.btnUndoBatch->isEnabled());
    CloseProgress();
    // "None" added nothing back, so the frame is still there.
    EXPECT_TRUE(ResultShown());
    EXPECT_EQ(window->CurrentList()->Count(), 0);
  }
}

TEST_F(BatchResultTest, TheResultFrameAddsItsGroupsBackAndComesBackThroughTheStatusBar) {
  ShowWindow();
  TempDir dir;
  Prepare(dir, true, {"a.txt", "b.txt", "c.txt"}, {"c_x.txt"});
  RunRealBatch();
  CloseProgress();
  ASSERT_TRUE(ResultShown());
  TBatchResultFrame* frame = window->BatchResultFrame();

  // Adding hides the frame; the status bar brings back the same one.
  messages.clear();
  Click(frame->linkAddSuccessfulItems);
  EXPECT_EQ(ListNames(), (std::vector<std::string>{"a_x.txt", "b_x.txt"}));
  EXPECT_TRUE(messages.empty());
  EXPECT_FALSE(ResultShown());
  EXPECT_FALSE(window->LastResultLink()->isHidden());
  Click(window->LastResultLink());
  ASSERT_TRUE(ResultShown());
  EXPECT_EQ(window->BatchResultFrame(), frame);

  // The lists stay: the second time every item is already in the list.
  Click(frame->linkAddSuccessfulItems);
  EXPECT_EQ(ListNames(), (std::vector<std::string>{"a_x.txt", "b_x.txt"}));
  EXPECT_EQ(messages, (std::vector<std::string>{"2 of the items are already in the list"}));
  Click(window->LastResultLink());
  Click(frame->linkAddErrors);
  EXPECT_EQ(ListNames(), (std::vector<std::string>{"a_x.txt", "b_x.txt", "c.txt"}));

  // Close, then "Last result" shows it with the same numbers; a second click hides it.
  Click(window->LastResultLink());
  ASSERT_TRUE(ResultShown());
  frame->btnClose->click();
  EXPECT_FALSE(ResultShown());
  EXPECT_FALSE(window->LastResultLink()->isHidden());
  Click(window->LastResultLink());
  ASSERT_TRUE(ResultShown());
  EXPECT_EQ(window->BatchResultFrame()->lblTotalNumber->text().toStdString(), "3");
  EXPECT_EQ(window->BatchResultFrame()->lblNumberErrors->text().toStdString(), "1");
  Click(window->LastResultLink());
  EXPECT_FALSE(ResultShown());

  // "Show errors..." opens the batch's report again; closing it applies its choice again.
  Click(window->LastResultLink());
  int reportRows = -1;
  TProgress::SetExecHookForTesting([&](TProgress& progress) {
    reportRows = progress.ListView1->topLevelItemCount();
    EXPECT_FALSE(progress.pnlErrors->isHidden());
    progress.cbAddFiles->setCurrentIndex(afbAllItems);
    progress.btnOKClick();
  });
  messages.clear();
  Click(frame->btnShowErrors);
  EXPECT_EQ(reportRows, 1);
  EXPECT_EQ(messages, (std::vector<std::string>{"3 of the items are already in the list"}));

  // Without the progress window (a stopped batch frees it) the link does nothing.
  FreeProgress();
  reportRows = -1;
  Click(frame->btnShowErrors);
  EXPECT_EQ(reportRows, -1);

  // Showing the window hides the frame.
  Click(window->LastResultLink());
  ASSERT_TRUE(ResultShown());
  window->FormShow();
  EXPECT_FALSE(ResultShown());
}

// Items that come back into the list as a batch ends get their new names from a test that
// follows the batch, not only at the next change.
TEST_F(BatchResultTest, ItemsAddedBackAsABatchEndsAreTestedAfterIt) {
  ShowWindow();
  TempDir dir;
  Prepare(dir, true, {"a.txt", "b.txt"}, {});
  Config.AddFilesAfterBatch = afbAllItems;
  window->RunBatch(false);
  ASSERT_TRUE(platform::FileExists(dir / "a_x.txt"));
  ASSERT_TRUE(window->StartBatchTimer()->isActive());
  window->StartBatchTimerTimer();
  int tested = 0;
  for (int32_t i = 0; i < window->CurrentList()->Count(); ++i) {
    const TRenInfo& item = *window->CurrentList()->GetItem(i);
    SCOPED_TRACE(item.FileName);
    if (platform::ExtractFileName(item.FileName) != "a_x.txt" && platform::ExtractFileName(item.FileName) != "b_x.txt")
      continue;
    ++tested;
    EXPECT_EQ(item.NewName, item.Name + "_x.txt");
  }
  EXPECT_EQ(tested, 2);
  // That test asks for no other.
  EXPECT_FALSE(window->StartBatchTimer()->isActive());
}

TEST_F(BatchResultTest, ANewResultReplacesTheOldFrame) {
  ShowWindow();
  TempDir dir;
  Prepare(dir, true, {"a.txt", "b.txt"}, {});
  RunRealBatch();
  CloseProgress();
  const QPointer<TBatchResultFrame> first = window->BatchResultFrame();
  window->AddFiles({dir / "a_x.txt"}, 0);
  RunRealBatch();
  CloseProgress();
  ASSERT_TRUE(ResultShown());
  EXPECT_NE(window->BatchResultFrame(), first.data());
  EXPECT_EQ(window->BatchResultFrame()->lblTotalNumber->text().toStdString(), "1");
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(first.isNull());
}

TEST_F(BatchResultTest, ATestShowsTheErrorsFrameForExistingTargetsInFileModeOnly) {
  for (bool fileMode : {true, false}) {
    SCOPED_TRACE(fileMode);
    NewShownWindow();
    TempDir dir;
    Prepare(dir, fileMode, {"a", "b"}, {"a_x"});
    window->RunBatch(true);
    EXPECT_EQ(window->ErrorsFrameVisible(), fileMode);
    EXPECT_EQ(window->ErrorsFrame() != nullptr, fileMode);
    EXPECT_EQ(window->ErrorsPanel()->isHidden(), !fileMode);
    if (!fileMode) continue;

    TErrorsFrame& frame = *window->ErrorsFrame();
    for (QLabel* link : {frame.linkMoveToFolder, frame.linkMoveToRecycleBin, frame.linkRenameFiles})
      EXPECT_TRUE(link->isEnabled()) << link->objectName().toStdString();
    EXPECT_TRUE(frame.linkNameCollisionRule->isEnabled());

    // With the blocking file gone, Refresh tests again and the frame goes.
    std::filesystem::remove(dir / "a_x");
    Click(frame.linkRefresh);
    EXPECT_TRUE(window->StartBatchTimer()->isActive());
    while (window->StartBatchTimer()->isActive()) QTest::qWait(20);
    EXPECT_FALSE(window->ErrorsFrameVisible());
    EXPECT_TRUE(window->ErrorsPanel()->isHidden());

    // Automatic testing off: the test button brings it back and Refresh still tests, at once.
    Make(dir / "a_x", true);
    window->findChild<QAbstractButton*>("AutoRefresh")->click();
    window->mniTestNamesClick();
    ASSERT_TRUE(window->ErrorsFrameVisible());
    std::filesystem::remove(dir / "a_x");
    const int64_t runs = window->BatchRunCount();
    Click(window->ErrorsFrame()->linkRefresh);
    EXPECT_EQ(window->BatchRunCount(), runs + 1);
    EXPECT_FALSE(window->ErrorsFrameVisible());

    // A real batch's end hides it, and so does showing the window.
    Make(dir / "a_x", true);
    window->mniTestNamesClick();
    ASSERT_TRUE(window->ErrorsFrameVisible());
    window->FormShow();
    EXPECT_FALSE(window->ErrorsFrameVisible());
    window->mniTestNamesClick();
    ASSERT_TRUE(window->ErrorsFrameVisible());
    RunRealBatch();
    EXPECT_FALSE(window->ErrorsFrameVisible());
    EXPECT_EQ(window->ErrorsFrame(), nullptr);
  }
}

TEST(TargetFileItemsTest, ListsTheExistingTargetsOfMarkedItemsThatRunIntoThem) {
  struct TRow {
    const char* path;
    bool isFile;
    const char* newName;
    int32_t status;
    bool checked;
  };
  const TRow rows[] = {
      {"/d/a.txt", true, "a_x.txt", stFileExists, true},   // listed
      {"/d/b.txt", true, "b_x.txt", stFileExists, false},  // unmarked: not listed
      {"/d/c.txt", true, "c_x.txt", stOK, true},           // no clash
      {"/d/e.txt", true, "a_x.txt", stFileExists, true},   // same blocker as a.txt: once
      {"/d/f", false, "f_x", stFileExists, true},          // a folder blocks a folder
      {"/d/g.txt", true, "g_x.txt", 106, true},            // another error
  };
  TBatchList list;
  for (const TRow& row : rows) {
    auto item = std::make_unique<TRenInfo>(row.path, row.isFile);
    item->NewPath = "/d/";
    item->NewName = row.newName;
    item->SetError(row.status);
    item->Checked = row.checked;
    list.Add(std::move(item));
  }
  const std::unique_ptr<TBatchList> targets = BuildTargetFileItems(list);
  std::vector<std::pair<std::string, bool>> got;
  for (int32_t i = 0; i < targets->Count(); ++i)
    got.emplace_back(targets->GetItem(i)->FileName, targets->GetItem(i)->IsFile);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, bool>>{{"/d/a_x.txt", true}, {"/d/f_x", false}}));
  EXPECT_EQ(BuildTargetFileItems(TBatchList())->Count(), 0);
}

TEST_F(BatchResultTest, TheActionLinksHandTheMarkedItemsTargetsToTheDialogAndTestAgainOnOK) {
  ShowWindow();
  TempDir dir;
  Prepare(dir, true, {"a.txt", "b.txt", "c.txt"}, {"a_x.txt", "b_x.txt"});
  window->RunBatch(true);
  ASSERT_TRUE(window->ErrorsFrameVisible());
  window->CurrentList()->GetItem(1)->Checked = false;  // b.txt

  struct TCase {
    void (TErrorsFrame::*link)();
    int32_t mode;
    bool accept;
  };
  const TCase cases[] = {
      {&TErrorsFrame::linkMoveToFolderClick, tfaMoveToFolder, true},
      {&TErrorsFrame::linkMoveToRecycleBinClick, tfaMoveToRecycleBin, false},
      {&TErrorsFrame::linkRenameFilesClick, tfaRenameFiles, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.mode);
    int32_t mode = 0;
    std::vector<std::string> targets;
    window->ExecTargetFilesAction = [&](int32_t m, TBatchList& items) {
      mode = m;
      for (int32_t i = 0; i < items.Count(); ++i) targets.push_back(items.GetItem(i)->FileName);
      return c.accept;
    };
    window->StartBatchTimer()->stop();
    (window->ErrorsFrame()->*c.link)();
    // The targets are looked up off the window's thread; the dialog opens once they are.
    ASSERT_TRUE(QTest::qWaitFor([&] { return mode != 0; }, 10000));
    EXPECT_EQ(mode, c.mode);
    EXPECT_EQ(targets, std::vector<std::string>{dir / "a_x.txt"});
    // Cancel tests nothing again.
    EXPECT_EQ(window->StartBatchTimer()->isActive(), c.accept);
  }
  window->StartBatchTimer()->stop();
}

// A link looks the existing targets up off the window's thread: a disk that holds that look-up for
// seconds leaves the window turning with its gate open, and the dialog opens once the disk answers.
TEST_F(BatchResultTest, AnActionLinkOnAHeldDiskLeavesTheWindowTurning) {
  ShowWindow();
  TempDir dir;
  Prepare(dir, true, {"a.txt"}, {"a_x.txt"});
  window->RunBatch(true);
  ASSERT_TRUE(window->ErrorsFrameVisible());
  const std::string blocker = dir / "a_x.txt";
  int opened = 0;
  std::vector<std::string> targets;
  window->ExecTargetFilesAction = [&](int32_t, TBatchList& items) {
    ++opened;
    for (int32_t i = 0; i < items.Count(); ++i) targets.push_back(items.GetItem(i)->FileName);
    return false;
  };
  test::THeldTurns turns(test::kTurnsToSee, test::kHoldDeadline);
  platform::SetPathLookupHookForTesting([&](const std::string& path) {
    if (path == blocker) turns.Hold();
  });
  window->ErrorsFrame()->linkMoveToFolderClick();
  // A second click while the first waits opens the dialog once.
  const bool held = QTest::qWaitFor([&] { return turns.Holding(); }, 10000);
  if (held) window->ErrorsFrame()->linkMoveToFolderClick();
  const bool done = QTest::qWaitFor([&] { return turns.Done(); }, 10000);
  const bool shown = QTest::qWaitFor([&] { return opened > 0; }, 10000);
  platform::SetPathLookupHookForTesting(nullptr);
  platform::WaitForLooseThreadsForTesting();
  QCoreApplication::processEvents();
  ASSERT_TRUE(held) << "the link did not leave the window free while the look-up was held";
  ASSERT_TRUE(done);
  EXPECT_FALSE(turns.HeldOnWindowThread());
  EXPECT_TRUE(turns.Enough()) << "the window turned " << turns.TurnsWhileHeld() << " times while the disk held it";
  EXPECT_EQ(turns.GatedTurnsWhileHeld(), 0) << "the window waited for the disk behind its gate";
  EXPECT_TRUE(shown);
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(targets, std::vector<std::string>{blocker});
}

}  // namespace
}  // namespace zelv
