// While a batch runs, or a wait inside it serves the window's events, nothing that arrives may
// change the items, the methods, the project or the mode under it: drops, path lists and watched
// files wait for the batch and are added then; commands are refused with a word.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <thread>

#include "batch/batch_project.h"
#include "cancel_paced_clock.h"
#include "core/config.h"
#include "core/wait_hook.h"
#include "integration/path_list_client.h"
#include "items/batch_list.h"
#include "items/ren_info.h"
#include "main_window_fixture.h"
#include "methods/batch_method.h"
#include "methods/script_method.h"
#include "platform/file_system.h"
#include "test_support.h"
#include "ui/batch/progress_add_window.h"
#include "ui/main/main_window.h"
#include "ui/main/wait_indicator.h"
#include "ui/watch/watch_folder_frame.h"

namespace zelv {
namespace {

using test::TempDir;
using test::WriteFile;

// A script that keeps one item busy for a moment; the engine serves the window meanwhile.
const char* const kSlowScript =
    "if (item.newBasename == 'slow') { var t = Date.now(); while (Date.now() - t < 300) {} }\n"
    "return item.newBasename;";

class WindowGateTest : public test::TMainWindowFixture {
protected:
  void SetUp() override {
    TMainWindowFixture::SetUp();
    window = std::make_unique<TZelvMain>();
    window->show();
    QTest::qWait(30);
    QApplication::setActiveWindow(window.get());
    const TJSONObject settings = {{"methodname", "script"}, {"script", kSlowScript}};
    window->AddMethodOfClass("script", true, &settings);
    ASSERT_EQ(window->Project().Methods.size(), 1u);
    window->StartBatchTimer()->stop();
  }
  void TearDown() override {
    window.reset();
    TMainWindowFixture::TearDown();
  }

  // Runs action once, from inside the script's wait, while the test batch runs.
  void DuringTheScript(const std::function<void()>& action) {
    bool done = false;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (done || !window->IsBatchRunning() || CurrentWaitLabel().empty()) return;
      done = true;
      action();
    });
    poll.start();
    window->RunBatch(true);
    poll.stop();
    ASSERT_TRUE(done) << "the script never served the window";
  }
  // A drop as the window system hands it over, delivered through the event loop.
  void PostDrop(QWidget* target, const std::vector<std::string>& paths) {
    auto mime = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const std::string& path : paths) urls << QUrl::fromLocalFile(QString::fromStdString(path));
    mime->setUrls(urls);
    // The drag comes in first: a drop goes to the widget that took the drag.
    QCoreApplication::postEvent(target, new QDragEnterEvent(QPoint(5, 5), Qt::CopyAction, mime.get(), Qt::LeftButton,
                                                            Qt::NoModifier));
    QCoreApplication::postEvent(target, new QDropEvent(QPointF(5, 5), Qt::CopyAction, mime.get(), Qt::LeftButton,
                                                       Qt::NoModifier));
    mimes.push_back(std::move(mime));
  }
  bool Listed(const std::string& path) { return TMainWindowFixture::Listed(window->FileList(), path); }

  std::unique_ptr<TZelvMain> window;
  std::vector<std::unique_ptr<QMimeData>> mimes;
};

// The sender of a path list waits for its answer while the batch holds the message back.
struct TSender {
  std::vector<std::string> Paths;
  bool Sent = false;
  std::thread Thread;
  explicit TSender(std::vector<std::string> paths) : Paths(std::move(paths)) {
    Thread = std::thread([this] { Sent = SendPathList(Paths, 8000); });
  }
  ~TSender() {
    if (Thread.joinable()) Thread.join();
  }
};

// A widget that runs a step of the test each time it draws itself.
class TStepPainter : public QWidget {
public:
  std::function<void()> OnPaint;

protected:
  void paintEvent(QPaintEvent*) override {
    if (OnPaint) OnPaint();
  }
};

// The window's calls to the disk are made on another thread; one made while a widget draws itself
// is waited for without the window's turns, which would paint again and run timers inside the
// drawing.
TEST(WindowCalls, ACallFromAWidgetsDrawingIsWaitedForWithoutTheWindowsTurns) {
  TempDir dir;
  const std::string held = dir / "held.txt";
  WriteFile(held, "x");
  std::atomic<int> heldOnWindowThread{-1};
  platform::SetPathLookupHookForTesting([&](const std::string& path) {
    if (path != held) return;
    heldOnWindowThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    // A disk that answers well after the window's quiet wait for a call.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  });
  int ticks = 0;
  QTimer tick;
  tick.setInterval(0);
  QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
  TStepPainter widget;
  widget.resize(120, 80);
  widget.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
  int depth = 0, deepest = 0, ticksDuring = -1;
  bool found = false;
  widget.OnPaint = [&] {
    deepest = std::max(deepest, ++depth);
    const int before = ticks;
    found = platform::FileExists(held);
    ticksDuring = ticks - before;
    --depth;
  };
  tick.start();
  widget.repaint();
  tick.stop();
  widget.OnPaint = nullptr;
  platform::SetPathLookupHookForTesting(nullptr);
  EXPECT_TRUE(found);
  EXPECT_EQ(heldOnWindowThread, 0);
  EXPECT_EQ(ticksDuring, 0) << "the window turned inside a widget's drawing";
  EXPECT_EQ(deepest, 1);
}

TEST_F(WindowGateTest, DropsWatchedFilesAndPathListsWaitForTheScriptsBatchAndAreTestedAfterIt) {
  TempDir dir;
  for (const char* name : {"slow.txt", "b.txt", "c.txt", "d.txt", "e.txt"}) WriteFile(dir / name, "x");
  WriteFile(dir / "list.zelv", "{}");
  std::filesystem::create_directories(dir / "watch");
  TfrmWatchFolder* frame = window->WatchFolderFrame();
  frame->edtFolder->setText(QString::fromStdString(dir / "watch"));
  frame->btnStart->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return frame->IsRunning(); }, 10000));

  // Each question is recorded with whether a batch was running when it was asked.
  struct TAsked {
    std::string Text;
    bool DuringBatch;
  };
  std::vector<TAsked> asked;
  SetMessageBoxHandler([&](TMsgKind, const std::string& text) {
    asked.push_back({text, window->IsBatchRunning()});
    return text.rfind("Load method list?", 0) == 0 ? TMsgAnswer::Yes : TMsgAnswer::No;
  });

  const TBatchMethod* scriptMethod = window->Project().Methods[0].get();
  std::set<const TBatchMethod*> seenDuringBatch;
  bool injected = false;
  std::unique_ptr<TSender> lateSender;
  QTimer poll;
  poll.setInterval(5);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!window->IsBatchRunning()) return;
    for (const auto& method : window->Project().Methods) seenDuringBatch.insert(method.get());
    if (injected || CurrentWaitLabel().empty()) return;
    // All at the same moment, while the script runs.
    injected = true;
    PostDrop(window->ItemGrid()->viewport(), {dir / "list.zelv"});
    PostDrop(window.get(), {dir / "c.txt", dir / "d.txt"});
    WriteFile(dir / "watch/w.txt", "x");
    lateSender = std::make_unique<TSender>(std::vector<std::string>{dir / "e.txt"});
  });
  poll.start();

  // The first path list starts the automatic test, as a file manager's entry would.
  TSender first({dir / "slow.txt", dir / "b.txt"});
  const std::vector<std::string> all = {dir / "slow.txt", dir / "b.txt", dir / "c.txt",
                                        dir / "d.txt",    dir / "e.txt", dir / "watch/w.txt"};
  EXPECT_TRUE(WaitFor([&] {
    if (!injected || window->IsBatchRunning()) return false;
    for (const std::string& path : all)
      if (!Listed(path)) return false;
    return window->Project().Methods.empty();
  }));
  poll.stop();
  frame->btnStop->click();
  first.Thread.join();
  ASSERT_TRUE(lateSender);
  lateSender->Thread.join();
  EXPECT_TRUE(first.Sent);
  EXPECT_TRUE(lateSender->Sent);

  // The batch ended with the method it started with.
  EXPECT_EQ(seenDuringBatch, (std::set<const TBatchMethod*>{scriptMethod}));
  // The dropped list asked its question after the batch, and was loaded then.
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked[0].Text, "Load method list?\n\nDo you want to load \"" + dir / "list.zelv" + "\"?");
  for (const TAsked& question : asked) EXPECT_FALSE(question.DuringBatch) << question.Text;
  EXPECT_TRUE(window->Project().Methods.empty());
  // The list file is no item; every file that arrived is in the list and was tested.
  EXPECT_FALSE(Listed(dir / "list.zelv"));
  TBatchList& list = window->FileList();
  EXPECT_EQ(list.Count(), static_cast<int32_t>(all.size()));
  for (int32_t i = 0; i < list.Count(); ++i) EXPECT_EQ(list.GetItem(i)->ErrorCode, stOK) << list.GetItem(i)->FileName;
  // The recording handler goes with this test's locals.
  SetMessageBoxHandler([this](TMsgKind, const std::string& text) {
    messages.push_back(text);
    return answer;
  });
}

// Commands that arrive while the script runs are refused, with a word in the status bar; none
// of them runs afterwards either.
TEST_F(WindowGateTest, CommandsDuringTheScriptAreRefusedWithAWord) {
  TempDir dir;
  WriteFile(dir / "slow.txt", "x");
  window->AddFiles({dir / "slow.txt"}, 0);
  ASSERT_EQ(window->FileList().Count(), 1);
  auto* statusBar = window->statusBar();
  const auto button = [&](const char* name) {
    auto* found = window->findChild<QAbstractButton*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
  };
  struct TCase {
    const char* Name;
    std::function<void()> Action;
  } cases[] = {
      {"clear the methods", [&] { QTest::mouseClick(button("mniClearBatchMethods"), Qt::LeftButton); }},
      {"a new project", [&] { QTest::mouseClick(button("btnProjectNew"), Qt::LeftButton); }},
      {"folder mode", [&] { QTest::mouseClick(button("btnFolderMode"), Qt::LeftButton); }},
      {"the real batch", [&] { QTest::mouseClick(button("btnStartBatch"), Qt::LeftButton); }},
      {"remove the item by key", [&] {
         window->ItemGrid()->selectRow(0);
         QTest::keyClick(window->ItemGrid(), Qt::Key_Delete);
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    messages.clear();
    const TBatchMethod* method = window->Project().Methods[0].get();
    const int64_t runs = window->BatchRunCount();
    bool wordShown = false;
    DuringTheScript([&] {
      c.Action();
      for (QLabel* label : statusBar->findChildren<QLabel*>())
        if (label->isVisible() && label->text().startsWith("Busy")) wordShown = true;
    });
    QTest::qWait(30);
    EXPECT_TRUE(wordShown);
    EXPECT_TRUE(messages.empty()) << messages.front();
    ASSERT_EQ(window->Project().Methods.size(), 1u);
    EXPECT_EQ(window->Project().Methods[0].get(), method);
    EXPECT_TRUE(window->Project().FileMode);
    EXPECT_EQ(window->FileList().Count(), 1);
    EXPECT_EQ(window->BatchRunCount(), runs + 1);
  }
}

// Input given while the window was held but delivered only after the hold ends (the system kept
// it during a stretch that served no events, or it waited in the queue) never acts: it is taken
// in and refused before the gate opens.
TEST_F(WindowGateTest, InputQueuedDuringHeldWorkIsRefusedWhenItArrivesAfterwards) {
  TempDir dir;
  WriteFile(dir / "a.txt", "x");
  window->AddFiles({dir / "a.txt"}, 0);
  ASSERT_EQ(window->FileList().Count(), 1);
  window->StartBatchTimer()->stop();
  auto* folderMode = window->findChild<QAbstractButton*>("btnFolderMode");
  ASSERT_NE(folderMode, nullptr);
  const QPoint centre = folderMode->rect().center();
  const auto postClickAndDelete = [&] {
    window->ItemGrid()->selectRow(0);
    QCoreApplication::postEvent(folderMode, new QMouseEvent(QEvent::MouseButtonPress, centre,
                                                            folderMode->mapToGlobal(centre), Qt::LeftButton,
                                                            Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(folderMode, new QMouseEvent(QEvent::MouseButtonRelease, centre,
                                                            folderMode->mapToGlobal(centre), Qt::LeftButton,
                                                            Qt::NoButton, Qt::NoModifier));
    QCoreApplication::postEvent(window->ItemGrid(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier));
  };

  window->SetBatchRunning(true);
  postClickAndDelete();
  window->SetBatchRunning(false);
  QTest::qWait(30);
  EXPECT_TRUE(window->Project().FileMode);
  EXPECT_EQ(window->FileList().Count(), 1);

  // The same input given while nothing holds the window acts.
  postClickAndDelete();
  QTest::qWait(30);
  EXPECT_FALSE(window->Project().FileMode && window->FileList().Count() == 1);
}

// The windows the work opens keep their input: a real click on the wait window's Cancel ends a
// script that never ends by itself, within the turn that clicked.
TEST_F(WindowGateTest, TheWaitWindowsCancelStillTakesClicks) {
  auto& script = dynamic_cast<TBatchMethodScript&>(*window->Project().Methods[0]);
  script.Script = "for (;;) {}\nreturn item.newBasename;";
  TempDir dir;
  WriteFile(dir / "a.txt", "x");
  window->findChild<QAbstractButton*>("AutoRefresh")->click();  // off: the adding below runs no test
  window->AddFiles({dir / "a.txt"}, 0);
  test::TCancelPacedClock clock;
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    TProgressAdd* wait = window->WaitIndicator()->Window();
    if (!wait || !wait->isVisible()) return;
    if (clock.WasCancelled()) {
      clock.Turn();
      return;
    }
    auto* cancel = wait->findChild<QAbstractButton*>("btnCancel");
    ASSERT_NE(cancel, nullptr);
    clock.Cancelled();
    QTest::mouseClick(cancel, Qt::LeftButton);
  });
  poll.start();
  window->RunBatch(true);
  poll.stop();
  ASSERT_TRUE(clock.WasCancelled());
  EXPECT_LE(clock.Turns(), test::TCancelPacedClock::kMostTurnsAfterClick)
      << "the window's turns with the wait still open after the click";
  EXPECT_EQ(window->FileList().GetItem(0)->GetErrorText(), "Invalid script: Cancelled");
}

}  // namespace
}  // namespace zelv
