// Loading a project and listing folders keep the window turning: the work is slowed by test hooks
// (each method loaded, each folder listed), so a few hundred steps take well over the longest the
// window may wait. Cancel leaves everything as it was.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "batch/batch_project.h"
#include "batch/method_list_file.h"
#include "batch/method_list_read.h"
#include "core/config.h"
#include "held_turns.h"
#include "main_window_fixture.h"
#include "platform/file_system.h"
#include "test_support.h"
#include "turn_counter.h"
#include "ui/base/image_list.h"
#include "ui/base/window_gate.h"
#include "ui/batch/progress_add_window.h"
#include "ui/main/main_window.h"
#include "methods/new_name_method.h"
#include "ui/methods/method_header_frame.h"
#include "ui/methods/method_ui.h"

namespace zelv {
namespace {

using test::TempDir;
using test::WriteFile;

// What one slowed step waits: few steps, so that what follows them (showing the methods, adding
// the items) stays short under the sanitizers.
constexpr auto kStepWait = std::chrono::milliseconds(15);
// The window takes its turn by time (every 40 ms or so), so only a few slowed steps fall between
// two turns, the first turn and the one that shows the progress window included. A stretch of all
// the steps (36 to 61 here) is a window that did not turn.
constexpr int kMostStepsBetweenTurns = 30;
// How long a slowed step on a worker waits at most for a turn of the window: long enough that a
// machine whose every core is busy still turns the window within it (3 s once fell short there);
// a window that waits for the worker never turns, and only the first step waits this long.
constexpr auto kTurnDeadline = std::chrono::seconds(10);

class ServedLoadsTest : public test::TMainWindowFixture {
protected:
  void SetUp() override {
    TMainWindowFixture::SetUp();
    window = std::make_unique<TZelvMain>();
    window->resize(1024, 700);
    window->show();
    QTest::qWait(30);
    QApplication::setActiveWindow(window.get());
  }
  void TearDown() override {
    SetMethodLoadHookForTesting(nullptr);
    SetMethodListReadHookForTesting(nullptr);
    platform::SetPathLookupHookForTesting(nullptr);
    TMethodUI::SetPanelHookForTesting(nullptr);
    SetThemeImageDrawHookForTesting(nullptr);
    window.reset();
    TMainWindowFixture::TearDown();
  }

  // Runs command with the meter on; with stopAfter, the Cancel of the progress is clicked on the
  // first turn after the progress showed and steps passed stopAfter.
  struct TRun {
    // The most slowed steps taken between two of the window's turns: a count, not a time, so a
    // busy machine cannot fail it (each step waits, so the window's turn by time comes after a
    // few of them; without turns between them every step falls between the same two).
    int MostStepsBetweenTurns = 0;
    bool ProgressShown = false;
    bool Cancelled = false;
  };
  TRun Run(const std::function<void()>& command, int stopAfter = -1) {
    TRun run;
    {
      const std::lock_guard<std::mutex> lock(seenGuard);
      seen.clear();
    }
    test::TTurnCounter meter;
    int stepsAtTurn = steps;
    starved = 0;
    meter.OnTurn = [&] {
      ++turns;
      run.MostStepsBetweenTurns = std::max(run.MostStepsBetweenTurns, steps - stepsAtTurn);
      stepsAtTurn = steps;
      if (run.Cancelled || !ProgressAdd || !ProgressAdd->isVisible()) return;
      run.ProgressShown = true;
      if (stopAfter < 0 || steps < stopAfter) return;
      run.Cancelled = true;
      QTest::mouseClick(ProgressAdd->findChild<QPushButton*>("btnCancel"), Qt::LeftButton);
    };
    meter.Start();
    command();
    meter.Stop();
    run.MostStepsBetweenTurns = std::max(run.MostStepsBetweenTurns, steps - stepsAtTurn);
    EXPECT_EQ(starved, 0) << "a worker's step waited in vain for a turn of the window";
    return run;
  }
  void SlowMethods() {
    SetMethodLoadHookForTesting([this] { Step(); });
  }
  // The first listing of each folder under dir in a run waits a step: the search's own, not the
  // adding's that follows it (a folder is listed by its path with a trailing slash).
  void SlowListings() {
    const std::string root = dir.Path();
    platform::SetPathLookupHookForTesting([this, root](const std::string& path) {
      if (path.compare(0, root.size(), root) != 0 || path.back() != '/') return;
      const std::lock_guard<std::mutex> lock(seenGuard);
      if (!seen.insert(path).second) return;
      Step();
    });
  }
  // One slowed step. On a worker it also waits (seconds at most) for a turn of the window since
  // the worker's last step, so that a busy machine, which may starve the window's thread for a
  // while, cannot let the worker run ahead of the window and count as a window that did not turn.
  // A window that waits for the worker gives no turn: the step's wait ends at its deadline and
  // the run fails on it. Steps on the window's thread wait only their time and are counted
  // between its turns.
  void Step() {
    ++steps;
    std::this_thread::sleep_for(kStepWait);
    if (QThread::currentThread() == QCoreApplication::instance()->thread() || starved > 0) return;
    const int last = stepTurn.load();
    const auto until = std::chrono::steady_clock::now() + kTurnDeadline;
    while (turns.load() == last && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (turns.load() == last) ++starved;
    stepTurn = turns.load();
  }
  std::string Project(int methods) {
    std::string json = "{\"type\":\"project\",\"title\":\"many\",\"methods\":[";
    for (int i = 0; i < methods; ++i)
      json += std::string(i ? "," : "") + "{\"methodname\":\"newname\",\"mask\":\"m" + std::to_string(i) + "\"}";
    json += "]}";
    return json;
  }

  // Each method entry's panel made or freed waits a step.
  void SlowPanels() {
    TMethodUI::SetPanelHookForTesting([this] {
      ++steps;
      std::this_thread::sleep_for(kStepWait);
    });
  }
  // The panels of the window's method entries, those given up and not yet freed included.
  int Panels() const { return static_cast<int>(window->findChildren<TMethodHeaderFrame*>().size()); }
  // Turns the event loop until the panels of entries given up have been freed.
  void WaitForFreedPanels() {
    ASSERT_TRUE(QTest::qWaitFor([&] { return Panels() == window->MethodList().Count(); }, 20000));
  }
  // The masks of the entries in their order, each entry's method being the project's method at
  // the same place and the entry numbered after it.
  std::vector<std::string> Masks() {
    std::vector<std::string> masks;
    TMethodList& list = window->MethodList();
    EXPECT_EQ(static_cast<size_t>(list.Count()), window->Project().Methods.size());
    for (int i = 0; i < list.Count(); ++i) {
      EXPECT_EQ(list[i].Method, window->Project().Methods[static_cast<size_t>(i)].get());
      EXPECT_EQ(list[i].Index, i);
      const auto* method = dynamic_cast<const TBatchMethodNewName*>(list[i].Method);
      masks.push_back(method ? method->Mask : "?");
    }
    return masks;
  }
  static std::vector<std::string> MaskRange(int from, int count) {
    std::vector<std::string> masks;
    for (int i = from; i < from + count; ++i) masks.push_back("m" + std::to_string(i));
    return masks;
  }
  bool Enabled(const char* name) const {
    const auto* button = window->findChild<QAbstractButton*>(name);
    return button != nullptr && button->isEnabled();
  }

  TempDir dir;
  std::unique_ptr<TZelvMain> window;
  std::atomic<int> steps{0};
  std::atomic<int> turns{0};     // the window's turns while a run is measured
  std::atomic<int> stepTurn{0};  // the turn a worker's last step saw
  std::atomic<int> starved{0};   // steps whose wait for a turn ended at its deadline
  std::mutex seenGuard;
  std::set<std::string> seen;
};

TEST_F(ServedLoadsTest, AProjectLoadsWithTheWindowTurningAndCancelKeepsTheOldOne) {
  constexpr int kMethods = 40;
  WriteFile(dir / "many.zelv", Project(kMethods));
  SlowMethods();
  const TRun stopped = Run([&] { window->LoadProjectFile(dir / "many.zelv", true); }, kMethods / 4);
  ASSERT_TRUE(stopped.Cancelled) << "the load ended before it could be stopped";
  EXPECT_LE(stopped.MostStepsBetweenTurns, kMostStepsBetweenTurns) << "that many slowed steps went by without a turn of the window";
  EXPECT_LT(steps, kMethods);
  EXPECT_EQ(window->Project().Title, "");
  EXPECT_EQ(window->MethodList().Count(), 0);
  EXPECT_TRUE(messages.empty());

  steps = 0;
  const TRun loaded = Run([&] { window->LoadProjectFile(dir / "many.zelv", true); });
  EXPECT_TRUE(loaded.ProgressShown);
  EXPECT_LE(loaded.MostStepsBetweenTurns, kMostStepsBetweenTurns) << "that many slowed steps went by without a turn of the window";
  EXPECT_EQ(window->Project().Title, "many");
  EXPECT_EQ(window->MethodList().Count(), kMethods);
  EXPECT_TRUE(messages.empty());
}

// Opening a project and adding a file's methods read and parse the file on a worker: the read is
// held by its hook, and the window turns meanwhile behind its closed gate.
TEST_F(ServedLoadsTest, AProjectIsReadOnAWorkerWhileTheWindowTurnsBehindItsGate) {
  WriteFile(dir / "three.zelv", Project(3));
  for (const bool append : {false, true}) {
    SCOPED_TRACE(append ? "added to the list" : "opened");
    test::THeldTurns held(test::kTurnsToSee, test::kHoldDeadline);
    SetMethodListReadHookForTesting([&] { held.Hold(); });
    if (append)
      window->AppendProjectFile(dir / "three.zelv", 0);
    else
      window->LoadProjectFile(dir / "three.zelv", true);
    SetMethodListReadHookForTesting(nullptr);
    ASSERT_TRUE(held.Done());
    EXPECT_FALSE(held.HeldOnWindowThread());
    EXPECT_TRUE(held.Enough()) << "the window turned " << held.TurnsWhileHeld() << " times while the file was read";
    EXPECT_EQ(held.GatedTurnsWhileHeld(), held.TurnsWhileHeld()) << "the gate opened while the file was read";
  }
  EXPECT_EQ(window->Project().Title, "many");
  EXPECT_EQ(Masks(), (std::vector<std::string>{"m0", "m1", "m2", "m0", "m1", "m2"}));
  EXPECT_TRUE(messages.empty());
}

// Cancel while the file is read: the window's project stays, and the read left behind ends on its
// own with nothing taken.
TEST_F(ServedLoadsTest, CancelWhileAProjectIsReadKeepsTheOldOne) {
  WriteFile(dir / "three.zelv", Project(3));
  auto readDone = std::make_shared<std::atomic<bool>>(false);
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  QTimer canceller;
  canceller.setInterval(0);
  QObject::connect(&canceller, &QTimer::timeout, [&] {
    if (*cancelled || !ProgressAdd || !ProgressAdd->isVisible()) return;
    *cancelled = true;
    QTest::mouseClick(ProgressAdd->findChild<QPushButton*>("btnCancel"), Qt::LeftButton);
  });
  canceller.start();
  // The hold ends only once the load was cancelled (or after the bound): the cancel cannot wait
  // for the read.
  SetMethodListReadHookForTesting([readDone, cancelled] {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!*cancelled && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    *readDone = true;
  });
  window->LoadProjectFile(dir / "three.zelv", true);
  EXPECT_TRUE(*cancelled);
  EXPECT_EQ(window->Project().Title, "");
  EXPECT_EQ(window->MethodList().Count(), 0);
  EXPECT_TRUE(messages.empty());
  // The hook is let go only once the read left behind has passed it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return readDone->load(); }, 10000));
  SetMethodListReadHookForTesting(nullptr);
}

// A project of many methods: the first 500 are made and shown, those past them are only counted
// (no method is made of them), and the project is not its file as it stands.
TEST_F(ServedLoadsTest, AProjectOfManyMethodsMakesOnlyThoseItKeeps) {
  constexpr int kMethods = 3000;
  WriteFile(dir / "many.zelv", Project(kMethods));
  std::atomic<int> made{0};
  SetMethodLoadHookForTesting([&] { ++made; });
  window->LoadProjectFile(dir / "many.zelv", true);
  SetMethodLoadHookForTesting(nullptr);
  EXPECT_EQ(messages, (std::vector<std::string>{"The list contains 3000 methods. Only the first 500 will me loaded."}));
  // One turn a method, and one after them.
  EXPECT_EQ(made, 501);
  EXPECT_EQ(Masks(), MaskRange(0, 500));
  EXPECT_TRUE(window->Project().IsDirty());
}

// Many methods shown at once (a project opened, or its methods added to the list) keep the window
// turning while their entries are made, and the list ends as the project's.
TEST_F(ServedLoadsTest, ManyMethodsAreShownWithTheWindowTurning) {
  constexpr int kMethods = 36;
  WriteFile(dir / "many.zelv", Project(kMethods));
  WriteFile(dir / "one.zelv", Project(1));
  for (const bool append : {false, true}) {
    SCOPED_TRACE(append ? "added to the list" : "opened");
    window->LoadProjectFile(dir / "one.zelv", true);
    WaitForFreedPanels();
    SlowPanels();
    steps = 0;
    const TRun run = Run([&] {
      if (append)
        window->AppendProjectFile(dir / "many.zelv", -1);
      else
        window->LoadProjectFile(dir / "many.zelv", true);
    });
    TMethodUI::SetPanelHookForTesting(nullptr);
    EXPECT_GE(steps, kMethods) << "the entries were not made";
    EXPECT_LE(run.MostStepsBetweenTurns, kMostStepsBetweenTurns) << "that many slowed steps went by without a turn of the window";
    std::vector<std::string> expected = MaskRange(0, kMethods);
    if (append) expected.insert(expected.begin(), "m0");
    EXPECT_EQ(Masks(), expected);
    // Opened, the last entry is the open one; added, the one that was open stays so.
    EXPECT_EQ(window->MethodList().GetCurrentIndex(), append ? 0 : kMethods - 1);
    EXPECT_EQ(Enabled("mniClearBatchMethods"), true);
    EXPECT_EQ(Enabled("mniDeleteBatchMethod"), true);
    EXPECT_EQ(Enabled("mniBatchMethodsDown"), append);
    EXPECT_EQ(Enabled("mniBatchMethodsUp"), !append);
  }
  EXPECT_TRUE(messages.empty());
}

// Replacing a project of many methods (New, Open, Clear methods) frees its entries' panels with
// the window turning, stores the methods' defaults, and leaves the new list as it should be.
TEST_F(ServedLoadsTest, ReplacingManyMethodsFreesTheirPanelsWithTheWindowTurning) {
  constexpr int kMethods = 36;
  WriteFile(dir / "many.zelv", Project(kMethods));
  WriteFile(dir / "two.zelv", "{\"type\":\"project\",\"title\":\"two\",\"methods\":["
                              "{\"methodname\":\"newname\",\"mask\":\"a\"},{\"methodname\":\"newname\",\"mask\":\"b\"}]}");
  answer = TMsgAnswer::Yes;  // clearing asks first
  const struct {
    const char* Name;
    std::function<void()> Command;
    std::vector<std::string> Masks;
  } cases[] = {
      {"new", [&] { window->btnProjectNewClick(); }, {}},
      {"open", [&] { window->LoadProjectFile(dir / "two.zelv", true); }, {"a", "b"}},
      {"clear", [&] { window->mniClearBatchMethodsClick(); }, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    window->LoadProjectFile(dir / "many.zelv", true);
    WaitForFreedPanels();
    ASSERT_EQ(window->MethodList().Count(), kMethods);
    Config.MethodDefaults = TMethodDefaults();
    SlowPanels();
    steps = 0;
    const TRun run = Run([&] {
      c.Command();
      WaitForFreedPanels();
    });
    TMethodUI::SetPanelHookForTesting(nullptr);
    EXPECT_GE(steps, kMethods) << "the panels were not freed";
    EXPECT_LE(run.MostStepsBetweenTurns, kMostStepsBetweenTurns) << "that many slowed steps went by without a turn of the window";
    EXPECT_EQ(Masks(), c.Masks);
    EXPECT_EQ(window->MethodList().GetCurrentIndex(), static_cast<int>(c.Masks.size()) - 1);
    EXPECT_EQ(Enabled("mniClearBatchMethods"), !c.Masks.empty());
    EXPECT_EQ(Enabled("mniDeleteBatchMethod"), !c.Masks.empty());
    EXPECT_EQ(window->findChild<QWidget*>("pnlNoMethodsFound")->isHidden(),
              !(Config.HelpGettingStarted && c.Masks.empty()));
    // The last of the methods given up left its settings as its kind's defaults.
    const TJSONObject* defaults = Config.GetMethodDefaults("newname");
    ASSERT_NE(defaults, nullptr);
    EXPECT_EQ(JSONString(*defaults, "mask"), "m" + std::to_string(kMethods - 1));
  }
  EXPECT_EQ(messages, std::vector<std::string>{"Clear method list?"});
}

// A project whose script is past the bound is refused, the method named; the window's project
// stays.
TEST_F(ServedLoadsTest, AProjectWithAnOversizedScriptIsRefusedNamingTheMethod) {
  SetMethodTextBoundForTesting(4096);
  struct Reset {
    ~Reset() { SetMethodTextBoundForTesting(0); }
  } reset;
  WriteFile(dir / "big.zelv", "{\"type\":\"project\",\"title\":\"big\",\"methods\":[{\"methodname\":\"newname\"},"
                              "{\"methodname\":\"script\",\"script\":\"" +
                                  std::string(10000, 'x') + "\"}]}");
  try {
    window->LoadProjectFile(dir / "big.zelv", true);
    ADD_FAILURE() << "loaded";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot load \"" + dir / "big.zelv" +
                                         "\": Method 2 (\"Script\") holds a text of 9.8 KB; a text may hold at most "
                                         "4.0 KB.");
  }
  EXPECT_EQ(window->Project().Title, "");
  EXPECT_EQ(window->MethodList().Count(), 0);
}

// Folder mode lists many folders, and a mask that keeps few files searches many: both serve the
// window, and Cancel adds nothing.
TEST_F(ServedLoadsTest, FolderListingsServeTheWindowAndCancelAddsNothing) {
  constexpr int kFolders = 60;
  for (int i = 0; i < kFolders; ++i) WriteFile(dir / ("tree/d" + std::to_string(i) + "/f.txt"), "x");
  WriteFile(dir / "tree/d7/keep.jpg", "x");
  const std::string tree = dir / "tree";
  SlowListings();
  // The progress window disables the main window, whose buttons then show their disabled look:
  // drawn from an image file there, it would hold the window's thread while the listing goes on.
  test::THeldTurns drawn;
  SetThemeImageDrawHookForTesting([&] { drawn.Hold(); });
  const struct {
    const char* Name;
    bool FileMode;
    std::function<void()> Command;
    int Added;  // when it runs to its end
  } cases[] = {
      {"folders", false, [&] { window->AddFolders({tree}, true, true); }, kFolders + 1},
      {"a mask that keeps one file", true, [&] { window->AddFilesFromFolders({tree}, true, "*.jpg", "", false); }, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_TRUE(window->SetFileMode(c.FileMode));
    TBatchList& list = c.FileMode ? window->FileList() : window->FolderList();
    steps = 0;
    const TRun stopped = Run(c.Command, kFolders / 4);
    ASSERT_TRUE(stopped.Cancelled) << "the listing ended before it could be stopped";
    EXPECT_LE(stopped.MostStepsBetweenTurns, kMostStepsBetweenTurns) << "that many slowed steps went by without a turn of the window";
    EXPECT_LT(steps, kFolders);
    EXPECT_EQ(list.Count(), 0);

    steps = 0;
    const TRun done = Run(c.Command);
    EXPECT_TRUE(done.ProgressShown);
    EXPECT_LE(done.MostStepsBetweenTurns, kMostStepsBetweenTurns) << "that many slowed steps went by without a turn of the window";
    EXPECT_EQ(list.Count(), c.Added);
    EXPECT_TRUE(messages.empty());
  }
  EXPECT_EQ(drawn.Holds(), 0) << "images were drawn from their files while the folders were listed";
  EXPECT_TRUE(Listed(window->FileList(), dir / "tree/d7/keep.jpg"));
}

}  // namespace
}  // namespace zelv
