#include "ui/batch/batch_runner_gui.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

#include <QHeaderView>
#include <QTest>
#include <QTimer>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <cstdlib>
#include <filesystem>

#include "batch/batch_project.h"
#include "cancel_paced_clock.h"
#include "core/app_paths.h"
#include "core/config.h"
#include "core/lang.h"
#include "items/batch_list.h"
#include "main_window_fixture.h"
#include "methods/batch_method.h"
#include "methods/method_catalogue.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "script/script_engine.h"
#include "test_support.h"
#include "ui/base/app_gui_helper.h"
#include "ui/base/message_boxes.h"
#include "ui/batch/progress_add_window.h"
#include "ui/batch/pre_renaming_dialog.h"
#include "ui/batch/progress_window.h"
#include "ui/main/main_window.h"
#include "ui/main/wait_indicator.h"

namespace zelv {
namespace {

using test::TempDir;
using test::WriteFile;

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

std::vector<std::string> Paths(TBatchList& list) {
  std::vector<std::string> paths;
  for (int32_t i = 0; i < list.Count(); ++i) paths.push_back(list.GetItem(i)->FileName);
  return paths;
}

std::unique_ptr<TBatchMethod> MakeMethod(const std::string& id, const TJSONObject& settings) {
  auto method = CreateMethodById(id);
  EXPECT_NE(method, nullptr) << id;
  method->LoadFromJSON(settings);
  return method;
}

// Appends "_x" to every name.
void AddSuffixMethod(TBatchProject& project) {
  project.Methods.push_back(MakeMethod("newname", {{"mask", "<Name>_x"}, {"applyto", "name"}}));
}

// The main window takes input: nothing blocks it (a modal window blocks it without greying it).
bool Usable(QWidget& window) { return window.isEnabled() && QApplication::activeModalWidget() == nullptr; }

class BatchRunnerGUITest : public test::TMainWindowFixture {
protected:
  void SetUp() override {
    TMainWindowFixture::SetUp();
    Config.ListLimit = 30000;
    TProgressError::SetExecHookForTesting([this](TProgressError& window) {
      errorRows.clear();
      for (int i = 0; i < window.ListView1->topLevelItemCount(); ++i)
        errorRows.push_back(window.ListView1->topLevelItem(i)->text(0).toStdString() + " | " +
                            window.ListView1->topLevelItem(i)->text(1).toStdString());
      errorPanels = {window.StatusPanels[0]->text().toStdString(), window.StatusPanels[1]->text().toStdString()};
      if (skipErrors)
        window.btnSkipClick();
      else
        window.btnStopClick();
    });
  }
  void TearDown() override {
    TProgressError::SetExecHookForTesting(nullptr);
    TMainWindowFixture::TearDown();
  }

  std::vector<std::string> MakeFiles(const TempDir& dir, const std::vector<std::string>& names) {
    std::vector<std::string> paths;
    for (const std::string& name : names) {
      paths.push_back(dir / name);
      WriteFile(paths.back(), "x");
    }
    return paths;
  }

  static void RunBatch(TZelvMain& window, bool testMode) {
    TBatchRunnerGUI runner(&window.Project(), &window);
    runner.Items = window.CurrentList();
    runner.Run(testMode);
  }

  bool skipErrors = false;
  std::vector<std::string> errorRows;
  std::vector<std::string> errorPanels;
};

// A batch without errors: the counts of the done state, and whether the window closes by itself.
TEST_F(BatchRunnerGUITest, BatchWithoutErrorsClosesByItselfUnlessTheSettingWaits) {
  struct Case {
    int32_t setting;
    bool staysOpen;
  };
  for (const Case& c : {Case{afbNone, false}, Case{afbAllItems, false}, Case{afbAlwaysWait, true}}) {
    SCOPED_TRACE(c.setting);
    TempDir dir;
    const auto files = MakeFiles(dir, {"a.txt", "b.txt", "c.txt"});
    TZelvMain window;  // loads the configuration
    Config.AddFilesAfterBatch = c.setting;
    window.AddFiles(files, 0);
    AddSuffixMethod(window.Project());
    RunBatch(window, false);

    for (const char* name : {"a_x.txt", "b_x.txt", "c_x.txt"}) EXPECT_TRUE(Exists(dir / name)) << name;
    EXPECT_FALSE(Exists(dir / "a.txt"));
    ASSERT_NE(Progress, nullptr);
    EXPECT_TRUE(Progress->IsDone());
    EXPECT_EQ(Progress->lblTotalFilesValue->text(), "3");
    EXPECT_EQ(Progress->lblErrorsFoundValue->text(), "0");
    EXPECT_EQ(Progress->ProgressBar1->value(), 3);
    EXPECT_EQ(Progress->StatusPanels[0]->text(), "Total files:  3");
    EXPECT_EQ(Progress->StatusPanels[1]->text(), "Successful: 3");
    EXPECT_EQ(Progress->StatusPanels[2]->text(), "Errors: 0");
    std::vector<std::string> choices;
    for (int i = 0; i < Progress->cbAddFiles->count(); ++i)
      choices.push_back(Progress->cbAddFiles->itemText(i).toStdString());
    EXPECT_EQ(choices, (std::vector<std::string>{"None", "All items (3)", "Items with errors (0)",
                                                 "Items without errors (3)", "Unchanged items (0)"}));
    EXPECT_EQ(Progress->AllItems, (std::vector<std::string>{dir / "a_x.txt", dir / "b_x.txt", dir / "c_x.txt"}));
    EXPECT_TRUE(Progress->UnchangedItems.empty());
    EXPECT_EQ(window.LastStatusCounts()[0], 3);
    ASSERT_NE(window.LastBatchResult(), nullptr);
    EXPECT_EQ(window.LastBatchResult()->Successful.size(), 3u);

    EXPECT_EQ(Progress->isVisible(), c.staysOpen);
    EXPECT_EQ(Usable(window), !c.staysOpen);
    if (c.staysOpen) {
      // Blocked by the open batch window, yet every control keeps its own look: what can act
      // looks enabled, what cannot (autosave of an unnamed project) looks disabled.
      EXPECT_EQ(QApplication::activeModalWidget(), Progress);
      EXPECT_TRUE(window.isEnabled());
      EXPECT_TRUE(window.findChild<QWidget*>("btnProjectNew")->isEnabled());
      EXPECT_FALSE(window.findChild<QWidget*>("btnProjectAutoSave")->isEnabled());
      EXPECT_EQ(Progress->cbAddFiles->currentIndex(), afbNone);
      EXPECT_FALSE(Progress->Panel1->isHidden());
      EXPECT_FALSE(Progress->btnSeeErrors->isHidden());
      EXPECT_TRUE(Progress->lblPleaseWait->isHidden());
      Progress->btnOKClick();
      EXPECT_FALSE(Progress->isVisible());
      EXPECT_TRUE(Usable(window));
    }
    if (c.setting == afbAllItems) {
      // The renamed items come back under their new names.
      EXPECT_EQ(Paths(window.FileList()),
                (std::vector<std::string>{dir / "a_x.txt", dir / "b_x.txt", dir / "c_x.txt"}));
    } else {
      // Marked items leave the list after a real batch; nothing is added back.
      EXPECT_EQ(window.FileList().Count(), 0);
    }
    // The window lives on, hidden, until the next real batch replaces it.
    QPointer<TProgress> previous(Progress);
    window.AddFiles({dir / "a_x.txt"}, afQuiet);
    RunBatch(window, false);
    EXPECT_TRUE(previous.isNull());
    EXPECT_NE(Progress, nullptr);
    EXPECT_TRUE(Exists(dir / "a_x_x.txt"));
  }
}

TEST_F(BatchRunnerGUITest, SkippedErrorsAreReportedAndCanBeAddedBackForGood) {
  TempDir dir;
  const auto files = MakeFiles(dir, {"a.txt", "b.txt", "c.txt", "b_x.txt"});
  TZelvMain window;
  window.AddFiles({files[0], files[1], files[2]}, 0);
  AddSuffixMethod(window.Project());
  skipErrors = true;
  RunBatch(window, false);

  // The question came first, before any file was touched; then the other items went on.
  EXPECT_EQ(errorRows, (std::vector<std::string>{dir / "b.txt" + " | (105) " + GetStatusText(105)}));
  EXPECT_EQ(errorPanels, (std::vector<std::string>{"Total files: 3", "Errors:1"}));
  EXPECT_TRUE(Exists(dir / "a_x.txt"));
  EXPECT_TRUE(Exists(dir / "c_x.txt"));
  EXPECT_TRUE(Exists(dir / "b.txt"));
  EXPECT_EQ(test::ReadFile(dir / "b_x.txt"), "x");

  ASSERT_NE(Progress, nullptr);
  EXPECT_TRUE(Progress->isVisible());
  EXPECT_FALSE(Usable(window));
  EXPECT_EQ(Progress->lblErrorsFoundValue->text(), "1");
  EXPECT_EQ(Progress->lblErrorsFoundValue->palette().color(QPalette::WindowText), ThemeColorError);
  ASSERT_EQ(Progress->ListView1->topLevelItemCount(), 1);
  EXPECT_EQ(Progress->ListView1->topLevelItem(0)->text(0).toStdString(), dir / "b.txt");
  EXPECT_EQ(Progress->ListView1->topLevelItem(0)->text(1), "105");
  // Paths are elided in the middle, never cut to a first few characters, and whole in the tip;
  // the code and the description are as wide as their texts.
  EXPECT_EQ(Progress->ListView1->textElideMode(), Qt::ElideMiddle);
  EXPECT_EQ(Progress->ListView1->topLevelItem(0)->toolTip(0).toStdString(), dir / "b.txt");
  EXPECT_EQ(Progress->ListView1->header()->sectionResizeMode(0), QHeaderView::Stretch);
  EXPECT_EQ(Progress->ListView1->header()->sectionResizeMode(2), QHeaderView::ResizeToContents);
  EXPECT_EQ(Progress->ErrorItems, (std::vector<std::string>{dir / "b.txt"}));
  EXPECT_EQ(Progress->AllItems, (std::vector<std::string>{dir / "a_x.txt", dir / "b.txt", dir / "c_x.txt"}));
  EXPECT_EQ(window.FileList().Count(), 0);

  Progress->btnSeeErrorsClick();
  EXPECT_TRUE(Progress->pnlProgress->isHidden());
  EXPECT_FALSE(Progress->pnlErrors->isHidden());

  Progress->cbAddFiles->setCurrentIndex(afbItemsWithErrors);
  Progress->chkNeverAskAgain->setChecked(true);
  Progress->btnOKClick();
  EXPECT_TRUE(Usable(window));
  EXPECT_FALSE(Progress->isVisible());
  EXPECT_EQ(Paths(window.FileList()), (std::vector<std::string>{dir / "b.txt"}));
  EXPECT_EQ(Config.AddFilesAfterBatch, afbItemsWithErrors);
  Config.SetDefaults();
  Config.Load();
  EXPECT_EQ(Config.AddFilesAfterBatch, afbItemsWithErrors);

  // The error view shown again later: closing it applies the choice once more.
  int shown = 0;
  TProgress::SetExecHookForTesting([&](TProgress& progress) {
    ++shown;
    EXPECT_FALSE(progress.pnlErrors->isHidden());
    progress.btnOKClick();
  });
  messages.clear();
  Progress->ShowErrorsModal();
  TProgress::SetExecHookForTesting(nullptr);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(messages, (std::vector<std::string>{"1 of the items is already in the list"}));
  EXPECT_EQ(window.FileList().Count(), 1);
}

// One blocked item is asked about once: the summary's question, when it is shown, stands for the
// whole start; without the summary the error window asks. Either question is asked while the
// status bar shows the test's real counts.
TEST_F(BatchRunnerGUITest, OneBlockedItemIsAskedAboutOnceWithTheRealCountsInTheStatusBar) {
  const std::string question = Lang(TLangId::msg_confirm_renamingpossibleerrors);
  for (bool summary : {true, false}) {
    SCOPED_TRACE(summary ? "with the summary" : "without the summary");
    TempDir dir;
    const auto files = MakeFiles(dir, {"a.txt", "b.txt", "b_x.txt"});
    TZelvMain window;
    Config.SkipPreRenaming = !summary;  // after the window has read its settings
    window.AddFiles({files[0], files[1]}, 0);
    AddSuffixMethod(window.Project());
    RunBatch(window, true);
    auto* errorsLabel = window.findChild<QLabel*>("lblStatusErrors");
    ASSERT_NE(errorsLabel, nullptr);
    std::vector<std::string> statusAtQuestion;
    SetMessageBoxHandler([&](TMsgKind, const std::string& text) {
      messages.push_back(text);
      statusAtQuestion.push_back(errorsLabel->text().toStdString());
      return TMsgAnswer::OK;
    });
    TPreRenaming::SetExecHookForTesting([](TPreRenaming& dialog) {
      dialog.btnStartClick();
      return dialog.result() == QDialog::Accepted;
    });
    messages.clear();
    errorRows.clear();
    skipErrors = true;
    std::string statusAtErrorWindow;
    TProgressError::SetExecHookForTesting([&](TProgressError& w) {
      errorRows.push_back(w.ListView1->topLevelItem(0)->text(0).toStdString());
      statusAtErrorWindow = errorsLabel->text().toStdString();
      w.btnSkipClick();
    });
    window.ConfirmAndRunBatch();
    TPreRenaming::SetExecHookForTesting(nullptr);
    if (summary) {
      EXPECT_EQ(messages, std::vector<std::string>{question});
      EXPECT_EQ(statusAtQuestion, std::vector<std::string>{"Errors: 1"});
      EXPECT_TRUE(errorRows.empty());
    } else {
      EXPECT_TRUE(messages.empty());
      EXPECT_EQ(errorRows, std::vector<std::string>{dir / "b.txt"});
      EXPECT_EQ(statusAtErrorWindow, "Errors: 1");
    }
    // The blocked item was skipped, the other renamed, the existing file untouched.
    EXPECT_TRUE(Exists(dir / "a_x.txt"));
    EXPECT_TRUE(Exists(dir / "b.txt"));
    EXPECT_EQ(test::ReadFile(dir / "b_x.txt"), "x");
    if (Progress) Progress->btnOKClick();
    SetMessageBoxHandler([this](TMsgKind, const std::string& text) {
      messages.push_back(text);
      return answer;
    });
  }
  Config.SkipPreRenaming = false;
}

TEST_F(BatchRunnerGUITest, StopBatchTouchesNoFileAndFreesTheWindow) {
  TempDir dir;
  const auto files = MakeFiles(dir, {"a.txt", "b.txt", "b_x.txt"});
  TZelvMain window;
  window.AddFiles({files[0], files[1]}, 0);
  AddSuffixMethod(window.Project());
  skipErrors = false;
  RunBatch(window, false);

  EXPECT_EQ(errorRows.size(), 1u);
  EXPECT_TRUE(Exists(dir / "a.txt"));
  EXPECT_FALSE(Exists(dir / "a_x.txt"));
  EXPECT_TRUE(Exists(dir / "b.txt"));
  EXPECT_EQ(Progress, nullptr);
  EXPECT_TRUE(Usable(window));
  EXPECT_EQ(Paths(window.FileList()), (std::vector<std::string>{dir / "a.txt", dir / "b.txt"}));
  EXPECT_EQ(window.LastBatchResult(), nullptr);
}

// Answering No to the extension question stops the batch before any file is touched, and the
// progress window of that batch does not keep the main window disabled.
TEST_F(BatchRunnerGUITest, ExtensionChangeQuestion) {
  struct Case {
    bool warning;
    TMsgAnswer answer;
    bool renamed;
  };
  for (const Case& c : {Case{true, TMsgAnswer::No, false}, Case{true, TMsgAnswer::Yes, true},
                        Case{false, TMsgAnswer::No, true}}) {
    SCOPED_TRACE(testing::Message() << c.warning << " " << static_cast<int>(c.answer));
    TempDir dir;
    const auto files = MakeFiles(dir, {"a.txt"});
    TZelvMain window;  // loads the configuration
    Config.ExtensionChangeWarning = c.warning;
    Config.AddFilesAfterBatch = afbAllItems;
    answer = c.answer;
    messages.clear();
    window.AddFiles(files, 0);
    window.Project().Methods.push_back(MakeMethod("newname", {{"mask", "doc"}, {"applyto", "extension"}}));
    RunBatch(window, false);

    EXPECT_EQ(messages.size(), c.warning ? 1u : 0u);
    if (c.warning) {
      EXPECT_EQ(messages[0], Lang(TLangId::msg_confirm_extchanged));
    }
    EXPECT_EQ(Exists(dir / "a.doc"), c.renamed);
    EXPECT_EQ(Exists(dir / "a.txt"), !c.renamed);
    EXPECT_TRUE(Usable(window));
    if (!c.renamed) {
      EXPECT_EQ(Progress, nullptr);
      EXPECT_EQ(Paths(window.FileList()), (std::vector<std::string>{dir / "a.txt"}));
    }
  }
}

// A batch that fails as a whole (here: no undo file can be written, so no file may be touched)
// leaves no progress window behind that would keep the main window disabled.
TEST_F(BatchRunnerGUITest, FailedBatchReleasesTheMainWindow) {
  TempDir dir;
  const auto files = MakeFiles(dir, {"a.txt"});
  const std::string undoFolder = platform::ExcludeTrailingSlash(GetAppPath(apUndoFolder));
  std::filesystem::remove_all(undoFolder);
  WriteFile(undoFolder, "not a folder");
  TZelvMain window;
  window.AddFiles(files, 0);
  AddSuffixMethod(window.Project());
  EXPECT_ANY_THROW(RunBatch(window, false));
  std::filesystem::remove(undoFolder);

  EXPECT_TRUE(Exists(dir / "a.txt"));
  EXPECT_EQ(Progress, nullptr);
  EXPECT_TRUE(Usable(window));
}

// A runner without result display (a temporary project of its own) never puts its items into the
// main window's list, whatever the add-back setting says.
TEST_F(BatchRunnerGUITest, RunnerWithoutResultDisplayAddsNothingBack) {
  TempDir dir;
  const auto files = MakeFiles(dir, {"a.txt", "b.txt"});
  TZelvMain window;  // loads the configuration
  Config.AddFilesAfterBatch = afbAllItems;
  TBatchProject project;
  AddSuffixMethod(project);
  TBatchList list;
  for (const std::string& file : files) {
    auto item = std::make_unique<TRenInfo>(file, true);
    item->LoadFileInfo();
    list.Add(std::move(item));
  }
  TProgress* const lastProgress = Progress;
  TBatchRunnerGUI runner(&project, &window);
  runner.ShowResult = false;
  runner.Items = &list;
  runner.Run(false);

  EXPECT_TRUE(Exists(dir / "a_x.txt"));
  EXPECT_TRUE(Exists(dir / "b_x.txt"));
  EXPECT_EQ(window.FileList().Count(), 0);
  EXPECT_EQ(window.LastBatchResult(), nullptr);
  // Its progress window was its own: the main window's last one stays.
  EXPECT_EQ(Progress, lastProgress);
  EXPECT_TRUE(Usable(window));
  EXPECT_EQ(list.Count(), 2);
  // The main window's counts belong to its own batches.
  EXPECT_FALSE(window.HasLastStatusCounts());
}

TEST_F(BatchRunnerGUITest, AnalysisWindowOnlyAboveTenItems) {
  for (int32_t count : {10, 11}) {
    SCOPED_TRACE(count);
    TZelvMain window;
    TBatchRunnerGUI runner(&window.Project(), &window);
    window.CancelAdding();
    runner.AnalyzeStart(count);
    EXPECT_FALSE(window.CancelRequested());
    bool cancel = false;
    if (count <= kAnalyzeWindowThreshold) {
      EXPECT_EQ(ProgressAdd, nullptr);
      window.CancelAdding();
      runner.AnalyzeProgress(3, cancel);
      EXPECT_FALSE(cancel);
    } else {
      ASSERT_NE(ProgressAdd, nullptr);
      EXPECT_TRUE(ProgressAdd->isVisible());
      EXPECT_EQ(ProgressAdd->findChild<QLabel*>("lblAddingFiles")->text(), "Analyzing files...");
      EXPECT_EQ(ProgressAdd->findChild<QProgressBar*>("barProgress")->maximum(), count);
      runner.AnalyzeProgress(3, cancel);
      EXPECT_FALSE(cancel);
      EXPECT_EQ(ProgressAdd->findChild<QProgressBar*>("barProgress")->value(), 3);
      window.CancelAdding();
      runner.AnalyzeProgress(4, cancel);
      EXPECT_TRUE(cancel);
    }
    runner.AnalyzeEnd();
    EXPECT_EQ(ProgressAdd, nullptr);
    EXPECT_TRUE(Usable(window));
  }
}

// Records the status label while the test batch runs.
class TLabelWatchingRunner : public TBatchRunnerGUI {
public:
  using TBatchRunnerGUI::TBatchRunnerGUI;
  void ProgressStep() override {
    TBatchRunnerGUI::ProgressStep();
    Label = MainWindow()->StatusLabel()->text().toStdString();
  }
  std::string Label;
};

TEST_F(BatchRunnerGUITest, TestBatchShowsTheErrorsFrameForExistingTargetsInFileModeOnly) {
  for (bool fileMode : {true, false}) {
    SCOPED_TRACE(fileMode);
    TempDir dir;
    std::vector<std::string> items;
    for (const char* name : {"a", "b", "c", "a_x", "b_x"}) {
      const std::string path = dir / name;
      if (fileMode)
        WriteFile(path, "x");
      else
        std::filesystem::create_directories(path);
      if (std::string(name).find("_x") == std::string::npos) items.push_back(path);
    }
    TZelvMain window;
    ASSERT_TRUE(window.SetFileMode(fileMode));
    window.AddFiles(items, 0);
    ASSERT_EQ(window.CurrentList()->Count(), 3);
    AddSuffixMethod(window.Project());
    TLabelWatchingRunner runner(&window.Project(), &window);
    runner.Items = window.CurrentList();
    runner.Run(true);

    EXPECT_EQ(runner.Label, "Status: Testing names...");
    EXPECT_EQ(window.LastStatusCounts()[stFileExists - stOK], 2);
    EXPECT_EQ(window.ErrorsFrameVisible(), fileMode);
    EXPECT_EQ(Progress == nullptr || !Progress->isVisible(), true);
    EXPECT_TRUE(Usable(window));
    // Nothing was touched and the list stays.
    EXPECT_EQ(window.CurrentList()->Count(), 3);
    EXPECT_TRUE(Exists(dir / "c"));
    EXPECT_FALSE(Exists(dir / "c_x"));
  }
}

// A script that never ends holds neither the window nor the batch: timers keep firing, after
// half a second the running state shows with a Cancel that can take clicks (above the modal
// progress window of a real batch too), and the click ends the run at once: the wait is over
// within the turn that clicked, where a Cancel not heard would leave it to the run's time-out.
TEST_F(BatchRunnerGUITest, ALoopingScriptKeepsTheWindowServingAndCancelEndsIt) {
  for (const bool testMode : {true, false}) {
    SCOPED_TRACE(testMode ? "test batch" : "real batch");
    TempDir dir;
    const auto files = MakeFiles(dir, {"a.txt", "b.txt"});
    TZelvMain window;
    window.show();
    window.AddFiles(files, 0);
    window.Project().Methods.push_back(MakeMethod("script", {{"script", "while (true) {}"}}));
    errorRows.clear();

    test::TCancelPacedClock clock;
    int ticks = 0;
    std::string label;
    bool ownedByModal = true;
    QTimer tick;
    tick.setInterval(20);
    QObject::connect(&tick, &QTimer::timeout, [&] {
      ++ticks;
      TProgressAdd* wait = window.WaitIndicator()->Window();
      if (!wait || !wait->isVisible()) return;
      if (clock.WasCancelled()) {
        clock.Turn();
        return;
      }
      label = wait->findChild<QLabel*>("lblAddingFiles")->text().toStdString();
      // Above a modal window only a window it owns takes the user's clicks.
      if (QWidget* modal = QApplication::activeModalWidget()) ownedByModal = wait->parentWidget() == modal;
      clock.Cancelled();
      QTest::mouseClick(wait->findChild<QPushButton*>("btnCancel"), Qt::LeftButton);
    });
    tick.start();
    window.RunBatch(testMode);
    tick.stop();

    ASSERT_TRUE(clock.WasCancelled());
    EXPECT_GE(ticks, 5);  // a 20 ms timer over the half second before the window
    EXPECT_LE(clock.Turns(), test::TCancelPacedClock::kMostTurnsAfterClick) << "the window's turns with the wait still open after the click";
    EXPECT_EQ(label, "Running script...");
    EXPECT_TRUE(ownedByModal);
    if (testMode) {
      for (int32_t i = 0; i < window.FileList().Count(); ++i)
        EXPECT_EQ(window.FileList().GetItem(i)->GetErrorText(), "Invalid script: Cancelled");
    } else {
      // The cancelled script fails every item: the batch asks, and Stop touches no file.
      EXPECT_EQ(errorRows, (std::vector<std::string>{files[0] + " | (124) Invalid script: Cancelled",
                                                     files[1] + " | (124) Invalid script: Cancelled"}));
      EXPECT_TRUE(Exists(files[0]));
      EXPECT_TRUE(Exists(files[1]));
    }
    TProgressAdd* left = window.WaitIndicator()->Window();
    EXPECT_TRUE(!left || !left->isVisible());
    EXPECT_TRUE(Usable(window));
  }
}

// A Script method that runs long shows how far it is, item by item: the status bar names the
// method and a percentage that rises, and the "Running script..." window's bar moves with the
// items. Each item's request to the program is held until the window shows that item's progress.
TEST_F(BatchRunnerGUITest, ASlowScriptMethodShowsItsItemsProgressInTheStatusBarAndItsWindow) {
  constexpr int kItems = 8;
  TempDir dir;
  std::vector<std::string> names;
  for (int i = 0; i < kItems; ++i) names.push_back("f" + std::to_string(i) + ".txt");
  const auto files = MakeFiles(dir, names);
  // ZELV_TEST_SHOTS=<folder> saves the screen at the fourth item, in the light appearance or, with
  // ZELV_TEST_SHOTS_MODE=dark, the dark one (run alone on a display of 1024 x 700).
  const char* shots = std::getenv("ZELV_TEST_SHOTS");
  const char* shotsMode = std::getenv("ZELV_TEST_SHOTS_MODE");
  const std::string mode = shotsMode && std::string(shotsMode) == "dark" ? "dark" : "light";
  if (shots) {
    TAppGuiHelper::SetAppearance(mode == "dark" ? TAppearance::ForceDark : TAppearance::ForceLight);
    TAppGuiHelper::InitThemeColors();
    TAppGuiHelper::ApplyPalette(*qApp);
  }
  TZelvMain window;
  if (shots)
    window.showMaximized();
  else
    window.show();
  window.AddFiles(files, 0);
  // Six methods; the fifth is the script, which asks the program something about every item.
  for (int i = 0; i < 4; ++i) AddSuffixMethod(window.Project());
  window.Project().Methods.push_back(
      MakeMethod("script", {{"script", "return item.newBasename + item.metadata('x') + 's';"}}));
  AddSuffixMethod(window.Project());
  script_test_hooks::SetTimeoutMs(600000);

  int answered = 0;
  bool gaveUp = false;
  long long waitingSince = -1;
  std::string lastStatus;
  std::vector<std::string> statuses;
  std::vector<int> bars;
  script_test_hooks::SetRequestHold([&] {
    if (gaveUp) return false;
    lastStatus = window.StatusLabel()->text().toStdString();
    const TProgressAdd* box = window.WaitIndicator()->Window();
    const QProgressBar* bar = box ? box->findChild<QProgressBar*>("barProgress") : nullptr;
    const std::string step = "Testing names... method 5 of 6, " + std::to_string(answered * 100 / kItems) + "%";
    if (lastStatus.find(step) != std::string::npos && bar && box->isVisible() && bar->maximum() == kItems &&
        bar->value() == answered) {
      statuses.push_back(lastStatus);
      bars.push_back(bar->value());
      if (shots && answered == 4)
        QGuiApplication::primaryScreen()->grabWindow(0).save(
            QString::fromStdString(std::string(shots) + "/script-progress-" + mode + ".png"));
      ++answered;
      waitingSince = -1;
      return false;
    }
    if (waitingSince < 0) waitingSince = test::UnqueuedClockMs();
    gaveUp = test::UnqueuedClockMs() - waitingSince > 10000;
    return !gaveUp;
  });
  window.RunBatch(true);
  script_test_hooks::SetRequestHold(nullptr);
  script_test_hooks::SetTimeoutMs(0);

  EXPECT_FALSE(gaveUp) << "item " << answered << ", status bar: " << lastStatus;
  ASSERT_EQ(statuses.size(), static_cast<size_t>(kItems));
  EXPECT_EQ(statuses[0].rfind("Status: Testing names... method 5 of 6, 0%", 0), 0u) << statuses[0];
  EXPECT_EQ(statuses[3].rfind("Status: Testing names... method 5 of 6, 37%", 0), 0u) << statuses[3];
  EXPECT_EQ(statuses[7].rfind("Status: Testing names... method 5 of 6, 87%", 0), 0u) << statuses[7];
  EXPECT_EQ(bars, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(ScriptRunState().ScriptErrorText, "");
  EXPECT_EQ(window.StatusLabel()->text().toStdString(), "Status: OK");
}

// A run that timed out says so in the item's text; the log keeps the running time.
TEST_F(BatchRunnerGUITest, ATimedOutScriptSaysSoInTheItemsText) {
  TempDir dir;
  const auto files = MakeFiles(dir, {"a.txt"});
  TZelvMain window;
  window.AddFiles(files, 0);
  window.Project().Methods.push_back(MakeMethod("script", {{"script", "while (true) {}"}}));
  script_test_hooks::SetTimeoutMs(300);
  window.RunBatch(true);
  script_test_hooks::SetTimeoutMs(0);
  EXPECT_EQ(window.FileList().GetItem(0)->GetErrorText(), "Invalid script: Script timed out after 0.3 s");
  ASSERT_FALSE(ScriptRunState().ScriptConsoleLog.empty());
  EXPECT_EQ(ScriptRunState().ScriptConsoleLog[0].rfind("Script timeout: Running time: ", 0), 0u);
}

}  // namespace
}  // namespace zelv
