// What the keyboard can count on in every window: the focus comes back after a window closes,
// a dialog opens on its field or default button, a field a command focuses is typed over, buttons
// act on Enter, and a menu opened by a key has its first item highlighted.
#include "ui/base/keyboard_rules.h"

#include <gtest/gtest.h>

#include <QAction>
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
#include <QVBoxLayout>
#include <memory>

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

}  // namespace
}  // namespace zelv
