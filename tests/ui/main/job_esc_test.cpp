// Esc stops every job that shows a Cancel exactly as the Cancel does, wherever the key lands: on
// the main window under the job's window (where the system may still send it) or on the job's
// own window.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/config.h"
#include "items/batch_list.h"
#include "items/ren_info.h"
#include "main_window_fixture.h"
#include "metadata/exiftool_util.h"
#include "services/metadata_services.h"
#include "test_support.h"
#include "ui/base/window_gate.h"
#include "ui/batch/progress_add_window.h"
#include "ui/main/main_window.h"
#include "ui/main/wait_indicator.h"

namespace zelv {
namespace {

using test::TempDir;

enum class TTarget { CancelButton, MainWindow, JobWindow };

// Presses Esc once the job's window with label shows and its bar has passed a share of its
// maximum: the bar's own signal says how far the job is, whatever the machine's speed.
class TEscAt : public QObject {
public:
  TEscAt(QString label, int percent, TTarget target, QWidget* mainWindow)
      : label_(std::move(label)), percent_(percent), target_(target), main_(mainWindow) {
    qApp->installEventFilter(this);
  }
  ~TEscAt() override { qApp->removeEventFilter(this); }
  int PressedAt = -1;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Show || watched != ProgressAdd) return false;
    auto* label = ProgressAdd->findChild<QLabel*>("lblAddingFiles");
    auto* bar = ProgressAdd->findChild<QProgressBar*>("barProgress");
    if (!label || !bar || label->text() != label_) return false;
    QPointer<TProgressAdd> window = ProgressAdd;
    QObject::connect(bar, &QProgressBar::valueChanged, this, [this, bar, window](int value) {
      if (PressedAt >= 0 || !window || value * 100 < percent_ * bar->maximum()) return;
      PressedAt = value;
      if (target_ == TTarget::CancelButton)
        window->findChild<QAbstractButton*>("btnCancel")->click();
      else
        QTest::keyClick(target_ == TTarget::MainWindow ? main_.data() : static_cast<QWidget*>(window), Qt::Key_Escape);
    });
    return false;
  }

private:
  QString label_;
  int percent_;
  TTarget target_;
  QPointer<QWidget> main_;
};

class JobEscTest : public test::TMainWindowFixture {
protected:
  void SetUp() override {
    TMainWindowFixture::SetUp();
    window = std::make_unique<TZelvMain>();
    window->resize(1024, 700);
    window->show();
    QApplication::setActiveWindow(window.get());
  }
  void TearDown() override {
    window.reset();
    TMainWindowFixture::TearDown();
  }
  std::vector<std::string> Files(const std::string& prefix, int count) {
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
      paths.push_back(dir / (prefix + std::to_string(i) + ".txt"));
      test::WriteFile(paths.back(), "x");
    }
    return paths;
  }
  std::vector<std::string> ItemPaths() {
    std::vector<std::string> paths;
    for (int32_t i = 0; i < window->CurrentList()->Count(); ++i)
      paths.push_back(window->CurrentList()->GetItem(i)->FileName);
    return paths;
  }

  // The status bar's word of the gate ("Busy: ...").
  QLabel* GateWord() { return window->findChild<QLabel*>("lblStatusGate"); }

  TempDir dir;
  std::unique_ptr<TZelvMain> window;
};

// The jobs of adding files: a CSV import (its files added, then analysed) and files found in
// folders. Esc, on the main window or on the job's own, ends each exactly as its Cancel does at
// the same point: the same list, the same words, and no "Busy" refusal.
TEST_F(JobEscTest, EscStopsAddingAndAnalysingAsCancelDoes) {
  const std::vector<std::string> old = Files("old", 3);
  window->AddFiles(old, 0);
  const std::vector<std::string> in = Files("in", 1200);
  struct TCase {
    const char* Job;
    const char* Label;
  };
  const TCase cases[] = {
      {"csv", "Adding files..."},
      {"csv", "Analyzing files..."},
      {"folders", "Adding files..."},
  };
  for (const TCase& c : cases) {
    std::vector<std::string> cancelled;
    std::vector<std::string> cancelWords;
    for (TTarget target : {TTarget::CancelButton, TTarget::MainWindow, TTarget::JobWindow}) {
      SCOPED_TRACE(std::string(c.Job) + " " + c.Label + " " + std::to_string(static_cast<int>(target)));
      messages.clear();
      GateWord()->hide();
      answer = TMsgAnswer::Yes;  // clear the list for the import
      TEscAt esc(c.Label, 40, target, window.get());
      if (std::string(c.Job) == "csv")
        window->ImportFilesFromCSV(in, std::vector<std::string>(in.size(), "n.txt"));
      else
        window->AddFilesFromFolders({dir.Path()}, false, "in*.txt", "", false);
      ASSERT_GE(esc.PressedAt, 0) << "the job's window was never shown";
      EXPECT_TRUE(GateWord()->isHidden()) << GateWord()->text().toStdString();
      EXPECT_EQ(ProgressAdd, nullptr);
      EXPECT_TRUE(window->isEnabled());
      if (target == TTarget::CancelButton) {
        cancelled = ItemPaths();
        cancelWords = messages;
        EXPECT_EQ(cancelled, old) << "the stopped job left the list as it was";
        continue;
      }
      EXPECT_EQ(ItemPaths(), cancelled);
      EXPECT_EQ(messages, cancelWords);
    }
  }
}

// A wait on a slow ExifTool shows its window with Cancel after a moment; Esc on the main window
// ends the wait as Cancel does.
TEST_F(JobEscTest, EscEndsAWaitOnExifToolAsCancelDoes) {
  InstallMetadataServices();
  TExifToolUtil::WaitForCapabilities();
  const TExifToolCapabilities saved = TExifToolUtil::Capabilities();
  TExifToolCapabilities lists;
  lists.ReadableExtensions = {".jpg"};
  TExifToolUtil::SetCapabilitiesForTesting(lists);
  test::WriteFile(dir / "exiftool", "#!/bin/sh\nexec sleep 20\n");
  chmod((dir / "exiftool").c_str(), 0755);
  TExifToolUtil::SetExePathOverride(dir / "exiftool");
  test::WriteFile(dir / "photo.jpg", "not really");
  window->AddFiles({dir / "photo.jpg"}, 0);
  const TJSONObject settings = {{"methodname", "newname"}, {"mask", "<exiftool:Make>x"}, {"applyto", "name"}};
  window->AddMethodOfClass("newname", true, &settings);

  bool pressed = false;
  QTimer poll;
  poll.setInterval(20);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    TProgressAdd* progress = window->WaitIndicator()->Window();
    if (progress && progress->isVisible() && !pressed) {
      pressed = true;
      QTest::keyClick(window.get(), Qt::Key_Escape);
    }
  });
  poll.start();
  window->RunBatch(true);
  poll.stop();
  EXPECT_TRUE(pressed);
  TRenInfo* item = window->CurrentList()->Items[0].get();
  // A read stopped before ExifTool answered leaves the name without its value: the item fails.
  EXPECT_EQ(item->ErrorCode, stInvalidTag);
  EXPECT_EQ(item->ErrorMessage.str(), "Cancelled");
  EXPECT_TRUE(window->isEnabled());

  TExifToolUtil::SetExePathOverride("");
  TExifToolUtil::SetCapabilitiesForTesting(saved);
  UninstallMetadataServices();
}

}  // namespace
}  // namespace zelv
