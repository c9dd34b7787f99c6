#include "ui/main/main_window.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTableView>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
#include <unistd.h>

#include "batch/batch_project.h"
#include "core/app_paths.h"
#include "core/config.h"
#include "core/json_file.h"
#include "items/batch_list.h"
#include "main_window_fixture.h"
#include "methods/new_name_method.h"
#include "platform/file_system.h"
#include "platform/loose_threads.h"
#include "platform/paths.h"
#include "tags/tag_parser.h"
#include "descriptors_used_up.h"
#include "test_support.h"
#include "ui/base/message_boxes.h"
#include "ui/batch/progress_add_window.h"
#include "ui/dialogs/add_folder_choice_dialog.h"
#include "ui/main/path_list_server.h"
#include "ui/views/items_list_helper.h"

namespace zelv {
namespace {

using test::TempDir;
using test::WriteFile;

// Every message box of a test is recorded and answered with a fixed answer.
class MainWindowTest : public test::TMainWindowFixture {
protected:
  void SetUp() override {
    TMainWindowFixture::SetUp();
    Config.ListLimit = 30000;
  }

  std::vector<std::string> MakeFiles(const TempDir& dir, int count, const std::string& prefix = "f") {
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
      paths.push_back(dir / (prefix + std::to_string(i) + ".txt"));
      WriteFile(paths.back(), "x");
    }
    return paths;
  }
  static std::vector<std::string> Paths(TBatchList& list) {
    std::vector<std::string> paths;
    for (int32_t i = 0; i < list.Count(); ++i) paths.push_back(list.GetItem(i)->FileName);
    return paths;
  }
};

TEST_F(MainWindowTest, StartsWithAnEmptyFileListAndTheLeftSidePanels) {
  TZelvMain window;
  EXPECT_EQ(window.windowTitle().toStdString(), "Zelvan Studio 4.26");
  EXPECT_EQ(window.CurrentList(), &window.FileList());
  EXPECT_TRUE(window.Project().FileMode);
  EXPECT_EQ(TagParser().Project, &window.Project());
  EXPECT_FALSE(window.UpdatesSuspended());
  EXPECT_FALSE(window.LeftSide()->isHidden());
  EXPECT_TRUE(window.RightSide()->isHidden());
  // The first panel of the side is the one shown.
  EXPECT_FALSE(window.SidePanel(spMethods)->isHidden());
  EXPECT_TRUE(window.SidePanel(spFileInfo)->isHidden());
  EXPECT_TRUE(messages.empty());
}

TEST_F(MainWindowTest, PanelsAllOnTheRightHideTheLeftSide) {
  for (std::string* key : {&Config.PanelLocationMethods, &Config.PanelLocationFileInfo, &Config.PanelLocationPreview,
                           &Config.PanelLocationFolder, &Config.PanelLocationWatch})
    *key = "right";
  Config.Save();
  TZelvMain window;
  EXPECT_TRUE(window.LeftSide()->isHidden());
  EXPECT_FALSE(window.RightSide()->isHidden());
  // Clicking the shown panel's button collapses its side; a second click brings it back.
  EXPECT_TRUE(window.ToggleSidePanelSide(spMethods) == false);
  EXPECT_TRUE(window.RightSide()->isHidden());
  EXPECT_TRUE(Config.RightPanelCollapsed);
  EXPECT_TRUE(window.ToggleSidePanelSide(spPreview));
  EXPECT_FALSE(window.RightSide()->isHidden());
}

TEST_F(MainWindowTest, TheSessionKeepsMethodsModeAndDirtyState) {
  TempDir dir;
  const std::string projectFile = dir / "named.zelv";
  {
    TZelvMain window;
    auto method = std::make_unique<TBatchMethodNewName>();
    method->Mask = "<Name>_x";
    window.Project().Methods.push_back(std::move(method));
    window.Project().BatchMode = bmMove;
    window.SaveProjectToFile(projectFile, true);
    SettleSaves();
    window.Project().Methods.front()->Active = false;  // a change after saving: dirty
    ASSERT_TRUE(window.Project().IsDirty());
    answer = TMsgAnswer::No;
    EXPECT_TRUE(window.FormCloseQuery());
    window.FormDestroy();
  }
  ASSERT_TRUE(platform::FileExists(GetAppPath(apMethodsFile)));
  TZelvMain window;
  window.StartupTimerTimer();
  TBatchProject& project = window.Project();
  ASSERT_EQ(project.Methods.size(), 1u);
  EXPECT_EQ(static_cast<TBatchMethodNewName&>(*project.Methods[0]).Mask, "<Name>_x");
  EXPECT_FALSE(project.Methods[0]->Active);
  EXPECT_EQ(project.BatchMode, bmMove);
  EXPECT_EQ(project.FileName, projectFile);
  EXPECT_TRUE(project.IsDirty());
  EXPECT_EQ(TagParser().Project, &project);
  // The recent list holds the absolute name.
  ASSERT_FALSE(Config.RecentMethods.empty());
  EXPECT_EQ(Config.RecentMethods.front(), projectFile);
}

// Closes a window holding one New Name method, so that the session file holds it; its bytes.
std::string WriteSessionWithOneMethod() {
  {
    TZelvMain window;
    auto method = std::make_unique<TBatchMethodNewName>();
    method->Mask = "<Name>_kept";
    window.Project().Methods.push_back(std::move(method));
    window.FormDestroy();
  }
  return test::ReadFile(GetAppPath(apMethodsFile));
}

// A session file the window cannot read is kept aside before closing writes the session again:
// each failure under the next free ".bad" name, byte for byte, and the box says where.
TEST_F(MainWindowTest, ASessionThatFailsToLoadIsKeptAsideBeforeClosingWritesIt) {
  const std::string session = GetAppPath(apMethodsFile);
  const std::string written = WriteSessionWithOneMethod();
  ASSERT_NE(written.find("<Name>_kept"), std::string::npos);
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"truncated", written.substr(0, written.size() / 2)},
      {"nested too deep", "{\"methods\":" + std::string(kMaxJSONDepth + 10, '[') + std::string(kMaxJSONDepth + 10, ']') + "}"},
      // Over the limit by its size alone (the file is sparse: the NUL bytes take no disk).
      {"too large", written + std::string(kMaxJSONFileBytes + 1 - written.size(), '\0')},
  };
  const auto removeKept = [&] {
    for (const char* suffix : {".bad", ".bad.1", ".bad.2"}) platform::DeleteFile(session + suffix);
  };
  removeKept();
  std::vector<std::string> keptNames;
  for (const auto& c : cases) {
    if (c.bytes.size() > kMaxJSONFileBytes) {
      WriteFile(session, written);
      ASSERT_EQ(::truncate(session.c_str(), static_cast<off_t>(c.bytes.size())), 0);
    } else {
      WriteFile(session, c.bytes);
    }
    messages.clear();
    {
      TZelvMain window;
      RunShowingErrors(&window, [&] { window.StartupTimerTimer(); });
      EXPECT_TRUE(window.Project().Methods.empty()) << c.name;
      window.FormDestroy();
    }
    const std::string kept = session + ".bad" + (keptNames.empty() ? "" : "." + std::to_string(keptNames.size()));
    keptNames.push_back(kept);
    ASSERT_EQ(messages.size(), 1u) << c.name;
    EXPECT_EQ(messages[0].rfind("Error\n\nCannot load \"" + session + "\": ", 0), 0u) << messages[0];
    EXPECT_NE(messages[0].find("\n\nThe file was kept as \"" + kept + "\"."), std::string::npos) << messages[0];
    // Closing wrote a fresh session; every earlier copy is still there as it was.
    EXPECT_TRUE(platform::FileExists(session)) << c.name;
    for (size_t i = 0; i < keptNames.size(); ++i) EXPECT_TRUE(test::ReadFile(keptNames[i]) == cases[i].bytes) << c.name << " " << i;
  }
  removeKept();
}

// The session file is looked up (whether there is one; whether a file that failed to load is
// still there, to keep it aside) off the window's thread: while the disk holds the look-up the
// window turns and its progress window's Cancel acts. A start stopped so leaves the session as it
// was; a failed file is kept aside all the same.
TEST_F(MainWindowTest, TheSessionLookedUpOnAHeldDiskLeavesCancelActing) {
  const std::string session = GetAppPath(apMethodsFile);
  struct TCase {
    const char* Name;
    bool Broken;  // the session does not load
  };
  for (const TCase& c : {TCase{"at start", false}, TCase{"failed to load", true}}) {
    SCOPED_TRACE(c.Name);
    const std::string before = WriteSessionWithOneMethod();
    platform::DeleteFile(session + ".bad");
    if (c.Broken) WriteFile(session, before.substr(0, before.size() / 2));
    // Shared with the look-up's thread, which may end after the test has moved on.
    struct THold {
      std::atomic<bool> Holding{false}, Cancelled{false}, OnWindowThread{false};
      std::atomic<int> LookUps{0};
    };
    auto hold = std::make_shared<THold>();
    // A session that fails is looked up again once it has failed: that look-up is held.
    const int held = c.Broken ? 2 : 1;
    platform::SetPathLookupHookForTesting([hold, session, held](const std::string& path) {
      if (path != session || ++hold->LookUps != held) return;
      if (QThread::currentThread() == QCoreApplication::instance()->thread()) hold->OnWindowThread = true;
      hold->Holding = true;
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (!hold->Cancelled && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      hold->Holding = false;
    });
    QTimer canceller;
    canceller.setInterval(0);
    QObject::connect(&canceller, &QTimer::timeout, [&] {
      if (hold->Cancelled || !hold->Holding || !ProgressAdd || !ProgressAdd->isVisible()) return;
      hold->Cancelled = true;
      QTest::mouseClick(ProgressAdd->findChild<QPushButton*>("btnCancel"), Qt::LeftButton);
    });
    canceller.start();
    messages.clear();
    {
      TZelvMain window;
      window.show();
      RunShowingErrors(&window, [&] { window.StartupTimerTimer(); });
      platform::SetPathLookupHookForTesting(nullptr);
      canceller.stop();
      EXPECT_TRUE(hold->Cancelled) << "Cancel did not act while the disk held the look-up";
      EXPECT_FALSE(hold->OnWindowThread);
      EXPECT_TRUE(window.Project().Methods.empty());
      window.FormDestroy();
    }
    platform::WaitForLooseThreadsForTesting();
    if (c.Broken) {
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_NE(messages[0].find("\n\nThe file was kept as \"" + session + ".bad\"."), std::string::npos)
          << messages[0];
      EXPECT_TRUE(test::ReadFile(session + ".bad") == before.substr(0, before.size() / 2));
    } else {
      EXPECT_TRUE(messages.empty());
      EXPECT_TRUE(test::ReadFile(session) == before);
    }
    platform::DeleteFile(session + ".bad");
  }
}

// A session that cannot be read for a reason that may pass (no descriptors left) may be whole: it
// stays where it is, nothing is kept aside, and closing does not write the session over it.
TEST_F(MainWindowTest, ASessionThatCannotBeReadForAPassingReasonStaysAsItWas) {
  const std::string session = GetAppPath(apMethodsFile);
  const std::string before = WriteSessionWithOneMethod();
  ASSERT_NE(before.find("<Name>_kept"), std::string::npos);
  platform::DeleteFile(session + ".bad");
  {
    TZelvMain window;
    std::string error;
    {
      const test::DescriptorsUsedUp used;
      try {
        window.LoadProjectFile(session, false);
      } catch (const std::exception& e) {
        error = e.what();
      }
    }
    EXPECT_NE(error.find(platform::SysErrorMessage(EMFILE)), std::string::npos) << error;
    EXPECT_NE(error.find("The file is left as it is."), std::string::npos) << error;
    EXPECT_TRUE(window.Project().Methods.empty());
    window.FormDestroy();
  }
  EXPECT_TRUE(test::ReadFile(session) == before);
  EXPECT_FALSE(platform::PathExists(session + ".bad"));
}

// A method list named on the command line that fails to load leaves the last session in the
// window and the session file as it was; the named file stays where it is, untouched.
TEST_F(MainWindowTest, AFailedListOnTheCommandLineLeavesTheSessionAsItWas) {
  TempDir dir;
  const std::string session = GetAppPath(apMethodsFile);
  {
    TZelvMain window;
    auto method = std::make_unique<TBatchMethodNewName>();
    method->Mask = "<Name>_session";
    window.Project().Methods.push_back(std::move(method));
    window.FormDestroy();
  }
  const std::string before = test::ReadFile(session);
  const std::string named = dir / "broken.zelv";
  WriteFile(named, before.substr(0, before.size() / 2));
  {
    TZelvMain window({named});
    window.FormShow();
    RunShowingErrors(&window, [&] { window.StartupTimerTimer(); });
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("Error\n\nCannot load \"" + named + "\": ", 0), 0u) << messages[0];
    ASSERT_EQ(window.Project().Methods.size(), 1u);
    EXPECT_EQ(static_cast<TBatchMethodNewName&>(*window.Project().Methods[0]).Mask, "<Name>_session");
    window.FormDestroy();
  }
  EXPECT_TRUE(test::ReadFile(session) == before);
  EXPECT_EQ(test::ReadFile(named), before.substr(0, before.size() / 2));
  EXPECT_FALSE(platform::PathExists(named + ".bad"));
  EXPECT_FALSE(platform::PathExists(session + ".bad"));
}

// The open project's own file is written again by Save: when it no longer loads, it is kept aside
// first. A file the window never writes stays where it is, as it is.
TEST_F(MainWindowTest, AProjectFileThatFailsToLoadIsKeptAsideOnlyWhenTheWindowWritesItsName) {
  TempDir dir;
  const std::string own = dir / "own.zelv", other = dir / "other.zelv";
  const std::string damaged = "{\"methods\": [{\"methodname\": \"newname\"";
  TZelvMain window;
  auto method = std::make_unique<TBatchMethodNewName>();
  method->Mask = "<Name>_own";
  window.Project().Methods.push_back(std::move(method));
  window.SaveProjectToFile(own, true);
  SettleSaves();
  WriteFile(own, damaged);
  WriteFile(other, damaged);
  EXPECT_FALSE(RunShowingErrors(&window, [&] { window.LoadProjectFile(own, true); }));
  EXPECT_FALSE(RunShowingErrors(&window, [&] { window.LoadProjectFile(other, true); }));
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_NE(messages[0].find("\n\nThe file was kept as \"" + own + ".bad\"."), std::string::npos) << messages[0];
  EXPECT_EQ(messages[1].rfind("Error\n\nCannot load \"" + other + "\": ", 0), 0u) << messages[1];
  EXPECT_EQ(messages[1].find("kept"), std::string::npos) << messages[1];
  ASSERT_EQ(window.Project().Methods.size(), 1u);
  EXPECT_EQ(window.Project().FileName, own);
  window.SaveProject();
  SettleSaves();
  EXPECT_EQ(test::ReadFile(own + ".bad"), damaged);
  EXPECT_NE(test::ReadFile(own).find("<Name>_own"), std::string::npos);
  EXPECT_EQ(test::ReadFile(other), damaged);
  EXPECT_FALSE(platform::PathExists(other + ".bad"));
}

TEST_F(MainWindowTest, ClosingIsRefusedWhileABatchRunsAndOnCancel) {
  TempDir dir;
  TZelvMain window;
  window.SetBatchRunning(true);
  EXPECT_FALSE(window.FormCloseQuery());
  window.SetBatchRunning(false);
  EXPECT_TRUE(window.FormCloseQuery());  // an unnamed project asks nothing
  EXPECT_TRUE(messages.empty());
  window.SaveProjectToFile(dir / "p.zelv", true);
  SettleSaves();
  window.Project().PairRename = !window.Project().PairRename;
  answer = TMsgAnswer::Cancel;
  EXPECT_FALSE(window.FormCloseQuery());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "Save changes to project \"p\"?");
  // Yes saves the project off the window's thread; the window closes once the disk has taken it.
  answer = TMsgAnswer::Yes;
  EXPECT_FALSE(window.FormCloseQuery());
  SettleSaves();
  EXPECT_FALSE(window.Project().IsDirty());
  EXPECT_TRUE(window.FormCloseQuery());
  EXPECT_EQ(messages.size(), 2u);
}

TEST_F(MainWindowTest, AddsFilesOnceAndReportsDuplicatesAndMissingPaths) {
  TempDir dir;
  const auto files = MakeFiles(dir, 3);
  TZelvMain window;
  window.AddFiles({files[1], files[0]}, 0);
  EXPECT_EQ(Paths(window.FileList()), (std::vector<std::string>{files[1], files[0]}));
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(window.ItemGrid()->model()->rowCount(), 2);

  std::vector<std::string> again = {files[0], files[2], dir / "sub/../f1.txt", "", dir / "link.LNK"};
  for (int i = 0; i < 25; ++i) again.push_back(dir / ("missing" + std::to_string(i)));
  window.AddFiles(again, 0);
  EXPECT_EQ(window.FileList().Count(), 3);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], "2 of the items are already in the list");
  EXPECT_EQ(messages[1].rfind("25 items were not found.\n\n", 0), 0u);
  EXPECT_NE(messages[1].find(dir / "missing19"), std::string::npos);
  EXPECT_EQ(messages[1].find(dir / "missing20"), std::string::npos);
  EXPECT_EQ(messages[1].substr(messages[1].size() - 4), "\n...");

  // One of a kind is told in the singular.
  messages.clear();
  window.AddFiles({files[2], dir / "gone"}, 0);
  EXPECT_EQ(messages, (std::vector<std::string>{"1 of the items is already in the list",
                                                "1 item was not found.\n\n" + dir / "gone"}));

  messages.clear();
  window.AddFiles({dir / "nothing"}, afQuiet);
  EXPECT_TRUE(messages.empty());
}

TEST_F(MainWindowTest, TheListLimitAddsNothingBeyondIt) {
  TempDir dir;
  const auto files = MakeFiles(dir, 5);
  TZelvMain window;
  Config.ListLimit = 4;
  window.AddFiles({files[0], files[1], files[2]}, 0);
  window.AddFiles({files[3], files[4]}, 0);
  EXPECT_EQ(window.FileList().Count(), 3);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rfind("Cannot add files. You cannot add more than 4 items to the list.", 0), 0u);
  window.AddFiles({files[3]}, 0);
  EXPECT_EQ(window.FileList().Count(), 4);
}

// In folder mode a folder whose subfolders would pass the list's limit is refused as soon as the
// listing passes it: one message, nothing added, and most of the tree never read.
TEST_F(MainWindowTest, SubfoldersPastTheListLimitAreRefusedBeforeTheWholeTreeIsListed) {
  TempDir dir;
  int folders = 0;
  for (int a = 0; a < 5; ++a)
    for (int b = 0; b < 5; ++b)
      for (int c = 0; c < 5; ++c) {
        std::filesystem::create_directories(dir / ("top/a" + std::to_string(a) + "/b" + std::to_string(b) + "/c" +
                                                    std::to_string(c)));
        folders += (b == 0 && c == 0 ? 1 : 0) + (c == 0 ? 1 : 0) + 1;
      }
  ASSERT_EQ(folders, 155);
  TZelvMain window;
  ASSERT_TRUE(window.SetFileMode(false));
  int listed = 0;
  const std::string root = dir / "top";
  platform::SetPathLookupHookForTesting([&](const std::string& path) {
    if (path.compare(0, root.size(), root) == 0) ++listed;
  });
  Config.ListLimit = 10;
  window.AddFolders({root}, false, true);
  const int listedPastTheLimit = listed;
  listed = 0;
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rfind("Cannot add files. You cannot add more than 10 items to the list.", 0), 0u)
      << messages[0];
  EXPECT_EQ(window.FolderList().Count(), 0);
  EXPECT_LE(listedPastTheLimit, 12) << "folders read after the limit was passed";
  // With room for all of them, the whole tree comes in.
  messages.clear();
  Config.ListLimit = 200;
  window.AddFolders({root}, false, true);
  platform::SetPathLookupHookForTesting(nullptr);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(window.FolderList().Count(), folders);
}

// A subfolder that cannot be listed (no descriptors left, a failing disk, no right to read it)
// costs what lies inside it alone: every folder found is added, and the user is told which folder
// was not read and why.
TEST_F(MainWindowTest, AddingSubfoldersNamesAFolderThatCouldNotBeListed) {
  TempDir dir;
  std::filesystem::create_directories(dir / "top/bad/inner");
  std::filesystem::create_directories(dir / "top/good/deep");
  TZelvMain window;
  ASSERT_TRUE(window.SetFileMode(false));
  const std::string root = dir / "top";
  platform::SetListFaultHookForTesting([&](const std::string& folder, int& error) {
    if (folder == root + "/bad/") error = EIO;
  });
  window.AddFolders({root}, false, true);
  platform::SetListFaultHookForTesting(nullptr);
  EXPECT_EQ(window.FolderList().Count(), 3);  // bad, good, good/deep
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "1 folder could not be read: its subfolders were not added.\n\n" + root +
                             "/bad: " + platform::SysErrorMessage(EIO));
}

TEST_F(MainWindowTest, ProgressShowsAboveAThousandPathsAndCancelRestoresTheList) {
  TempDir dir;
  const auto files = MakeFiles(dir, 2001);
  TZelvMain window;
  window.AddFiles({files[2000]}, 0);
  // A timer fires only while the window lets events through, which it does at every turn of
  // the work; the label tells adding from the analysis that follows, which alone shows progress
  // for a thousand paths.
  const auto progressLabel = [] {
    QLabel* label = ProgressAdd ? ProgressAdd->findChild<QLabel*>("lblAddingFiles") : nullptr;
    return label ? label->text().toStdString() : std::string();
  };
  std::string seen;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (seen.empty()) seen = progressLabel();
  });
  poll.start(0);
  // The analysis takes a few turns: each file's reading waits a little.
  SetMetadataReadHookForTesting([](const std::string&) { std::this_thread::sleep_for(std::chrono::microseconds(200)); });
  window.AddFiles(std::vector<std::string>(files.begin(), files.begin() + 1000), 0);
  SetMetadataReadHookForTesting(nullptr);
  poll.stop();
  EXPECT_EQ(seen, "Analyzing files...");
  EXPECT_EQ(window.FileList().Count(), 1001);
  QCoreApplication::processEvents();

  window.ClearItems();
  window.AddFiles({files[2000]}, 0);
  // Cancel once the bar has moved: the bar moves by count, whatever the machine's speed.
  int positionAtCancel = -1;
  struct TOnShow : QObject {
    std::function<void()> Shown;
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (event->type() == QEvent::Show && watched == ProgressAdd && Shown) Shown();
      return false;
    }
  } onShow;
  onShow.Shown = [&] {
    QPointer<TProgressAdd> progress = ProgressAdd;
    auto* bar = progress->findChild<QProgressBar*>("barProgress");
    ASSERT_NE(bar, nullptr);
    QObject::connect(bar, &QProgressBar::valueChanged, &onShow, [&, progress](int value) {
      if (positionAtCancel >= 0 || value < 50 || !progress) return;
      seen = progressLabel();
      positionAtCancel = window.FileList().Count();
      window.CancelAdding();
    });
  };
  qApp->installEventFilter(&onShow);
  window.AddFiles(std::vector<std::string>(files.begin(), files.begin() + 2000), 0);
  qApp->removeEventFilter(&onShow);
  EXPECT_EQ(seen, "Adding files...");
  EXPECT_GT(positionAtCancel, 1);
  EXPECT_EQ(Paths(window.FileList()), (std::vector<std::string>{files[2000]}));
  EXPECT_EQ(ProgressAdd, nullptr);
  EXPECT_TRUE(window.isEnabled());
}

// A stopped add leaves the list as it was and reports nothing about the part it got through: a
// path it found missing before the stop is no failure of a command that did not happen.
TEST_F(MainWindowTest, AStoppedAddReportsNothingOfWhatItMetBeforeTheStop) {
  TempDir dir;
  auto paths = MakeFiles(dir, 1500);
  paths.insert(paths.begin(), dir / "missing.txt");
  TZelvMain window;
  QTimer::singleShot(0, [&] { window.CancelAdding(); });
  window.AddFiles(paths, 0);
  EXPECT_EQ(window.FileList().Count(), 0);
  EXPECT_TRUE(messages.empty()) << testing::PrintToString(messages);
}

TEST_F(MainWindowTest, FoldersGoThroughTheChoiceDialog) {
  TempDir dir;
  WriteFile(dir / "top/a.jpg", "x");
  WriteFile(dir / "top/b.txt", "x");
  WriteFile(dir / "top/deep/c.jpg", "x");
  WriteFile(dir / "loose.txt", "x");
  TZelvMain window;
  int shown = 0;
  bool chooseFiles = true;
  window.ExecAddFolderChoice = [&](TfrmAddFolderChoice& dialog) {
    ++shown;
    // The dialog's controls are what the window reads after OK.
    dialog.findChild<QAbstractButton*>(chooseFiles ? "rbAddFiles" : "rbAddFolders")->click();
    return true;
  };
  Config.AddFolderChoiceMask = "*.jpg";
  Config.AddFolderChoiceSubfolders = true;
  Config.AddFolderChoiceAddRootFolders = true;
  Config.AddFolderChoiceAddSubfolders = true;
  window.AddPaths({dir / "loose.txt"}, {dir / "top"});
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(Paths(window.FileList()),
            (std::vector<std::string>{dir / "loose.txt", dir / "top/a.jpg", dir / "top/deep/c.jpg"}));

  chooseFiles = false;
  window.AddPaths({}, {dir / "top"});
  EXPECT_EQ(window.CurrentList(), &window.FolderList());
  EXPECT_FALSE(window.Project().FileMode);
  EXPECT_EQ(Paths(window.FolderList()), (std::vector<std::string>{dir / "top/deep", dir / "top"}));

  // Cancel adds nothing.
  window.ExecAddFolderChoice = [](TfrmAddFolderChoice&) { return false; };
  window.ClearItems();
  window.AddPaths({}, {dir / "top"});
  EXPECT_EQ(window.FolderList().Count(), 0);
}

TEST_F(MainWindowTest, ARefusedSwitchToFoldersAddsNothing) {
  TempDir dir;
  WriteFile(dir / "top/a.jpg", "x");
  TZelvMain window;
  window.show();
  window.Project().BatchMode = bmCopy;
  window.ExecAddFolderChoice = [](TfrmAddFolderChoice& dialog) {
    dialog.findChild<QAbstractButton*>("rbAddFolders")->click();
    return true;
  };
  window.AddPaths({}, {dir / "top"});
  EXPECT_TRUE(window.Project().FileMode);
  EXPECT_EQ(window.FileList().Count(), 0);
  EXPECT_EQ(window.FolderList().Count(), 0);
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(), "The selected batch mode is not supported for use with folders.");
}

TEST_F(MainWindowTest, TheRootFolderKeepsItsSlash) {
  TZelvMain window;
  window.SetFileMode(false);
  window.AddFiles({"/", "/tmp/"}, 0);
  EXPECT_EQ(Paths(window.FolderList()), (std::vector<std::string>{"/", "/tmp"}));
}

TEST_F(MainWindowTest, CommandLineParametersAreMadeAbsolute) {
  TempDir dir;
  WriteFile(dir / "work/a.txt", "x");
  WriteFile(dir / "work/sub/b.txt", "x");
  WriteFile(dir / "work/list.ZELV", "{}");
  const auto oldFolder = std::filesystem::current_path();
  std::filesystem::current_path(dir / "work");
  {
    TZelvMain window({"list.ZELV", "a.txt", "sub/b.txt", "./sub/../a.txt", "missing.txt"});
    window.FormShow();
    EXPECT_EQ(window.StartupMethodList(), dir / "work/list.ZELV");
    EXPECT_EQ(Paths(window.FileList()), (std::vector<std::string>{dir / "work/a.txt", dir / "work/sub/b.txt"}));
    EXPECT_EQ(messages, (std::vector<std::string>{"1 of the items is already in the list"}));
  }
  {
    // A method list that is not the first parameter is an item like any other file.
    messages.clear();
    TZelvMain window({"a.txt", "list.ZELV"});
    window.FormShow();
    EXPECT_EQ(window.StartupMethodList(), "");
    EXPECT_EQ(window.FileList().Count(), 2);
  }
  std::filesystem::current_path(oldFolder);
}

TEST_F(MainWindowTest, DroppedMethodListsAskBeforeLoadingOne) {
  TempDir dir;
  WriteFile(dir / "one.zelv", "{}");
  WriteFile(dir / "two.zelv", "{}");
  WriteFile(dir / "x10.txt", "x");
  WriteFile(dir / "x9.txt", "x");
  TZelvMain window;
  answer = TMsgAnswer::No;
  window.FormDropFiles({dir / "one.zelv"});
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "Load method list?\n\nDo you want to load \"" + dir / "one.zelv" + "\"?");
  EXPECT_EQ(window.FileList().Count(), 0);
  window.FormDropFiles({dir / "one.zelv", dir / "two.zelv"});
  EXPECT_EQ(window.FileList().Count(), 2);
  window.ClearItems();
  Config.DragDropSort = true;
  window.FormDropFiles({dir / "x10.txt", dir / "x9.txt"});
  EXPECT_EQ(Paths(window.FileList()), (std::vector<std::string>{dir / "x9.txt", dir / "x10.txt"}));
}

TEST_F(MainWindowTest, RemovingByPathComparesExactly) {
  TempDir dir;
  WriteFile(dir / "a.JPG", "x");
  WriteFile(dir / "a.jpg", "x");
  TZelvMain window;
  window.AddFiles({dir / "a.JPG", dir / "a.jpg"}, 0);
  window.RemoveItemsByPath({dir / "a.jpg"});
  EXPECT_EQ(Paths(window.FileList()), (std::vector<std::string>{dir / "a.JPG"}));
}

// Files the watch folder saw go leave the list as its own Remove takes rows out: the keyboard's
// place stays on its item, or passes to the next one when its own item goes.
TEST_F(MainWindowTest, RemovingByPathKeepsTheKeyboardsPlaceOnItsItem) {
  TempDir dir;
  const auto files = MakeFiles(dir, 5);
  TZelvMain window;
  auto* grid = window.findChild<QTableView*>("lstItems");
  ASSERT_NE(grid, nullptr);
  const struct {
    const char* name;
    std::vector<int> gone;
    int current;
    int currentAfter;  // index into files
  } cases[] = {
      {"a row above the current one", {1}, 3, 3},
      {"the current row", {3}, 3, 4},
      {"rows above and the current one", {0, 2}, 2, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    window.ClearItems();
    window.AddFiles(files, 0);
    ASSERT_EQ(window.FileList().Count(), 5);
    grid->setCurrentIndex(grid->model()->index(c.current, 0));
    std::vector<std::string> gone;
    for (const int i : c.gone) gone.push_back(files[static_cast<size_t>(i)]);
    window.RemoveItemsByPath(gone);
    ASSERT_EQ(window.FileList().Count(), 5 - static_cast<int>(gone.size()));
    ASSERT_TRUE(grid->currentIndex().isValid());
    EXPECT_EQ(window.FileList().GetItem(grid->currentIndex().row())->FileName, files[static_cast<size_t>(c.currentAfter)]);
  }
}

TEST_F(MainWindowTest, PathListsFromTheSocketAreAddedAndWaitWhileAdding) {
  TempDir dir;
  const auto files = MakeFiles(dir, 2);
  TZelvMain window;
  ASSERT_TRUE(window.PathListServer().IsListening());
  bool sent = false;
  std::thread sender([&] { sent = SendPathList({files[1], files[0], "relative.txt"}, 4000); });
  QElapsedTimer timer;
  timer.start();
  while (window.FileList().Count() < 2 && timer.elapsed() < 5000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  sender.join();
  EXPECT_TRUE(sent);
  // Sorted, relative pieces dropped.
  EXPECT_EQ(Paths(window.FileList()), (std::vector<std::string>{files[0], files[1]}));
}

}  // namespace
}  // namespace zelv
