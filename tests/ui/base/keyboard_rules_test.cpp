// What the keyboard can count on in every window: the focus comes back after a window closes,
// a dialog opens on its field or default button, a field a command focuses is typed over, buttons
// act on Enter, and a menu opened by a key has its first item highlighted.
#include "ui/base/keyboard_rules.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <functional>
#include <memory>
#include <string>

#include "ui/base/app_gui_helper.h"

namespace zelv {
namespace {

class KeyboardRulesTest : public testing::Test {
protected:
  void SetUp() override {
    InstallKeyboardRules();
    window_ = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window_.get());
    field_ = new QLineEdit("remembered", window_.get());
    link_ = CreateLinkLabel("Open", "lnkOpen", window_.get());
    layout->addWidget(field_);
    layout->addWidget(link_);
    window_->show();
    Activate(window_.get());
  }
  void Settle() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
  }
  // Makes the window active, as the window manager does when a window over it goes (after what
  // the closed window still had on its way).
  void Activate(QWidget* window) {
    Settle();
    QApplication::setActiveWindow(window);
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
  }

  std::unique_ptr<QWidget> window_;
  QLineEdit* field_ = nullptr;
  QLabel* link_ = nullptr;
};

// Esc in a dialog opened from a link gives the focus back to the link, also when the window under
// it was disabled meanwhile (which takes the focus away from any control in it).
TEST_F(KeyboardRulesTest, TheFocusComesBackToTheLinkAfterAWindowItOpenedCloses) {
  for (const bool disables : {false, true}) {
    SCOPED_TRACE(disables);
    link_->setFocus(Qt::TabFocusReason);
    QDialog dialog(window_.get());
    auto* ok = new QPushButton("OK", &dialog);
    ok->setDefault(true);
    QObject::connect(link_, &QLabel::linkActivated, &dialog, [&] {
      ExecDialog(dialog, [&] {
        if (disables) window_->setEnabled(false);
        QApplication::setActiveWindow(&dialog);
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &dialog, Qt::Key_Escape);
        window_->setEnabled(true);
      });
    });
    QTest::keyClick(link_, Qt::Key_Return);
    Activate(window_.get());
    EXPECT_EQ(QApplication::focusWidget(), link_);
  }
}

// A command that puts the focus somewhere of its own after the window closes keeps it there.
TEST_F(KeyboardRulesTest, WhatTheCommandFocusesAfterTheWindowStays) {
  link_->setFocus(Qt::TabFocusReason);
  {
    QDialog dialog(window_.get());
    new QPushButton("OK", &dialog);
    ExecDialog(dialog, [&] { dialog.reject(); });
  }
  field_->setFocus();
  Settle();
  EXPECT_EQ(window_->focusWidget(), field_);
  // ... and the field a command gives the focus to has its text selected, so that typing
  // replaces it (a remembered " " must not become " file").
  EXPECT_EQ(field_->selectedText(), "remembered");
  QTest::keyClicks(field_, "file");
  EXPECT_EQ(field_->text(), "file");
}

// A dialog opens on its first field, else its default button, never on a link or a text that
// comes first.
TEST_F(KeyboardRulesTest, ADialogOpensOnItsFirstFieldOrDefaultButtonNeverOnALink) {
  struct TCase {
    const char* name;
    bool field;  // the dialog has a field after its link
  } cases[] = {{"link then OK", false}, {"link then field then OK", true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    QDialog dialog(window_.get());
    auto* layout = new QVBoxLayout(&dialog);
    auto* text = new QLabel("Some words", &dialog);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    layout->addWidget(text);
    layout->addWidget(CreateLinkLabel("Help getting started", "lnkHelp", &dialog));
    layout->addWidget(new QCheckBox("Check for updates", &dialog));
    QSpinBox* spin = nullptr;
    if (c.field) layout->addWidget(spin = new QSpinBox(&dialog));
    auto* ok = new QPushButton("OK", &dialog);
    ok->setDefault(true);
    layout->addWidget(ok);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    Settle();
    QWidget* expected = c.field ? static_cast<QWidget*>(spin) : ok;
    EXPECT_EQ(QApplication::focusWidget(), expected);
    EXPECT_EQ(OpeningFocusOf(&dialog), expected);
    // Return presses the default button from there.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
  }
}

// Every button acts on Enter, the keypad's Enter and Space, as links do; a button with a menu
// opens it with its first item highlighted when a key opened it.
TEST_F(KeyboardRulesTest, ButtonsActOnEnterKeypadEnterAndSpace) {
  auto* tool = new QToolButton(window_.get());
  tool->setText("Replace");
  tool->setFocusPolicy(Qt::TabFocus);
  window_->layout()->addWidget(tool);
  int clicks = 0;
  QObject::connect(tool, &QToolButton::clicked, [&] { ++clicks; });
  tool->show();
  tool->setFocus(Qt::TabFocusReason);
  QTest::keyClick(tool, Qt::Key_Return);
  QTest::keyClick(tool, Qt::Key_Enter, Qt::KeypadModifier);
  QTest::keyClick(tool, Qt::Key_Space);
  EXPECT_EQ(clicks, 3);

  QMenu menu(window_.get());
  menu.addSeparator();
  QAction* first = menu.addAction("Undo last batch");
  menu.addAction("Show errors");
  auto* menuButton = new QToolButton(window_.get());
  menuButton->setText("More");
  menuButton->setMenu(&menu);
  menuButton->setPopupMode(QToolButton::InstantPopup);
  window_->layout()->addWidget(menuButton);
  menuButton->show();
  menuButton->setFocus(Qt::TabFocusReason);
  QAction* highlighted = nullptr;
  QObject::connect(&menu, &QMenu::aboutToShow, [&] {
    QTimer::singleShot(0, &menu, [&] {
      for (int i = 0; i < 3; ++i) QApplication::processEvents();
      highlighted = menu.activeAction();
      menu.close();
    });
  });
  QTest::keyClick(menuButton, Qt::Key_Return);
  Settle();
  EXPECT_EQ(highlighted, first);
  EXPECT_EQ(QApplication::focusWidget(), menuButton);
}

// A menu opened by a key (here Shift+F10 on a control with a context menu) lights its first item as
// the Down key would, and a submenu behind that item stays closed until Right or Enter opens it.
TEST_F(KeyboardRulesTest, AMenuOpenedByAKeyLightsItsFirstItemWithItsSubmenuClosed) {
  QMenu menu(window_.get());
  QMenu* move = menu.addMenu("Move Selected");
  move->addAction("Move Top");
  menu.addAction("Remove");
  field_->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(field_, &QWidget::customContextMenuRequested,
                   [&](const QPoint& at) { menu.popup(field_->mapToGlobal(at)); });
  field_->setFocus(Qt::TabFocusReason);
  QTest::keyClick(field_, Qt::Key_F10, Qt::ShiftModifier);
  Settle();
  ASSERT_TRUE(menu.isVisible());
  EXPECT_EQ(menu.activeAction(), move->menuAction());
  EXPECT_FALSE(move->isVisible());
  QTest::keyClick(&menu, Qt::Key_Right);
  Settle();
  EXPECT_TRUE(move->isVisible());
  menu.close();
  move->close();
  Settle();
}

// A button that its own command turns off with the keyboard on it hands the place to its nearest
// neighbour in reading order, not to the control the window made after it (a Clear that the next
// Space would run); one turned off and on again in the command keeps it; a command that puts the
// focus somewhere itself keeps that.
TEST_F(KeyboardRulesTest, AButtonItsCommandTurnsOffHandsThePlaceToItsNeighbour) {
  const auto named = [](const QWidget* widget) -> std::string {
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) return button->text().toStdString();
    return widget ? widget->metaObject()->className() : "none";
  };
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  // Two groups of buttons side by side: Start and Stop, and the list's Up, Down and Refresh.
  auto* bar = new QWidget(&window);
  auto* row = new QHBoxLayout(bar);
  auto* run = new QWidget(bar);
  auto* list = new QWidget(bar);
  row->addWidget(run);
  row->addWidget(list);
  auto* start = new QPushButton("Start", run);
  auto* stop = new QPushButton("Stop", run);
  auto* up = new QPushButton("Up", list);
  auto* down = new QPushButton("Down", list);
  auto* refresh = new QPushButton("Refresh", list);
  auto* runRow = new QHBoxLayout(run);
  for (QPushButton* button : {start, stop}) runRow->addWidget(button);
  auto* listRow = new QHBoxLayout(list);
  for (QPushButton* button : {up, down, refresh}) listRow->addWidget(button);
  auto* field = new QLineEdit(&window);
  // Made last, shown first: the next control in the window's making after the bar's buttons.
  auto* clear = new QPushButton("Clear", &window);
  layout->addWidget(clear);
  layout->addWidget(field);
  layout->addWidget(bar);
  stop->setEnabled(false);
  window.show();
  Activate(&window);
  struct TCase {
    const char* name;
    QPushButton* pressed;
    std::function<void()> command;
    QWidget* expected;
  } cases[] = {
      {"Down reaches the bottom", down, [&] { down->setEnabled(false); refresh->setEnabled(false); }, up},
      {"Start starts", start, [&] { start->setEnabled(false); stop->setEnabled(true); }, stop},
      {"Stop stops", stop, [&] { start->setEnabled(true); stop->setEnabled(false); }, start},
      {"Refresh, the group's last, goes off", refresh, [&] { refresh->setEnabled(false); }, down},
      {"off and on again", refresh, [&] { refresh->setEnabled(false); refresh->setEnabled(true); }, refresh},
      {"the command's own place", up, [&] { up->setEnabled(false); field->setFocus(Qt::OtherFocusReason); }, field},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (QPushButton* button : {start, up, down, refresh}) button->setEnabled(button != start || !stop->isEnabled());
    c.pressed->setFocus(Qt::TabFocusReason);
    const QMetaObject::Connection command = QObject::connect(c.pressed, &QPushButton::clicked, c.command);
    QTest::keyClick(c.pressed, Qt::Key_Space);
    QObject::disconnect(command);
    Settle();
    EXPECT_EQ(named(QApplication::focusWidget()), named(c.expected));
  }
}

}  // namespace
}  // namespace zelv
