// A test batch that runs long serves the window: it paints, the status bar says how far it is,
// Esc or the status bar's button stops it (nothing renamed, no item left with a part of a new
// name), and no click or key given meanwhile acts, then or afterwards.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <string>

#include "batch/batch_project.h"
#include "batch/batch_runner.h"
#include "items/batch_list.h"
#include "items/ren_info.h"
#include "main_window_fixture.h"
#include "methods/new_name_method.h"
#include "methods/replace_method.h"
#include "tags/prepared_tags.h"
#include "test_support.h"
#include "ui/main/main_window.h"

namespace zelv {
namespace {

using test::TempDir;
using test::WriteFile;

// The longest the window may go without a turn. The sanitizers slow the window's own painting and
// the one compile of a 64 KB template two to three times; the batch's own turns are held to a
// fifth of a second in every build by the batch tests.
#if defined(__SANITIZE_ADDRESS__)
constexpr qint64 kLongestStretchMs = 400;
#else
constexpr qint64 kLongestStretchMs = 200;
#endif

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

  // A shared project that takes seconds over a few hundred files: a New Name that makes a 64 KB
  // name, then methods whose condition backtracks over all of it.
  void AddSlowProject(int files) {
    std::vector<std::string> paths;
    for (int i = 0; i < files; ++i) {
      paths.push_back(dir / ("f" + std::to_string(i) + ".txt"));
      WriteFile(paths.back(), "x");
    }
    window->AddFiles(paths, 0);
    TBatchMethodNewName newName;
    newName.Mask = "<Name>" + std::string(65000, 'a') + "y x";
    newName.ApplyTo = atNameAndExtension;
    const TJSONObject newNameSettings = newName.SaveToJSON();
    window->AddMethodOfClass("newname", false, &newNameSettings);
    TBatchMethodReplace replace;
    replace.ApplyTo = atNameAndExtension;
    replace.SearchText = "y";
    replace.ReplaceWith = "z";
    replace.Condition->Field = cfNewName;
    replace.Condition->SetMatch(cmRegex);
    replace.Condition->SetPattern("(.*?)\\1x");
    replace.Condition->SetActive(true);
    const TJSONObject replaceSettings = replace.SaveToJSON();
    for (int m = 0; m < 40; ++m) window->AddMethodOfClass("replace", false, &replaceSettings);
    window->StartBatchTimer()->stop();
    // The 64 KB template is compiled once, before the run, like a template of a project that was
    // tested before: its compile is one stretch of its own, and the turns are what is measured.
    ASSERT_TRUE(GetPreparedTags(newName.Mask));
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

  // The event loop's turns while the test runs: a timer that would tick every 10 ms.
  QElapsedTimer clock;
  qint64 last = 0, longest = 0, escAt = -1;
  bool inputEarly = false;
  QString progress;
  QTimer tick;
  tick.setInterval(10);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    if (!window->IsBatchRunning()) return;
    const qint64 now = clock.elapsed();
    longest = std::max(longest, now - last);
    last = now;
    if (!inputEarly) {
      // Given at once: it reaches the window while the test only paints.
      inputEarly = true;
      PostClickAndDelete();
    }
    if (escAt < 0 && now > 600 && stopButton->isVisible()) {
      progress = window->StatusLabel()->text();
      escAt = now;
      QCoreApplication::postEvent(window->ItemGrid(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
      // Queued behind Esc: they arrive while the stopped test ends.
      PostClickAndDelete();
    }
  });
  tick.start();
  clock.start();
  const int64_t runs = window->BatchRunCount();
  autoTest->click();  // on: the automatic test runs at once
  const qint64 ended = clock.elapsed();
  tick.stop();

  ASSERT_GE(escAt, 0) << "the test ended after " << ended << " ms, before it could be stopped";
  EXPECT_EQ(window->BatchRunCount(), runs + 1);
  EXPECT_LE(longest, kLongestStretchMs) << "the window went that long without a turn";
  EXPECT_LT(ended - escAt, 500) << "Esc took that long to stop the test";
  EXPECT_TRUE(progress.contains('%')) << progress.toStdString();
  EXPECT_FALSE(stopButton->isVisible());
  int stopped = 0;
  for (int32_t i = 0; i < kFiles; ++i) {
    const TRenInfo& item = *window->FileList().GetItem(i);
    if (item.GetNewFileName() == item.FileName && item.ErrorCode == stUnknownError &&
        std::string(item.ErrorMessage) == kStoppedBeforeDone)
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
  QElapsedTimer clock;
  qint64 clickedAt = -1;
  QTimer tick;
  tick.setInterval(10);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    if (clickedAt >= 0 || !window->IsBatchRunning() || !stopButton->isVisible()) return;
    clickedAt = clock.elapsed();
    QTest::mouseClick(stopButton, Qt::LeftButton);
  });
  tick.start();
  clock.start();
  window->RunBatch(true);
  const qint64 ended = clock.elapsed();
  tick.stop();
  ASSERT_GE(clickedAt, 0) << "the test ended after " << ended << " ms without its button";
  EXPECT_LT(ended - clickedAt, 500);
  EXPECT_EQ(window->FileList().GetItem(0)->ErrorCode, stUnknownError);
  // The next test, not stopped, gives the project's own result.
  ExpectNothingActed(kFiles);
}

}  // namespace
}  // namespace zelv
