#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "core/app_paths.h"
#include "core/config.h"
#include "core/ini_file.h"
#include "core/version.h"
#include "held_turns.h"
#include "https_test_server.h"
#include "integration/update_check.h"
#include "main_window_fixture.h"
#include "platform/date_time.h"
#include "platform/file_system.h"
#include "platform/loose_threads.h"
#include "platform/paths.h"
#include "ui/base/app_gui_helper.h"
#include "ui/main/main_window.h"
#include "ui/main/path_list_server.h"
#include "items/batch_list.h"
#include "test_support.h"

#include <thread>

namespace zelv {
namespace {

using test::THttpsReply;
using test::THttpsRequest;
using test::THttpsTestServer;

class MainWindowUpdateTest : public test::TMainWindowFixture {
 protected:
  void SetUp() override {
    TMainWindowFixture::SetUp();
    platform::DeleteFile(GetAppPath(apUpdateFile));
    server_.Trust();
    setenv("ZELVAN_SERVICE_URL", server_.BaseURL().c_str(), 1);
    TAppGuiHelper::SetURLOpenerForTesting([this](const std::string& url) { opened_.push_back(url); });
    Reply("[UPDATE][04270100]");
  }
  void TearDown() override {
    // The "update" file is written off the window's thread: the writes end before it goes.
    platform::WaitForLooseThreadsForTesting();
    TAppGuiHelper::SetURLOpenerForTesting(nullptr);
    unsetenv("ZELVAN_SERVICE_URL");
    platform::DeleteFile(GetAppPath(apUpdateFile));
    TMainWindowFixture::TearDown();
  }
  void Reply(const std::string& body, int delayMs = 0) {
    server_.SetHandler([body, delayMs](const THttpsRequest&) {
      THttpsReply r;
      r.Body = body;
      r.DelayMs = delayMs;
      return r;
    });
  }
  QAction* CheckNewVersion(TZelvMain& window) { return window.findChild<QAction*>("mniCheckForUpdate"); }
  bool WaitFor(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
  }
  THttpsTestServer server_;
  std::vector<std::string> opened_;
};

TEST_F(MainWindowUpdateTest, FirstShowChecksInTheBackgroundAndShowsTheNotice) {
  TZelvMain window;
  window.StartUpdateCheck();
  ASSERT_TRUE(WaitFor([&] { return !window.UpgradePanel()->isHidden(); }));
  const size_t requests = server_.RequestCount();
  EXPECT_GE(requests, 1u);
  auto* now = window.findChild<QLabel*>("lblUpgradeNow");
  ASSERT_NE(now, nullptr);
  EXPECT_EQ(now->toolTip().toStdString(), "4.26 -> 4.27.1");
  EXPECT_EQ(window.findChild<QLabel*>("lblUpgradeText")->text().toStdString(),
            "A new version of Zelvan Studio is available. ");
  // Recorded for the next start (off the window's thread), which shows it again without asking.
  ASSERT_TRUE(WaitFor([&] { return ReadUpdateState(GetAppPath(apUpdateFile)).HasUpdate; }));
  const TUpdateState state = ReadUpdateState(GetAppPath(apUpdateFile));
  EXPECT_TRUE(state.HasUpdate);
  EXPECT_EQ(state.NewVersion, "4.27.1");
  EXPECT_EQ(state.CurrentVersion, kProgramVersion);
  emit now->linkActivated("#");
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0].rfind(server_.BaseURL() + "/download", 0), 0u) << opened_[0];
  TZelvMain second;
  second.StartUpdateCheck();
  EXPECT_TRUE(WaitFor([&] { return !second.UpgradePanel()->isHidden(); }));
  EXPECT_EQ(server_.RequestCount(), requests);  // shown again without asking
  emit second.findChild<QLabel*>("lblUpdateCloseBtn")->linkActivated("#");
  EXPECT_TRUE(second.UpgradePanel()->isHidden());
}

// The "update" file is read, given its client identifier and given the result off the window's
// thread: while the disk holds it the window turns with its gate open, and the check goes on
// once the disk answers.
TEST_F(MainWindowUpdateTest, TheUpdateFileOnAHeldDiskLeavesTheWindowTurning) {
  const std::string file = GetAppPath(apUpdateFile);
  struct TCase {
    const char* Name;
    bool Prepared;  // the file holds a client identifier already: only the result is written
    bool Write;     // the write is held, else the look-up
  };
  for (const TCase& c : {TCase{"read", false, false}, TCase{"identifier written", false, true},
                         TCase{"result recorded", true, true}}) {
    SCOPED_TRACE(c.Name);
    platform::DeleteFile(file);
    if (c.Prepared) PrepareUpdateCheck(file, Now(), true);
    TZelvMain window;
    test::THeldTurns turns(test::kTurnsToSee, test::kHoldDeadline);
    const auto hold = [&](const std::string& path) {
      if (path == file) turns.Hold();
    };
    if (c.Write)
      platform::SetFileWriteHookForTesting(hold);
    else
      platform::SetPathLookupHookForTesting(hold);
    window.StartUpdateCheck();
    const bool held = WaitFor([&] { return turns.Done(); });
    platform::SetFileWriteHookForTesting(nullptr);
    platform::SetPathLookupHookForTesting(nullptr);
    ASSERT_TRUE(held) << "the file was never reached where the hook holds it";
    EXPECT_FALSE(turns.HeldOnWindowThread());
    EXPECT_TRUE(turns.Enough()) << "the window turned " << turns.TurnsWhileHeld() << " times while the disk held it";
    EXPECT_EQ(turns.GatedTurnsWhileHeld(), 0) << "the window waited for the disk behind its gate";
    EXPECT_TRUE(WaitFor([&] { return !window.UpgradePanel()->isHidden(); }));
    EXPECT_TRUE(WaitFor([&] { return ReadUpdateState(file).HasUpdate; }));
    EXPECT_TRUE(IsValidClientID(ReadUpdateState(file).Client));
  }
}

// A window closed while its check's file work is held by the disk: the answer that comes later
// finds no window and does nothing, and no request is made for it.
TEST_F(MainWindowUpdateTest, AWindowClosedWhileItsUpdateFileIsHeldDropsTheAnswer) {
  const std::string file = GetAppPath(apUpdateFile);
  // Shared with the look-up's thread, which ends after the window has gone.
  struct THold {
    std::atomic<bool> Holding{false}, Released{false};
  };
  auto hold = std::make_shared<THold>();
  {
    auto window = std::make_unique<TZelvMain>();
    platform::SetPathLookupHookForTesting([hold, file](const std::string& path) {
      if (path != file) return;
      hold->Holding = true;
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (!hold->Released && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      hold->Holding = false;
    });
    window->StartUpdateCheck();
    ASSERT_TRUE(WaitFor([&] { return hold->Holding.load(); })) << "the file was read before the check started";
    window->FormDestroy();
  }
  hold->Released = true;
  platform::WaitForLooseThreadsForTesting();
  platform::SetPathLookupHookForTesting(nullptr);
  QCoreApplication::processEvents();
  EXPECT_EQ(server_.RequestCount(), 0u);
}

TEST_F(MainWindowUpdateTest, NoticeWithoutAVersionHasNoHintAndTheSettingOffShowsNothing) {
  Reply("[UPDATE]");
  {
    TZelvMain window;
    window.StartUpdateCheck();
    ASSERT_TRUE(WaitFor([&] { return !window.UpgradePanel()->isHidden(); }));
    EXPECT_TRUE(window.findChild<QLabel*>("lblUpgradeNow")->toolTip().isEmpty());
  }
  const size_t requests = server_.RequestCount();
  platform::WaitForLooseThreadsForTesting();
  platform::DeleteFile(GetAppPath(apUpdateFile));
  TZelvMain window;
  Config.CheckForUpdates = false;  // after the window has read its configuration
  window.StartUpdateCheck();
  QCoreApplication::processEvents();
  EXPECT_TRUE(window.UpgradePanel()->isHidden());
  EXPECT_EQ(server_.RequestCount(), requests);
}

// Counts the paint events a window itself receives.
class TPaintCounter : public QObject {
 public:
  int Paints = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++Paints;
    return false;
  }
};

TEST_F(MainWindowUpdateTest, AShownWindowAsksOnlyAfterItsFirstPaint) {
  TZelvMain window;
  TPaintCounter counter;
  window.installEventFilter(&counter);
  window.show();
  window.StartUpdateCheck();  // as the first show does, possibly before anything is painted
  EXPECT_EQ(window.UpdateRequestStarted(), counter.Paints > 0);
  bool askedBeforePaint = false;
  ASSERT_TRUE(WaitFor([&] {
    if (window.UpdateRequestStarted() && counter.Paints == 0) askedBeforePaint = true;
    return window.UpdateRequestStarted();
  }));
  EXPECT_FALSE(askedBeforePaint);
  ASSERT_TRUE(WaitFor([&] { return !window.UpgradePanel()->isHidden(); }));
  EXPECT_EQ(server_.RequestCount(), 1u);
  window.removeEventFilter(&counter);
}

TEST_F(MainWindowUpdateTest, ClosingTheWindowWhileTheRequestWaitsReturnsAtOnce) {
  Reply("[UPDATE]", 60000);  // far past the closing, however slow the machine
  auto window = std::make_unique<TZelvMain>();
  window->StartUpdateCheck();
  ASSERT_TRUE(WaitFor([&] { return server_.RequestCount() == 1; }));
  window->FormDestroy();
  window.reset();
  // The window went while the server still held its answer: closing cut the request short.
  EXPECT_EQ(server_.RepliesSent(), 0) << "closing waited for the reply";
  QCoreApplication::processEvents();
  EXPECT_FALSE(platform::PathExists(GetAppPath(apUpdateFile)) &&
               ReadUpdateState(GetAppPath(apUpdateFile)).HasUpdate);
}

TEST_F(MainWindowUpdateTest, MenuCommandAnswersInThreeBoxesAndWritesNoFile) {
  Config.CheckForUpdates = false;  // the command works whatever the setting
  TZelvMain window;
  platform::DeleteFile(GetAppPath(apUpdateFile));
  answer = TMsgAnswer::Yes;
  CheckNewVersion(window)->trigger();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "A new version of Zelvan Studio is available.\n4.26 -> 4.27.1\n\nWould you like to download the new version?");
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_NE(opened_[0].find("/download"), std::string::npos);

  Reply("nothing new");
  CheckNewVersion(window)->trigger();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1], "There are no new version of Zelvan Studio at this time.");

  // A check that got no answer says so with the reason; it never claims "no new version".
  const struct {
    const char* what;
    int status;
    const char* body;
    bool unreachable;
    const char* reason;
  } failures[] = {
      {"unreachable", 200, "", true, ""},
      {"server error", 500, "[UPDATE][04270100]", false, "HTTP status 500"},
      {"not found", 404, "nothing new", false, "HTTP status 404"},
      {"empty answer", 200, "", false, "empty answer"},
  };
  for (const auto& f : failures) {
    if (f.unreachable) {
      setenv("ZELVAN_SERVICE_URL", "https://127.0.0.1:1", 1);
    } else {
      setenv("ZELVAN_SERVICE_URL", server_.BaseURL().c_str(), 1);
      server_.SetHandler([&f](const THttpsRequest&) {
        THttpsReply r;
        r.Status = f.status;
        r.Body = f.body;
        return r;
      });
    }
    const size_t before = messages.size();
    CheckNewVersion(window)->trigger();
    ASSERT_EQ(messages.size(), before + 1) << f.what;
    EXPECT_EQ(messages.back().rfind("Error\n\nCould not check for updates.\n\n", 0), 0u) << f.what << ": " << messages.back();
    EXPECT_NE(messages.back().find(f.reason), std::string::npos) << f.what << ": " << messages.back();
    EXPECT_GT(messages.back().size(), std::string("Error\n\nCould not check for updates.\n\n").size()) << f.what;
    EXPECT_EQ(messages.back().find("There are no new version"), std::string::npos) << f.what;
  }
  EXPECT_FALSE(platform::PathExists(GetAppPath(apUpdateFile)));
  EXPECT_EQ(opened_.size(), 1u);
}

}  // namespace
}  // namespace zelv

namespace zelv {
namespace {

class MainWindowPathListTest : public test::TMainWindowFixture {};

TEST_F(MainWindowPathListTest, AMinimisedWindowComesBackWhenAListArrives) {
  test::TempDir dir;
  test::WriteFile(dir / "a.txt", "x");
  TZelvMain window;
  ASSERT_TRUE(window.PathListServer().IsListening());
  window.showMinimized();
  QCoreApplication::processEvents();
  bool sent = false;
  std::thread sender([&] { sent = SendPathList({dir / "a.txt"}, 4000); });
  QElapsedTimer timer;
  timer.start();
  while (window.FileList().Count() < 1 && timer.elapsed() < 5000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  sender.join();
  EXPECT_TRUE(sent);
  EXPECT_FALSE(window.isMinimized());
  EXPECT_TRUE(window.isVisible());
}

// Without a session folder the window listens in the user's private folder, where the helper
// looks; a link planted at that folder's name is refused with a box, and nothing is made where
// it leads.
TEST_F(MainWindowPathListTest, WithoutARuntimeFolderTheWindowListensOnlyInThePrivateFolder) {
  test::TempDir dir;
  test::WriteFile(dir / "a.txt", "x");
  // Put back however the test ends: the other tests use the session folder.
  struct TRestore {
    std::string Runtime = platform::GetEnv("XDG_RUNTIME_DIR"), Tmpdir = platform::GetEnv("TMPDIR");
    ~TRestore() {
      setenv("XDG_RUNTIME_DIR", Runtime.c_str(), 1);
      if (Tmpdir.empty())
        unsetenv("TMPDIR");
      else
        setenv("TMPDIR", Tmpdir.c_str(), 1);
    }
  } restore;
  unsetenv("XDG_RUNTIME_DIR");
  setenv("TMPDIR", dir.Path().c_str(), 1);
  const std::string folder = dir / ("zelvan-studio-" + std::to_string(::getuid()));
  const std::string socket = folder + "/TZelvMain-" + std::to_string(::getuid());
  {
    TZelvMain window;
    window.FormShow();
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(window.PathListServer().IsListening());
    EXPECT_TRUE(platform::PathExists(socket));
    bool sent = false;
    std::thread sender([&] { sent = SendPathList({dir / "a.txt"}, 4000, nullptr, socket); });
    QElapsedTimer timer;
    timer.start();
    while (window.FileList().Count() < 1 && timer.elapsed() < 5000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    sender.join();
    EXPECT_TRUE(sent);
  }
  std::filesystem::remove_all(folder);
  const std::string trap = dir / "trap";
  std::filesystem::create_directory(trap);
  std::filesystem::create_directory_symlink(trap, folder);
  {
    TZelvMain window;
    window.FormShow();
    EXPECT_FALSE(window.PathListServer().IsListening());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("The folder " + folder + " is not private to this user (a symbolic link)", 0), 0u)
        << messages[0];
  }
  EXPECT_TRUE(std::filesystem::is_empty(trap));
}

}  // namespace
}  // namespace zelv
