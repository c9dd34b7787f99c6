// Tab reaches every control a click acts on in the main window, in each of its set-ups (every
// side panel, every kind of method open, the thumbnail grid, the errors frame, the last result),
// in the progress windows and in the program's message boxes, and comes round: no control of
// theirs is out of the keyboard's reach, none keeps the keyboard in. A message box's Esc is its
// cancel or No, and it opens on its default answer, which Enter gives.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "batch/batch_project.h"
#include "core/config.h"
#include "screen_shots.h"
#include "shown_window_fixture.h"
#include "tab_walk.h"
#include "test_support.h"
#include "ui/base/app_gui_helper.h"
#include "ui/base/focus_order.h"
#include "ui/base/keyboard_rules.h"
#include "ui/base/message_boxes.h"
#include "ui/batch/errors_frame.h"
#include "ui/batch/pre_renaming_dialog.h"
#include "ui/batch/progress_add_window.h"
#include "ui/batch/progress_window.h"
#include "ui/main/main_window.h"
#include "ui/methods/method_frame.h"
#include "ui/views/item_details_frame.h"
#include "ui/methods/method_panel_window.h"
#include "ui/methods/method_ui.h"

namespace zelv {
namespace {

class WindowTabReachTest : public test::TShownWindowFixture {
protected:
  void SetUp() override {
    TMainWindowFixture::SetUp();
    Config.HelpGettingStarted = false;
    // As the program does when it starts.
    InstallReadingOrderTab();
    InstallKeyboardRules();
    ShowWindow();
  }
  // The window's first stop gets the focus when nothing of it has it yet.
  void Settle(QWidget* shown) {
    QApplication::setActiveWindow(shown);
    ASSERT_TRUE(QTest::qWaitForWindowActive(shown));
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    if (!QApplication::focusWidget() || QApplication::focusWidget()->window() != shown) {
      MoveFocusInReadingOrder(shown, true);
      QApplication::processEvents();
    }
  }
};

const TJSONObject kNewName = {{"methodname", "newname"}, {"mask", "<Name>_x"}, {"applyto", "name"}};

// The main window in each of its set-ups, walked from its item list (or from wherever the set-up
// left the keyboard).
TEST_F(WindowTabReachTest, TabReachesEveryControlOfTheMainWindowAndComesRound) {
  struct TCase {
    std::string name;
    std::function<void(TZelvMain&)> make;
  };
  std::vector<TCase> cases = {
      {"no method", [](TZelvMain&) {}},
      {"an empty list", [](TZelvMain& w) { w.ClearItems(); }},
      {"the thumbnail grid", [](TZelvMain& w) { w.mniThumbnailsGridClick(); }},
      {"the thumbnail list", [](TZelvMain& w) { w.mniThumbnailsListClick(); }},
      {"the file's values", [](TZelvMain& w) { w.ShowSidePanel(spFileInfo); }},
      {"the preview", [](TZelvMain& w) { w.ShowSidePanel(spPreview); }},
      {"the folder panel", [](TZelvMain& w) { w.ShowSidePanel(spFolders); }},
      {"the watch folder", [](TZelvMain& w) { w.ShowSidePanel(spWatch); }},
      {"the search bar", [](TZelvMain& w) { w.mniSearchClick(); }},
      {"the errors frame",
       [this](TZelvMain& w) {
         w.AddMethodOfClass("newname", true, &kNewName);
         test::WriteFile(dir / "a_x.txt", "in the way");
         w.findChild<QAbstractButton*>("AutoRefresh")->click();
         w.mniTestNamesClick();
         ASSERT_TRUE(w.ErrorsFrameVisible());
       }},
      {"the last result",
       [](TZelvMain& w) {
         w.AddMethodOfClass("newname", true, &kNewName);
         Config.AddFilesAfterBatch = afbNone;
         Config.SkipPreRenaming = true;
         w.RunBatch(false);
         if (Progress) Progress->btnOKClick();
       }},
      {"Move, with its output folder",
       [](TZelvMain& w) {
         auto* mode = w.findChild<QComboBox*>("cbBatchMode");
         const int move = mode->findData(static_cast<int>(bmMove));
         mode->setCurrentIndex(move);
         emit mode->activated(move);
       }},
      {"the compact bar", [](TZelvMain& w) { w.mniMenuSizingCompactClick(); }},
      {"the smallest bar", [](TZelvMain& w) { w.mniMenuSizingSuperCompactClick(); }},
      {"the bar on top", [](TZelvMain& w) { w.mniMenuPositionTopClick(); }},
      {"the small menu folded", [](TZelvMain& w) { w.imgSmallMenuCollapseClick(); }},
      {"two methods, the second open",
       [](TZelvMain& w) {
         w.AddMethodOfClass("newname", false, &kNewName);
         w.AddMethodOfClass("replace", true, nullptr);
       }},
  };
  for (const char* kind : {"newname", "replace", "add", "remove", "newcase", "renumber", "list", "listreplace",
                           "removepattern", "move", "swap", "trim", "timestamp", "script"})
    cases.push_back({std::string("a method open: ") + kind,
                     [kind](TZelvMain& w) { w.AddMethodOfClass(kind, true, nullptr); }});
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    window.reset();
    ::unlink((dir / "a_x.txt").c_str());
    Config.SetDefaults();
    Config.HelpGettingStarted = false;
    ShowWindow();
    c.make(*window);
    if (HasFatalFailure()) return;
    // The test the changes asked for runs now, not halfway through the walk.
    if (c.name != "the last result") window->StartBatchTimerTimer();
    QApplication::processEvents();
    window->ItemGrid()->setFocus(Qt::TabFocusReason);
    Settle(window.get());
    // The values come once the item in focus has been read: walked before, the panel's controls
    // would show up halfway through the walk.
    if (c.name == "the file's values")
      ASSERT_TRUE(QTest::qWaitFor(
          [&] {
            const auto* details = window->findChild<TfrmItemDetails*>();
            const auto* values = details ? details->findChild<QWidget*>("pnlMetadata") : nullptr;
            return values && values->isVisible() && !details->ItemReading();
          },
          10000));
    // The tag catalogue's pages once, with the first kind that shows one.
    if (c.name == "a method open: newname")
      test::WalkEveryPage(window.get(), c.name, 3000);
    else
      test::WalkRound(window.get(), c.name, 3000);
  }
}

// The batch's progress window as it runs, once it is done with failed items and with its errors in
// view; the small progress window with its Cancel; the summary before a batch.
TEST_F(WindowTabReachTest, TabReachesEveryControlOfTheProgressWindows) {
  Config.AddFilesAfterBatch = afbAllItems;
  struct TCase {
    const char* name;
    std::function<std::unique_ptr<QWidget>()> make;
    // A control of the window that Tab must reach though a click on it changes nothing.
    const char* readOnlyStop = nullptr;
  };
  const TCase cases[] = {
      {"a batch running, an item failed",
       [&] {
         auto progress = std::make_unique<TProgress>(window.get());
         progress->BeginBatch(2);
         progress->AddError(dir / "a.txt", 1, "no");
         progress->StepItem();
         return std::unique_ptr<QWidget>(std::move(progress));
       }},
      {"a batch done with a failed item",
       [&] {
         auto progress = std::make_unique<TProgress>(window.get());
         progress->BeginBatch(2);
         progress->AddError(dir / "a.txt", 1, "no");
         progress->AddSuccessful(dir / "b.txt", false);
         progress->FinishBatch();
         progress->EnterDoneState();
         return std::unique_ptr<QWidget>(std::move(progress));
       }},
      {"a batch done, its errors in view",
       [&] {
         auto progress = std::make_unique<TProgress>(window.get());
         progress->BeginBatch(2);
         progress->AddError(dir / "a.txt", 1, "no");
         progress->AddSuccessful(dir / "b.txt", false);
         progress->FinishBatch();
         progress->EnterDoneState();
         progress->btnSeeErrorsClick();
         return std::unique_ptr<QWidget>(std::move(progress));
       }},
      {"a wait with Cancel",
       [&] {
         auto wait = std::make_unique<TProgressAdd>(window.get(), [] {});
         wait->SetLabel("Reading...");
         wait->show();
         return std::unique_ptr<QWidget>(std::move(wait));
       }},
      {"the summary before a batch",
       [&] {
         auto summary = std::make_unique<TPreRenaming>(window.get(), [] { return 1; });
         summary->FormShow();
         summary->show();
         return std::unique_ptr<QWidget>(std::move(summary));
       },
       "ListView1"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<QWidget> shown = c.make();
    Settle(shown.get());
    const std::vector<QWidget*> stops = test::WalkRound(shown.get(), c.name);
    if (c.readOnlyStop)
      EXPECT_TRUE(std::any_of(stops.begin(), stops.end(),
                              [&](const QWidget* stop) { return stop->objectName() == c.readOnlyStop; }))
          << c.readOnlyStop << " is never reached";
    shown->hide();
    shown.reset();
    QApplication::processEvents();
  }
}

// The larger window a list method's editor opens in (its Window button), for each kind that has
// one.
TEST_F(WindowTabReachTest, TabReachesEveryControlOfAMethodsOwnWindow) {
  int walked = 0;
  TMethodPanelWnd::SetExecHookForTesting([&](TMethodPanelWnd& panel) {
    Settle(&panel);
    test::WalkEveryPage(&panel, panel.windowTitle().toStdString());
    ++walked;
    panel.reject();
  });
  for (const char* kind : {"list", "listreplace"}) {
    SCOPED_TRACE(kind);
    window->ClearMethods();
    window->AddMethodOfClass(kind, true, nullptr);
    QApplication::processEvents();
    QWidget* frame = window->MethodList().Items(0).Frame;
    auto* button = frame->findChild<QAbstractButton*>("btnWindow");
    ASSERT_NE(button, nullptr);
    button->setFocus(Qt::TabFocusReason);
    QTest::keyClick(button, Qt::Key_Space);
    QApplication::processEvents();
  }
  TMethodPanelWnd::SetExecHookForTesting(nullptr);
  EXPECT_EQ(walked, 2);
}

// A method's own window opens with the keyboard on a control of it, Esc from there closes it as
// Cancel does, and the keyboard is back on the Window button that opened it.
TEST_F(WindowTabReachTest, AMethodsOwnWindowOpensOnAControlAndEscGivesThePlaceBack) {
  for (const char* kind : {"list", "listreplace"}) {
    SCOPED_TRACE(kind);
    window->ClearMethods();
    window->AddMethodOfClass(kind, true, nullptr);
    QApplication::processEvents();
    QWidget* frame = window->MethodList().Items(0).Frame;
    auto* button = frame->findChild<QAbstractButton*>("btnWindow");
    ASSERT_NE(button, nullptr);
    bool shown = false;
    bool closed = false;
    TMethodPanelWnd::SetExecHookForTesting([&](TMethodPanelWnd& panel) {
      shown = true;
      panel.show();
      QApplication::setActiveWindow(&panel);
      ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
      for (int i = 0; i < 3; ++i) QApplication::processEvents();
      QWidget* focus = QApplication::focusWidget();
      ASSERT_NE(focus, nullptr);
      EXPECT_EQ(focus->window(), &panel) << test::WalkName(focus);
      EXPECT_TRUE(focus->isVisible() && focus->isEnabled()) << test::WalkName(focus);
      QTest::keyClick(focus, Qt::Key_Escape);
      QApplication::processEvents();
      closed = !panel.isVisible();
      if (!closed) panel.reject();
    });
    button->setFocus(Qt::TabFocusReason);
    QTest::keyClick(button, Qt::Key_Space);
    QApplication::processEvents();
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    EXPECT_TRUE(shown);
    EXPECT_TRUE(closed) << "Esc left the window open";
    EXPECT_EQ(QApplication::focusWidget(), button) << test::WalkName(QApplication::focusWidget());
  }
  TMethodPanelWnd::SetExecHookForTesting(nullptr);
}

// A batch whose window stays once it is done (failed items, or the setting that always waits)
// leaves the keyboard on OK, which Enter presses: while it ran the window had nothing to take the
// focus, and the place must not stay nothing.
TEST_F(WindowTabReachTest, ABatchWindowThatWaitsLeavesTheKeyboardOnOK) {
  struct TCase {
    const char* name;
    bool failed;
    int32_t setting;
  } cases[] = {
      {"an item failed", true, afbAllItems},
      {"always wait", false, afbAlwaysWait},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    Config.AddFilesAfterBatch = c.setting;
    auto progress = std::make_unique<TProgress>(window.get());
    progress->BeginBatch(2);
    Settle(progress.get());
    if (c.failed)
      progress->AddError(dir / "a.txt", 1, "no");
    else
      progress->AddSuccessful(dir / "a.txt", false);
    progress->AddSuccessful(dir / "b.txt", false);
    progress->StepItem();
    progress->StepItem();
    progress->FinishBatch();
    progress->EnterDoneState();
    QApplication::processEvents();
    ASSERT_TRUE(progress->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), progress->btnOK) << test::WalkName(QApplication::focusWidget());
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : progress.get(), Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_FALSE(progress->isVisible());
  }
}

// Not a check: with ZELV_SHOT_DIR set (see screen_shots.h), a picture of a real batch's window
// waiting once an item failed, the keyboard on OK.
TEST_F(WindowTabReachTest, BatchWindowWaitingPictures) {
  const test::TScreenShots shots;
  if (!shots.Wanted()) GTEST_SKIP() << "ZELV_SHOT_DIR not set";
  shots.ApplyAppearance();
  window.reset();
  ShowWindow();
  shots.Place(window.get());
  Config.AddFilesAfterBatch = afbAllItems;
  TProgress progress(window.get());
  progress.BeginBatch(2);
  progress.activateWindow();
  (void)QTest::qWaitForWindowActive(&progress);
  progress.AddError(dir / "a.txt", 1, "The file exists");
  progress.AddSuccessful(dir / "b_x.txt", false);
  progress.StepItem();
  progress.StepItem();
  progress.FinishBatch();
  progress.EnterDoneState();
  shots.Take(window.get(), "batch-done-keyboard");
  progress.btnOKClick();
  TAppGuiHelper::SetAppearance(TAppearance::ForceLight);
  TAppGuiHelper::InitThemeColors();
  TAppGuiHelper::ApplyPalette(*qApp);
}

// Every kind of message box: Tab reaches each of its buttons and comes round; it opens with the
// keyboard on its default answer, which Enter gives; Esc gives its cancel (or No).
TEST_F(WindowTabReachTest, AMessageBoxIsAnsweredByTheKeyboard) {
  struct TCase {
    const char* name;
    TMsgKind kind;
    QMessageBox::StandardButton byDefault;
    QMessageBox::StandardButton byEsc;
  } cases[] = {
      {"error", TMsgKind::Error, QMessageBox::Ok, QMessageBox::Ok},
      {"information", TMsgKind::Information, QMessageBox::Ok, QMessageBox::Ok},
      {"OK or Cancel", TMsgKind::Confirmation, QMessageBox::Cancel, QMessageBox::Cancel},
      {"Yes or No", TMsgKind::YesNo, QMessageBox::Yes, QMessageBox::No},
      {"Yes, No or Cancel", TMsgKind::YesNoCancel, QMessageBox::Cancel, QMessageBox::Cancel},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const int key : {Qt::Key_Tab, Qt::Key_Return, Qt::Key_Escape}) {
      SCOPED_TRACE(key);
      const std::unique_ptr<QMessageBox> box = CreateMessageBox(window.get(), c.kind, "A question?\nA path: /x/<y>");
      box->show();
      Settle(box.get());
      ASSERT_NE(QApplication::focusWidget(), nullptr);
      EXPECT_EQ(QApplication::focusWidget(), box->button(c.byDefault))
          << test::WalkName(QApplication::focusWidget());
      if (key == Qt::Key_Tab) {
        const std::vector<QWidget*> stops = test::WalkRound(box.get(), c.name);
        for (QAbstractButton* button : box->buttons())
          EXPECT_NE(std::find(stops.begin(), stops.end(), button), stops.end()) << button->text().toStdString();
        continue;
      }
      QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key));
      QApplication::processEvents();
      EXPECT_FALSE(box->isVisible());
      EXPECT_EQ(box->standardButton(box->clickedButton()), key == Qt::Key_Return ? c.byDefault : c.byEsc);
    }
  }
}

}  // namespace
}  // namespace zelv

