// Every dialog of the program opens with the keyboard's place on its first field or its default
// button, never on a link or a text, and Return from there presses the default button: a
// newcomer's first Return in the First use dialog is OK, not a web page.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <memory>
#include <string>

#include "main_window_fixture.h"
#include "ui/base/app_gui_helper.h"
#include "ui/base/focus_order.h"
#include "ui/base/keyboard_rules.h"
#include "ui/base/message_boxes.h"
#include "ui/dialogs/about_dialog.h"
#include "ui/dialogs/add_folder_choice_dialog.h"
#include "ui/dialogs/first_use_dialog.h"

namespace zelv {
namespace {

class DialogOpeningFocusTest : public test::TMainWindowFixture {
protected:
  void SetUp() override {
    TMainWindowFixture::SetUp();
    InstallReadingOrderTab();
    InstallKeyboardRules();
    TAppGuiHelper::SetURLOpenerForTesting([this](const std::string& url) { opened.push_back(url); });
  }
  void TearDown() override {
    TAppGuiHelper::SetURLOpenerForTesting(nullptr);
    TMainWindowFixture::TearDown();
  }
  static std::string Name(const QWidget* widget) {
    return widget ? widget->objectName().toStdString() + " (" + widget->metaObject()->className() + ")" : "<none>";
  }
  std::vector<std::string> opened;
};

TEST_F(DialogOpeningFocusTest, EveryDialogOpensOnItsFieldOrDefaultButtonAndReturnPressesIt) {
  struct TCase {
    const char* Name;
    std::function<std::unique_ptr<QDialog>()> Make;
    bool ReturnCloses;  // Return from the opening place ends the dialog by its default button
  };
  const auto box = [](TMsgKind kind) {
    return [kind] { return std::unique_ptr<QDialog>(CreateMessageBox(nullptr, kind, "Something happened").release()); };
  };
  const TCase cases[] = {
      {"first use", [] { return std::make_unique<TfrmFirstUse>(nullptr); }, true},
      {"about", [] { return std::make_unique<TAbout>(nullptr); }, true},
      {"error box", box(TMsgKind::Error), true},
      {"information box", box(TMsgKind::Information), true},
      {"confirmation box", box(TMsgKind::Confirmation), true},
      {"yes/no box", box(TMsgKind::YesNo), true},
      {"yes/no/cancel box", box(TMsgKind::YesNoCancel), true},
      {"add folder choice", [] { return std::make_unique<TfrmAddFolderChoice>(nullptr); }, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::unique_ptr<QDialog> dialog = c.Make();
    dialog->show();
    QApplication::setActiveWindow(dialog.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    QApplication::processEvents();
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    ASSERT_EQ(focus->window(), dialog.get());
    EXPECT_FALSE(IsLinkLabel(focus)) << Name(focus);
    EXPECT_EQ(qobject_cast<QLabel*>(focus), nullptr) << Name(focus);
    if (auto* button = qobject_cast<QPushButton*>(focus)) EXPECT_TRUE(button->isDefault()) << Name(focus);
    if (!c.ReturnCloses) continue;
    QTest::keyClick(focus, Qt::Key_Return);
    // An OK whose work goes to the disk (the first-use language) ends the dialog when it answers.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog->isVisible(); }, 10000));
    EXPECT_TRUE(opened.empty()) << opened.front();
  }
}

}  // namespace
}  // namespace zelv
