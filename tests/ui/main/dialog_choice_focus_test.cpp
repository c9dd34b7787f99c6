// A dialog with a group of choices opens with the keyboard's place on the chosen one, and Tab
// comes into a group at its chosen button: Space never switches a choice the user did not mean.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <functional>
#include <memory>
#include <string>

#include "core/config.h"
#include "items/batch_list.h"
#include "main_window_fixture.h"
#include "ui/base/focus_order.h"
#include "ui/dialogs/add_folder_choice_dialog.h"
#include "ui/dialogs/command_line_dialog.h"
#include "ui/dialogs/export_dialog.h"
#include "ui/dialogs/load_script_dialog.h"
#include "ui/views/column_menu_item.h"

namespace zelv {
namespace {

class DialogChoiceFocusTest : public test::TMainWindowFixture {
protected:
  void SetUp() override {
    TMainWindowFixture::SetUp();
    InstallReadingOrderTab();
  }
  static std::string Name(const QWidget* widget) {
    return widget ? widget->objectName().toStdString() + " (" + widget->metaObject()->className() + ")" : "<none>";
  }
  // Shows the dialog as exec would, active, and gives back the widget with the focus.
  static QWidget* OpenedFocus(QDialog& dialog) {
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
    QApplication::processEvents();
    return QApplication::focusWidget();
  }
};

// The Export dialog with CSV chosen opens on CSV, for every format; the same holds for the other
// dialogs of the program that open on a group of choices.
TEST_F(DialogChoiceFocusTest, TheExportDialogOpensOnTheChosenFormat) {
  TColumnList columns;
  TBatchList items;
  for (const char* format : {"csv", "txt", "json", "html"}) {
    SCOPED_TRACE(format);
    Config.ExportFormat = format;
    TfrmExport dialog(nullptr, &columns, &items, true);
    QWidget* focus = OpenedFocus(dialog);
    auto* radio = qobject_cast<QRadioButton*>(focus);
    ASSERT_NE(radio, nullptr) << Name(focus);
    EXPECT_TRUE(radio->isChecked()) << Name(focus);
    EXPECT_EQ(radio->objectName().toStdString().substr(0, 8), "rbFormat");
    EXPECT_EQ(radio->objectName().toLower().toStdString(), "rbformat" + std::string(format));
    // Space leaves the choice as it is.
    QTest::keyClick(focus, Qt::Key_Space);
    EXPECT_TRUE(radio->isChecked());
  }
}

TEST_F(DialogChoiceFocusTest, EveryDialogWithAGroupOfChoicesOpensOnTheChosenOne) {
  struct TCase {
    const char* Name;
    std::function<std::unique_ptr<QDialog>()> Make;
  };
  const TCase cases[] = {
      {"add folder choice", [] { return std::make_unique<TfrmAddFolderChoice>(nullptr); }},
      {"command line", [] { return std::make_unique<TfrmCommandLine>(nullptr); }},
      {"load script", [] { return std::make_unique<TfrmLoadScript>(nullptr); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::unique_ptr<QDialog> dialog = c.Make();
    QWidget* focus = OpenedFocus(*dialog);
    ASSERT_NE(focus, nullptr);
    // On a choice: the chosen one; else a field to fill, which is no unchosen choice.
    if (auto* radio = qobject_cast<QRadioButton*>(focus)) EXPECT_TRUE(radio->isChecked()) << Name(focus);
    // Tab round the whole dialog meets no unchosen button of a group that has a choice.
    for (QWidget* stop : ReadingOrder(dialog.get()))
      if (auto* radio = qobject_cast<QRadioButton*>(stop)) {
        bool groupHasChoice = false;
        for (QRadioButton* other : radio->parentWidget()->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly))
          groupHasChoice = groupHasChoice || (other->isChecked() && other->autoExclusive() && !other->group());
        if (!radio->group() && groupHasChoice) EXPECT_TRUE(radio->isChecked()) << Name(radio);
      }
  }
}

// Tab into a group comes to its chosen button from either side; the arrows still move the
// choice inside the group, and a click picks the button clicked.
TEST_F(DialogChoiceFocusTest, TabComesIntoAGroupAtItsChosenButton) {
  QDialog dialog;
  auto* before = new QPushButton("before", &dialog);
  before->setGeometry(0, 0, 80, 20);
  QWidget* group = new QWidget(&dialog);
  group->setGeometry(0, 30, 300, 20);
  QRadioButton* radios[3];
  for (int i = 0; i < 3; ++i) {
    radios[i] = new QRadioButton(QString("r%1").arg(i), group);
    radios[i]->setObjectName(QString("r%1").arg(i));
    radios[i]->setGeometry(i * 90, 0, 80, 20);
  }
  radios[1]->setChecked(true);
  auto* after = new QPushButton("after", &dialog);
  after->setGeometry(0, 60, 80, 20);
  dialog.resize(300, 90);
  OpenedFocus(dialog);
  before->setFocus(Qt::TabFocusReason);
  QTest::keyClick(before, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), radios[1]);
  QTest::keyClick(radios[1], Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), after);
  QTest::keyClick(after, Qt::Key_Backtab);
  EXPECT_EQ(QApplication::focusWidget(), radios[1]);
  QTest::keyClick(radios[1], Qt::Key_Right);
  EXPECT_EQ(QApplication::focusWidget(), radios[2]);
  EXPECT_TRUE(radios[2]->isChecked());
  // On the round mark: a click beside the text is no click on the button.
  QTest::mouseClick(radios[0], Qt::LeftButton, Qt::NoModifier, QPoint(6, radios[0]->height() / 2));
  EXPECT_TRUE(radios[0]->isChecked());
  EXPECT_EQ(QApplication::focusWidget(), radios[0]);
}

}  // namespace
}  // namespace zelv
