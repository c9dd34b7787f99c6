// The keyboard's place in the main window: it stays on a button the mouse used, goes to a new
// method's first field, reaches every control of a method's title bar, stays beside a button or
// panel that goes off under it, the item menu opens by the keyboard on the current item, and the
// list bar's groups stand as the columns Tab reads them in.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTableView>
#include <QToolButton>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "batch/batch_project.h"
#include "core/config.h"
#include "items/batch_list.h"
#include "platform/paths.h"
#include "ui/base/app_gui_helper.h"
#include "screen_shots.h"
#include "shown_window_fixture.h"
#include "test_support.h"
#include "ui/base/command_palette.h"
#include "ui/base/focus_order.h"
#include "ui/batch/errors_frame.h"
#include "ui/batch/progress_window.h"
#include "ui/dialogs/add_dir_dialog.h"
#include "ui/dialogs/first_use_dialog.h"
#include "ui/dialogs/undo_batch_form.h"
#include "ui/main/main_window.h"
#include "ui/methods/method_frame.h"
#include "ui/methods/method_header_frame.h"
#include "ui/methods/method_ui.h"
#include "ui/tags/insert_tag_frame.h"
#include "ui/views/customize_cols_dialog.h"
#include "ui/views/items_thumbnail_grid_helper.h"
#include "ui/watch/watch_folder_frame.h"

namespace zelv {
namespace {

class KeyboardPlaceTest : public test::TShownWindowFixture {
protected:
  void SetUp() override {
    TMainWindowFixture::SetUp();
    InstallReadingOrderTab();
    ShowWindow();
    QApplication::setActiveWindow(window.get());
  }
  void TearDown() override {
    TCustomizeCols::SetExecHookForTesting(nullptr);
    TUndoBatchForm::SetExecHookForTesting(nullptr);
    TShownWindowFixture::TearDown();
  }
  // A mouse click as the user gives it: press, then release, on the middle of the control.
  static void MouseClick(QWidget* widget) {
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
    QApplication::processEvents();
  }
  // The stop after widget in the window's reading order.
  QWidget* StopAfter(QWidget* widget) { return NextInReadingOrder(window.get(), widget, true); }
};

// A list-bar button used with the mouse keeps the keyboard's place, and Tab goes on from it (not
// from the top of the window).
TEST_F(KeyboardPlaceTest, AListBarButtonUsedWithTheMouseKeepsTheKeyboardsPlace) {
  window->ExecAddDir = [](TAddDir&) { return false; };
  TCustomizeCols::SetExecHookForTesting([](TCustomizeCols&) { return false; });
  answer = TMsgAnswer::No;
  for (const char* name : {"mniAddFolders", "mniColumns", "mniImport", "mniClearList"}) {
    SCOPED_TRACE(name);
    window->ItemGrid()->setFocus(Qt::OtherFocusReason);
    QApplication::processEvents();
    auto* button = window->findChild<QAbstractButton*>(name);
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isVisible());
    QWidget* next = StopAfter(button);
    MouseClick(button);
    if (QWidget* popup = QApplication::activePopupWidget()) {
      // The Import menu: closed as by Esc, the place is still the button.
      popup->close();
      QApplication::processEvents();
    }
    QApplication::setActiveWindow(window.get());
    EXPECT_EQ(Name(window->focusWidget()), name);
    QTest::keyClick(Focus(), Qt::Key_Tab);
    EXPECT_EQ(Name(Focus()), Name(next));
  }
}

// A method added with the mouse (a quick-add button) or by the keyboard (the Add method menu,
// which the palette runs) takes the focus on its first field, in view.
TEST_F(KeyboardPlaceTest, ANewMethodTakesTheFocusOnItsFirstField) {
  auto* quickAdd = window->findChild<QWidget*>("mnuAddBatchMethod");
  ASSERT_NE(quickAdd, nullptr);
  const QList<QToolButton*> buttons = quickAdd->findChildren<QToolButton*>();
  ASSERT_FALSE(buttons.empty());
  const auto expectFocusOnLastAdded = [&](int count) {
    TMethodList& methods = window->MethodList();
    ASSERT_EQ(methods.Count(), count);
    // Added below the open entry, which is the new one now.
    const int open = methods.GetCurrentIndex();
    ASSERT_GE(open, 0);
    const TMethodUI& entry = methods.Items(open);
    const std::vector<QWidget*> fields = ReadingOrder(entry.Frame);
    ASSERT_FALSE(fields.empty());
    EXPECT_EQ(Focus(), fields.front()) << Name(Focus());
    EXPECT_FALSE(fields.front()->visibleRegion().isEmpty()) << "the field is in view";
  };
  MouseClick(buttons.front());
  expectFocusOnLastAdded(1);
  MouseClick(buttons.back());
  expectFocusOnLastAdded(2);
  // The Add method menu's entry, as the palette and the menu run it.
  window->ItemGrid()->setFocus(Qt::OtherFocusReason);
  QAction* entry = nullptr;
  auto* menu = window->findChild<QMenu*>("AddMethodPopup");
  ASSERT_NE(menu, nullptr);
  for (QAction* action : menu->actions())
    if (!entry && action->text() == buttons.front()->text()) entry = action;
  ASSERT_NE(entry, nullptr);
  entry->trigger();
  QApplication::processEvents();
  expectFocusOnLastAdded(3);
}

// The title bar's check and remove images are Tab stops right after the title; Space acts on
// them, and the place stays on the check as it turns from on to off.
TEST_F(KeyboardPlaceTest, EveryControlOfAMethodsTitleBarIsReachedByTab) {
  const TJSONObject settings = {{"methodname", "newname"}, {"mask", "<Name>_x"}, {"applyto", "name"}};
  window->AddMethodOfClass("newname", true, &settings);
  window->AddMethodOfClass("newname", false, &settings);
  QApplication::processEvents();
  TMethodList& methods = window->MethodList();
  ASSERT_EQ(methods.Count(), 2);
  TMethodHeaderFrame* header = methods.Items(0).Header;
  header->pnlTitle->setFocus(Qt::TabFocusReason);
  QTest::keyClick(Focus(), Qt::Key_Tab);
  ASSERT_EQ(Focus(), header->btnChecked);
  EXPECT_NE(header->btnChecked->toolTip().indexOf("Space"), -1);
  QTest::keyClick(Focus(), Qt::Key_Space);
  EXPECT_FALSE(methods.Items(0).Method->Active);
  EXPECT_EQ(Focus(), header->btnUnchecked);
  QTest::keyClick(Focus(), Qt::Key_Space);
  EXPECT_TRUE(methods.Items(0).Method->Active);
  EXPECT_EQ(Focus(), header->btnChecked);
  QTest::keyClick(Focus(), Qt::Key_Tab);
  ASSERT_EQ(Focus(), header->btnDelete);
  QTest::keyClick(Focus(), Qt::Key_Tab);
  // Then the open method's first field.
  const std::vector<QWidget*> fields = ReadingOrder(methods.Items(0).Frame);
  ASSERT_FALSE(fields.empty());
  EXPECT_EQ(Focus(), fields.front()) << Name(Focus());
  // And back to the remove image, which Space acts on.
  QTest::keyClick(Focus(), Qt::Key_Backtab);
  ASSERT_EQ(Focus(), header->btnDelete);
  QTest::keyClick(Focus(), Qt::Key_Space);
  QApplication::processEvents();
  EXPECT_EQ(methods.Count(), 1);
}

// A method removed while the keyboard is on it (its remove image pressed by Space, or the Remove
// command from one of its fields) leaves the place on the title bar of the method that takes its
// place, the one before it when it was the last, and on the Add method button when none is left;
// never on whatever control the window happened to make next.
TEST_F(KeyboardPlaceTest, RemovingTheFocusedMethodLeavesThePlaceOnTheOneThatTakesItsPlace) {
  const TJSONObject settings = {{"methodname", "newname"}, {"mask", "<Name>_x"}, {"applyto", "name"}};
  for (int i = 0; i < 3; ++i) window->AddMethodOfClass("newname", i == 0, &settings);
  QApplication::processEvents();
  TMethodList& methods = window->MethodList();
  ASSERT_EQ(methods.Count(), 3);
  const auto removeByItsImage = [&](int index) {
    methods.Items(index).Header->btnDelete->setFocus(Qt::TabFocusReason);
    QTest::keyClick(Focus(), Qt::Key_Space);
    QApplication::processEvents();
  };
  removeByItsImage(1);
  ASSERT_EQ(methods.Count(), 2);
  EXPECT_EQ(Focus(), methods.Items(1).Header->pnlTitle) << Name(Focus());
  removeByItsImage(1);
  ASSERT_EQ(methods.Count(), 1);
  EXPECT_EQ(Focus(), methods.Items(0).Header->pnlTitle) << Name(Focus());
  // The Remove command (the bar's button, the palette) from the open method's first field.
  const std::vector<QWidget*> fields = ReadingOrder(methods.Items(0).Frame);
  ASSERT_FALSE(fields.empty());
  fields.front()->setFocus(Qt::TabFocusReason);
  window->findChild<QAbstractButton*>("mniDeleteBatchMethod")->click();
  QApplication::processEvents();
  ASSERT_EQ(methods.Count(), 0);
  EXPECT_EQ(Name(Focus()), "mniAddBatchMethod");
}

// The list bar's groups stand side by side as columns from the top of their row: a group of
// fewer buttons (Settings and Help) starts on the row's first line with the others, not in its
// middle. At 1,024 pixels wide they all fit on one row, none wrapped alone below the others.
TEST_F(KeyboardPlaceTest, TheListBarsGroupsStandAsColumnsFromTheTop) {
  for (const int width : {1024, 1900}) {
    SCOPED_TRACE(width);
    window->resize(width, 700);
    for (int round = 0; round < 4; ++round) QApplication::processEvents();
    const char* const firsts[] = {"mniAddFiles", "mniLoadList", "mniSettings", "mniThumbnails"};
    std::map<int, std::vector<const char*>> rows;  // the groups by the top of their row
    for (const char* name : firsts) {
      SCOPED_TRACE(name);
      auto* button = window->findChild<QWidget*>(name);
      ASSERT_NE(button, nullptr);
      QWidget* group = button->parentWidget();
      EXPECT_EQ(button->y(), 0) << "the group's first button is on its first line";
      rows[group->y()].push_back(name);
    }
    EXPECT_EQ(rows.size(), 1u) << "one row";
    for (const auto& [top, names] : rows) {
      int height = -1;
      for (const char* name : names) {
        QWidget* group = window->findChild<QWidget*>(name)->parentWidget();
        const QPoint at = group->mapTo(window.get(), QPoint(0, 0));
        EXPECT_EQ(at.y(), window->findChild<QWidget*>(names.front())->parentWidget()->mapTo(window.get(), QPoint(0, 0)).y());
        if (height < 0) height = group->height();
        EXPECT_EQ(group->height(), height) << name << " stands the row's whole height";
      }
    }
    // Help stands right under Settings, in its column.
    QWidget* settings = window->findChild<QWidget*>("mniSettings");
    QWidget* help = window->findChild<QWidget*>("btnHelp");
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->parentWidget(), settings->parentWidget());
    EXPECT_EQ(help->x(), settings->x());
    EXPECT_GT(help->y(), settings->y());
    EXPECT_LT(help->y(), settings->y() + 2 * settings->height());
    // The whole bar is in view: nothing scrolls sideways.
    auto* scroller = window->findChild<QScrollArea*>("pnlListMenuScrollBox");
    ASSERT_NE(scroller, nullptr);
    EXPECT_EQ(scroller->horizontalScrollBar()->maximum(), 0);
  }
}

// A bar's button that its own command turns off with the keyboard on it hands the place to the
// button beside it, never to the control the window happened to make after it (the methods' scroll
// box, the empty list's "Add files" link, the button that hides the watch folder's panel): the
// methods' Down and Bottom that took the open method to the bottom, Remove that took the last
// method, the watch folder's Start and Stop.
TEST_F(KeyboardPlaceTest, AButtonItsCommandTurnsOffLeavesThePlaceBesideIt) {
  const TJSONObject settings = {{"methodname", "newname"}, {"mask", "<Name>_x"}, {"applyto", "name"}};
  TfrmWatchFolder* watch = window->WatchFolderFrame();
  ASSERT_NE(watch, nullptr);
  watch->edtFolder->setText(QString::fromStdString(dir.Path()));
  struct TCase {
    const char* name;
    int methods;  // the first one open
    const char* pressed;
    const char* expected;
  } cases[] = {
      {"Down takes the method to the bottom", 2, "mniBatchMethodsDown", "mniBatchMethodsUp"},
      {"Bottom", 3, "mniBatchMethodsBottom", "mniBatchMethodsUp"},
      {"Remove takes the last method", 1, "mniDeleteBatchMethod", "mniAddBatchMethod"},
      {"the watch folder's Start", 0, "btnStart", "btnStop"},
      {"the watch folder's Stop", 0, "btnStop", "btnStart"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    window->ShowSidePanel(c.methods > 0 ? spMethods : spWatch);
    QApplication::processEvents();
    if (c.methods > 0) {
      window->ClearMethods();
      for (int i = 0; i < c.methods; ++i) window->AddMethodOfClass("newname", i == 0, &settings);
      QApplication::processEvents();
      ASSERT_EQ(window->MethodList().GetCurrentIndex(), 0);
    }
    auto* button = window->findChild<QAbstractButton*>(c.pressed);
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isVisible() && button->isEnabled());
    button->setFocus(Qt::TabFocusReason);
    QTest::keyClick(button, Qt::Key_Space);
    // The watch folder's Start acts once its folder was looked up off the window's thread.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !button->isEnabled(); }, 10000));
    for (int round = 0; round < 3; ++round) QApplication::processEvents();
    EXPECT_EQ(Name(Focus()), c.expected);
  }
  EXPECT_FALSE(watch->IsRunning());
}

// The item menu opens from the keyboard (the Menu key, and Shift+F10 as in the desktop's other
// programs) on the current item, in the list and in the thumbnail grid, as a right click on the
// item does; in the list also where the current cell is the mark column.
TEST_F(KeyboardPlaceTest, TheItemMenuOpensByTheKeyboardOnTheCurrentItem) {
  // What the toolkit makes of the Menu key: a context menu asked for by the keyboard, sent to the
  // focused control at the place it gives for its text cursor.
  const auto menuKey = [] {
    QWidget* focus = QApplication::focusWidget();
    const QPoint at = focus->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
    QContextMenuEvent event(QContextMenuEvent::Keyboard, at, focus->mapToGlobal(at));
    QApplication::sendEvent(focus, &event);
  };
  const auto shiftF10 = [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_F10, Qt::ShiftModifier); };
  struct TCase {
    const char* name;
    bool grid;
    int column;  // the list's current column
    std::function<void()> press;
  } cases[] = {
      {"the list, Menu key", false, 1, menuKey},
      {"the list's mark column, Menu key", false, 0, menuKey},
      {"the list, Shift+F10", false, 2, shiftF10},
      {"the thumbnail grid, Menu key", true, 0, menuKey},
      {"the thumbnail grid, Shift+F10", true, 0, shiftF10},
  };
  auto* menu = window->findChild<QMenu*>("PopupList");
  ASSERT_NE(menu, nullptr);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.grid) {
      window->mniThumbnailsGridClick();
      window->ThumbnailGrid()->setFocus(Qt::TabFocusReason);
      QTest::keyClick(window->ThumbnailGrid(), Qt::Key_End);
      QTest::keyClick(window->ThumbnailGrid(), Qt::Key_Left);
      ASSERT_EQ(window->ThumbnailGridView().CurrentIndex(), 1);
    } else {
      window->mniThumbnailsOffClick();
      QTableView* list = window->ItemGrid();
      list->setFocus(Qt::TabFocusReason);
      list->setCurrentIndex(list->model()->index(1, c.column));
    }
    QApplication::processEvents();
    c.press();
    QApplication::processEvents();
    EXPECT_EQ(QApplication::activePopupWidget(), menu);
    if (c.grid)
      EXPECT_EQ(window->ThumbnailGridView().CurrentIndex(), 1);
    else
      EXPECT_EQ(window->ItemGrid()->currentIndex().row(), 1);
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    QApplication::processEvents();
  }
}

// A panel that goes once the keyboard used its link leaves the place beside where it stood: the
// errors frame under the list, gone after its Refresh (pressed by Enter) found no file in the way
// any more, hands the place to the list above it, not to the control the window made after it.
TEST_F(KeyboardPlaceTest, TheErrorsFrameGoingUnderTheKeyboardLeavesThePlaceOnTheList) {
  const TJSONObject settings = {{"methodname", "newname"}, {"mask", "<Name>_x"}, {"applyto", "name"}};
  window->AddMethodOfClass("newname", true, &settings);
  test::WriteFile(dir / "a_x.txt", "in the way");
  window->findChild<QAbstractButton*>("AutoRefresh")->click();  // Refresh then tests at once
  window->mniTestNamesClick();
  ASSERT_TRUE(window->ErrorsFrameVisible());
  ASSERT_EQ(::unlink((dir / "a_x.txt").c_str()), 0);
  QLabel* refresh = window->ErrorsFrame()->linkRefresh;
  refresh->setFocus(Qt::TabFocusReason);
  QTest::keyClick(refresh, Qt::Key_Return);
  for (int round = 0; round < 3; ++round) QApplication::processEvents();
  ASSERT_FALSE(window->ErrorsFrameVisible());
  EXPECT_EQ(Name(Focus()), Name(window->ItemGrid()));
}

// After each command of the main window run by the keyboard (its shortcut, or the palette), the
// keyboard's place is a control of the window that Tab stops at, in view and on: never nothing,
// never the window itself, never a control that the command hid or turned off.
TEST_F(KeyboardPlaceTest, AfterACommandByTheKeyboardThePlaceIsAControl) {
  const TJSONObject settings = {{"methodname", "newname"}, {"mask", "<Name>_x"}, {"applyto", "name"}};
  Config.AddFilesAfterBatch = afbNone;
  Config.SkipPreRenaming = true;
  TUndoBatchForm::SetExecHookForTesting([](TUndoBatchForm& form) { form.reject(); });
  answer = TMsgAnswer::Yes;
  // The open method's first field.
  const auto methodField = [this]() -> QWidget* {
    TMethodList& methods = window->MethodList();
    const int open = methods.GetCurrentIndex();
    if (open < 0) return nullptr;
    const std::vector<QWidget*> fields = ReadingOrder(methods.Items(open).Frame);
    return fields.empty() ? nullptr : fields.front();
  };
  enum TWhere { wList, wGrid, wMethodField };
  struct TCase {
    const char* name;
    int methods;  // the first one open
    TWhere from;
    const char* command;  // the end of its caption in the palette
    bool allRows;         // every row of the list selected first
    std::function<void()> extra;
  } cases[] = {
      {"remove an item", 0, wList, "List > Remove", false, nullptr},
      {"remove every item", 0, wList, "List > Remove", true, nullptr},
      {"select all", 0, wList, "List > Select > Select all", false, nullptr},
      {"the thumbnail grid", 0, wList, "Thumbnails > Grid", false, nullptr},
      {"the thumbnail list", 0, wList, "Thumbnails > List", false, nullptr},
      {"thumbnails off, from the grid", 0, wGrid, "Thumbnails > Off", false, nullptr},
      {"the undo window", 0, wList, "Undo batch", false, nullptr},
      {"a batch", 1, wMethodField, "Start batch", false, nullptr},
      {"remove the open method", 2, wMethodField, "Methods > Remove", false, nullptr},
      {"remove the last method", 1, wMethodField, "Methods > Remove", false, nullptr},
      {"clear the methods", 2, wMethodField, "Methods > Clear", false, nullptr},
      {"move the open method down", 2, wMethodField, "Methods > Move method down", false, nullptr},
      {"move the open method to the bottom", 3, wMethodField, "Methods > Move method to bottom", false, nullptr},
      {"move the open method up", 2, wMethodField, "Methods > Move method up", false,
       [this] { window->MethodList().Items(1).Expand(); }},
      {"add a method", 1, wMethodField, "Add method > Replace", false, nullptr},
  };
  for (const TCase& c : cases) {
    for (const bool byShortcut : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (byShortcut ? ", by a shortcut" : ", by the palette"));
      window.reset();
      // The files as they were before an earlier case renamed them.
      for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) std::filesystem::remove(entry.path());
      ShowWindow();
      QApplication::setActiveWindow(window.get());
      for (int i = 0; i < c.methods; ++i) window->AddMethodOfClass("newname", i == 0, &settings);
      if (c.extra) c.extra();
      QApplication::processEvents();
      TCommand* command = nullptr;
      std::string near;
      for (const auto& each : window->CommandPalette().Commands()) {
        const std::string& caption = each->GetCaption();
        const std::string end = c.command;
        if (caption.size() >= end.size() && caption.compare(caption.size() - end.size(), end.size(), end) == 0)
          command = each.get();
        else if (caption.find(end.substr(end.rfind(' ') + 1)) != std::string::npos)
          near += " [" + caption + "]";
      }
      ASSERT_NE(command, nullptr) << "no command " << c.command << "; near:" << near;
      QTableView* grid = window->ItemGrid();
      if (c.allRows) {
        grid->selectAll();
      } else {
        grid->setCurrentIndex(grid->model()->index(1, 1));
      }
      switch (c.from) {
        case wList: grid->setFocus(Qt::TabFocusReason); break;
        case wGrid:
          window->mniThumbnailsGridClick();
          window->ThumbnailGrid()->setFocus(Qt::TabFocusReason);
          break;
        case wMethodField: {
          QWidget* field = methodField();
          ASSERT_NE(field, nullptr);
          field->setFocus(Qt::TabFocusReason);
          break;
        }
      }
      QApplication::processEvents();
      ASSERT_NE(Focus(), nullptr);
      if (byShortcut) {
        command->Shortcut = scCtrl | scAlt | 'K';
        QTest::keyClick(Focus(), Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
      } else {
        QTest::keyClick(Focus(), Qt::Key_P, Qt::ControlModifier);
        ASSERT_EQ(Focus(), window->CommandPaletteField());
        QTest::keyClicks(Focus(), QString::fromStdString(command->GetCaption()));
        QListWidget* lines = window->CommandPaletteList();
        ASSERT_TRUE(lines->isVisible());
        for (int i = 0; i < lines->count() && lines->currentItem() == nullptr; ++i)
          if (lines->item(i)->text().toStdString() == command->GetCaption()) lines->setCurrentRow(i);
        ASSERT_NE(lines->currentItem(), nullptr);
        QTest::keyClick(Focus(), Qt::Key_Return);
      }
      for (int round = 0; round < 3; ++round) QApplication::processEvents();
      if (Progress && Progress->isVisible()) Progress->btnOKClick();
      window->CommandPaletteExitTimerTimer();
      // The desktop gives the window back its activation once a window over it has gone.
      QApplication::setActiveWindow(window.get());
      for (int round = 0; round < 3; ++round) QApplication::processEvents();
      QWidget* place = Focus();
      ASSERT_NE(place, nullptr) << "the keyboard's place is nothing";
      EXPECT_NE(place, window.get());
      EXPECT_EQ(place->window(), window.get()) << Name(place);
      EXPECT_TRUE(place->isVisible()) << Name(place);
      EXPECT_TRUE(place->isEnabled()) << Name(place);
      const std::vector<QWidget*> stops = ReadingOrder(window.get());
      bool aStop = false;
      for (QWidget* stop : stops) aStop = aStop || stop == place || stop->isAncestorOf(place);
      EXPECT_TRUE(aStop) << Name(place) << " is no Tab stop";
    }
  }
}

// Not a check: with ZELV_SHOT_DIR set (see screen_shots.h), pictures of the keyboard's places: the
// list bar's groups with the keyboard on "Columns" after a click, the Help menu opened by Space
// with its first entry lit, the First use dialog as it opens (on OK, not on its link), a new
// method's field with its remembered text selected, the palette after "replace" is typed, the
// undo window opened from the list bar (the newest job chosen), a tag of the catalogue reached by
// Tab, the list after two rows were removed by Delete, the item menu opened by Shift+F10 on the
// current row, and the methods' Up that has the keyboard once Down took the open method to the
// bottom.
TEST_F(KeyboardPlaceTest, KeyboardPlacesPictures) {
  const test::TScreenShots shots;
  if (!shots.Wanted()) GTEST_SKIP() << "ZELV_SHOT_DIR not set";
  shots.ApplyAppearance();
  window.reset();
  ShowWindow();
  shots.Place(window.get());
  TCustomizeCols::SetExecHookForTesting([](TCustomizeCols&) { return false; });
  MouseClick(window->findChild<QWidget*>("mniColumns"));
  shots.Take(window.get(), "list-bar");

  auto* help = window->findChild<QWidget*>("btnHelp");
  help->setFocus(Qt::TabFocusReason);
  QTest::keyClick(help, Qt::Key_Space);
  shots.Take(window.get(), "menu-by-key");
  if (QWidget* popup = QApplication::activePopupWidget()) QTest::keyClick(popup, Qt::Key_Escape);

  TfrmFirstUse::Execute(window.get(), [&] { shots.Take(window.get(), "first-use"); });
  shots.Place(window.get());

  // A remembered text, which typing replaces.
  Config.SetMethodDefaults("newname", {{"methodname", "newname"}, {"mask", "<Name> remembered"}, {"applyto", "name"}});
  for (QToolButton* button : window->findChild<QWidget*>("mnuAddBatchMethod")->findChildren<QToolButton*>())
    if (button->text() == "New Name") {
      MouseClick(button);
      break;
    }
  shots.Take(window.get(), "new-method-field");
  // A tag of the method's catalogue reached by the keyboard.
  for (TBLabel* tag : window->findChildren<TBLabel*>())
    if (tag->isVisible() && !tag->TagText().empty()) {
      tag->setFocus(Qt::TabFocusReason);
      shots.Take(window.get(), "tag-by-key");
      break;
    }

  window->btnCommandPaletteClick();
  auto* palette = window->findChild<QWidget*>("edtCommandPalette");
  ASSERT_NE(palette, nullptr);
  QTest::keyClicks(palette, "replace");
  shots.Take(window.get(), "palette-replace");
  QTest::keyClick(palette, Qt::Key_Escape);

  // A real batch, so that the undo window has a job to open on.
  Config.AddFilesAfterBatch = afbNone;
  Config.SkipPreRenaming = true;
  window->RunBatch(false);
  if (Progress) Progress->btnOKClick();
  TUndoBatchForm::SetExecHookForTesting([&](TUndoBatchForm&) { shots.Take(window.get(), "undo-window"); });
  MouseClick(window->findChild<QWidget*>("mniUndoBatch"));
  TUndoBatchForm::SetExecHookForTesting(nullptr);

  // Two rows removed by Delete: the row that takes their place is the current and selected one.
  std::vector<std::string> paths;
  for (const char* name : {"d.txt", "e.txt", "f.txt", "g.txt"}) {
    paths.push_back(dir / name);
    test::WriteFile(paths.back(), "x");
  }
  window->AddFiles(paths, 0);
  QApplication::processEvents();
  QTableView* grid = window->ItemGrid();
  grid->setFocus(Qt::TabFocusReason);
  grid->selectionModel()->select(QItemSelection(grid->model()->index(0, 0), grid->model()->index(1, 1)),
                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  grid->selectionModel()->setCurrentIndex(grid->model()->index(1, 1), QItemSelectionModel::NoUpdate);
  QTest::keyClick(grid, Qt::Key_Delete);
  shots.Take(window.get(), "list-after-remove");

  // The item menu opened by Shift+F10 on the current row.
  QTest::keyClick(grid, Qt::Key_F10, Qt::ShiftModifier);
  shots.Take(window.get(), "menu-key-on-row");
  if (QWidget* popup = QApplication::activePopupWidget()) QTest::keyClick(popup, Qt::Key_Escape);

  // The methods' Down pressed by Space until the open method is the last: the keyboard stays on
  // the arrows (on Up), not on the quick-add button made after them.
  const TJSONObject replace = {{"methodname", "newname"}, {"mask", "<Name>_y"}, {"applyto", "name"}};
  window->AddMethodOfClass("newname", false, &replace);
  QApplication::processEvents();
  window->MethodList().Items(0).Expand();
  QApplication::processEvents();
  if (auto* down = window->findChild<QAbstractButton*>("mniBatchMethodsDown"); down && down->isEnabled()) {
    down->setFocus(Qt::TabFocusReason);
    while (down->isEnabled() && Focus() == down) {
      QTest::keyClick(down, Qt::Key_Space);
      for (int round = 0; round < 3; ++round) QApplication::processEvents();
    }
  }
  shots.Take(window.get(), "methods-down-at-bottom");
  TAppGuiHelper::SetAppearance(TAppearance::ForceLight);
  TAppGuiHelper::InitThemeColors();
  TAppGuiHelper::ApplyPalette(*qApp);
}

}  // namespace
}  // namespace zelv
