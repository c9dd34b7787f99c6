// A test batch that runs long serves the window: it paints, the status bar says how far it is,
// Esc or the status bar's button stops it (nothing renamed, no item left with a part of a new
// name), and no click or key given meanwhile acts, then or afterwards.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <atomic>
#include <thread>

#include "batch/batch_project.h"
#include "batch/batch_runner.h"
#include "core/work_turn.h"
#include "items/batch_list.h"
#include "items/ren_info.h"
#include "main_window_fixture.h"
#include "screen_shots.h"
#include "methods/replace_method.h"
#include "script/script_engine.h"
#include "test_support.h"
#include "turn_counter.h"
#include "core/wait_hook.h"
#include "ui/base/app_gui_helper.h"
#include "ui/batch/progress_add_window.h"
#include "ui/base/window_gate.h"
#include "ui/main/main_window.h"
#include "ui/main/wait_indicator.h"
#include "ui/methods/method_frame.h"
#include "ui/methods/method_ui.h"

namespace zelv {
namespace {

using test::TempDir;
using test::WriteFile;

// The most slowed items the window may see done between two of its turns, or after a stop: a
// turn is due after some fourteen by time (each lasts at least TWaitingReplace::kWait), however
// busy the machine; work that gives no turn or misses the stop does thousands.
constexpr int kMostItemsBetweenTurns = 100;

// A Replace whose every item waits before it is done: its slowness does not depend on the build.
class TWaitingReplace : public TBatchMethodReplace {
public:
  static constexpr std::chrono::milliseconds kWait{3};
  // The items waited for so far, by every such method.
  static inline std::atomic<int> Waited{0};
  void Apply(const TRenInfoList& items, bool) override {
    for (TRenInfo* item : items) {
      if (!Passes(*item)) continue;  // the window's turn comes here
      std::this_thread::sleep_for(kWait);
      ++Waited;
    }
  }
};

// A method that waits on something outside the program for each item (a script run by its
// worker), through the program's wait hook, until the wait window shows; then OnWaitShown acts.
class TWaitingForWindowReplace : public TBatchMethodReplace {
public:
  static inline std::function<void()> OnWaitShown;
  void Apply(const TRenInfoList& items, bool) override {
    for (TRenInfo* item : items) {
      if (!Passes(*item)) continue;
      TWaitScope wait("Running the script...");
      // The wait window comes after half a second of the program's own clock; the bound only
      // keeps a broken build from spinning for ever.
      for (int turn = 0; turn < 5'000'000 && CallWaitHook(turn, 0); ++turn) {
        if (ProgressAdd && ProgressAdd->isVisible()) {
          if (OnWaitShown) OnWaitShown();
          break;
        }
      }
    }
  }
};

class LongTestBatchTest : public test::TMainWindowFixture {
protected:
  void SetUp() override {
    TMainWindowFixture::SetUp();
    window = std::make_unique<TZelvMain>();
    window->resize(1024, 700);
    window->show();
    QTest::qWait(30);
    QApplication::setActiveWindow(window.get());
    // Off while the list and the methods are built: the test below starts the automatic test.
    autoTest = window->findChild<QAbstractButton*>("AutoRefresh");
    ASSERT_NE(autoTest, nullptr);
    autoTest->click();
    ASSERT_FALSE(window->AutoRefresh());
  }
  void TearDown() override {
    window.reset();
    TMainWindowFixture::TearDown();
  }

  // A project that takes seconds over a few hundred files in every build: slow methods whose every
  // item waits a few milliseconds (like a template that reads a file over the network), then
  // quick ones.
  void AddSlowProject(int files, int slowMethods = 10, int quickMethods = 0) {
    std::vector<std::string> paths;
    for (int i = 0; i < files; ++i) {
      paths.push_back(dir / ("f" + std::to_string(i) + ".txt"));
      WriteFile(paths.back(), "x");
    }
    window->AddFiles(paths, 0);
    for (int m = 0; m < slowMethods; ++m) window->InsertMethod(std::make_unique<TWaitingReplace>(), false, -1);
    TBatchMethodReplace quick;
    quick.SearchText = "f";
    quick.ReplaceWith = "g";
    const TJSONObject quickSettings = quick.SaveToJSON();
    for (int m = 0; m < quickMethods; ++m) window->AddMethodOfClass("replace", false, &quickSettings);
    window->StartBatchTimer()->stop();
  }

  // Three files, the program's wait hook installed, a method whose test waits on the window, and
  // a Replace method after it: its "Replace with" field (nullptr when it does not show).
  QLineEdit* AddWaitingReplaceField() {
    AddSlowProject(3, 0);
    window->WaitIndicator()->Install();
    window->InsertMethod(std::make_unique<TWaitingForWindowReplace>(), false, -1);
    window->AddMethodOfClass("replace", true, nullptr);
    window->StartBatchTimer()->stop();
    QLineEdit* edit = nullptr;
    for (auto* field : window->findChildren<QLineEdit*>("edtReplaceWith"))
      if (field->isVisible()) edit = field;
    return edit;
  }

  // A click on the folder-mode button and Delete on the first row, as the window system would
  // hand them over: either would change the list or the mode if it acted.
  void PostClickAndDelete() {
    auto* folderMode = window->findChild<QAbstractButton*>("btnFolderMode");
    ASSERT_NE(folderMode, nullptr);
    const QPoint centre = folderMode->rect().center();
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
      QCoreApplication::postEvent(folderMode, new QMouseEvent(type, centre, folderMode->mapToGlobal(centre),
                                                              Qt::LeftButton,
                                                              type == QEvent::MouseButtonPress ? Qt::LeftButton
                                                                                               : Qt::NoButton,
                                                              Qt::NoModifier));
    QCoreApplication::postEvent(window->ItemGrid(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier));
  }

  void ExpectNothingActed(int files) {
    EXPECT_TRUE(window->Project().FileMode);
    EXPECT_EQ(window->FileList().Count(), files);
  }

  TempDir dir;
  std::unique_ptr<TZelvMain> window;
  QAbstractButton* autoTest = nullptr;
};

TEST_F(LongTestBatchTest, TheAutomaticTestOfASlowProjectServesTheWindowAndEscStopsIt) {
  constexpr int kFiles = 300;
  AddSlowProject(kFiles);
  ASSERT_EQ(window->FileList().Count(), kFiles);
  window->ItemGrid()->selectRow(0);
  auto* stopButton = window->findChild<QAbstractButton*>("btnStopTest");
  ASSERT_NE(stopButton, nullptr);

  // The event loop's turns while the test runs, and the slowed items done between two of them.
  int escAt = -1;
  bool inputEarly = false;
  QString progress;
  test::TTurnCounter meter;
  meter.OnTurn = [&] {
    if (!window->IsBatchRunning()) return;
    const int done = TWaitingReplace::Waited;
    if (!inputEarly) {
      // Given at once: it reaches the window while the test only paints.
      inputEarly = true;
      PostClickAndDelete();
    }
    // Past 0.6 s of the items' own waits, when the status bar shows the test's progress.
    if (escAt < 0 && done >= 200 && stopButton->isVisible()) {
      progress = window->StatusLabel()->text();
      escAt = done;
      QCoreApplication::postEvent(window->ItemGrid(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
      // Queued behind Esc: they arrive while the stopped test ends.
      PostClickAndDelete();
    }
  };
  TWaitingReplace::Waited = 0;
  meter.Start([] { return TWaitingReplace::Waited.load(); });
  const int64_t runs = window->BatchRunCount();
  autoTest->click();  // on: the automatic test runs at once
  const int ended = TWaitingReplace::Waited;
  meter.Stop();

  ASSERT_GE(escAt, 0) << "the test ended after " << ended << " items, before it could be stopped";
  EXPECT_EQ(window->BatchRunCount(), runs + 1);
  EXPECT_LE(meter.MostStepsBetweenTurns(), kMostItemsBetweenTurns) << "items done between two of the window's turns";
  EXPECT_LE(ended - escAt, kMostItemsBetweenTurns) << "items done after Esc";
  EXPECT_TRUE(progress.contains('%')) << progress.toStdString();
  EXPECT_FALSE(stopButton->isVisible());
  int stopped = 0;
  for (int32_t i = 0; i < kFiles; ++i) {
    const TRenInfo& item = *window->FileList().GetItem(i);
    if (item.GetNewFileName() == item.FileName && item.ErrorCode == stUnknownError &&
        item.GetErrorText() == kTestStopped)
      ++stopped;
  }
  EXPECT_EQ(stopped, kFiles) << "items with a new name, or without the reason";
  ExpectNothingActed(kFiles);
  // Nothing given during the test acts once the window is free, and no test starts by itself.
  QTest::qWait(100);
  ExpectNothingActed(kFiles);
  EXPECT_EQ(window->BatchRunCount(), runs + 1);
  for (const char* name : {"f0.txt", "f299.txt"}) EXPECT_TRUE(std::filesystem::exists(dir / name));
}

TEST_F(LongTestBatchTest, TheStatusBarsButtonStopsTheTest) {
  constexpr int kFiles = 300;
  AddSlowProject(kFiles);
  auto* stopButton = window->findChild<QAbstractButton*>("btnStopTest");
  ASSERT_NE(stopButton, nullptr);
  int clickedAt = -1;
  TWaitingReplace::Waited = 0;
  test::TTurnCounter meter;
  meter.OnTurn = [&] {
    if (clickedAt >= 0 || !window->IsBatchRunning() || !stopButton->isVisible()) return;
    clickedAt = TWaitingReplace::Waited;
    QTest::mouseClick(stopButton, Qt::LeftButton);
  };
  meter.Start();
  window->RunBatch(true);
  const int ended = TWaitingReplace::Waited;
  meter.Stop();
  ASSERT_GE(clickedAt, 0) << "the test ended after " << ended << " items without its button";
  EXPECT_LE(ended - clickedAt, kMostItemsBetweenTurns) << "items done after the click";
  EXPECT_EQ(window->FileList().GetItem(0)->ErrorCode, stUnknownError);
  // The next test, not stopped, gives the project's own result.
  ExpectNothingActed(kFiles);
}

// A test whose first method is the slow one: the status bar's percentage is that method's own, so
// it rises while the method works through the items instead of standing at the few percent that
// one method of many would be of the whole.
TEST_F(LongTestBatchTest, TheStatusBarsPercentageRisesWhileTheFirstMethodWorks) {
  constexpr int kFiles = 300;
  AddSlowProject(kFiles, 1, 9);
  QRegularExpression percent("method 1 of 10, (\\d+)%");
  std::vector<int> seen;
  QTimer tick;
  tick.setInterval(10);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const QRegularExpressionMatch match = percent.match(window->StatusLabel()->text());
    if (match.hasMatch()) seen.push_back(match.captured(1).toInt());
  });
  tick.start();
  window->RunBatch(true);
  tick.stop();
  ASSERT_GE(seen.size(), 2u) << "the first method's progress was not shown";
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  // The method takes about 0.9 s and its progress shows from 0.5 s on.
  EXPECT_GE(seen.back() - seen.front(), 20) << seen.front() << " .. " << seen.back();
  EXPECT_EQ(window->FileList().GetItem(0)->NewName, "g0.txt");
}

// A Script method's progress moves on the status bar while it runs, though its script asks nothing
// of the program and is slow by its own loop: its last item never ends, so only a percentage that
// moved before the run's end lets the test be stopped.
TEST_F(LongTestBatchTest, AScriptsProgressMovesOnTheStatusBarWhileItRuns) {
  constexpr int kFiles = 20;
  AddSlowProject(kFiles, 0);
  const TJSONObject settings = {{"methodname", "script"},
                                {"script", "var t = Date.now(); while (Date.now() - t < 50) {}\n"
                                           "if (index == 19) for (;;) {}\n"
                                           "return item.newBasename + '_s';"}};
  window->AddMethodOfClass("script", false, &settings);
  window->StartBatchTimer()->stop();
  // Before a report reaches the window, only the time-out ends the run.
  script_test_hooks::SetTimeoutMs(30000);
  QRegularExpression percent("method 1 of 1, (\\d+)%");
  int moved = -1;
  QTimer tick;
  tick.setInterval(10);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const QRegularExpressionMatch match = percent.match(window->StatusLabel()->text());
    if (moved >= 0 || !match.hasMatch() || match.captured(1).toInt() == 0) return;
    moved = match.captured(1).toInt();
    // The test itself is stopped, as its button does. (Esc would stop the innermost job that
    // shows a Cancel: on a slow machine the script's own wait window may be showing by now, and
    // its Cancel ends only the script.)
    StopWork();
  });
  tick.start();
  autoTest->click();  // on: the automatic test runs at once
  tick.stop();
  script_test_hooks::SetTimeoutMs(0);
  EXPECT_GT(moved, 0);
  EXPECT_LT(moved, 100);
  EXPECT_EQ(window->FileList().GetItem(0)->GetErrorText(), kTestStopped);
}

// Keys typed into a method's field while the automatic test runs are not lost: the test stops,
// the keys reach the field once it is over, in their order, and the test runs again on the edited
// method. Keys given while the test serves the window and keys that reach it while it only
// paints go the same way.
TEST_F(LongTestBatchTest, KeysTypedIntoAMethodDuringTheAutomaticTestActAndAreTested) {
  constexpr int kFiles = 300;
  AddSlowProject(kFiles, 2);
  TBatchMethodReplace quick;
  quick.SearchText = "f";
  quick.ReplaceWith = "g";
  const TJSONObject quickSettings = quick.SaveToJSON();
  window->AddMethodOfClass("replace", true, &quickSettings);
  window->StartBatchTimer()->stop();
  TMethodFrame* frame = window->MethodList().Items(2).Frame;
  ASSERT_NE(frame, nullptr);
  auto* edit = frame->findChild<QLineEdit*>("edtReplaceWith");
  ASSERT_NE(edit, nullptr);
  auto* stopButton = window->findChild<QAbstractButton*>("btnStopTest");
  ASSERT_NE(stopButton, nullptr);
  const auto post = [&](int key, Qt::KeyboardModifiers modifiers, const QString& text) {
    for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
      QCoreApplication::postEvent(edit, new QKeyEvent(type, key, modifiers, text));
  };
  struct TCase {
    const char* Name;
    bool WhileServing;  // else posted at once, while the test only paints
    QString Typed;
  } cases[] = {{"typed while the test serves the window", true, "X"},
               {"posted while the test only paints", false, "Y"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    if (window->AutoRefresh()) autoTest->click();
    edit->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), edit);
    const int64_t runs = window->BatchRunCount();
    bool typed = false;
    QTimer tick;
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] {
      if (typed || !window->IsBatchRunning() || (c.WhileServing && !stopButton->isVisible())) return;
      typed = true;
      if (c.WhileServing) {
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, c.Typed);
      } else {
        post(Qt::Key_A, Qt::ControlModifier, QString());
        post(c.Typed[0].unicode(), Qt::ShiftModifier, c.Typed);
      }
    });
    tick.start();
    autoTest->click();  // on: the automatic test runs at once
    // A test stopped by the user's edit shows no error: no status until it has run again.
    const bool stoppedEarly = window->FileList().GetItem(0)->ErrorCode == 0 &&
                              window->findChild<QLabel*>("lblStatusErrors")->text().endsWith(": 0");
    ASSERT_TRUE(typed);
    // The keys act once the test is over, and the test runs again.
    EXPECT_TRUE(WaitFor([&] { return !window->IsBatchRunning() && window->BatchRunCount() >= runs + 2; }));
    tick.stop();
    EXPECT_TRUE(stoppedEarly);
    EXPECT_EQ(edit->text(), c.Typed);
    EXPECT_EQ(window->FileList().GetItem(0)->NewName, c.Typed.toStdString() + "0.txt");
    EXPECT_EQ(window->FileList().GetItem(0)->ErrorCode, stOK);
  }
}

// Typing into "Replace with" while the automatic test waits on a slow script: every key lands in
// the field, also those typed while the wait window shows, and the focus stays in the field when
// the wait window goes (never on the project bar's first button, where Space presses "New").
TEST_F(LongTestBatchTest, EveryKeyTypedAcrossTheTestsWaitWindowLandsInTheField) {
  // The program's wait hook, as at start: waits paint the window and show the wait window.
  ASSERT_NE(window->WaitIndicator(), nullptr);
  QLineEdit* edit = AddWaitingReplaceField();
  ASSERT_NE(edit, nullptr);
  QApplication::setActiveWindow(window.get());
  edit->setFocus(Qt::MouseFocusReason);
  ASSERT_EQ(QApplication::focusWidget(), edit);
  int shown = 0;
  const QString typed = "abc";
  TWaitingForWindowReplace::OnWaitShown = [&] {
    // The user's key goes where the keyboard is.
    QWidget* to = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
    if (to && shown < typed.size()) QTest::keyClick(to, typed[shown].toLatin1());
    ++shown;
  };
  for (int run = 0; run < typed.size(); ++run) {
    window->RunBatch(true);
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    window->StartBatchTimer()->stop();
    EXPECT_EQ(QApplication::focusWidget(), edit) << run;
  }
  TWaitingForWindowReplace::OnWaitShown = nullptr;
  EXPECT_EQ(shown, typed.size());
  EXPECT_EQ(edit->text(), typed);
}

// Not a check: with ZELV_SHOT_DIR set (see screen_shots.h), the automatic test's wait window over
// the field being typed in, and the window after it: the key typed during the wait in the field,
// the keyboard still there, and the list in the neutral state of a test that gave way to the edit
// (no errors; the status says the names are being tested) until the test has run again.
TEST_F(LongTestBatchTest, WaitPictures) {
  const test::TScreenShots shots;
  if (!shots.Wanted()) GTEST_SKIP() << "ZELV_SHOT_DIR not set";
  shots.ApplyAppearance();
  window.reset();
  window = std::make_unique<TZelvMain>();
  shots.Place(window.get());
  autoTest = window->findChild<QAbstractButton*>("AutoRefresh");
  autoTest->click();
  QLineEdit* edit = AddWaitingReplaceField();
  ASSERT_NE(edit, nullptr);
  edit->setFocus(Qt::MouseFocusReason);
  bool taken = false;
  TWaitingForWindowReplace::OnWaitShown = [&] {
    if (taken) return;
    taken = true;
    shots.Take(window.get(), "test-wait");
    if (QWidget* to = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow())
      QTest::keyClick(to, 'x');
  };
  window->RunBatch(true);
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  window->StartBatchTimer()->stop();
  TWaitingForWindowReplace::OnWaitShown = nullptr;
  shots.Take(window.get(), "after-wait");
  TAppGuiHelper::SetAppearance(TAppearance::ForceLight);
  TAppGuiHelper::InitThemeColors();
  TAppGuiHelper::ApplyPalette(*qApp);
}

// A real batch gives way to nothing: a key typed into a method's field while it runs is refused
// with a word, as any other, and does not act then or afterwards.
TEST_F(LongTestBatchTest, KeysTypedIntoAMethodDuringARealBatchAreRefusedWithAWord) {
  constexpr int kFiles = 300;
  AddSlowProject(kFiles, 1);
  TBatchMethodReplace quick;
  quick.SearchText = "f";
  quick.ReplaceWith = "g";
  const TJSONObject quickSettings = quick.SaveToJSON();
  window->AddMethodOfClass("replace", true, &quickSettings);
  window->StartBatchTimer()->stop();
  auto* edit = window->MethodList().Items(1).Frame->findChild<QLineEdit*>("edtReplaceWith");
  ASSERT_NE(edit, nullptr);
  auto* word = window->findChild<QLabel*>("lblStatusGate");
  ASSERT_NE(word, nullptr);
  edit->setFocus();
  bool typed = false, wordShown = false;
  QTimer tick;
  tick.setInterval(10);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    if (!window->IsBatchRunning()) return;
    if (!typed) {
      typed = true;
      QTest::keyClick(edit, Qt::Key_X);
    }
    if (word->isVisible() && word->text().startsWith("Busy")) wordShown = true;
  });
  tick.start();
  Config.SkipPreRenaming = true;
  const int64_t runs = window->BatchRunCount();
  window->RunBatch(false);
  QTest::qWait(100);
  tick.stop();
  ASSERT_TRUE(typed);
  EXPECT_TRUE(wordShown || (word->isVisible() && word->text().startsWith("Busy")));
  EXPECT_EQ(edit->text(), "g");
  EXPECT_TRUE(std::filesystem::exists(dir / "g0.txt"));
  // No test follows to take the key in afterwards.
  EXPECT_EQ(window->BatchRunCount(), runs + 1);
}

}  // namespace
}  // namespace zelv
