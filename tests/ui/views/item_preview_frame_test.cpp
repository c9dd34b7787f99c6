/*
 * Drives the preview frame through SetItem and checks what its child labels show for a photo, a
 * text file and no item. The fixture finds labels by object name, and each test calls WaitForIdle
 * before it looks, because previews are made asynchronously. The last test swaps in its own image
 * source to control when each decode ends.
 */
#include "ui/views/item_preview_frame.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLayout>
#include <condition_variable>
#include <mutex>

#include "items/ren_info.h"
#include "test_support.h"

namespace zelv {
namespace {

class ItemPreviewTest : public testing::Test {
protected:
  void SetUp() override {
    frame_.resize(300, 400);
    frame_.show();
  }
  QLabel* Label(const char* name) { return frame_.findChild<QLabel*>(name); }
  // Visibility is asked relative to the frame, so the answer does not depend on whether the frame
  // itself is on screen.
  bool NoPreviewShown() { return Label("lblNoPreview")->isVisibleTo(&frame_); }

  TfrmItemPreview frame_;
  test::TempDir dir_;
};

TEST_F(ItemPreviewTest, RealPhotoIsShown) {
  TRenInfo photo(test::FixturePath("jpeg/full_meta.jpg"), true);
  frame_.SetItem(&photo);
  frame_.WaitForIdle();
  EXPECT_TRUE(frame_.HasPreview());
  EXPECT_FALSE(NoPreviewShown());
  EXPECT_TRUE(Label("imgPreview")->isVisibleTo(&frame_));
  EXPECT_TRUE(Label("lblFilename")->text().contains("full_meta.jpg"));
  EXPECT_TRUE(Label("lblPath")->text().contains("jpeg/"));
}

TEST_F(ItemPreviewTest, TextFileAndNothingShowNoPreview) {
  test::WriteFile(dir_ / "notes.txt", "just text\n");
  TRenInfo text(dir_ / "notes.txt", true);
  frame_.SetItem(&text);
  frame_.WaitForIdle();
  EXPECT_FALSE(frame_.HasPreview());
  EXPECT_TRUE(NoPreviewShown());
  EXPECT_TRUE(Label("lblFilename")->isVisibleTo(&frame_));

  frame_.SetItem(nullptr);
  frame_.WaitForIdle();
  EXPECT_TRUE(frame_.ShownPath().empty());
  EXPECT_TRUE(NoPreviewShown());
  EXPECT_FALSE(Label("lblFilename")->isVisibleTo(&frame_));
  // The no-preview text moves up to the first line.
  frame_.layout()->activate();
  EXPECT_EQ(Label("lblNoPreview")->y(), frame_.layout()->contentsMargins().top());
}

TEST_F(ItemPreviewTest, SamePathKeepsThePreviewAndALateResultIsDropped) {
  std::mutex mutex;
  std::condition_variable cv;
  bool open = false;
  int calls = 0;
  frame_.SetSource([&](const TThumbnailRequest& request) {
    std::unique_lock lock(mutex);
    ++calls;
    // The first path blocks here until open is set, while the second passes at once. Waiting
    // releases the mutex, so both calls can be inside together.
    cv.wait(lock, [&] { return open || request.Path.find("second") != std::string::npos; });
    TThumbnailResult result;
    result.Image = QImage(40, 30, QImage::Format_RGB32);
    result.Image.fill(request.Path.find("second") != std::string::npos ? Qt::blue : Qt::red);
    return result;
  });
  // Neither file is written: the source above makes the images, red for first and blue for second.
  TRenInfo first(dir_ / "first.jpg", true), second(dir_ / "second.jpg", true), again(dir_ / "second.jpg", true);
  frame_.SetItem(&first);  // its decode is still running ...
  frame_.SetItem(&second);  // ... when the focus moves on
  {
    // Changing open under the mutex keeps a waiter from missing the wake-up between its check and
    // its sleep.
    std::lock_guard lock(mutex);
    open = true;
  }
  cv.notify_all();
  frame_.WaitForIdle();
  ASSERT_TRUE(frame_.HasPreview());
  EXPECT_EQ(frame_.PreviewImage().pixelColor(0, 0), QColor(Qt::blue));
  EXPECT_EQ(frame_.ShownPath(), second.FileName);
  frame_.SetItem(&again);  // same full path: nothing is made again
  frame_.WaitForIdle();
  // One call each for first and second, none for again.
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(frame_.HasPreview());
}

}  // namespace
}  // namespace zelv
