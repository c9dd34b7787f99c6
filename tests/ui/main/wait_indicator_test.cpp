// Waits on ExifTool keep the window painted and can be cancelled from the small progress window.
#include "ui/main/wait_indicator.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <memory>

#include "core/wait_hook.h"
#include "items/batch_list.h"
#include "items/exiftool_access.h"
#include "items/ren_info.h"
#include "main_window_fixture.h"
#include "metadata/exiftool_util.h"
#include "services/metadata_services.h"
#include "test_support.h"
#include "ui/batch/progress_add_window.h"
#include "ui/main/main_window.h"
#include "ui/main/program_start.h"

namespace zelv {
namespace {

class WaitIndicatorTest : public test::TMainWindowFixture {};

TEST_F(WaitIndicatorTest, StartUpInstallsTheBridgeAndTheWindowLoadsTheCapabilities) {
  UninstallMetadataServices();
  EXPECT_EQ(CreateExifToolAccess(), nullptr);
  PrepareApplication(*static_cast<QApplication*>(QCoreApplication::instance()));
  EXPECT_NE(CreateExifToolAccess(), nullptr);
  auto window = std::make_unique<TZelvMain>();
  EXPECT_TRUE(TExifToolUtil::CapabilitiesStarted());
  TExifToolUtil::WaitForCapabilities();
  EXPECT_TRUE(TExifToolUtil::IsReadableExtension(".jpg"));
  ASSERT_NE(window->WaitIndicator(), nullptr);
  EXPECT_TRUE(HasWaitHook());
}

// ExifTool here answers nothing until the test lets it go: a Cancel heard ends the wait within the
// turn that clicked it; one not heard leaves the wait open until the test lets ExifTool go, many
// turns later.
TEST_F(WaitIndicatorTest, ASlowExifToolShowsTheProgressWindowAndCancelEndsTheWait) {
  auto window = std::make_unique<TZelvMain>();
  window->show();
  QApplication::setActiveWindow(window.get());
  InstallMetadataServices();
  TExifToolUtil::WaitForCapabilities();
  const TExifToolCapabilities saved = TExifToolUtil::Capabilities();
  TExifToolCapabilities lists;
  lists.ReadableExtensions = {".jpg"};
  TExifToolUtil::SetCapabilitiesForTesting(lists);
  test::TempDir dir;
  const std::string go = dir / "go";
  ASSERT_EQ(mkfifo(go.c_str(), 0600), 0);
  // The shell waits in the fifo's opening until a writer comes: no child of its own holds the
  // pipes after it is killed.
  test::WriteFile(dir / "exiftool", "#!/bin/sh\nread line < '" + go + "'\n");
  chmod((dir / "exiftool").c_str(), 0755);
  const auto letGo = [&] {
    const int fd = ::open(go.c_str(), O_WRONLY | O_NONBLOCK);  // fails when nobody waits
    if (fd < 0) return false;
    const bool written = ::write(fd, "\n", 1) == 1;
    ::close(fd);
    return written;
  };
  TExifToolUtil::SetExePathOverride(dir / "exiftool");
  test::WriteFile(dir / "photo.jpg", "not really");
  window->AddFiles({dir / "photo.jpg"}, 0);
  ASSERT_EQ(window->CurrentList()->Count(), 1);
  const TJSONObject settings = {{"methodname", "newname"}, {"mask", "<exiftool:Make>x"}, {"applyto", "name"}};
  window->AddMethodOfClass("newname", true, &settings);

  constexpr int kTurnsToLetGo = 40;
  constexpr int kMostTurnsAfterClick = 4;  // the wait's last pass of events (20 ms) at a 20 ms timer
  int waits = 0;
  bool shown = false, letGoAfterCancel = false;
  int turnsAfterCancel = -1;
  QTimer poll;
  poll.setInterval(20);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    ++waits;
    TProgressAdd* progress = window->WaitIndicator()->Window();
    if (!progress || !progress->isVisible()) return;
    if (turnsAfterCancel >= 0) {
      if (++turnsAfterCancel == kTurnsToLetGo) letGoAfterCancel = letGo();
      return;
    }
    shown = true;
    auto* cancel = progress->findChild<QAbstractButton*>("btnCancel");
    ASSERT_NE(cancel, nullptr);
    turnsAfterCancel = 0;
    cancel->click();
  });
  poll.start();
  window->RunBatch(true);
  poll.stop();
  letGo();  // an ExifTool left running ends
  EXPECT_TRUE(shown);
  EXPECT_GE(waits, 4);  // timers kept running during the wait
  ASSERT_GE(turnsAfterCancel, 0);
  EXPECT_LE(turnsAfterCancel, kMostTurnsAfterClick) << "the window's turns with the wait still open after the click";
  EXPECT_FALSE(letGoAfterCancel) << "the wait went on after the Cancel until ExifTool was let go";
  TRenInfo* item = window->CurrentList()->Items[0].get();
  // A read stopped before ExifTool answered leaves the name without its value: the item fails.
  EXPECT_EQ(item->ErrorCode, stInvalidTag);
  EXPECT_EQ(item->ErrorMessage.str(), "Cancelled");
  TProgressAdd* left = window->WaitIndicator()->Window();
  EXPECT_TRUE(!left || !left->isVisible());  // closed with the wait
  EXPECT_TRUE(window->isEnabled());
  // The window that was active before the wait is again, window manager or not: what waits for
  // an active window (watched files) goes on.
  QTest::qWait(20);
  EXPECT_EQ(QApplication::activeWindow(), window.get());

  TExifToolUtil::SetExePathOverride("");
  TExifToolUtil::SetCapabilitiesForTesting(saved);
  UninstallMetadataServices();
}

}  // namespace
}  // namespace zelv
