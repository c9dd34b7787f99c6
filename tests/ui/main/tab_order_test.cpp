// Tab through the main window: each bar and panel reads from left to right and from top to
// bottom, every field is reached, and no control keeps the focus (the item list, a grid, an
// editor that takes plain Tab gives it up with Ctrl+Tab).
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QScrollArea>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <memory>

#include "batch/batch_project.h"
#include "core/config.h"
#include "shown_window_fixture.h"
#include "test_support.h"
#include "ui/main/main_window.h"
#include "ui/methods/method_frame.h"
#include "ui/methods/method_header_frame.h"
#include "ui/methods/method_ui.h"

namespace zelv {
namespace {

using test::TempDir;
using TNames = std::vector<std::string>;

// Whether a widget is part of a control that is one stop as a whole (a grid's viewport, a spin
// box's edit, an editable combo box's field).
bool InsideACompound(const QWidget* widget, const QWidget* window) {
  for (const QWidget* outer = widget->parentWidget(); outer && outer != window; outer = outer->parentWidget())
    if ((qobject_cast<const QAbstractScrollArea*>(outer) && !qobject_cast<const QScrollArea*>(outer)) ||
        qobject_cast<const QAbstractSpinBox*>(outer) || qobject_cast<const QComboBox*>(outer))
      return true;
  return false;
}

class TabOrderTest : public test::TShownWindowFixture {
protected:
  void SetUp() override {
    TMainWindowFixture::SetUp();
    Config.HelpGettingStarted = false;
    ShowWindow();
  }
  void FocusOn(QWidget* widget) {
    widget->setFocus(Qt::OtherFocusReason);
    QApplication::processEvents();
    ASSERT_EQ(Focus(), widget) << Name(widget);
  }
  // Presses a key where the focus is, as a user would; the name of the widget it leads to.
  std::string Press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(Focus(), static_cast<Qt::Key>(key), modifiers);
    QApplication::processEvents();
    return Name(Focus());
  }
  std::vector<std::string> Tabs(int count, bool forward = true) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) names.push_back(Press(forward ? Qt::Key_Tab : Qt::Key_Backtab,
                                                          forward ? Qt::NoModifier : Qt::ShiftModifier));
    return names;
  }
  // Every widget Tab reaches from start until it comes back to start (bounded).
  std::vector<QWidget*> Walk(QWidget* start) {
    FocusOn(start);
    std::vector<QWidget*> walk = {start};
    for (int i = 0; i < 400; ++i) {
      QTest::keyClick(Focus(), Qt::Key_Tab);
      QApplication::processEvents();
      if (Focus() == start) return walk;
      walk.push_back(Focus());
    }
    ADD_FAILURE() << "Tab never came back to " << Name(start);
    return walk;
  }
  static long Index(const std::vector<QWidget*>& walk, const QWidget* widget) {
    const auto at = std::find(walk.begin(), walk.end(), widget);
    return at == walk.end() ? -1 : at - walk.begin();
  }

};

// The batch bar from left to right, the palette's field included; back the same way.
TEST_F(TabOrderTest, TheBatchBarReadsFromLeftToRight) {
  FocusOn(Child("btnFileMode"));
  EXPECT_EQ(Tabs(6), (TNames{"btnFolderMode", "cbBatchMode", "btnCommandPalette", "edtCommandPalette", "AutoRefresh",
                             "btnStartBatch"}));
  // The field took the button's place while it had the focus.
  EXPECT_EQ(Tabs(5, false), (TNames{"AutoRefresh", "edtCommandPalette", "cbBatchMode", "btnFolderMode", "btnFileMode"}));

  // With the automatic test off, Refresh stands between it and the start button; Move adds the
  // output folder between the mode and the run controls.
  Child("AutoRefresh")->setFocus();
  Press(Qt::Key_Space);
  ASSERT_FALSE(Child("mniTestNames")->isHidden());
  auto* mode = window->findChild<QComboBox*>("cbBatchMode");
  const int move = mode->findData(static_cast<int>(bmMove));
  mode->setCurrentIndex(move);
  emit mode->activated(move);
  QApplication::processEvents();
  ASSERT_TRUE(Child("pnlOutputFolder")->isVisible());
  // The palette's button is back once its field has closed.
  ASSERT_TRUE(WaitFor([&] { return !Child("btnCommandPalette")->isHidden(); }));
  FocusOn(Child("cbBatchMode"));
  const TNames names = Tabs(8);
  const auto palette = std::find(names.begin(), names.end(), "btnCommandPalette");
  ASSERT_NE(palette, names.end());
  ASSERT_GT(palette, names.begin());
  EXPECT_EQ(TNames(palette, std::min(palette + 5, names.end())),
            (TNames{"btnCommandPalette", "edtCommandPalette", "AutoRefresh", "mniTestNames", "btnStartBatch"}));
  for (size_t i = 0; names.begin() + static_cast<long>(i) < palette; ++i) {
    const QWidget* field = window->findChild<QWidget*>(QString::fromStdString(names[i]));
    ASSERT_NE(field, nullptr) << names[i];
    EXPECT_TRUE(Child("pnlOutputFolder")->isAncestorOf(field)) << names[i];
  }
}

// One walk round the window: every field once, the side-panel buttons, the method panel, the
// list's bar, the list and the batch bar in their places on the screen, and out of the list.
TEST_F(TabOrderTest, EveryFieldIsReachedOnceInTheOrderOfThePanels) {
  // Three methods, the middle one open: every arrow of the method bar can move it.
  for (const char* kind : {"replace", "trim", "add"}) window->AddMethodOfClass(kind, true, nullptr);
  window->MethodTitleClick(window->MethodList().Items(1));
  QApplication::processEvents();
  // The fields: what takes the focus by Tab, a scrolled panel being only the way to its fields.
  std::vector<QWidget*> fields;
  for (QWidget* widget : window->findChildren<QWidget*>())
    if (widget->isVisibleTo(window.get()) && widget->isEnabled() && !qobject_cast<QScrollArea*>(widget) &&
        (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !widget->focusProxy() &&
        !InsideACompound(widget, window.get()))
      fields.push_back(widget);
  ASSERT_GT(fields.size(), 20u);

  const std::vector<QWidget*> walk = Walk(Child("btnLeftPanelMethods"));
  for (QWidget* field : fields) EXPECT_GE(Index(walk, field), 0) << Name(field) << " is never reached";
  for (QWidget* reached : walk) EXPECT_EQ(std::count(walk.begin(), walk.end(), reached), 1) << Name(reached);

  // The method bar from left to right, then the kinds to add, then the open method's fields.
  const long add = Index(walk, Child("mniAddBatchMethod"));
  ASSERT_GE(add, 0);
  TNames bar;
  for (long i = add; i < add + 7 && i < static_cast<long>(walk.size()); ++i) bar.push_back(Name(walk[static_cast<size_t>(i)]));
  EXPECT_EQ(bar, (TNames{"mniAddBatchMethod", "mniDeleteBatchMethod", "mniClearBatchMethods", "mniBatchMethodsTop",
                         "mniBatchMethodsUp", "mniBatchMethodsDown", "mniBatchMethodsBottom"}));
  QWidget* frame = window->MethodList().Items(1).Frame;
  const long quickAdd = Index(walk, Child("mnuAddBatchMethod")->findChildren<QWidget*>().front());
  long firstField = -1;
  for (size_t i = 0; i < walk.size() && firstField < 0; ++i)
    if (frame->isAncestorOf(walk[i])) firstField = static_cast<long>(i);
  ASSERT_GE(firstField, 0);
  EXPECT_LT(add, quickAdd);
  EXPECT_LT(quickAdd, firstField);
  // The panels in their order on the screen: methods at the left, then the list's bar, the
  // list and the batch bar below it.
  const long listBar = Index(walk, Child("mniLoadList"));
  const long list = Index(walk, Child("lstItems"));
  const long fileMode = Index(walk, Child("btnFileMode"));
  const long start = Index(walk, Child("btnStartBatch"));
  EXPECT_LT(firstField, listBar);
  EXPECT_LT(listBar, list);
  EXPECT_LT(list, fileMode);
  EXPECT_LT(fileMode, start);
  // Out of the list at once: the next stop is the batch bar's first.
  EXPECT_EQ(fileMode, list + 1);

  // The open method's fields read from the top down, and a row from left to right.
  QWidget* previous = nullptr;
  for (QWidget* reached : walk) {
    if (!frame->isAncestorOf(reached)) continue;
    if (previous) {
      const QRect a(previous->mapTo(window.get(), QPoint()), previous->size());
      const QRect b(reached->mapTo(window.get(), QPoint()), reached->size());
      const bool below = b.top() >= a.top() + a.height() / 2;
      const bool rightOnTheRow = b.top() < a.bottom() && b.left() > a.left();
      EXPECT_TRUE(below || rightOnTheRow) << Name(previous) << " then " << Name(reached);
    }
    previous = reached;
  }
}

// Every method's title bar is a stop, in the order the entries show after a move; Space opens
// the entry from the keyboard and the next Tab goes into its fields.
TEST_F(TabOrderTest, MethodTitlesFollowTheirEntriesAndOpenWithSpace) {
  for (const char* kind : {"replace", "trim", "add"}) window->AddMethodOfClass(kind, true, nullptr);
  window->mniBatchMethodsTopClick();  // "add" to the top: the entries no longer read as made
  QApplication::processEvents();
  TMethodList& list = window->MethodList();
  ASSERT_EQ(list.Items(0).Method->GetId(), "add");
  std::vector<QWidget*> titles;
  for (int i = 0; i < list.Count(); ++i) titles.push_back(list.Items(i).Header->findChild<QWidget*>("pnlTitle"));
  const std::vector<QWidget*> walk = Walk(Child("btnLeftPanelMethods"));
  std::vector<long> at;
  for (QWidget* title : titles) at.push_back(Index(walk, title));
  for (size_t i = 0; i < at.size(); ++i) ASSERT_GE(at[i], 0) << i;
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end()));

  // The last entry is closed; Space on its title opens it, and Tab goes on through the title
  // bar's check and remove images into its fields.
  ASSERT_TRUE(list.Items(2).IsCollapsed());
  FocusOn(titles[2]);
  Press(Qt::Key_Space);
  EXPECT_FALSE(list.Items(2).IsCollapsed());
  EXPECT_EQ(Focus(), titles[2]);
  Press(Qt::Key_Tab);
  EXPECT_EQ(Focus(), list.Items(2).Header->btnChecked);
  Press(Qt::Key_Tab);
  EXPECT_EQ(Focus(), list.Items(2).Header->btnDelete);
  Press(Qt::Key_Tab);
  EXPECT_TRUE(list.Items(2).Frame->isAncestorOf(Focus())) << Name(Focus());
  EXPECT_FALSE(list.Items(2).Header->isAncestorOf(Focus())) << Name(Focus());
}

// Tab and Shift+Tab leave the item list at once, whichever row is current.
TEST_F(TabOrderTest, TabLeavesTheItemList) {
  auto* list = qobject_cast<QAbstractItemView*>(Child("lstItems"));
  FocusOn(list);
  list->setCurrentIndex(list->model()->index(1, 1));
  EXPECT_EQ(Press(Qt::Key_Tab), "btnFileMode");
  FocusOn(list);
  const std::string before = Press(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_NE(before, "lstItems");
  EXPECT_FALSE(list->isAncestorOf(Focus()));
  EXPECT_EQ(Press(Qt::Key_Tab), "lstItems");
}

// A grid that walks its cells with Tab (a List Replace table) and a script editor keep plain Tab;
// Ctrl+Tab and Ctrl+Shift+Tab go on to the neighbouring fields, plain Shift+Tab comes back in.
TEST_F(TabOrderTest, CtrlTabLeavesControlsThatTakePlainTab) {
  const TJSONObject settings = {{"methodname", "listreplace"}, {"replace", {"a", "b"}}, {"replacewith", {"1", "2"}}};
  window->AddMethodOfClass("listreplace", true, &settings);
  QApplication::processEvents();
  auto* grid = window->MethodList().Items(0).Frame->findChild<QTableWidget*>("edtReplaceValues");
  ASSERT_NE(grid, nullptr);
  // The grid opens the current cell's editor as it gets the focus.
  const auto inGrid = [grid] { return Focus() == grid || grid->isAncestorOf(Focus()); };
  grid->setCurrentCell(0, 0);
  grid->setFocus(Qt::OtherFocusReason);
  QApplication::processEvents();
  ASSERT_TRUE(inGrid()) << Name(Focus());
  Press(Qt::Key_Tab);
  EXPECT_TRUE(inGrid()) << Name(Focus());
  EXPECT_EQ(grid->currentColumn(), 1);
  const std::string after = Press(Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_FALSE(inGrid()) << after;
  Press(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_TRUE(inGrid()) << Name(Focus());
  const std::string before = Press(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_FALSE(inGrid()) << before;
  EXPECT_NE(before, after);

  window->ClearMethods();
  window->AddMethodOfClass("script", true, nullptr);
  QApplication::processEvents();
  QWidget* editor = nullptr;
  for (QWidget* widget : window->MethodList().Items(0).Frame->findChildren<QWidget*>())
    if (widget->inherits("QsciScintilla")) editor = widget;
  ASSERT_NE(editor, nullptr);
  FocusOn(editor);
  Press(Qt::Key_Tab);
  EXPECT_EQ(Focus(), editor);
  Press(Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_NE(Focus(), editor);
}

}  // namespace
}  // namespace zelv
