/*
 * Drives the thumbnail grid's helper through a real grid widget with synthetic mouse, key, tooltip
 * and scroll events, and checks the item list, the selection and the thumbnail manager behind it.
 * MoveByPasses is a slow reference for the moves: it is compared with the one-pass version first
 * on bare flags, then through the helper on random lists. The fixture binds ten items, a grid
 * three columns wide and a manager whose pictures come from Coloured, and installs hooks that
 * outlive it unless TearDown takes them out. Tests that need other pictures build a manager of
 * their own and hand the fixture's back before theirs goes out of scope.
 */
#include "ui/views/items_thumbnail_grid_helper.h"

#include <gtest/gtest.h>

#include <QHelpEvent>
#include <QToolTip>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/columns.h"
#include "items/batch_list.h"
#include "items/ren_info.h"
#include "thumbnails/thumbnail_manager.h"
#include "thumbnails/thumbnail_wire.h"
#include "thumbnails/thumbnail_worker_pool.h"
#include "ui/base/app_gui_helper.h"
#include "test_support.h"

namespace zelv {
namespace {

// The pass-by-pass definition of the moves: n passes of one-step swaps.
std::vector<int32_t> MoveByPasses(std::vector<bool> selected, int32_t n, bool up) {
  const int32_t count = static_cast<int32_t>(selected.size());
  std::vector<int32_t> order(selected.size());
  // order[p] is the old position of the item that ends up at p. Three items with the last two
  // selected, moved up once, give {1, 2, 0}: old item 1 comes first, then 2, and the unselected 0
  // has been passed by both.
  for (int32_t i = 0; i < count; ++i) order[static_cast<size_t>(i)] = i;
  // An item can travel at most count - 1 places, so passes beyond count would change nothing. With
  // an empty selection vector, n becomes 0 and the result is empty.
  n = std::min(n, count);
  for (int32_t pass = 0; pass < n; ++pass) {
    if (up) {
      // Walking from the front lets a block move as one: when its first item steps up, the place
      // it leaves is unselected and the next one steps into it. The moved item is now behind i, so
      // no item moves twice in a pass.
      for (int32_t i = 1; i < count; ++i)
        if (selected[i] && !selected[i - 1]) {
          std::swap(order[i], order[i - 1]);
          // The flags must travel with the items, or the next pass would move the wrong ones.
          // std::vector<bool> hands out proxies for its packed bits instead of references, so the
          // swap has to be the vector's own static one.
          std::vector<bool>::swap(selected[i], selected[i - 1]);
        }
    } else {
      // The mirror of the upward pass. It starts at the last but one, since the last item has
      // nowhere to go, and runs to the front so that the places opened below are there for the
      // items above.
      for (int32_t i = count - 2; i >= 0; --i)
        if (selected[i] && !selected[i + 1]) {
          std::swap(order[i], order[i + 1]);
          std::vector<bool>::swap(selected[i], selected[i + 1]);
        }
    }
  }
  return order;
}

TEST(GridMoves, OnePassMatchesPassByPass) {
  // A fixed seed gives the same rounds on each run. Sizes run from 0 to 11 and n from 0 to 14, so
  // empty lists, moves by nothing and moves longer than the list all turn up.
  std::mt19937 random(28);
  for (int round = 0; round < 2000; ++round) {
    const int count = static_cast<int>(random() % 12);
    std::vector<bool> selected(static_cast<size_t>(count));
    for (size_t i = 0; i < selected.size(); ++i) selected[i] = random() % 3 == 0;
    const int32_t n = static_cast<int32_t>(random() % 15);
    for (bool up : {true, false}) {
      ASSERT_EQ(MoveSelectedOrder(selected, n, up), MoveByPasses(selected, n, up))
          << "count " << count << " n " << n << " up " << up;
    }
  }
}

TEST(GridGeometry, ColumnsAndRows) {
  // Columns are the width divided by 176, rounded down but at least 1: 400 gives 2, 600 gives 3,
  // 175 and 0 give 1. Rows are the items divided by the columns, rounded up, so 10 in 3 columns
  // need 4. With no items, or no list at all, one row is still reported.
  struct Case {
    int width, items;
    bool list;
    int columns, rows;
  } cases[] = {{400, 10, true, 2, 5}, {600, 10, true, 3, 4}, {175, 10, true, 1, 10},
               {0, 3, true, 1, 3},    {600, 0, true, 3, 1},  {600, 10, false, 3, 1}};
  for (const Case& c : cases) {
    const TGridGeometry g = ComputeGridGeometry(c.width, 176, c.items, c.list);
    EXPECT_EQ(g.Columns, c.columns) << c.width;
    EXPECT_EQ(g.Rows, c.rows) << c.width;
  }
}

// Music, documents and movies have no picture here; every other file gets a plain one.
bool HasNoPicture(const std::string& path) {
  // The ending is compared as written, in lower case, and the path must be longer than it:
  // "song.mp3" matches from its fifth character on, while a path that is just ".mp3" does not.
  for (const char* ext : {".mp3", ".pdf", ".docx", ".mp4"})
    if (path.size() > std::strlen(ext) && path.compare(path.size() - std::strlen(ext), std::string::npos, ext) == 0)
      return true;
  return false;
}

// The drawing function given to the fixture's manager. It looks at the path's text alone, so the
// items need no files on disk. A result without an image means the file has no picture; otherwise
// the colour fills the whole requested box, so a test may probe any point of it.
TThumbnailResult Coloured(const TThumbnailRequest& request) {
  TThumbnailResult result;
  if (HasNoPicture(request.Path)) return result;
  result.Image = QImage(request.Box, QImage::Format_RGB32);
  result.Image.fill(Qt::darkCyan);
  return result;
}

// A shown grid of ten marked items, f0 to f9, with the helper, the manager and the hooks joined as
// the tests need them. Clicks and keys go through Qt's event delivery; results are read back from
// the helper and the list.
class ThumbnailGridTest : public testing::Test {
protected:
  void SetUp() override {
    TAppGuiHelper::SetAppearance(TAppearance::ForceLight);
    TAppGuiHelper::InitThemeColors();
    // The manager comes first, because the helper and the hooks installed below both refer to it.
    manager_ = std::make_unique<TThumbnailManager>(Coloured, 2);
    helper_.SetThumbnailManager(manager_.get());
    // 568 pixels hold three columns of 176 and leave 40 to spare, so a scroll bar or frame does
    // not cost a column. A fourth column would need 704.
    grid_.resize(3 * 176 + 40, 4 * 140 + 20);
    helper_.BindThumbnailGrid(&grid_);
    InstallThumbnailHooks(*manager_, &helper_);
    helper_.OnSelectionChanged = [this] { ++selectionChanges_; };
    for (int i = 0; i < 10; ++i) {
      TRenInfo* item = list_.Add(std::make_unique<TRenInfo>(dir_ / ("f" + std::to_string(i) + ".txt"), true));
      item->NewName = "f" + std::to_string(i) + ".txt";
    }
    helper_.SetItems(&list_);
    grid_.show();
    // The tests send events to the viewport and grab its pixels, so the window has to be on screen
    // before they begin.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid_));
    // Expected positions throughout the tests count on three columns: Down adds 3, and the last
    // row holds item 9 alone. A fatal failure here keeps the test body from running with a
    // different layout.
    ASSERT_EQ(helper_.ColumnCount(), 3);
  }
  void TearDown() override {
    // These hooks are not members of the fixture and outlive it. Left in place, they would reach
    // for the destroyed helper and manager as soon as a later test removes an item.
    TItemsViewHelper::SetThumbnailDropHook(nullptr);
    SetItemExtractedHook(nullptr);
    TItemsViewHelper::SetFileOpener(nullptr);
  }
  // Name leaves out the extension: the item made for f2.txt answers "f2".
  std::string NameAt(int32_t p) { return list_.GetItem(p)->Name; }
  // Positions come out in ascending order however the selection was made, because they are read
  // from the flags. The order of selecting has to be asked of helper_.Selection().
  std::vector<int32_t> SelectedPositions() {
    std::vector<int32_t> result;
    const std::vector<bool> flags = helper_.SelectedItemFlags();
    for (size_t i = 0; i < flags.size(); ++i)
      if (flags[i]) result.push_back(static_cast<int32_t>(i));
    return result;
  }
  // The event goes to the viewport, whose coordinates CellRect uses. The centre of a cell is well
  // away from the check box in its corner, so such a click selects without changing the mark.
  void Click(int32_t position, Qt::KeyboardModifiers mods = {}, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mouseClick(grid_.viewport(), button, mods, helper_.CellRect(position).center());
  }
  // Keys go to the grid itself, unlike the mouse events, which go to its viewport.
  void Key(int key, Qt::KeyboardModifiers mods = {}) { QTest::keyClick(&grid_, static_cast<Qt::Key>(key), mods); }

  // Members are destroyed from the last to the first, so the helper goes before the grid, the
  // manager and the list that it was given pointers to. Keep that order when adding members.
  test::TempDir dir_;
  TBatchList list_;
  std::unique_ptr<TThumbnailManager> manager_;
  TThumbnailGrid grid_;
  TItemsThumbnailGridHelper helper_;
  int selectionChanges_ = 0;
};

TEST_F(ThumbnailGridTest, MouseSelection) {
  Click(1);
  EXPECT_EQ(SelectedPositions(), std::vector<int32_t>{1});
  // The plain click on 1 set the anchor, so Shift takes the whole range from 1 to 4. The Ctrl
  // clicks after it change one item each: 7 comes in and 2 goes out, with the rest left alone.
  Click(4, Qt::ShiftModifier);
  EXPECT_EQ(SelectedPositions(), (std::vector<int32_t>{1, 2, 3, 4}));
  Click(7, Qt::ControlModifier);
  EXPECT_EQ(SelectedPositions(), (std::vector<int32_t>{1, 2, 3, 4, 7}));
  Click(2, Qt::ControlModifier);
  EXPECT_EQ(SelectedPositions(), (std::vector<int32_t>{1, 3, 4, 7}));
  // The selection keeps the order in which it was made.
  const std::vector<TRenInfo*> order = helper_.Selection();
  ASSERT_EQ(order.size(), 4u);
  EXPECT_EQ(order.back(), list_.GetItem(7));
  // Right press on a selected item keeps the selection, on another selects it alone.
  Click(3, {}, Qt::RightButton);
  EXPECT_EQ(SelectedPositions().size(), 4u);
  Click(5, {}, Qt::RightButton);
  EXPECT_EQ(SelectedPositions(), std::vector<int32_t>{5});
  // Beyond the last item: a right press does nothing, a left press clears.
  const QPoint empty = helper_.CellRect(11).center();
  // Position 11 is the last cell of the fourth row. Ten items in three columns leave 10 and 11
  // empty there, yet CellRect still gives their places.
  QTest::mouseClick(grid_.viewport(), Qt::RightButton, {}, empty);
  EXPECT_EQ(SelectedPositions(), std::vector<int32_t>{5});
  QTest::mouseClick(grid_.viewport(), Qt::LeftButton, {}, empty);
  EXPECT_TRUE(SelectedPositions().empty());
  EXPECT_EQ(helper_.CurrentIndex(), -1);
  // The number of reports per click is left open here; the test asks just that the callback was
  // reached.
  EXPECT_GT(selectionChanges_, 0);
}

TEST_F(ThumbnailGridTest, CheckBoxTogglesTheMark) {
  const QRect cell = helper_.CellRect(4);
  ASSERT_TRUE(list_.GetItem(4)->Checked);
  int marks = 0;
  helper_.OnMarksChanged = [&] { ++marks; };
  // 10 pixels in and 12 down from the cell's corner is on the check box. Such a click both toggles
  // the mark and selects the item, and press and release together must report one change of marks.
  QTest::mouseClick(grid_.viewport(), Qt::LeftButton, {}, cell.topLeft() + QPoint(10, 12));
  EXPECT_FALSE(list_.GetItem(4)->Checked);
  EXPECT_EQ(marks, 1);
  EXPECT_EQ(SelectedPositions(), std::vector<int32_t>{4});
}

TEST_F(ThumbnailGridTest, Keys) {
  // Space without a focused cell changes nothing.
  Key(Qt::Key_Space);
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(list_.GetItem(i)->Checked);

  // The steps run in sequence, each from the state the one before left. The first starts with no
  // focused cell and lands on 1, as if counted from 0. Shift+Home on 6 takes 0 to 6, since the
  // plain Up before it moved the anchor there. Left on 0 and Down on 9 stay where they are.
  struct Step {
    int key;
    Qt::KeyboardModifiers mods;
    int32_t current;
    std::vector<int32_t> selected;
  } steps[] = {
      {Qt::Key_Right, {}, 1, {1}},
      {Qt::Key_Down, Qt::ShiftModifier, 4, {1, 2, 3, 4}},  // Shift+Down from 1 in 3 columns
      {Qt::Key_End, {}, 9, {9}},
      {Qt::Key_Up, {}, 6, {6}},
      {Qt::Key_Home, Qt::ShiftModifier, 0, {0, 1, 2, 3, 4, 5, 6}},
      {Qt::Key_Left, {}, 0, {0}},
      {Qt::Key_Down, {}, 3, {3}},
      {Qt::Key_Down, {}, 6, {6}},
      {Qt::Key_Down, {}, 9, {9}},
      {Qt::Key_Down, {}, 9, {9}},
  };
  for (const Step& step : steps) {
    Key(step.key, step.mods);
    EXPECT_EQ(helper_.CurrentIndex(), step.current) << step.key;
    EXPECT_EQ(SelectedPositions(), step.selected) << step.key;
  }
  // The last step left the focus on 9, so Space and Return both act on that item.
  Key(Qt::Key_Space);
  EXPECT_FALSE(list_.GetItem(9)->Checked);

  std::string opened;
  TItemsViewHelper::SetFileOpener([&](const std::string& path) { opened = path; });
  Key(Qt::Key_Return);
  EXPECT_EQ(opened, list_.GetItem(9)->FileName);

  Click(2);
  Key(Qt::Key_Delete);
  EXPECT_EQ(list_.Count(), 9);
  EXPECT_TRUE(SelectedPositions().empty());
}

TEST_F(ThumbnailGridTest, DragPositionsAndRefusedDrags) {
  Click(2);
  const QRect five = helper_.CellRect(5);
  // A drop position is a gap between items, not an item: the right half of cell 5 means the gap
  // before item 6.
  EXPECT_EQ(helper_.DropPositionAt(five.center() + QPoint(10, 0)), 6);
  helper_.DragOver(five.center() + QPoint(10, 0));
  EXPECT_EQ(helper_.DropIndex(), 6);
  helper_.DropDragged();
  // f2 is taken out of place 2 first, which moves the items behind it up by one, so gap 6 becomes
  // position 5. Focus goes along with the item, and the drop index falls back to -1, the value for
  // no drag.
  EXPECT_EQ(NameAt(5), "f2");
  EXPECT_EQ(helper_.CurrentIndex(), 5);
  EXPECT_EQ(helper_.DropIndex(), -1);

  // Onto the left half of the first cell: first.
  helper_.DragOver(helper_.CellRect(0).topLeft() + QPoint(5, 50));
  helper_.DropDragged();
  EXPECT_EQ(NameAt(0), "f2");

  // With the mouse.
  const QPoint from = helper_.CellRect(0).center();
  const QPoint to = helper_.CellRect(8).center() + QPoint(20, 0);
  QTest::mousePress(grid_.viewport(), Qt::LeftButton, {}, from);
  // A move event names no button as its cause but must list the left one as held; it is built by
  // hand to carry both values.
  QMouseEvent move(QEvent::MouseMove, QPointF(to), grid_.viewport()->mapToGlobal(QPointF(to)), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(grid_.viewport(), &move);
  // The right half of cell 8 is gap 9. The dragged item comes from place 0, ahead of the gap, so
  // it lands one lower, on 8.
  EXPECT_EQ(helper_.DropIndex(), 9);
  QTest::mouseRelease(grid_.viewport(), Qt::LeftButton, {}, to);
  EXPECT_EQ(NameAt(8), "f2");

  // Two selected: no drag is accepted.
  Click(1);
  Click(3, Qt::ShiftModifier);
  // Items 1 to 3 are selected now. DropPositionAt answers -1 even over a cell that would take a
  // single dragged item, so the drag shows no place to drop.
  EXPECT_FALSE(helper_.CanDragSelection());
  EXPECT_EQ(helper_.DropPositionAt(helper_.CellRect(6).center()), -1);
}

TEST_F(ThumbnailGridTest, MovesKeepFocusAndOrder) {
  Click(0);
  Click(2, Qt::ControlModifier);
  // Both items go to the end in their old order, f0 before f2, although items between them and
  // around them stay behind. The Ctrl click had put the focus on f2.
  helper_.MoveSelectedToBottom();
  EXPECT_EQ(NameAt(8), "f0");
  EXPECT_EQ(NameAt(9), "f2");
  EXPECT_EQ(helper_.CurrentIndex(), 9);  // the focused item followed
  helper_.MoveSelectedToTop();
  EXPECT_EQ(NameAt(0), "f0");
  EXPECT_EQ(NameAt(1), "f2");
  helper_.MoveSelectedDown(1);
  EXPECT_EQ(NameAt(1), "f0");
  EXPECT_EQ(NameAt(2), "f2");
  // A move by 0 must leave the list as it is.
  helper_.MoveSelectedUp(0);
  EXPECT_EQ(NameAt(1), "f0");
}

// Items removed before the focused one leave the keyboard's place on its item; a focused item
// that goes hands the place to the next one that stays.
TEST_F(ThumbnailGridTest, RemovedItemsLeaveTheKeyboardsPlaceOnItsItem) {
  Click(6);
  // Taking out f1 and f2 moves f6 from position 6 to 4. A focus kept as a bare number would then
  // point at f8.
  list_.GetItem(1)->Checked = false;
  list_.GetItem(2)->Checked = false;
  helper_.RemoveUnmarked();
  ASSERT_EQ(list_.Count(), 8);
  ASSERT_GE(helper_.CurrentIndex(), 0);
  EXPECT_EQ(NameAt(helper_.CurrentIndex()), "f6");
  // f6 has stayed selected through the first removal, so this takes out just that one. Its place 4
  // now holds f7, which gets the focus.
  helper_.RemoveSelected();  // f6 itself
  ASSERT_EQ(list_.Count(), 7);
  ASSERT_GE(helper_.CurrentIndex(), 0);
  EXPECT_EQ(NameAt(helper_.CurrentIndex()), "f7");
}

TEST_F(ThumbnailGridTest, MovesMatchPassByPassOnRandomSelections) {
  std::mt19937 random(5);
  for (int round = 0; round < 300; ++round) {
    std::vector<bool> selected(static_cast<size_t>(list_.Count()));
    helper_.ClearSelection();
    // The plain flags and the helper's selection are built side by side from the same draws, so
    // MoveByPasses and the grid start from one selection. The list itself is not reset and carries
    // its order over to the next round.
    for (int i = 0; i < list_.Count(); ++i)
      if (random() % 3 == 0) {
        selected[static_cast<size_t>(i)] = true;
        helper_.ToggleSelect(i);
      }
    // n runs from 1 to 12, so some moves ask for more places than ten items have.
    const int32_t n = static_cast<int32_t>(random() % 12) + 1;
    const bool up = random() % 2 == 0;
    std::vector<std::string> before;
    for (int i = 0; i < list_.Count(); ++i) before.push_back(NameAt(i));
    const std::vector<int32_t> order = MoveByPasses(selected, n, up);
    up ? helper_.MoveSelectedUp(n) : helper_.MoveSelectedDown(n);
    // After the move, position i must hold the item that stood at order[i] before it.
    for (int i = 0; i < list_.Count(); ++i)
      ASSERT_EQ(NameAt(i), before[static_cast<size_t>(order[static_cast<size_t>(i)])]) << "round " << round;
  }
}

// The moves read the selection by position; every kind of list change in between must leave
// them moving exactly the selected items, and the selection must follow its items.
TEST_F(ThumbnailGridTest, MovesFollowTheSelectionThroughListChanges) {
  std::mt19937 random(11);
  const std::unique_ptr<TColumn> byName = TColumn::CreateTyped(ctFileName);
  // Counts on past f9, so each new item gets a name not used before and comparing names is as good
  // as comparing items.
  int made = 10;
  auto newItem = [&] {
    auto item = std::make_unique<TRenInfo>(dir_ / ("f" + std::to_string(made) + ".txt"), true);
    ++made;
    return item;
  };
  for (int round = 0; round < 400; ++round) {
    const int32_t count = list_.Count();
    const int32_t at = count > 0 ? static_cast<int32_t>(random() % static_cast<unsigned>(count)) : 0;
    // Each round makes one change to the list or the selection and then one move. The selection is
    // kept from round to round, so a position remembered wrongly in one round shows up in a later
    // one.
    switch (random() % 8) {
      case 0:  // added at the end
        list_.Add(newItem());
        helper_.Update();
        break;
      case 1:  // taken out through the list (the hooks tell the grid)
        // Extract hands over the ownership and reset frees the item at once. The last item is left
        // in the list.
        if (count > 1) list_.Extract(list_.GetItem(at)).reset();
        helper_.Update();
        break;
      case 2:  // freed without the hooks, a new item put in its place
        if (count > 0) {
          // Without the hook the grid is not told that the item is gone. The count comes out the
          // same and the new item may even get the freed one's address, so neither of them gives
          // the change away; the hooks go back in before the new item is added.
          SetItemExtractedHook(nullptr);
          list_.Extract(list_.GetItem(at)).reset();
          InstallThumbnailHooks(*manager_, &helper_);
          list_.Add(newItem());
          // The new item was appended at count - 1, as the list is back to its old length, and
          // moves from there into the freed one's place.
          list_.Move(count - 1, at);
        }
        helper_.Update();
        break;
      case 3:
        helper_.SortByColumn(*byName);
        break;
      case 4:  // reordered by someone else
        // Shuffles the list's storage directly, past the list's own methods.
        std::shuffle(list_.Items.begin(), list_.Items.end(), random);
        helper_.Update();
        break;
      case 5:
        // The lower limit of 1 keeps the remainder from dividing by zero on an empty list.
        list_.Move(at, static_cast<int32_t>(random() % static_cast<unsigned>(std::max(1, count))));
        helper_.Update();
        break;
      case 6:
        // Cleared in about one of four such rounds, so selections of several items can build up.
        if (random() % 4 == 0) helper_.ClearSelection();
        if (count > 0) helper_.ToggleSelect(at);
        break;
      default:
        // The range may reach up to two positions past the last item.
        if (random() % 2) helper_.SelectRange(at, at + 2, true);
        break;
    }
    // Flags, names and pointers are all taken before the move: the first two give the expected
    // order, the pointers tell which items must still be selected after it.
    const std::vector<bool> selected = helper_.SelectedItemFlags();
    std::vector<TRenInfo*> selectedItems;
    std::vector<std::string> before;
    for (int32_t i = 0; i < list_.Count(); ++i) {
      before.push_back(NameAt(i));
      if (selected[static_cast<size_t>(i)]) selectedItems.push_back(list_.GetItem(i));
    }
    // A third of the moves go by the whole length, which carries the selection to the very top or
    // bottom; the others go by 1 to 4.
    const int32_t n = random() % 3 == 0 ? list_.Count() : static_cast<int32_t>(random() % 4) + 1;
    const bool up = random() % 2 == 0;
    up ? helper_.MoveSelectedUp(n) : helper_.MoveSelectedDown(n);
    const std::vector<int32_t> order = MoveByPasses(selected, n, up);
    for (int32_t i = 0; i < list_.Count(); ++i)
      ASSERT_EQ(NameAt(i), before[static_cast<size_t>(order[static_cast<size_t>(i)])]) << "round " << round;
    std::vector<TRenInfo*> after;
    for (int32_t i = 0; i < list_.Count(); ++i)
      if (helper_.IsIndexSelected(i)) after.push_back(list_.GetItem(i));
    // Sorted by address, because this check asks which items are selected and not in what order;
    // the order was compared above.
    std::sort(selectedItems.begin(), selectedItems.end());
    std::sort(after.begin(), after.end());
    ASSERT_EQ(after, selectedItems) << "round " << round;
  }
}

TEST_F(ThumbnailGridTest, FastScrollingPausesThumbnailsUntilItSettles) {
  // Seventy items in three columns make 24 rows, enough to scroll well past the first page.
  for (int i = 10; i < 70; ++i) list_.Add(std::make_unique<TRenInfo>(dir_ / ("f" + std::to_string(i) + ".txt"), true));
  helper_.Update();
  helper_.SetScrollSettleMs(60000);  // the steps below are surely closer together than this
  QScrollBar* bar = grid_.verticalScrollBar();
  // The first page is made and finished here, so that work counted below can come from nothing but
  // the scrolling.
  grid_.viewport()->repaint();
  manager_->WaitForIdle();
  bar->setValue(helper_.CellHeight() * 4);  // one jump is no scroll: its page is made at once
  EXPECT_FALSE(manager_->Paused());
  grid_.viewport()->repaint();
  EXPECT_GT(manager_->RunningCount(), 0);
  bar->setValue(helper_.CellHeight() * 8);  // a second step: scrolling
  EXPECT_TRUE(manager_->Paused());
  EXPECT_TRUE(helper_.ScrollPausesThumbnails());
  // A paused manager lets running work end but starts none. The repaint of the new page therefore
  // leaves its requests waiting.
  manager_->WaitForIdle();
  grid_.viewport()->repaint();
  EXPECT_EQ(manager_->RunningCount(), 0);
  EXPECT_GT(manager_->PendingCount(), 0u);
  // Stands in for the settle time of 60 seconds running out.
  helper_.SettleScroll();  // what is on screen now is made
  EXPECT_FALSE(manager_->Paused());
  EXPECT_GT(manager_->RunningCount(), 0);
  manager_->WaitForIdle();
  // The bar stands at row 8, so the first item in view is 8 * 3 = 24.
  EXPECT_FALSE(manager_->GetThumbnail(*list_.GetItem(8 * 3)).isNull());
  // A grid that goes away while scrolling leaves the manager running.
  {
    // A second grid shares the manager, and its two scroll steps pause it. At the end of the block
    // its helper goes first, being declared last, and must lift the pause, or the first grid would
    // get no more pictures.
    TThumbnailGrid other;
    other.resize(grid_.size());
    TItemsThumbnailGridHelper otherHelper;
    otherHelper.SetThumbnailManager(manager_.get());
    otherHelper.BindThumbnailGrid(&other);
    otherHelper.SetItems(&list_);
    otherHelper.SetScrollSettleMs(60000);
    other.verticalScrollBar()->setValue(helper_.CellHeight());
    other.verticalScrollBar()->setValue(helper_.CellHeight() * 2);
    EXPECT_TRUE(manager_->Paused());
  }
  EXPECT_FALSE(manager_->Paused());
}

TEST_F(ThumbnailGridTest, CopyTextsEndInCrLf) {
  // Gives item 0 a new name unlike its old one, so the two columns can be told apart in the copied
  // text.
  list_.GetItem(0)->NewName = "new0.txt";
  Click(0);
  Click(1, Qt::ShiftModifier);
  helper_.CopySelectedRows();
  // A row is the old name, a tab and the new name. The last row ends in CR LF too, while a single
  // cell gets no line end.
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "f0.txt\tnew0.txt\r\nf1.txt\tf1.txt\r\n");
  helper_.CopyCurrentCell();
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "f1.txt");
  // The column covers the whole list and not just the two selected items: f2.txt follows, and the
  // first line is the new name.
  helper_.CopyCurrentColumn();
  EXPECT_TRUE(QApplication::clipboard()->text().startsWith("new0.txt\r\nf1.txt\r\nf2.txt\r\n"));
}

TEST_F(ThumbnailGridTest, LabelsTakeTheStatusColours) {
  list_.GetItem(0)->ErrorCode = 103;  // an error
  list_.GetItem(1)->ErrorCode = 128;  // OK with a note
  list_.GetItem(2)->NewName = "other.txt";
  grid_.viewport()->update();
  const QImage shot = grid_.viewport()->grab().toImage();
  auto hasColour = [&](int32_t position, QColor colour) {
    const QRect cell = helper_.CellRect(position);
    // The search starts 105 pixels below the cell's top, under the picture, so that colours in the
    // picture cannot count as text.
    for (int y = cell.top() + 105; y < cell.bottom(); ++y)
      for (int x = cell.left(); x < cell.right(); ++x) {
        const QColor c = shot.pixelColor(x, y);
        // The edges of letters blend with the background, so one pixel close to the full colour is
        // enough.
        if (std::abs(c.red() - colour.red()) < 8 && std::abs(c.green() - colour.green()) < 8 &&
            std::abs(c.blue() - colour.blue()) < 8)
          return true;
      }
    return false;
  };
  EXPECT_TRUE(hasColour(0, ThemeColorError));
  EXPECT_TRUE(hasColour(1, ThemeColorNote));
  EXPECT_TRUE(hasColour(3, ThemeColorDimmed));  // unchanged new name
}

// A name cut short under its picture shows whole as a tooltip; a name shown whole has none.
TEST_F(ThumbnailGridTest, CutNamesShowWholeAsATooltip) {
  const std::string longName = "a new name far too long for the width of one cell of the grid.txt";
  list_.GetItem(0)->NewName = longName;
  const auto tipAt = [&](int32_t position, int line) {
    // A marker in place of the tip: a cell that shows no tip of its own leaves it.
    QToolTip::showText(QPoint(1, 1), "-");
    const QPoint at = helper_.LabelRect(helper_.CellRect(position), line).center();
    QHelpEvent event(QEvent::ToolTip, at, grid_.viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(grid_.viewport(), &event);
    return QToolTip::text() == "-" ? std::string() : QToolTip::text().toStdString();
  };
  EXPECT_EQ(tipAt(0, 1), longName);
  EXPECT_EQ(tipAt(0, 0), "");
  EXPECT_EQ(tipAt(1, 1), "");
  QToolTip::hideText();
}

TEST_F(ThumbnailGridTest, HiddenGridForgetsItemsFreedElsewhere) {
  helper_.SelectAll();
  grid_.hide();
  TRenInfo* gone = list_.GetItem(3);
  // Another view removes items while the grid is hidden.
  std::vector<TRenInfo*> victims = {gone, list_.GetItem(5)};
  // Both pointers were taken before the first removal, as the positions behind item 3 shift with
  // it.
  for (TRenInfo* item : victims) list_.Extract(item).reset();
  // The item is already freed, so the helper may compare this pointer but must not read through
  // it.
  EXPECT_FALSE(helper_.IsItemSelected(gone));
  EXPECT_EQ(helper_.Selection().size(), 8u);
  // New items are not taken for freed ones, whatever their address.
  list_.Add(std::make_unique<TRenInfo>(dir_ / "new.txt", true));
  EXPECT_FALSE(helper_.IsIndexSelected(list_.Count() - 1));
  helper_.Update();
  EXPECT_EQ(helper_.Selection().size(), 8u);
}

TEST_F(ThumbnailGridTest, CellsShowTheirThumbnails) {
  helper_.Clear();
  EXPECT_EQ(manager_->CacheBytes(), 0);
  list_.Add(std::make_unique<TRenInfo>(test::FixturePath("jpeg/full_meta.jpg"), true));
  helper_.Update();
  // Painting a cell is what asks for its thumbnail. Without this repaint the manager would have
  // nothing to wait for.
  grid_.viewport()->repaint();
  manager_->WaitForIdle();
  // One entry: the picture fills its box at four bytes a pixel, plus the fixed cost the manager
  // adds for each entry.
  EXPECT_EQ(manager_->CacheBytes(),
            manager_->BoxWidth() * manager_->BoxHeight() * 4 + TThumbnailManager::kEntryOverheadBytes);
  const QImage shot = grid_.viewport()->grab().toImage();
  const QRect cell = helper_.CellRect(0);
  EXPECT_EQ(shot.pixelColor(cell.center().x(), cell.top() + 50), QColor(Qt::darkCyan));
}

// The pixels of the picture box of a cell (right of the mark's check box) that are not the
// cell's background.
int InkInPictureBox(const QImage& shot, const QRect& cell, const QColor& background) {
  // The picture and the cell must share the viewport's coordinates. The bounds leave out the check
  // box and the cell's edges, so what is counted is the icon or the picture.
  int ink = 0;
  for (int y = cell.top() + 24; y < cell.top() + 100; ++y)
    for (int x = cell.left() + 24; x < cell.right() - 6; ++x)
      if (shot.pixelColor(x, y) != background) ++ink;
  return ink;
}

TEST_F(ThumbnailGridTest, FilesWithoutAPictureShowTheirTypeIcon) {
  helper_.Clear();
  const std::vector<std::string> names = {"song.mp3", "paper.pdf", "letter.docx", "film.mp4", "photo.jpg"};
  for (const std::string& name : names) {
    // The content is no real music or image; Coloured decides by name, and photo.jpg is the only
    // one here that gets a picture.
    test::WriteFile(dir_ / name, "x");
    list_.Add(std::make_unique<TRenInfo>(dir_ / name, true));
  }
  helper_.Update();
  const QColor background = grid_.palette().color(QPalette::Base);
  // While the pictures are still being made, every tile shows its type's icon.
  manager_->SetPaused(true);
  grid_.viewport()->repaint();
  QImage shot = grid_.viewport()->grab().toImage();
  std::vector<QImage> boxes;
  for (int32_t p = 0; p < static_cast<int32_t>(names.size()); ++p) {
    SCOPED_TRACE(names[static_cast<size_t>(p)]);
    // More than 400 differing pixels stand for a real icon rather than a stray line or frame.
    EXPECT_GT(InkInPictureBox(shot, helper_.CellRect(p), background), 400);
    const QRect cell = helper_.CellRect(p);
    // Keeps the box, 76 rows from 24 to 100 below the top, so the same area can be compared again
    // once the manager has done its work.
    boxes.push_back(shot.copy(cell.left() + 24, cell.top() + 24, cell.width() - 30, 76));
  }
  // Each type has an icon of its own.
  for (size_t a = 0; a < boxes.size(); ++a)
    for (size_t b = a + 1; b < boxes.size(); ++b) EXPECT_NE(boxes[a], boxes[b]) << names[a] << " / " << names[b];
  // Made: the files without a picture keep their icons, the photo shows its picture.
  manager_->SetPaused(false);
  // The first repaint asks for what is in view, the second draws what the wait has finished.
  grid_.viewport()->repaint();
  manager_->WaitForIdle();
  grid_.viewport()->repaint();
  shot = grid_.viewport()->grab().toImage();
  for (int32_t p = 0; p < 4; ++p) {
    const QRect cell = helper_.CellRect(p);
    EXPECT_EQ(shot.copy(cell.left() + 24, cell.top() + 24, cell.width() - 30, 76), boxes[static_cast<size_t>(p)])
        << names[static_cast<size_t>(p)];
  }
  const QRect photo = helper_.CellRect(4);
  EXPECT_EQ(shot.pixelColor(photo.center().x(), photo.top() + 50), QColor(Qt::darkCyan));
}

}  // namespace
}  // namespace zelv

namespace zelv {
namespace {

// Pictures that take their workers as long as they may: the window keeps its turns while the grid
// is painted and scrolled, only the cells in view are asked for, and leaving the view drops what
// waits.
TEST_F(ThumbnailGridTest, SlowPicturesLeaveTheWindowItsTurnsAndOnlyWhatIsInViewWaits) {
  TThumbnailWorkerLimits limits;
  limits.TimeoutMs = 60000;  // the test ends them, not their time
  TThumbnailManager slow(limits, 2);
  slow.WorkerPool()->SetTestHooks([](const TThumbnailRequest&) { return uint8_t{thumbnail_wire::kHookStall}; });
  // Helper and hooks are switched together, so that drawing and the dropping of removed items
  // reach the same manager.
  helper_.SetThumbnailManager(&slow);
  InstallThumbnailHooks(slow, &helper_);
  list_.Clear();
  QImage picture(40, 30, QImage::Format_RGB32);
  picture.fill(Qt::darkYellow);
  for (int i = 0; i < 90; ++i) {
    const std::string path = dir_ / ("p" + std::to_string(i) + ".png");
    ASSERT_TRUE(picture.save(QString::fromStdString(path), "png"));
    TRenInfo* item = list_.Add(std::make_unique<TRenInfo>(path, true));
    item->IsImage = true;
  }
  helper_.Update();
  helper_.SetScrollSettleMs(60000);
  QScrollBar* bar = grid_.verticalScrollBar();
  // The rows that fit whole, plus two, as a scrolled view can show a cut row at the top and
  // another at the bottom.
  const int32_t onScreen = helper_.ColumnCount() * (grid_.viewport()->height() / helper_.CellHeight() + 2);
  long long longest = 0;
  for (int page = 0; page < 8; ++page) {
    test::UnqueuedTimer turn;
    turn.start();
    bar->setValue(helper_.CellHeight() * 3 * page);
    grid_.viewport()->repaint();
    QCoreApplication::processEvents();
    longest = std::max(longest, turn.elapsed());
    // Each page lies three rows further on. If cells that left the view kept their requests, the
    // number waiting would grow from page to page past this limit.
    EXPECT_LE(static_cast<int32_t>(slow.PendingCount()), onScreen) << page;
  }
  EXPECT_LT(longest, 500);
  // Ends the pause that the scrolling began, which would otherwise last for the 60 seconds set
  // above.
  helper_.SettleScroll();
  EXPECT_GT(slow.RunningCount(), 0);  // the workers are held by their pictures
  grid_.viewport()->repaint();
  EXPECT_GT(slow.PendingCount(), 0u);
  grid_.hide();
  EXPECT_EQ(slow.PendingCount(), 0u);
  // The slow manager is a local and goes before the fixture's helper, so both the helper and the
  // hooks must let go of it here.
  helper_.SetThumbnailManager(manager_.get());
  InstallThumbnailHooks(*manager_, &helper_);
}

}  // namespace
}  // namespace zelv

namespace zelv {
namespace {

// A picture that had to be stopped shows its type's icon like any file without a picture, and
// says why over its picture.
TEST_F(ThumbnailGridTest, StoppedPictureTellsWhyOverItsPlaceholder) {
  TThumbnailManager stopped(
      [](const TThumbnailRequest& request) {
        TThumbnailResult result;
        // The dot keeps the match to f1.txt. The reason comes without an image, as for a picture
        // that was given up.
        if (request.Path.find("f1.") != std::string::npos)
          result.Reason = "Drawing the picture took longer than 2 s; it was stopped.";
        else
          result.Image = QImage(request.Box, QImage::Format_RGB32);
        return result;
      },
      1);
  helper_.SetThumbnailManager(&stopped);
  grid_.viewport()->repaint();
  stopped.WaitForIdle();
  const QRect cell = helper_.CellRect(1);
  const QPoint overPicture(cell.center().x(), cell.top() + 20);
  EXPECT_EQ(helper_.ThumbnailReasonAt(overPicture).toStdString(),
            "Drawing the picture took longer than 2 s; it was stopped.");
  // The reason belongs to the picture of its own cell: neither the label below it nor the picture
  // of the cell beside it gives one.
  EXPECT_TRUE(helper_.ThumbnailReasonAt(helper_.LabelRect(cell, 0).center()).isEmpty());
  EXPECT_TRUE(helper_.ThumbnailReasonAt(QPoint(helper_.CellRect(0).center().x(), cell.top() + 20)).isEmpty());
  // The hooks were left on the fixture's manager, so the helper alone needs switching back before
  // the local one goes.
  helper_.SetThumbnailManager(manager_.get());
}

}  // namespace
}  // namespace zelv
