#include "ui/batch/progress_add_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSpontaneKeyEvent>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

#include "ui/base/keyboard_rules.h"
#include "ui/base/window_gate.h"

namespace zelv {
namespace {

class ProgressAddTest : public testing::Test {
protected:
  void SetUp() override {
    main_ = std::make_unique<QWidget>();
    main_->show();
  }
  void TearDown() override {
    main_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // A shown progress window over the main window; the window deletes itself when closed.
  TProgressAdd* ShowProgress() {
    auto* progress = new TProgressAdd(main_.get(), [this] { ++cancels_; });
    progress->SetMaximum(200);
    progress->SetPosition(120);
    progress->show();
    return progress;
  }
  static QPushButton* Cancel(TProgressAdd* progress) { return progress->findChild<QPushButton*>("btnCancel"); }
  static void FlushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

  std::unique_ptr<QWidget> main_;
  int cancels_ = 0;
};

TEST_F(ProgressAddTest, ShowingDisablesTheMainWindowButCancelStillActs) {
  TProgressAdd* progress = ShowProgress();
  EXPECT_EQ(ProgressAdd, progress);
  EXPECT_FALSE(main_->isEnabled());
  EXPECT_TRUE(progress->isEnabled());
  EXPECT_TRUE(Cancel(progress)->isEnabled());
  EXPECT_EQ(progress->findChild<QProgressBar*>()->value(), 0);
  EXPECT_EQ(progress->windowTitle(), "Please Wait");

  QTest::mouseClick(Cancel(progress), Qt::LeftButton);
  EXPECT_EQ(cancels_, 1);
  // Cancel only asks; the work closes the window when it has stopped.
  EXPECT_TRUE(progress->isVisible());
  progress->close();
}

TEST_F(ProgressAddTest, ClosingEnablesTheMainWindowAndReleasesTheWindow) {
  QPointer<TProgressAdd> progress = ShowProgress();
  progress->SetLabel("Analyzing files...");
  EXPECT_EQ(progress->findChild<QLabel*>("lblAddingFiles")->text(), "Analyzing files...");
  progress->close();
  EXPECT_TRUE(main_->isEnabled());
  EXPECT_EQ(ProgressAdd, nullptr);
  FlushDeletes();
  EXPECT_TRUE(progress.isNull());
  EXPECT_EQ(cancels_, 0);
}

// The wait window disables the window under it, which takes the focus from the field being
// typed in; when the wait is over the focus is back in that field, not on the window's first
// button (where Space would press "New").
TEST_F(ProgressAddTest, TheFocusGoesBackToTheFieldItWasInWhenTheWaitEnds) {
  InstallKeyboardRules();
  auto* first = new QPushButton("New", main_.get());
  auto* field = new QLineEdit(main_.get());
  auto* layout = new QVBoxLayout(main_.get());
  layout->addWidget(first);
  layout->addWidget(field);
  first->show();
  field->show();
  QApplication::setActiveWindow(main_.get());
  field->setFocus(Qt::MouseFocusReason);
  ASSERT_EQ(QApplication::focusWidget(), field);
  QPointer<TProgressAdd> progress = ShowProgress();
  QApplication::setActiveWindow(progress);
  EXPECT_FALSE(field->hasFocus());
  progress->close();
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  // The place the window gives the focus to when it is active again.
  EXPECT_EQ(main_->focusWidget(), field);
}

// A wait inside a test that gives way to edits leaves the keyboard in the field: the window
// under it stays enabled (the gate keeps what is typed) and the wait window takes no focus.
TEST_F(ProgressAddTest, AWaitInsideATestThatGivesWayLeavesTheKeyboardInTheField) {
  auto* field = new QLineEdit(main_.get());
  field->show();
  QApplication::setActiveWindow(main_.get());
  field->setFocus(Qt::MouseFocusReason);
  TWindowGate::Instance().Hold();
  TWindowGate::Instance().SetGiveWay([field](const QWidget* widget) { return widget == field; }, [] {});
  TProgressAdd* progress = ShowProgress();
  EXPECT_TRUE(main_->isEnabled());
  EXPECT_TRUE(field->hasFocus());
  EXPECT_EQ(Cancel(progress)->focusPolicy(), Qt::NoFocus);
  progress->close();
  TWindowGate::Instance().Release();
  QApplication::processEvents();
}

TEST_F(ProgressAddTest, EscapeAndTheCloseButtonAskForACancelInsteadOfClosing) {
  TProgressAdd* progress = ShowProgress();
  QTest::keyClick(progress, Qt::Key_Escape);
  QCloseEvent closeButton;
  QSpontaneKeyEvent::setSpontaneous(&closeButton);
  QApplication::instance()->notify(progress, &closeButton);
  EXPECT_EQ(cancels_, 2);
  EXPECT_TRUE(progress->isVisible());
  EXPECT_FALSE(main_->isEnabled());
  EXPECT_EQ(ProgressAdd, progress);
  progress->close();
  EXPECT_TRUE(main_->isEnabled());
}

// Held work whose window shows a Cancel: Esc wherever the system sends it (the disabled main
// window under the progress window included) is that Cancel, and not a "Busy" refusal. A job
// inside another (a wait inside adding) takes Esc while its window shows; the outer job has it
// back afterwards, and the open gate forgets them all.
TEST_F(ProgressAddTest, UnderAHeldGateEscInAnyWindowIsTheShownJobsCancel) {
  int outerStops = 0;
  {
    const TGateHold gate;
    TWindowGate::Instance().SetStop([&outerStops] { ++outerStops; }, nullptr, &outerStops);
    TProgressAdd* progress = ShowProgress();
    for (QWidget* target : {main_.get(), static_cast<QWidget*>(progress), static_cast<QWidget*>(Cancel(progress))}) {
      QTest::keyClick(target, Qt::Key_Escape);
    }
    EXPECT_EQ(cancels_, 3);
    EXPECT_EQ(outerStops, 0);
    // A key with a modifier is no stop.
    QTest::keyClick(main_.get(), Qt::Key_Escape, Qt::ShiftModifier);
    EXPECT_EQ(cancels_, 3);
    progress->close();
    QTest::keyClick(main_.get(), Qt::Key_Escape);
    EXPECT_EQ(outerStops, 1);
    EXPECT_EQ(cancels_, 3);
    TWindowGate::Instance().ClearStop(&outerStops);
  }
  EXPECT_FALSE(TWindowGate::Instance().HasStop());
}

TEST_F(ProgressAddTest, AMainWindowThatGoesFirstTakesTheWindowAndItsReferenceWithIt) {
  ShowProgress();
  main_.reset();
  EXPECT_EQ(ProgressAdd, nullptr);
}

}  // namespace
}  // namespace zelv
