// The main window by keyboard: window shortcuts from every field, the list's bar read by Tab in
// its rows, its arrow buttons named and in the palette, the palette's list that waits for a
// letter, and the focus frame on a method's title bar.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QTableView>
#include <QTest>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/config.h"
#include "items/batch_list.h"
#include "shown_window_fixture.h"
#include "test_support.h"
#include "ui/base/app_gui_helper.h"
#include "ui/base/command_palette.h"
#include "ui/base/focus_frame.h"
#include "ui/batch/pre_renaming_dialog.h"
#include "ui/main/main_window.h"
#include "ui/methods/method_frame.h"
#include "ui/methods/method_header_frame.h"
#include "ui/methods/method_ui.h"

namespace zelv {
namespace {

using test::TempDir;
using TNames = std::vector<std::string>;

class WindowKeyboardTest : public test::TShownWindowFixture {
protected:
  void SetUp() override {
    TMainWindowFixture::SetUp();
    // Starting the batch is counted where its summary would open.
    TPreRenaming::SetExecHookForTesting([this](TPreRenaming&) {
      ++starts;
      return false;
    });
    ShowWindow();
  }
  void TearDown() override {
    window.reset();
    TPreRenaming::SetExecHookForTesting(nullptr);
    TShownWindowFixture::TearDown();
  }

  void FocusOn(QWidget* widget) {
    widget->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    ASSERT_EQ(Focus(), widget) << Name(widget);
  }
  // A key pressed where the focus is, as the user presses it (the toolkit's shortcut question
  // first, then the key).
  void Press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(Focus(), static_cast<Qt::Key>(key), modifiers);
    QApplication::processEvents();
  }
  // Lays the window out at a width and lets its bars settle.
  void Width(int width) {
    window->resize(width, 700);
    for (int round = 0; round < 4; ++round) QApplication::processEvents();
  }
  // A command of the window's own that counts its runs, under a shortcut.
  int* CountingCommand(const std::string& caption, TShortCut shortcut) {
    auto command = std::make_unique<TControlCommand>();
    auto runs = std::make_shared<int>(0);
    command->OnClick = [runs] { ++*runs; };
    command->Shortcut = shortcut;
    EXPECT_NE(window->CommandPalette().AddCommand(std::move(command), "", caption), nullptr);
    counters.push_back(runs);
    return runs.get();
  }
  // The window's current method's editor.
  TMethodFrame* MethodFrame(int index) { return window->MethodList().Items(index).Frame; }

  int starts = 0;
  std::vector<std::shared_ptr<int>> counters;
};

// F9 starts the batch from a method's text field, where a user types a template and then
// presses it; and from the other fields of the window that do nothing with the key.
TEST_F(WindowKeyboardTest, F9StartsTheBatchFromTextFields) {
  window->AddMethodOfClass("newname", true, nullptr);
  QApplication::processEvents();
  auto* newName = MethodFrame(0)->findChild<QLineEdit*>("edtNewName");
  ASSERT_NE(newName, nullptr);
  FocusOn(newName);
  QTest::keyClicks(newName, "<Name>_x");
  Press(Qt::Key_F9);
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(newName->text().toStdString(), "<Name>_x");
  EXPECT_EQ(Focus(), newName);

  window->mniSearchClick();
  for (const char* field : {"edtSearch", "edtCommandPalette", "edtOutputFolder"}) {
    QWidget* widget = Child(field);
    if (!widget->isVisible()) continue;  // the output folder shows only for Move and Copy
    FocusOn(widget);
    Press(Qt::Key_F9);
    EXPECT_EQ(starts, 2) << field;
    starts = 1;
  }
  // The script editor: F9 is no key of its own either.
  window->AddMethodOfClass("script", true, nullptr);
  QApplication::processEvents();
  QWidget* editor = nullptr;
  for (QWidget* widget : MethodFrame(1)->findChildren<QWidget*>())
    if (widget->inherits("QsciScintilla")) editor = widget;
  ASSERT_NE(editor, nullptr);
  FocusOn(editor);
  Press(Qt::Key_F9);
  EXPECT_EQ(starts, 2);
}

// Any window shortcut works from a text field, unless the field uses the key itself: its
// letters, its editing and moving keys, copy and paste. The grid and the script editor keep their
// own keys the same way.
TEST_F(WindowKeyboardTest, AWindowShortcutWorksFromAFieldUnlessTheFieldUsesTheKey) {
  window->mniSearchClick();
  auto* field = window->findChild<QLineEdit*>("edtSearch");
  ASSERT_NE(field, nullptr);
  struct TCase {
    int key;
    Qt::KeyboardModifiers modifiers;
    bool runs;
  } cases[] = {
      {Qt::Key_F4, Qt::NoModifier, true},        {Qt::Key_F4, Qt::ShiftModifier, true},
      {Qt::Key_Q, Qt::ControlModifier, true},    {Qt::Key_5, Qt::AltModifier, true},
      {Qt::Key_Q, Qt::NoModifier, false},        {Qt::Key_Q, Qt::ShiftModifier, false},
      {Qt::Key_Home, Qt::NoModifier, false},     {Qt::Key_Left, Qt::ShiftModifier, false},
      {Qt::Key_Backspace, Qt::NoModifier, false}, {Qt::Key_C, Qt::ControlModifier, false},
      {Qt::Key_Z, Qt::ControlModifier, false},   {Qt::Key_A, Qt::ControlModifier, false},
  };
  int n = 0;
  for (const TCase& c : cases) {
    const TShortCut shortcut = ShortcutFromKey(c.key, c.modifiers);
    SCOPED_TRACE(ShortcutToTextOrEmpty(shortcut));
    int* runs = CountingCommand("Probe " + std::to_string(n++), shortcut);
    FocusOn(field);
    field->setText("abc");
    Press(c.key, c.modifiers);
    EXPECT_EQ(*runs, c.runs ? 1 : 0);
    if (!c.runs) {
      // The field had the key.
      EXPECT_EQ(Focus(), field);
    }
    // From a plain button every one of them is the window's.
    *runs = 0;
    FocusOn(Child("btnFileMode"));
    if (c.key != Qt::Key_Home && c.key != Qt::Key_Left) {
      Press(c.key, c.modifiers);
      EXPECT_EQ(*runs, 1);
    }
    window->CommandPalette().FindByCaption("Probe " + std::to_string(n - 1))->Shortcut = 0;
  }

  // The grid moves with Down and searches by letters; the window's Down waits elsewhere.
  int* down = CountingCommand("Probe down", ShortcutFromKey(Qt::Key_Down, Qt::NoModifier));
  auto* grid = window->ItemGrid();
  FocusOn(grid);
  grid->setCurrentIndex(grid->model()->index(0, 1));
  Press(Qt::Key_Down);
  EXPECT_EQ(*down, 0);
  EXPECT_EQ(grid->currentIndex().row(), 1);
  // The script editor's Ctrl+Space (completion) stays its own.
  int* complete = CountingCommand("Probe complete", ShortcutFromKey(Qt::Key_Space, Qt::ControlModifier));
  window->AddMethodOfClass("script", true, nullptr);
  QApplication::processEvents();
  QWidget* editor = nullptr;
  for (QWidget* widget : MethodFrame(0)->findChildren<QWidget*>())
    if (widget->inherits("QsciScintilla")) editor = widget;
  ASSERT_NE(editor, nullptr);
  FocusOn(editor);
  EXPECT_FALSE(window->FormKeyDown(Qt::Key_Space, Qt::ControlModifier, true));
  EXPECT_EQ(*complete, 0);
  // A method's title bar opens with Space and Enter; those stay its own too.
  int* space = CountingCommand("Probe space", ShortcutFromKey(Qt::Key_Space, Qt::NoModifier));
  QWidget* title = window->MethodList().Items(0).Header->findChild<QWidget*>("pnlTitle");
  FocusOn(title);
  EXPECT_FALSE(window->FormKeyDown(Qt::Key_Space, Qt::NoModifier, true));
  EXPECT_EQ(*space, 0);
}

// The list's bar reads in rows: each group of buttons row after row, the four arrows side by
// side in one group of their own, and Tab goes the same way at any width.
TEST_F(WindowKeyboardTest, TheListBarIsReadByTabInItsRowsAtEveryWidth) {
  const TNames expected = {"mniAddFiles",   "mniAddFolders", "mniImport",   "mniLoadList",  "mniMenuSaveList",
                           "mniClearList",  "mniColumns",    "mniListTop",  "mniListUp",    "mniListDown",
                           "mniListBottom", "mniSettings",   "btnHelp",     "mniThumbnails", "mniUndoBatch",
                           "mniToolsMore"};
  for (const int width : {1024, 1600}) {
    SCOPED_TRACE(width);
    Width(width);
    // An item has the focus in the list: the arrows are enabled and take the focus.
    window->ItemGrid()->setCurrentIndex(window->ItemGrid()->model()->index(1, 1));
    QApplication::processEvents();
    FocusOn(Child("mniAddFiles"));
    std::vector<QWidget*> walk = {Focus()};
    for (size_t i = 1; i < expected.size(); ++i) {
      Press(Qt::Key_Tab);
      walk.push_back(Focus());
    }
    TNames names;
    for (QWidget* widget : walk) names.push_back(Name(widget));
    EXPECT_EQ(names, expected);

    // Each step goes right along a row, down to a row of the same group, or on to a group that
    // stands further right in the same band of groups or in a lower band: never back up or to the
    // left.
    const auto place = [this](const QWidget* widget) { return QRect(widget->mapTo(window.get(), QPoint()), widget->size()); };
    const auto groupOf = [](const QWidget* widget) {
      while (widget && widget->parentWidget() && widget->parentWidget()->objectName() != "pnlListMenuButtons")
        widget = widget->parentWidget();
      return widget;
    };
    for (size_t i = 1; i < walk.size(); ++i) {
      const QRect a = place(walk[i - 1]), b = place(walk[i]);
      const QWidget* groupA = groupOf(walk[i - 1]);
      const QWidget* groupB = groupOf(walk[i]);
      const std::string step = names[i - 1] + " then " + names[i];
      if (groupA == groupB) {
        const bool sameRow = b.top() == a.top() && b.left() > a.right();
        const bool nextRow = b.top() > a.bottom() - a.height() / 2;
        EXPECT_TRUE(sameRow || nextRow) << step;
      } else {
        const QRect ga = place(groupA), gb = place(groupB);
        const bool sameBand = gb.top() <= ga.bottom() && gb.bottom() >= ga.top();
        const bool right = sameBand && gb.left() > ga.right();
        const bool lower = gb.top() > ga.bottom();
        EXPECT_TRUE(right || lower) << step;
      }
    }
    // The arrows stand together on one row.
    std::vector<QRect> arrows;
    for (const char* name : {"mniListTop", "mniListUp", "mniListDown", "mniListBottom"}) arrows.push_back(place(Child(name)));
    for (size_t i = 1; i < arrows.size(); ++i) {
      EXPECT_EQ(arrows[i].top(), arrows[0].top());
      EXPECT_LE(arrows[i].left() - arrows[i - 1].right(), 4);
    }
    // Every group lies inside the bar, none on top of another.
    const QWidget* bar = Child("pnlListMenu");
    std::vector<QRect> groups;
    for (const QWidget* group : Child("pnlListMenuButtons")->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      groups.push_back(place(group));
      EXPECT_TRUE(place(bar).contains(groups.back())) << Name(group);
    }
    EXPECT_EQ(groups.size(), 4u);
    for (size_t i = 0; i < groups.size(); ++i)
      for (size_t j = i + 1; j < groups.size(); ++j) EXPECT_FALSE(groups[i].intersects(groups[j])) << i << " " << j;
  }
}

// The arrows say what they do, to the eye (a hint) and to a screen reader, and the palette runs
// them by the same names.
TEST_F(WindowKeyboardTest, TheListArrowsAreNamedAndArePaletteCommands) {
  struct TCase {
    const char* button;
    const char* name;
    std::vector<std::string> order;  // after moving "b.txt", the second item
  } cases[] = {{"mniListTop", "Move Top", {"b.txt", "a.txt", "c.txt"}},
               {"mniListUp", "Move Up", {"b.txt", "a.txt", "c.txt"}},
               {"mniListDown", "Move Down", {"a.txt", "c.txt", "b.txt"}},
               {"mniListBottom", "Move Bottom", {"a.txt", "c.txt", "b.txt"}}};
  auto* grid = window->ItemGrid();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto* button = window->findChild<QAbstractButton*>(c.button);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->toolTip().toStdString(), c.name);
    EXPECT_EQ(button->accessibleName().toStdString(), c.name);
    const std::string caption = std::string("List > ") + c.name;
    TCommand* command = window->CommandPalette().FindByCaption(caption);
    ASSERT_NE(command, nullptr) << caption;

    // Put the items back in order, make the second one current, and run the command from the
    // palette: typed, chosen, run.
    window->ClearItems();
    std::vector<std::string> paths;
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) paths.push_back(dir / name);
    window->AddFiles(paths, 0);
    QApplication::processEvents();
    grid->setCurrentIndex(grid->model()->index(1, 1));
    grid->selectRow(1);
    QApplication::processEvents();
    FocusOn(window->CommandPaletteField());
    QTest::keyClicks(window->CommandPaletteField(), QString::fromStdString(caption).toLower());
    QListWidget* list = window->CommandPaletteList();
    ASSERT_TRUE(list->isVisible());
    ASSERT_GE(list->count(), 1);
    EXPECT_EQ(list->currentItem()->text().toStdString(), caption);
    Press(Qt::Key_Return);
    std::vector<std::string> order;
    for (int32_t i = 0; i < window->FileList().Count(); ++i) order.push_back(window->FileList().GetItem(i)->FileName);
    std::vector<std::string> want;
    for (const std::string& name : c.order) want.push_back(dir / name);
    EXPECT_EQ(order, want);
    window->CommandPaletteExitTimerTimer();
  }
}

// Entering the palette's field (by Tab, a click or Ctrl+P) opens no list; a letter or Down does.
// The rule between the recent commands and the others is never a line one can choose.
TEST_F(WindowKeyboardTest, ThePalettesListOpensOnTypingOrDownAndItsRuleIsNoLine) {
  QLineEdit* field = window->CommandPaletteField();
  QListWidget* list = window->CommandPaletteList();
  // By Tab from the control before it.
  FocusOn(Child("cbBatchMode"));
  Press(Qt::Key_Tab);
  if (Focus() != field) Press(Qt::Key_Tab);  // the palette's button stands before the field
  ASSERT_EQ(Focus(), field);
  EXPECT_FALSE(list->isVisible());
  EXPECT_GT(field->width(), 100);  // the field has widened for the query
  Press(Qt::Key_Return);           // nothing to run
  EXPECT_TRUE(window->CommandPalette().Recent().empty());
  // A letter opens it with what matches.
  Press(Qt::Key_S);
  ASSERT_TRUE(list->isVisible());
  EXPECT_GT(list->count(), 0);
  EXPECT_EQ(list->currentRow(), 0);
  // Esc leaves; Ctrl+P comes back without a list, Down opens it.
  Press(Qt::Key_Escape);
  window->CommandPaletteExitTimerTimer();
  EXPECT_FALSE(list->isVisible());
  Press(Qt::Key_P, Qt::ControlModifier);
  ASSERT_EQ(Focus(), field);
  EXPECT_FALSE(list->isVisible());
  Press(Qt::Key_Down);
  ASSERT_TRUE(list->isVisible());
  EXPECT_GT(list->count(), 10);
  EXPECT_EQ(list->currentRow(), 0);

  // With recent commands the rule follows them: Down and Up step over it, a click does not
  // choose it, and Enter never runs it.
  TCommand* selectAll = window->CommandPalette().FindByCaption("List > Select > Select all");
  TCommand* find = window->CommandPalette().FindByCaption("List > Find");
  ASSERT_NE(selectAll, nullptr);
  ASSERT_NE(find, nullptr);
  window->CommandPalette().UseCommand(find);
  window->CommandPalette().UseCommand(selectAll);
  window->CommandPaletteExitTimerTimer();
  window->ItemGrid()->setFocus();
  QApplication::processEvents();
  window->CommandPaletteExitTimerTimer();
  FocusOn(field);
  Press(Qt::Key_Down);
  ASSERT_TRUE(list->isVisible());
  ASSERT_GE(list->count(), 4);
  EXPECT_EQ(list->item(0)->text().toStdString(), "List > Select > Select all");
  EXPECT_EQ(list->item(1)->text().toStdString(), "List > Find");
  QListWidgetItem* rule = list->item(2);
  EXPECT_FALSE(rule->flags() & Qt::ItemIsSelectable);
  EXPECT_FALSE(rule->flags() & Qt::ItemIsEnabled);
  EXPECT_NE(rule->text().toStdString(), "--");
  Press(Qt::Key_Down);
  EXPECT_EQ(list->currentRow(), 1);
  Press(Qt::Key_Down);
  EXPECT_EQ(list->currentRow(), 3);
  Press(Qt::Key_Up);
  EXPECT_EQ(list->currentRow(), 1);
  // A click on the rule leaves the selection where it was; made current some other way, it
  // runs nothing, by Enter or by a double click.
  const QPoint onRule = list->visualItemRect(rule).center();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, onRule);
  EXPECT_EQ(list->currentRow(), 1);
  const std::vector<TCommand*> recent = window->CommandPalette().Recent();
  list->setCurrentRow(2);
  window->edtCommandPaletteKeyDown(Qt::Key_Return);
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, onRule);
  EXPECT_EQ(window->CommandPalette().Recent(), recent);
  EXPECT_TRUE(list->isVisible());
}

// A method's title bar with the focus shows the focus frame, which differs from the marks of the
// open method, in both appearances.
TEST_F(WindowKeyboardTest, AMethodTitleShowsTheFocusFrameApartFromTheOpenMethodsMark) {
  const bool savedDark = TAppGuiHelper::IsDarkMode();
  for (const char* kind : {"replace", "trim"}) window->AddMethodOfClass(kind, true, nullptr);
  QApplication::processEvents();
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    TAppGuiHelper::SetDarkMode(dark);
    window->MethodList().RefreshAll();
    for (int index : {0, 1}) {  // closed, open
      TMethodHeaderFrame* header = window->MethodList().Items(index).Header;
      QWidget* title = header->findChild<QWidget*>("pnlTitle");
      FocusOn(title);
      EXPECT_EQ(FocusFrameTarget(), title);
      const QImage shot = title->parentWidget()->grab(title->geometry()).toImage();
      const QColor frame = FocusFrameColor(dark);
      EXPECT_EQ(shot.pixelColor(0, shot.height() / 2).name(), frame.name());
      EXPECT_EQ(shot.pixelColor(shot.width() / 2, shot.height() - 1).name(), frame.name());
      const TMethodHeaderColors colors = header->CurrentColors();
      EXPECT_GE(ContrastRatio(frame, colors.Background), 3.0) << index;
      EXPECT_NE(frame.name(), colors.Line.name());
      // Inside the frame the bar keeps its own colour, open or closed.
      EXPECT_EQ(shot.pixelColor(FocusFrameWidth() + 1, shot.height() / 2).name(), colors.Background.name()) << index;
    }
  }
  TAppGuiHelper::SetDarkMode(savedDark);
  window->MethodList().RefreshAll();
}

}  // namespace
}  // namespace zelv
