// Waits on ExifTool keep the window painted and can be cancelled from the small progress window.
#include "ui/main/wait_indicator.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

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
  test::WriteFile(dir / "exiftool", "#!/bin/sh\nexec sleep 3\n");
  chmod((dir / "exiftool").c_str(), 0755);
  TExifToolUtil::SetExePathOverride(dir / "exiftool");
  test::WriteFile(dir / "photo.jpg", "not really");
  window->AddFiles({dir / "photo.jpg"}, 0);
  ASSERT_EQ(window->CurrentList()->Count(), 1);
  const TJSONObject settings = {{"methodname", "newname"}, {"mask", "<exiftool:Make>x"}, {"applyto", "name"}};
  window->AddMethodOfClass("newname", true, &settings);

  int waits = 0;
  bool shown = false;
  test::UnqueuedTimer sinceCancel;
  QTimer poll;
  poll.setInterval(20);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    ++waits;
    TProgressAdd* progress = window->WaitIndicator()->Window();
    if (progress && progress->isVisible() && !sinceCancel.isValid()) {
      shown = true;
      auto* cancel = progress->findChild<QAbstractButton*>("btnCancel");
      ASSERT_NE(cancel, nullptr);
      sinceCancel.start();
      cancel->click();
    }
  });
  poll.start();
  test::UnqueuedTimer whole;
  whole.start();
  window->RunBatch(true);
  poll.stop();
  EXPECT_TRUE(shown);
  EXPECT_GE(waits, 4);  // timers kept running during the wait
  ASSERT_TRUE(sinceCancel.isValid());
  EXPECT_LT(sinceCancel.elapsed(), 2000);
  EXPECT_LT(whole.elapsed(), 2900);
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
