#include "ui/batch/progress_add_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSpontaneKeyEvent>
#include <QTest>
#include <memory>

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

TEST_F(ProgressAddTest, AMainWindowThatGoesFirstTakesTheWindowAndItsReferenceWithIt) {
  ShowProgress();
  main_.reset();
  EXPECT_EQ(ProgressAdd, nullptr);
}

}  // namespace
}  // namespace zelv
