// Every link of the program by keyboard: reached by Tab in its window, acted on by Enter, the
// keypad's Enter and Space as a click is, in the main window and its frames, the first-use
// dialog and the About box.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QTableView>
#include <QToolButton>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/config.h"
#include "items/batch_list.h"
#include "platform/paths.h"
#include "screen_shots.h"
#include "shown_window_fixture.h"
#include "test_support.h"
#include "ui/base/app_gui_helper.h"
#include "ui/base/focus_order.h"
#include "ui/batch/batch_result_frame.h"
#include "ui/batch/progress_window.h"
#include "ui/dialogs/about_dialog.h"
#include "ui/dialogs/first_use_dialog.h"
#include "ui/main/main_window.h"
#include "ui/views/item_details_frame.h"
#include "ui/views/item_preview_frame.h"

namespace zelv {
namespace {

using TNames = std::vector<std::string>;

class LinkKeysTest : public test::TShownWindowFixture {
protected:
  void SetUp() override {
    TMainWindowFixture::SetUp();
    InstallReadingOrderTab();
    TAppGuiHelper::SetURLOpenerForTesting([this](const std::string& url) { opened.push_back(url); });
    TProgressError::SetExecHookForTesting([](TProgressError& errors) { errors.btnSkipClick(); });
    Config.AddFilesAfterBatch = afbAlwaysWait;
  }
  void TearDown() override {
    TProgressError::SetExecHookForTesting(nullptr);
    TAppGuiHelper::SetURLOpenerForTesting(nullptr);
    FreeProgress();
    TShownWindowFixture::TearDown();
  }

  // The items of the shown window get the method that appends "_x"; c_x.txt is there already.
  void AddMethodWithABlocker() {
    test::WriteFile(dir / "c_x.txt", "x");
    const TJSONObject settings = {{"methodname", "newname"}, {"mask", "<Name>_x"}, {"applyto", "name"}};
    window->AddMethodOfClass("newname", true, &settings);
  }

  // The link labels root shows now, by name.
  static std::set<std::string> ShownLinks(QWidget* root) {
    std::set<std::string> names;
    for (QLabel* label : root->findChildren<QLabel*>())
      if (IsLinkLabel(label) && label->isVisible()) names.insert(label->objectName().toStdString());
    return names;
  }

  // Each link is the next stop after the one before it (Tab takes the focus there), and Enter,
  // the keypad's Enter and Space each act on it once, as a click does; a letter does not. Every
  // link root shows is one of them.
  void ExpectLinksTakeTheKeys(QWidget* root, const TNames& names, bool keepHandlers = false) {
    QApplication::setActiveWindow(root->window());
    QApplication::processEvents();
    EXPECT_EQ(ShownLinks(root), std::set<std::string>(names.begin(), names.end()));
    for (const std::string& name : names) {
      SCOPED_TRACE(name);
      auto* link = root->findChild<QLabel*>(QString::fromStdString(name));
      ASSERT_NE(link, nullptr);
      ASSERT_TRUE(link->isVisible());
      const std::vector<QWidget*> stops = ReadingOrder(root->window());
      const auto at = std::find(stops.begin(), stops.end(), link);
      ASSERT_NE(at, stops.end()) << "not a Tab stop";
      QWidget* before = at == stops.begin() ? stops.back() : *(at - 1);
      before->setFocus(Qt::TabFocusReason);
      QApplication::processEvents();
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      ASSERT_EQ(QApplication::focusWidget(), link) << Name(QApplication::focusWidget());
      // The window's own handlers would open menus, windows and folders: a counter takes their
      // place on the same signal the click sends.
      if (!keepHandlers) QObject::disconnect(link, &QLabel::linkActivated, nullptr, nullptr);
      int acts = 0;
      const QMetaObject::Connection counter = QObject::connect(link, &QLabel::linkActivated, [&acts] { ++acts; });
      QTest::keyClick(link, Qt::Key_A);
      EXPECT_EQ(acts, 0);
      QTest::keyClick(link, Qt::Key_Return);
      EXPECT_EQ(acts, 1) << "Enter";
      QTest::keyClick(link, Qt::Key_Enter, Qt::KeypadModifier);
      EXPECT_EQ(acts, 2) << "keypad Enter";
      QTest::keyClick(link, Qt::Key_Space);
      EXPECT_EQ(acts, 3) << "Space";
      QObject::disconnect(counter);
    }
  }

  std::vector<std::string> opened;
};

TEST_F(LinkKeysTest, TheEmptyPagesLinks) {
  ShowWindow();
  ExpectLinksTakeTheKeys(window.get(), {"lblNoMethodsAddItems", "lblNoMethodsAddMethod"});
}

TEST_F(LinkKeysTest, TheErrorsFramesLinks) {
  ShowWindow();
  AddMethodWithABlocker();
  window->RunBatch(true);
  ASSERT_TRUE(window->ErrorsFrameVisible());
  ExpectLinksTakeTheKeys(window.get(), {"linkMoveToFolder", "linkMoveToRecycleBin", "linkRenameFiles",
                                        "linkNameCollisionRule", "linkRefresh"});
}

TEST_F(LinkKeysTest, TheResultFramesLinksAndTheStatusBarsLastResult) {
  ShowWindow();
  AddMethodWithABlocker();
  window->RunBatch(false);
  ASSERT_NE(Progress, nullptr);
  ASSERT_TRUE(Progress->IsDone());
  Progress->cbAddFiles->setCurrentIndex(afbNone);
  Progress->btnOKClick();
  QApplication::processEvents();
  ASSERT_NE(window->BatchResultFrame(), nullptr);
  // The status bar's link does by Enter what its click does: the result frame goes and comes.
  QLabel* last = window->LastResultLink();
  ASSERT_FALSE(last->toolTip().isEmpty());
  ASSERT_FALSE(window->LastResultPanel()->isHidden());
  last->setFocus(Qt::TabFocusReason);
  QTest::keyClick(last, Qt::Key_Return);
  EXPECT_TRUE(window->LastResultPanel()->isHidden());
  QTest::keyClick(last, Qt::Key_Space);
  EXPECT_FALSE(window->LastResultPanel()->isHidden());
  ExpectLinksTakeTheKeys(window.get(), {"linkAddAll", "linkAddSuccessfulItems", "linkAddErrors",
                                        "linkAddUnchangedItems", "btnUndoBatch", "btnShowErrors",
                                        "lblStatusLastResult"});
}

TEST_F(LinkKeysTest, TheItemDetailsAndPreviewLinks) {
  ShowWindow();
  auto* grid = window->ItemGrid();
  grid->selectionModel()->setCurrentIndex(grid->model()->index(1, 1), QItemSelectionModel::ClearAndSelect);
  for (const char* panel : {"btnLeftPanelItemDetails", "btnLeftPanelPreview"}) {
    SCOPED_TRACE(panel);
    auto* button = window->findChild<QToolButton*>(panel);
    ASSERT_NE(button, nullptr);
    button->click();
    window->OnShowFocusedItem(spFileInfo);
    window->OnShowFocusedItem(spPreview);
    window->ItemPreview()->WaitForIdle();
    QApplication::processEvents();
    if (std::string(panel) == "btnLeftPanelItemDetails") {
      ExpectLinksTakeTheKeys(static_cast<QWidget*>(window->ItemDetails()),
                             {"FileInfoFilename", "FileInfoDirectory", "FileInfoFiletype"});
      // What each one opens is not in its text: its hint says it.
      for (const char* name : {"FileInfoFilename", "FileInfoDirectory", "FileInfoFiletype"})
        EXPECT_NE(window->findChild<QLabel*>(name)->toolTip().indexOf("Enter"), -1) << name;
    } else {
      ExpectLinksTakeTheKeys(static_cast<QWidget*>(window->ItemPreview()), {"lblFilename", "lblPath"});
    }
  }
}

TEST_F(LinkKeysTest, TheFirstUseDialogsAndTheAboutBoxsLinks) {
  {
    TfrmFirstUse dialog(nullptr);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    ExpectLinksTakeTheKeys(&dialog, {"lblHelpGettingStarted", "lblPrivacyPolicy"});
  }
  {
    TAbout about(nullptr);
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    ExpectLinksTakeTheKeys(&about, {"lblWebsiteLink", "lblForumLink"}, true);
    // Its own handlers ran: the maker's two pages, three keys each.
    EXPECT_EQ(opened.size(), 6u);
    EXPECT_TRUE(about.isVisible()) << "Enter on a link is not the dialog's default button";
  }
}

// A label whose link has gone (no item shown) leaves the keys to its window.
TEST_F(LinkKeysTest, ALabelShowingNoLinkTakesNoKey) {
  QWidget host;
  QLabel* link = CreateLinkLabel("Open", "lblOpen", &host);
  int acts = 0;
  QObject::connect(link, &QLabel::linkActivated, [&acts](const QString& address) {
    EXPECT_EQ(address, "#");
    ++acts;
  });
  host.show();
  link->setFocus();
  QTest::keyClick(link, Qt::Key_Return);
  EXPECT_EQ(acts, 1);
  link->setText("plain text");
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(link, &press);
  EXPECT_FALSE(press.isAccepted());
  EXPECT_EQ(acts, 1);
  // A modifier makes another key of it.
  link->setText("<a href=\"#\">Open</a>");
  QTest::keyClick(link, Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(acts, 1);
}

// Not a check: with ZELV_SHOT_DIR set (see screen_shots.h), the screen after Enter on the empty
// page's "2. Add renaming methods" link, reached by Tab: the menu of methods opens under the link,
// as on a click.
TEST_F(LinkKeysTest, LinkActedOnByEnterPicture) {
  const test::TScreenShots shots;
  if (!shots.Wanted()) GTEST_SKIP() << "ZELV_SHOT_DIR not set";
  shots.ApplyAppearance();
  ShowWindow();
  shots.Place(window.get());
  auto* link = window->findChild<QLabel*>("lblNoMethodsAddMethod");
  ASSERT_NE(link, nullptr);
  const std::vector<QWidget*> stops = ReadingOrder(window.get());
  const auto at = std::find(stops.begin(), stops.end(), link);
  ASSERT_NE(at, stops.end());
  (*(at - 1))->setFocus(Qt::TabFocusReason);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), link);
  shots.Take(window.get(), "link-focus");
  QTest::keyClick(link, Qt::Key_Return);
  shots.Take(window.get(), "link-enter");
  EXPECT_NE(QApplication::activePopupWidget(), nullptr);
  if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
}

}  // namespace
}  // namespace zelv
