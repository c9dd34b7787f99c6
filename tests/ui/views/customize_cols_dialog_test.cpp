/*
 * Tests the dialog that sorts columns into a chosen and an available list. A test loads a
 * TColumnList, selects rows through the list views, calls the button handlers directly, and after
 * OK reads the result from the same TColumnList, which therefore has to outlive its use by the
 * dialog. Metadata keys come from a registry shared by all dialogs, filled as a side effect of
 * adding values to a dictionary. The second fixture fills that registry with 50,000 names and
 * bounds the rows read and the model signals sent for each action.
 */
#include "ui/views/customize_cols_dialog.h"

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <functional>
#include <vector>

#include "core/columns.h"
#include "metadata/base/meta_data.h"
#include "metadata/base/meta_key_registry.h"

namespace zelv {
namespace {

int Count(QListView* list) { return list->model()->rowCount(); }
std::string Caption(QListView* list, int row) { return list->model()->index(row, 0).data().toString().toStdString(); }
QModelIndex Row(QListView* list, int row) { return list->model()->index(row, 0); }
bool Selected(QListView* list, int row) { return list->selectionModel()->isSelected(Row(list, row)); }
// Adds to the selection instead of replacing it, so repeated calls build up a multiple selection.
void Select(QListView* list, int row) { list->selectionModel()->select(Row(list, row), QItemSelectionModel::Select); }

std::vector<std::string> Captions(QListView* list) {
  std::vector<std::string> captions;
  for (int r = 0; r < Count(list); ++r) captions.push_back(Caption(list, r));
  return captions;
}

class CustomizeColsTest : public testing::Test {
protected:
  void SetUp() override {
    columns_.Reset();
    // The flag asks for the columns of files; the folder mode test passes false.
    dialog_.LoadColumns(columns_, true);
  }
  // Replaces the selection, then calls the selection handler so that the buttons and the width
  // editor match it before a test looks at them. An empty list gives the state with nothing
  // selected.
  void SelectChosen(std::initializer_list<int> rows) {
    dialog_.Chosen()->clearSelection();
    for (int r : rows) Select(dialog_.Chosen(), r);
    dialog_.lstColumnsSelectItem();
  }
  int AvailableRow(const std::string& caption) {
    for (int r = 0; r < Count(dialog_.Available()); ++r)
      if (Caption(dialog_.Available(), r) == caption) return r;
    return -1;
  }
  // The name must be the object name of an existing child widget, as the result of the lookup is
  // used directly.
  bool Enabled(const char* name) { return dialog_.findChild<QWidget*>(name)->isEnabled(); }

  TColumnList columns_;
  TCustomizeCols dialog_;
};

TEST_F(CustomizeColsTest, ShowsTheGivenColumnsChosenAndTheRestAvailable) {
  const std::unique_ptr<TColumnList> defaults = TColumnList::CreateDefaultColumns();
  ASSERT_EQ(Count(dialog_.Chosen()), defaults->Count());
  for (int32_t i = 0; i < defaults->Count(); ++i) EXPECT_EQ(Caption(dialog_.Chosen(), i), (*defaults)[i].Caption);
  const std::unique_ptr<TColumnList> standard = TColumnList::CreateStandardColumns(false);
  // Only a lower bound, because registered metadata keys add entries on top of the standard
  // columns that are not chosen.
  EXPECT_GE(Count(dialog_.Available()), standard->Count() - defaults->Count());
}

TEST_F(CustomizeColsTest, RemovingEverythingLeavesFilenameAlone) {
  dialog_.btnRemoveAllClick();
  EXPECT_EQ(Count(dialog_.Chosen()), 0);
  // The dialog lets the chosen list become empty; the filename column is supplied on OK, so one
  // column is saved.
  dialog_.btnOKClick();
  ASSERT_EQ(columns_.Count(), 1);
  EXPECT_EQ(columns_[0].ColumnType, ctFileName);
}

TEST_F(CustomizeColsTest, FilenameKeepsTheThirdPlace) {
  // The filename column starts at row 0. It is not selected again between the two moves, so the
  // selection has to travel with it to row 2, and OK must leave it there.
  SelectChosen({0});
  dialog_.MoveButtonClick(TCustomizeCols::mvDown);
  dialog_.MoveButtonClick(TCustomizeCols::mvDown);
  dialog_.btnOKClick();
  ASSERT_EQ(columns_.Count(), 4);
  EXPECT_EQ(columns_[2].ColumnType, ctFileName);
}

TEST_F(CustomizeColsTest, FolderModeOffersNoExtensionSizeOrMetadata) {
  TMetaDataDictionary values;
  // Adding a value registers its key name, and the registry is where the dialog finds it; the
  // dictionary itself is never handed over.
  values.AddValue("SomeCameraKey", "1");
  TCustomizeCols folders;
  folders.LoadColumns(columns_, false);
  for (int r = 0; r < Count(folders.Available()); ++r) {
    const TColumn& column = folders.ColumnOf(Row(folders.Available(), r));
    EXPECT_NE(column.ColumnType, ctMetadata);
    EXPECT_NE(column.Caption, "Extension");
    EXPECT_NE(column.Caption, "Size");
  }
  // The same columns in file mode do offer the key, which shows that the mode kept it out above,
  // not a failed registration.
  TCustomizeCols files;
  files.LoadColumns(columns_, true);
  bool offered = false;
  for (int r = 0; r < Count(files.Available()); ++r)
    if (files.ColumnOf(Row(files.Available(), r)).Field == "SomeCameraKey") offered = true;
  EXPECT_TRUE(offered);
}

TEST_F(CustomizeColsTest, StoredMetadataColumnOfAnUnknownKeyStaysChosenAndCanGo) {
  // Joins the four default columns, so it is the fifth chosen entry, at row 4. No value was ever
  // added under this key, yet the stored column must not be lost on loading.
  columns_.Add(TColumn::CreateTyped(ctMetadata, "NeverSeenKey42"));
  dialog_.LoadColumns(columns_, true);
  ASSERT_EQ(Count(dialog_.Chosen()), 5);
  EXPECT_EQ(dialog_.ColumnOf(Row(dialog_.Chosen(), 4)).Field, "NeverSeenKey42");
  SelectChosen({4});
  dialog_.btnRemoveClick();
  dialog_.btnOKClick();
  EXPECT_EQ(columns_.IndexOfColumn(ctMetadata, "NeverSeenKey42"), -1);
}

TEST_F(CustomizeColsTest, ButtonsFollowTheSelectionAndTopKeepsTheOrder) {
  SelectChosen({});
  EXPECT_FALSE(Enabled("btnTop"));
  EXPECT_FALSE(Enabled("edtColumnWidth"));
  // Up and Down are off for two selected rows, while Top takes both.
  SelectChosen({2, 3});
  EXPECT_FALSE(Enabled("btnUp"));
  EXPECT_FALSE(Enabled("btnDown"));
  EXPECT_TRUE(Enabled("btnTop"));
  const std::vector<std::string> before = Captions(dialog_.Chosen());
  // The two rows move as a block and keep their order, so rows 0, 1, 2, 3 become 2, 3, 0, 1.
  dialog_.MoveButtonClick(TCustomizeCols::mvTop);
  EXPECT_EQ(Captions(dialog_.Chosen()), (std::vector<std::string>{before[2], before[3], before[0], before[1]}));
  // Up at the first place does nothing.
  SelectChosen({0});
  dialog_.MoveButtonClick(TCustomizeCols::mvUp);
  EXPECT_EQ(Captions(dialog_.Chosen())[0], before[2]);
}

TEST_F(CustomizeColsTest, AddSelectsTheNextAvailableEntry) {
  const int count = Count(dialog_.Available());
  // Rows 0 to 2 are needed: row 1 is added, and row 2 is the entry that must take its place.
  ASSERT_GE(count, 3);
  Select(dialog_.Available(), 1);
  const std::string next = Caption(dialog_.Available(), 2);
  dialog_.btnAddClick();
  EXPECT_EQ(Count(dialog_.Available()), count - 1);
  // The next entry slides up into row 1 and becomes selected there, so pressing Add again would go
  // on down the list.
  EXPECT_TRUE(Selected(dialog_.Available(), 1));
  EXPECT_EQ(Caption(dialog_.Available(), 1), next);
  EXPECT_FALSE(dialog_.Chosen()->selectionModel()->hasSelection());
}

TEST_F(CustomizeColsTest, WidthEditTakesNumbersOnly) {
  SelectChosen({1});
  QLineEdit* edit = dialog_.WidthEdit();
  EXPECT_EQ(edit->text().toInt(), columns_[1].Width);
  // Empty text and letters leave the width alone, 20 is raised to 30, and 450 and 999 are taken as
  // typed.
  struct Case {
    const char* text;
    int expected;
  } cases[] = {{"", 200}, {"abc", 200}, {"20", 30}, {"999", 999}, {"450", 450}};
  // Gives the two invalid inputs a known width to keep. The cases share this column and run in
  // order, so these two must stay in front: after "20" the width would be 30.
  dialog_.ColumnOf(Row(dialog_.Chosen(), 1)).Width = 200;
  for (const Case& c : cases) {
    edit->setText(c.text);
    dialog_.edtColumnWidthKeyUp();  // never an error box
    EXPECT_EQ(dialog_.ColumnOf(Row(dialog_.Chosen(), 1)).Width, c.expected) << c.text;
  }
}

TEST_F(CustomizeColsTest, DragMovesOneEntryOntoAnother) {
  SelectChosen({0});
  const std::vector<std::string> before = Captions(dialog_.Chosen());
  // The dragged entry ends at the index it was dropped on, and the ones between move up by one.
  EXPECT_TRUE(dialog_.DropSelectedOnto(2));
  EXPECT_EQ(Captions(dialog_.Chosen())[2], before[0]);
  SelectChosen({0, 1});
  // A drop with two rows selected is refused.
  EXPECT_FALSE(dialog_.DropSelectedOnto(3));
}

// The name registry at its cap: opening, typing a name far down, moving every name across and
// back, and OK each read only the rows in sight (a search by typing reads each name once at most)
// and tell the lists of a move in a few notices, not one per row; the keys' columns are made only
// for what is chosen.
class CustomizeColsManyKeysTest : public testing::Test {
protected:
  // Runs once for the suite, since filling the registry is the slow part. It is cleared first so
  // that the exact counts below hold. Starting at 100000 gives every name six digits, Key100000 to
  // Key149999, so text order and number order agree.
  static void SetUpTestSuite() {
    ClearMetaKeyRegistry();
    TMetaDataDictionary values;
    for (int i = 0; i < kKeys; ++i) values.AddValue("Key" + std::to_string(100000 + i), "1");
  }
  static void TearDownTestSuite() { ClearMetaKeyRegistry(); }
  // The hook is static and would otherwise carry over into later tests.
  void TearDown() override { TColumnEntryList::SetDataHookForTesting(nullptr); }

  // What an action costs in rows, while it runs and the dialog repaints: the rows the lists'
  // models were asked for (any role), and the changes the models told their views of.
  struct TCost {
    int Read = 0;
    int Notices = 0;
  };
  // Connects counters to both models, runs the action, and then lets pending events and a full
  // paint happen while still counting, so work the views put off is charged to the action too.
  // Both lists add to the same totals. The hook and the connections hold a reference to the local
  // cost, so they must be removed before returning.
  static TCost Cost(TCustomizeCols& dialog, const std::function<void()>& action) {
    TCost cost;
    std::vector<QMetaObject::Connection> connections;
    const auto notice = [&cost] { ++cost.Notices; };
    for (QListView* list : {dialog.Available(), dialog.Chosen()}) {
      QAbstractItemModel* model = list->model();
      connections.push_back(QObject::connect(model, &QAbstractItemModel::rowsInserted, notice));
      connections.push_back(QObject::connect(model, &QAbstractItemModel::rowsRemoved, notice));
      connections.push_back(QObject::connect(model, &QAbstractItemModel::rowsMoved, notice));
      connections.push_back(QObject::connect(model, &QAbstractItemModel::modelReset, notice));
      connections.push_back(QObject::connect(model, &QAbstractItemModel::layoutChanged, notice));
      connections.push_back(QObject::connect(model, &QAbstractItemModel::dataChanged, notice));
    }
    TColumnEntryList::SetDataHookForTesting([&cost] { ++cost.Read; });
    action();
    QApplication::processEvents();
    // Rendering into a pixmap forces the paint that asks for the visible rows, without relying on
    // the window system to expose the window.
    dialog.grab();
    TColumnEntryList::SetDataHookForTesting(nullptr);
    for (const QMetaObject::Connection& connection : connections) QObject::disconnect(connection);
    return cost;
  }

  static constexpr int kKeys = 50000;
  // The rows both lists have in sight, a few roles each, with room to spare: a list that lays out
  // rows of their own heights, or makes every caption, reads all 50,000.
  static constexpr int kInSight = 2000;
  // A move tells each list of one run of rows, or that it is new.
  static constexpr int kMostNotices = 4;
};

TEST_F(CustomizeColsManyKeysTest, FiftyThousandKeysOpenMoveAndSaveReadingOnlyTheRowsInSight) {
  // The counts below rely on every name having been kept and none being left from other tests.
  ASSERT_EQ(TMetaDataDictionary::GetAllKeyNames().size(), static_cast<size_t>(kKeys));
  TColumnList columns;
  columns.Reset();
  // A stored column of a key far down, in another case, is found and keeps its width.
  columns.Add(TColumn::CreateTyped(ctMetadata, "KEY149998"));
  columns[columns.Count() - 1].Width = 321;
  const int standard = TColumnList::CreateStandardColumns(false)->Count();
  TCustomizeCols dialog;
  // Loading and showing are measured together, as the first layout and paint belong to the cost of
  // opening.
  const TCost opened = Cost(dialog, [&] {
    dialog.LoadColumns(columns, true);
    dialog.show();
  });
  EXPECT_LE(opened.Read, kInSight) << "opening";
  QListView* available = dialog.Available();
  QListView* chosen = dialog.Chosen();
  ASSERT_EQ(Count(chosen), 5);
  // The caption has the registry's spelling, not the stored KEY149998, so the two were matched
  // without regard to case.
  EXPECT_EQ(Caption(chosen, 4), "Key149998");
  EXPECT_EQ(dialog.ColumnOf(Row(chosen, 4)).Width, 321);
  // Four standard columns and one key are already chosen, leaving standard - 4 standard columns
  // and 49,999 keys.
  ASSERT_EQ(Count(available), standard - 4 + kKeys - 1);
  EXPECT_EQ(Caption(available, Count(available) - 1), "Key149999");
  // One column made per key would overshoot this bound by tens of thousands.
  EXPECT_LT(dialog.MadeColumnCount(), static_cast<size_t>(standard + 10));

  // Typing a name brings it into sight; Add moves it and selects the one after it.
  available->setFocus();
  const TCost typed = Cost(dialog, [&] { available->keyboardSearch("key14999"); });
  // A search may read each entry once, on top of the rows needed for painting.
  EXPECT_LE(typed.Read, Count(available) + kInSight) << "typing";
  const QModelIndex found = available->currentIndex();
  ASSERT_TRUE(found.isValid());
  // The first of the names that begin with the typed text, whose case does not matter.
  EXPECT_EQ(found.data().toString().toStdString(), "Key149990");
  EXPECT_TRUE(available->viewport()->rect().intersects(available->visualRect(found)));
  const TCost addedOne = Cost(dialog, [&] { dialog.btnAddClick(); });
  EXPECT_LE(addedOne.Read, kInSight) << "adding one";
  EXPECT_LE(addedOne.Notices, kMostNotices) << "adding one";
  // Five entries were chosen before, so the added one is appended at row 5.
  EXPECT_EQ(Caption(chosen, 5), "Key149990");
  EXPECT_EQ(available->currentIndex().data().toString().toStdString(), "Key149991");

  // Every name across, and back.
  const TCost addedAll = Cost(dialog, [&] {
    // Selecting is part of the measured action, so a selection handler that went through every row
    // would show up here.
    available->selectAll();
    dialog.btnAddClick();
  });
  EXPECT_LE(addedAll.Read, kInSight) << "adding all";
  EXPECT_LE(addedAll.Notices, kMostNotices) << "adding all";
  EXPECT_EQ(Count(available), 0);
  // The full total: the columns loaded as chosen are themselves standard columns or registered
  // keys, so nothing is counted twice.
  ASSERT_EQ(Count(chosen), standard + kKeys);
  const TCost removedAll = Cost(dialog, [&] { dialog.btnRemoveAllClick(); });
  EXPECT_LE(removedAll.Read, kInSight) << "removing all";
  EXPECT_LE(removedAll.Notices, kMostNotices) << "removing all";
  EXPECT_EQ(Count(chosen), 0);
  ASSERT_EQ(Count(available), standard + kKeys);

  // Every other name of the first thousand goes across and to the top, its order kept.
  for (int r = 0; r < 2000; r += 2) Select(available, r);
  // Read before the move, while rows 0 and 2 are still the first two of the 1,000 selected rows 0,
  // 2, 4 up to 1998.
  const std::string first = Caption(available, 0), second = Caption(available, 2);
  const TCost addedScattered = Cost(dialog, [&] { dialog.btnAddClick(); });
  EXPECT_LE(addedScattered.Read, kInSight) << "adding a scattered thousand";
  // The selected rows are all separate runs, so removing them run by run would send 1,000 notices
  // to the available list alone.
  EXPECT_LE(addedScattered.Notices, kMostNotices) << "adding a scattered thousand";
  ASSERT_EQ(Count(chosen), 1000);
  EXPECT_EQ(Caption(chosen, 0), first);
  EXPECT_EQ(Caption(chosen, 1), second);
  EXPECT_EQ(Count(available), standard + kKeys - 1000);
  const TCost saved = Cost(dialog, [&] { dialog.btnOKClick(); });
  EXPECT_LE(saved.Read, kInSight) << "OK";
  // The saved list is replaced, not extended: the five columns loaded at the start do not add to
  // the 1,000.
  ASSERT_EQ(columns.Count(), 1000);
  EXPECT_EQ(columns[0].Caption, first);
}

}  // namespace
}  // namespace zelv
