#include "ui/views/items_list_helper.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDropEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QToolTip>
#include <QIdentityProxyModel>
#include <QMimeData>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/columns.h"
#include "held_turns.h"
#include "items/batch_list.h"
#include "items/exiftool_access.h"
#include "items/metadata_store.h"
#include "metadata/metadata_readers.h"
#include "items/ren_info.h"
#include "test_support.h"
#include "ui/base/app_gui_helper.h"
#include "ui/views/items_list_model.h"

namespace zelv {
namespace {

int Px(int value) { return TAppGuiHelper::ScaleToMainMonitor(value); }
int Stored(int pixels) { return static_cast<int>(std::lround(pixels * 96.0 / Px(96))); }

class ItemsListHelperTest : public testing::Test {
protected:
  void SetUp() override {
    ListSortState().SortColumn.reset();
    ListSortState().SortDescending = false;
    columns_ = TColumnList::CreateDefaultColumns();  // Filename, New Filename, Path, Error
    helper_.BindGrid(&grid_);
    helper_.SetSearchColumnBox(&searchBox_);
    helper_.SetColumns(columns_.get());
    helper_.SetItems(&list_);
    helper_.OnChange = [this](TItemsViewHelper&) { ++changes_; };
    grid_.resize(800, 400);
    grid_.show();
    QApplication::processEvents();
  }
  void TearDown() override {
    TItemsViewHelper::SetFileOpener(nullptr);
    TItemsListHelper::SetThumbnailPainter(nullptr);
    ListSortState().SortColumn.reset();
    QGuiApplication::clipboard()->clear();
  }

  void AddNames(const std::vector<std::string>& names) {
    for (const std::string& name : names) list_.Add(std::make_unique<TRenInfo>(dir_ / name, true));
    helper_.Refresh();
  }
  // Items a.txt, b.txt, ... for the letters of text.
  void AddLetters(const std::string& letters) {
    std::vector<std::string> names;
    for (char c : letters) names.push_back(std::string(1, c) + ".txt");
    AddNames(names);
  }
  std::string Letters() const {
    std::string out;
    for (const auto& item : list_.Items) out += item->Name;
    return out;
  }
  void Select(const std::vector<int>& rows) {
    QItemSelection selection;
    for (int r : rows) selection.select(Model().index(r, 0), Model().index(r, Model().columnCount() - 1));
    grid_.selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
  }
  std::vector<int> SelectedRows() {
    std::vector<int> rows;
    const std::vector<bool> flags = helper_.SelectedItemFlags();
    for (size_t i = 0; i < flags.size(); ++i)
      if (flags[i]) rows.push_back(static_cast<int>(i));
    return rows;
  }
  void Focus(int row, int column) {
    grid_.selectionModel()->setCurrentIndex(Model().index(row, column), QItemSelectionModel::NoUpdate);
  }
  TItemsListModel& Model() { return *helper_.Model(); }
  QString Clipboard() { return QGuiApplication::clipboard()->text(); }
  QPoint HeaderPoint(int section) {
    QHeaderView* header = grid_.horizontalHeader();
    return {header->sectionViewportPosition(section) + header->sectionSize(section) / 2, header->height() / 2};
  }

  test::TempDir dir_;
  TBatchList list_;
  std::unique_ptr<TColumnList> columns_;
  TItemsListGrid grid_;
  QComboBox searchBox_;
  TItemsListHelper helper_;
  int changes_ = 0;
};

// A cell never lays out more than a screen can show: a 64 KB name that a template made would
// hold the window at every paint.
TEST(CellTextTest, LongValuesAreCutWithAnEllipsisAndNeverInsideACharacter) {
  const QString ellipsis(QChar(0x2026));
  const std::string face = "\xF0\x9F\x98\x80";  // one character, two UTF-16 units
  std::string faces;
  for (int i = 0; i < 3000; ++i) faces += face;
  struct TCase {
    std::string value;
    QString shown;
  };
  const TCase cases[] = {
      {"photo.jpg", "photo.jpg"},
      {std::string(kCellTextMax, 'a'), QString(kCellTextMax, 'a')},
      {std::string(65000, 'a') + "y x", QString(kCellTextMax, 'a') + ellipsis},
      // 1,024 two-byte characters are 2,048 bytes, and all of them fit.
      {[] { std::string s; for (int i = 0; i < kCellTextMax; ++i) s += "\xC3\xA9"; return s; }(),
       QString(kCellTextMax, QChar(0xE9))},
      {faces, QString::fromStdString(faces).left(kCellTextMax) + ellipsis},
      // The cut would fall between the two halves of a character: the whole character goes.
      {"a" + faces, QString::fromStdString("a" + faces).left(kCellTextMax - 1) + ellipsis},
  };
  for (const TCase& c : cases) {
    const QString shown = CellText(c.value);
    EXPECT_EQ(shown, c.shown) << c.value.size();
    EXPECT_LE(shown.size(), kCellTextMax + 1);
    EXPECT_FALSE(shown.contains(QChar(QChar::ReplacementCharacter)));
  }
}

TEST_F(ItemsListHelperTest, OneRowPerItemAndAHeaderEvenWhenEmpty) {
  EXPECT_EQ(Model().rowCount(), 0);
  EXPECT_EQ(Model().columnCount(), 5);
  EXPECT_EQ(Model().headerData(1, Qt::Horizontal).toString(), "Filename");
  AddLetters("abc");
  EXPECT_EQ(Model().rowCount(), 3);
  EXPECT_EQ(Model().data(Model().index(2, 1)).toString(), "c.txt");
  EXPECT_EQ(Model().data(Model().index(1, 0), Qt::CheckStateRole).toInt(), Qt::Checked);
  EXPECT_EQ(grid_.horizontalHeader()->sectionSize(0), TItemsListHelper::kCheckColumnWidth);
  EXPECT_EQ(grid_.verticalHeader()->defaultSectionSize(), Px(21));
}

TEST_F(ItemsListHelperTest, MovesGatherTheSelectedRowsIntoOneBlock) {
  struct Case {
    const char* name;
    std::vector<int> selected;  // rows of items a..f
    std::function<void(TItemsListHelper&)> move;
    const char* order;
    std::vector<int> selectedAfter;
    int focus;
  };
  using H = TItemsListHelper;
  const Case cases[] = {
      {"rows 2 and 4 to the top", {1, 3}, [](H& h) { h.MoveSelectedToTop(); }, "bdacef", {0, 1}, 0},
      {"the first row never moves up", {0, 2}, [](H& h) { h.MoveSelectedUp(1); }, "acbdef", {1}, 1},
      {"rows 3 and 5 up", {2, 4}, [](H& h) { h.MoveSelectedUp(1); }, "acebdf", {1, 2}, 1},
      {"rows 1, 3, 5 to the top gather behind row 1", {0, 2, 4}, [](H& h) { h.MoveSelectedToTop(); }, "abcedf",
       {2, 3}, 2},
      {"down", {1, 3}, [](H& h) { h.MoveSelectedDown(1); }, "acebdf", {3, 4}, 4},
      {"the last row never moves down", {3, 5}, [](H& h) { h.MoveSelectedDown(1); }, "abcedf", {4}, 4},
      {"to the bottom", {0, 2}, [](H& h) { h.MoveSelectedToBottom(); }, "bdefac", {4, 5}, 5},
      {"last row selected: bottom gathers the others", {1, 3, 5}, [](H& h) { h.MoveSelectedToBottom(); },
       "acbdef", {2, 3}, 3},
      {"rows 2 and 5 dropped on row 3", {1, 4}, [](H& h) { h.DropSelectedRowsAt(2); }, "abecdf", {1, 2}, 2},
      {"dropped above the selection", {3, 4}, [](H& h) { h.DropSelectedRowsAt(1); }, "adebcf", {1, 2}, 1},
      // Inside the selected span the rows still gather into one block ending at the drop row.
      {"rows 2, 3, 5 dropped on row 3", {1, 2, 4}, [](H& h) { h.DropSelectedRowsAt(2); }, "bceadf", {0, 1, 2},
       2},
      {"a count beyond the list stops at its end", {1, 2}, [](H& h) { h.MoveSelectedUp(10); }, "bcadef", {0, 1},
       0},
      {"only the first row selected: nothing moves", {0}, [](H& h) { h.MoveSelectedUp(1); }, "abcdef", {0}, -1},
      {"nothing selected: nothing moves", {}, [](H& h) { h.MoveSelectedToBottom(); }, "abcdef", {}, -1},
  };
  for (const Case& c : cases) {
    list_.Clear();
    AddLetters("abcdef");
    Select(c.selected);
    grid_.selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    changes_ = 0;
    c.move(helper_);
    EXPECT_EQ(Letters(), c.order) << c.name;
    EXPECT_EQ(SelectedRows(), c.selectedAfter) << c.name;
    EXPECT_EQ(grid_.currentIndex().row(), c.focus) << c.name;
    EXPECT_EQ(changes_, c.focus >= 0 ? 1 : 0) << c.name;
  }
}

TEST_F(ItemsListHelperTest, MovingHalfOfAHugeListIsOnePass) {
  std::vector<std::string> names;
  for (int i = 0; i < 100000; ++i) names.push_back("f" + std::to_string(i) + ".txt");
  AddNames(names);
  std::vector<int> even;
  for (int i = 0; i < 100000; i += 2) even.push_back(i);
  Select(even);
  helper_.MoveSelectedToTop();
  // Row 0 stays; the other even rows follow it as one block, then the odd rows in their order.
  EXPECT_EQ(list_.GetItem(0)->Name, "f0");
  EXPECT_EQ(list_.GetItem(1)->Name, "f1");
  EXPECT_EQ(list_.GetItem(2)->Name, "f2");
  EXPECT_EQ(list_.GetItem(50000)->Name, "f99998");
  EXPECT_EQ(list_.GetItem(50001)->Name, "f3");
  EXPECT_EQ(list_.GetItem(99999)->Name, "f99999");
  EXPECT_EQ(SelectedRows().size(), 49999u);
  EXPECT_EQ(SelectedRows().front(), 2);
}

TEST_F(ItemsListHelperTest, AListOf100000ItemsAsksOnlyForTheVisibleRows) {
  const int childWidgets = static_cast<int>(grid_.findChildren<QWidget*>().size());
  std::vector<std::string> names;
  for (int i = 0; i < 100000; ++i) names.push_back("f" + std::to_string(i) + ".txt");
  AddNames(names);
  EXPECT_EQ(Model().rowCount(), 100000);
  EXPECT_EQ(Model().data(Model().index(99999, 1)).toString(), "f99999.txt");
  EXPECT_EQ(static_cast<int>(grid_.findChildren<QWidget*>().size()), childWidgets);
  EXPECT_EQ(grid_.indexWidget(Model().index(0, 1)), nullptr);

  // Put a counter between the model and the same grid (with the helper's row settings) and paint.
  class TCountingProxy : public QIdentityProxyModel {
  public:
    std::set<int> Rows;
    QVariant data(const QModelIndex& index, int role) const override {
      const_cast<TCountingProxy*>(this)->Rows.insert(index.row());
      return QIdentityProxyModel::data(index, role);
    }
  } proxy;
  proxy.setSourceModel(&Model());
  grid_.setModel(&proxy);
  QApplication::processEvents();  // the view lays its rows out before it can scroll
  grid_.scrollTo(proxy.index(50000, 1));
  proxy.Rows.clear();
  (void)grid_.grab();
  ASSERT_FALSE(proxy.Rows.empty());
  EXPECT_LT(proxy.Rows.size(), 100u);
  EXPECT_GE(*proxy.Rows.begin(), 49000);
  grid_.setModel(&Model());
}

TEST_F(ItemsListHelperTest, HeaderClicksSortAscendingThenDescendingThenAscending) {
  std::vector<std::string> names;
  for (int i = 0; i < 100000; ++i) names.push_back("f" + std::to_string((i * 7919) % 100000) + ".txt");
  AddNames(names);
  QHeaderView* header = grid_.horizontalHeader();
  const char* const expectedFirst[] = {"f0", "f99999", "f0"};
  for (int click = 0; click < 3; ++click) {
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, HeaderPoint(1));
    EXPECT_EQ(list_.GetItem(0)->Name, expectedFirst[click]) << click;
    EXPECT_EQ(ListSortState().SortDescending, click == 1) << click;
    EXPECT_EQ(header->sortIndicatorSection(), 1);
    EXPECT_EQ(header->sortIndicatorOrder(), click == 1 ? Qt::DescendingOrder : Qt::AscendingOrder);
  }
  EXPECT_EQ(Model().rowCount(), 100000);
  EXPECT_EQ(Model().data(Model().index(1, 1)).toString(), "f1.txt");

  // New Filename cannot be sorted by: the order and the arrow stay.
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, HeaderPoint(2));
  EXPECT_EQ(list_.GetItem(0)->Name, "f0");
  EXPECT_EQ(header->sortIndicatorSection(), 1);
}

// Sorting moves the items, and the selection and the keyboard's place go with them: rows that were
// not selected never become the selection (Delete would take them out of the list).
TEST_F(ItemsListHelperTest, SortingKeepsTheSelectionAndTheCurrentRowOnTheirItems) {
  AddLetters("dbeac");
  Select({0, 2});  // d, e
  Focus(2, 2);     // e
  QTest::mouseClick(grid_.horizontalHeader()->viewport(), Qt::LeftButton, {}, HeaderPoint(1));
  ASSERT_EQ(Letters(), "abcde");
  EXPECT_EQ(SelectedRows(), (std::vector<int>{3, 4}));
  ASSERT_TRUE(grid_.currentIndex().isValid());
  EXPECT_EQ(grid_.currentIndex().row(), 4);
  EXPECT_EQ(grid_.currentIndex().column(), 2);
  // Descending, with nothing selected and no current row: still none.
  grid_.selectionModel()->clear();
  QTest::mouseClick(grid_.horizontalHeader()->viewport(), Qt::LeftButton, {}, HeaderPoint(1));
  ASSERT_EQ(Letters(), "edcba");
  EXPECT_TRUE(SelectedRows().empty());
  EXPECT_FALSE(grid_.currentIndex().isValid());
}

TEST_F(ItemsListHelperTest, ColumnSizesKeepTheirLimitsAndAreStored) {
  QHeaderView* header = grid_.horizontalHeader();
  header->resizeSection(2, 20);
  EXPECT_EQ(header->sectionSize(2), 50);
  EXPECT_EQ((*columns_)[1].Width, Stored(50));
  header->resizeSection(0, 40);
  EXPECT_EQ(header->sectionSize(0), TItemsListHelper::kCheckColumnWidth);
  header->resizeSection(3, 240);
  EXPECT_EQ((*columns_)[2].Width, Stored(240));
}

TEST_F(ItemsListHelperTest, FittingGivesEveryColumnAnEqualShareOfTheWidth) {
  helper_.FitColumns();
  const int available = grid_.viewport()->width() - grid_.columnWidth(0);
  const int each = static_cast<int>(std::nearbyint(available / 4.0));
  for (int i = 0; i < 4; ++i) EXPECT_EQ((*columns_)[i].Width, std::clamp(Stored(each), 30, 1000)) << i;
}

TEST_F(ItemsListHelperTest, DraggingAHeaderReordersTheColumnSetAndKeepsTheSearchColumn) {
  searchBox_.setCurrentIndex(searchBox_.findText("Path"));
  QHeaderView* header = grid_.horizontalHeader();
  header->moveSection(2, 4);
  std::vector<std::string> captions;
  for (int i = 0; i < columns_->Count(); ++i) captions.push_back((*columns_)[i].Caption);
  EXPECT_EQ(captions, (std::vector<std::string>{"Filename", "Path", "Error", "New Filename"}));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(header->visualIndex(i), i);
  EXPECT_EQ(Model().headerData(4, Qt::Horizontal).toString(), "New Filename");
  EXPECT_EQ(searchBox_.currentText(), "Path");
  EXPECT_EQ(searchBox_.currentIndex(), 2);
  ASSERT_EQ(searchBox_.count(), 5);
  EXPECT_EQ(searchBox_.itemText(0), "All columns");

  // The check-box column never moves.
  header->moveSection(0, 2);
  EXPECT_EQ((*columns_)[0].Caption, "Filename");

  // A caption that is gone leaves the box on "All columns".
  columns_->Delete(1);
  helper_.BuildColumns();
  EXPECT_EQ(searchBox_.currentIndex(), 0);
  EXPECT_EQ(Model().columnCount(), 4);
}

TEST_F(ItemsListHelperTest, CopyRowsSeparatesValuesByTheTabRules) {
  struct Case {
    std::vector<int> types;
    bool selectedOnly;
    QString text;
  };
  // x.txt: New Filename is empty (never tested), Extension ".txt".
  const Case cases[] = {
      {{ctNewFileName, ctFileName, ctExtension}, false, "x.txt\t.txt\r\ny.txt\t.txt\r\n"},
      {{ctFileName, ctNewFileName, ctExtension}, false, "x.txt\t\t.txt\r\ny.txt\t\t.txt\r\n"},
      {{ctFileName, ctExtension}, true, "y.txt\t.txt\r\n"},
  };
  AddNames({"x.txt", "y.txt"});
  for (const Case& c : cases) {
    TColumnList columns;
    for (int type : c.types) columns.Add(TColumn::CreateTyped(type));
    helper_.SetColumns(&columns);
    Select({1});
    helper_.CopyRows(0, 99, c.selectedOnly);
    EXPECT_EQ(Clipboard(), c.text);
  }
  helper_.SetColumns(columns_.get());
}

TEST_F(ItemsListHelperTest, CopyCellColumnAndSelectedRows) {
  AddNames({"x.txt", "y.txt"});
  Select({1});
  Focus(1, 1);
  helper_.CopyCurrentCell();
  EXPECT_EQ(Clipboard(), "y.txt");
  helper_.CopyCurrentColumn();
  EXPECT_EQ(Clipboard(), "x.txt\r\ny.txt\r\n");
  helper_.CopySelectedRows();
  EXPECT_EQ(Clipboard(), QString::fromStdString("y.txt\t\t" + dir_.Path() + "\t\r\n"));
  // The check-box column holds no value.
  QGuiApplication::clipboard()->setText("kept");
  Focus(1, 0);
  helper_.CopyCurrentCell();
  EXPECT_EQ(Clipboard(), "kept");
}

TEST_F(ItemsListHelperTest, CellColoursFollowTheStatusAndUnchangedNewValues) {
  TColumnList columns;
  for (int type : {ctFileName, ctNewFileName, ctNewPath, ctNewModifiedDate, ctNewCreatedDate, ctError})
    columns.Add(TColumn::CreateTyped(type));
  helper_.SetColumns(&columns);
  AddNames({"a.txt"});
  TRenInfo& item = *list_.GetItem(0);
  const QColor none;
  const QColor& note = ThemeColorNote;
  const QColor& warn = ThemeColorWarning;
  const QColor& err = ThemeColorError;
  const QColor& grey = ThemeColorDimmed;
  struct Case {
    int32_t status;
    bool renamed;  // new name differs; otherwise every new value equals the old one
    std::vector<QColor> colors;  // Filename, New Filename, New Path, New Modified, New Created, Error
  };
  const Case cases[] = {
      {129, false, {note, note, note, note, note, note}},
      {128, true, {note, note, note, note, note, note}},
      {115, false, {warn, warn, warn, warn, warn, warn}},
      {125, false, {warn, warn, warn, warn, warn, warn}},
      {105, false, {err, err, err, err, err, err}},
      {116, true, {err, err, err, err, err, err}},
      {100, false, {none, grey, grey, grey, grey, none}},
      {100, true, {none, none, grey, grey, grey, none}},
      {0, false, {none, grey, grey, grey, grey, none}},  // untested is no error
  };
  for (const Case& c : cases) {
    item.ErrorCode = c.status;
    item.NewPath = item.Path;
    item.NewName = c.renamed ? "b.txt" : "a.txt";
    for (int col = 1; col <= 6; ++col) {
      const QVariant value = Model().data(Model().index(0, col), Qt::ForegroundRole);
      const QColor got = value.isValid() ? value.value<QBrush>().color() : QColor();
      EXPECT_EQ(got, c.colors[static_cast<size_t>(col - 1)]) << "status " << c.status << " column " << col;
    }
  }
  item.ErrorCode = 100;
  item.NewModifiedDate = 45000.25;
  EXPECT_FALSE(ItemCellColor(item, ctNewModifiedDate).isValid());
  item.NewPath = dir_ / "other/";
  EXPECT_FALSE(ItemCellColor(item, ctNewPath).isValid());
  helper_.SetColumns(columns_.get());
}

// A cell never waits on a file: one whose values the metadata store let go says they are being
// read, a worker reads them while the window turns, and the cell shows them once they are in. An
// item whose file a read job reads (as adding does) shows as being read too.
TEST_F(ItemsListHelperTest, CellsOfValuesNotThereShowTheyAreBeingReadAndAWorkerReadsThem) {
  RegisterMetadataReaders();
  struct TReset {
    ~TReset() { MetadataStore().SetMaxBytes(-1); }
  } reset;
  for (const char* name : {"a.jpg", "b.jpg"}) std::filesystem::copy_file(test::FixturePath("jpeg/full_meta.jpg"), dir_ / name);
  TColumnList columns;
  columns.Add(TColumn::CreateTyped(ctFileName));
  columns.Add(TColumn::CreateTyped(ctMetadata, "Model"));
  columns.Add(TColumn::CreateTyped(ctSize));
  helper_.SetColumns(&columns);
  AddNames({"a.jpg", "b.jpg", "c.jpg"});
  TRenInfo& a = *list_.GetItem(0);
  a.LoadFileInfo();
  const std::string model = a.GetMetadataValue("Model");
  ASSERT_FALSE(model.empty());
  // Room for one photo's values: reading the next lets the first one's go.
  MetadataStore().SetMaxBytes(MetadataStore().Bytes() * 3 / 2);
  list_.GetItem(1)->LoadFileInfo();
  ASSERT_TRUE(a.MetadataLetGo());
  // Reading a's values again lets b's go: a row of b that the grid showed would ask for them
  // again, and so on round.
  grid_.setRowHidden(1, true);

  test::THeldTurns held;
  SetMetadataReadHookForTesting([&](const std::string&) { held.Hold(); });
  // Declared after held: the workers that are still in the hook as the test ends are waited for
  // before held goes.
  struct TUnhook {
    ~TUnhook() { SetMetadataReadHookForTesting(nullptr); }
  } unhook;
  const QModelIndex cell = Model().index(0, 2);
  EXPECT_EQ(Model().data(cell).toString(), TItemsListModel::ReadingText());
  EXPECT_EQ(Model().data(cell, Qt::ForegroundRole).value<QBrush>().color(), ThemeColorDimmed);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Model().data(cell).toString() != TItemsListModel::ReadingText(); }, 10000));
  EXPECT_EQ(Model().data(cell).toString(), QString::fromStdString(model));
  EXPECT_TRUE(held.Enough()) << "the window turned " << held.TurnsWhileHeld() << " times while the read was held";
  EXPECT_FALSE(a.MetadataLetGo());

  TRenInfo& c = *list_.GetItem(2);
  c.SetBeingRead(true);
  EXPECT_EQ(Model().data(Model().index(2, 2)).toString(), TItemsListModel::ReadingText());
  EXPECT_EQ(Model().data(Model().index(2, 3)).toString(), TItemsListModel::ReadingText());
  EXPECT_EQ(Model().data(Model().index(2, 1)).toString(), "c.jpg");
  c.SetBeingRead(false);
  EXPECT_EQ(Model().data(Model().index(2, 2)).toString(), "");
  helper_.SetColumns(columns_.get());
}

// Values only ExifTool reads, as a test's ExifTool gives them: the loader of the program's own reads
// and an access whose reads run on a worker, both holding where the test says.
struct TExifToolTitles {
  std::function<void()> Held;  // set: every read of a title holds there
  static void Give(TRenInfo& item) { Give(item, item.Name); }
  // The title of the file named `of`, given to item.
  static void Give(TRenInfo& item, const std::string& of) {
    const std::string title = "Title of " + of + std::string(2000, '.');
    item.ExifToolValues().AddValue("Title", title);
    if (item.HasExifToolOnlyReader()) item.MetaReader->AddValue("Title", title);
    item.ExifToolLoaded = true;
  }
};

// Reads the title of the file it was made for, and gives that to whichever item it is stored in.
class TTitleRead : public TExifToolItemRead {
public:
  TTitleRead(TExifToolTitles& titles, std::string of) : titles_(titles), of_(std::move(of)) {}
  void Run() override {
    if (titles_.Held) titles_.Held();
  }
  void Store(TRenInfo& item) override { TExifToolTitles::Give(item, of_); }

private:
  TExifToolTitles& titles_;
  const std::string of_;
};

class TTitleAccess : public TExifToolAccess {
public:
  explicit TTitleAccess(TExifToolTitles& titles) : titles_(titles) {}
  void ReadMetadata(const std::vector<TRenInfo*>&) override {}
  bool IsReadable(const TRenInfo&) const override { return true; }
  bool IsWritableExtension(const std::string&) const override { return false; }
  std::vector<std::string> GetWritableTags() const override { return {}; }
  TExifToolWriteResult WriteTag(const std::string&, const std::string&, const std::string&) override { return {}; }
  std::unique_ptr<TExifToolItemRead> CreateItemRead(const TRenInfo& item) const override {
    return std::make_unique<TTitleRead>(titles_, item.Name);
  }

private:
  TExifToolTitles& titles_;
};

// A cell of a value only ExifTool reads never waits for ExifTool: when the metadata store let the
// value go, ExifTool is asked again on a worker, the window turning with its gate open while
// ExifTool holds the answer for seconds, and the cell shows the value once it comes.
TEST_F(ItemsListHelperTest, CellsOfValuesOnlyExifToolReadsAreReadAgainWithTheWindowTurning) {
  RegisterMetadataReaders();
  TExifToolTitles titles;
  SetExifToolLoader([&](const std::vector<TRenInfo*>& items) {
    if (titles.Held) titles.Held();
    // The asking item alone: the others are asked for by their own cells.
    if (!items.empty() && !items.front()->ExifToolLoaded) TExifToolTitles::Give(*items.front());
  });
  SetExifToolAccessFactory([&]() -> std::unique_ptr<TExifToolAccess> { return std::make_unique<TTitleAccess>(titles); });
  struct TReset {
    ~TReset() {
      MetadataStore().SetMaxBytes(-1);
      SetExifToolAccessFactory(nullptr);
      SetExifToolLoader(nullptr);
    }
  } reset;
  for (const char* name : {"a.doc", "b.doc"}) test::WriteFile(dir_ / name, "a document");
  TColumnList columns;
  columns.Add(TColumn::CreateTyped(ctFileName));
  columns.Add(TColumn::CreateTyped(ctMetadata, "Title"));
  helper_.SetColumns(&columns);
  for (const bool leaves : {false, true}) {
    SCOPED_TRACE(leaves ? "the item leaves the list meanwhile" : "the item stays");
    MetadataStore().SetMaxBytes(-1);
    list_.Clear();
    AddNames({"a.doc", "b.doc"});
    TRenInfo* a = list_.GetItem(0);
    a->LoadFileInfo();
    ASSERT_TRUE(a->HasExifToolOnlyReader());
    const std::string title = a->GetMetadataValue("Title");
    ASSERT_EQ(title.rfind("Title of a", 0), 0u) << title;
    // Room for one file's values: reading the next lets the first one's go.
    MetadataStore().SetMaxBytes(MetadataStore().Bytes() * 3 / 2);
    list_.GetItem(1)->LoadFileInfo();
    ASSERT_TRUE(a->MetadataLetGo());
    grid_.setRowHidden(1, true);

    test::THeldTurns held(test::kTurnsToSee, test::kHoldDeadline);
    titles.Held = [&] { held.Hold(); };
    const QModelIndex cell = Model().index(0, 2);
    EXPECT_EQ(Model().data(cell).toString(), TItemsListModel::ReadingText());
    if (leaves) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return held.Holding(); }, 10000));
      list_.Remove(a);
      a = nullptr;
      helper_.Refresh();
      ASSERT_TRUE(QTest::qWaitFor([&] { return held.Done(); }, 10000));
      // What was read for it is dropped when it comes.
      TItemsListModel::WaitForExifToolCellReads();
      QCoreApplication::processEvents();
      titles.Held = nullptr;
      EXPECT_EQ(list_.Count(), 1);
      EXPECT_FALSE(held.HeldOnWindowThread());
      continue;
    }
    const bool shown = QTest::qWaitFor([&] { return Model().data(cell).toString() != TItemsListModel::ReadingText(); }, 10000);
    titles.Held = nullptr;
    ASSERT_TRUE(shown);
    EXPECT_FALSE(held.HeldOnWindowThread()) << "ExifTool was asked on the window's thread";
    EXPECT_TRUE(held.Enough()) << "the window turned " << held.TurnsWhileHeld() << " times while ExifTool held its answer";
    EXPECT_EQ(held.GatedTurnsWhileHeld(), 0) << "the window waited for ExifTool behind its gate";
    EXPECT_EQ(Model().data(cell).toString().toStdString().substr(0, 10), "Title of a");
    EXPECT_FALSE(a->MetadataLetGo());
  }
  grid_.setRowHidden(1, false);
  helper_.SetColumns(columns_.get());
}

// A read on a worker that holds until the test opens it.
struct TReadLatch {
  std::promise<void> Opening;
  std::shared_future<void> Opened = Opening.get_future().share();
  std::atomic<bool> Entered{false};
  void Wait() {
    Entered = true;
    Opened.wait();
  }
  void Open() {
    if (!open_.exchange(true)) Opening.set_value();
  }
  ~TReadLatch() { Open(); }

private:
  std::atomic<bool> open_{false};
};

// While a cell's read of the last row's item is held, that item leaves the list and another file's
// item is made in the very memory it left, at its row: the late answer is the removed file's and
// must not become the new item's. shown: what the new item's cell shows once all reads are in.
void ExpectLateReadGoesToNoOtherItem(TBatchList& list, TItemsListModel& model, const test::TempDir& dir,
                                     const std::string& newName, TReadLatch& latch,
                                     const std::function<void()>& letGoOfNew, const QString& shown) {
  TRenInfo* old = list.GetItem(1);
  const QModelIndex cell = model.index(1, 2);
  EXPECT_EQ(model.data(cell).toString(), TItemsListModel::ReadingText());
  ASSERT_TRUE(QTest::qWaitFor([&] { return latch.Entered.load(); }, 10000));
  list.Remove(old);
  TRenInfo* made = list.Add(std::make_unique<TRenInfo>(dir / newName, true));
  ASSERT_EQ(made, old) << "the new item was not made in the memory the removed one left";
  ASSERT_EQ(list.GetItem(1), made);
  letGoOfNew();
  ASSERT_TRUE(made->MetadataLetGo());
  latch.Open();
  ASSERT_TRUE(QTest::qWaitFor([&] { return model.data(cell).toString() != TItemsListModel::ReadingText(); }, 10000));
  TItemsListModel::WaitForExifToolCellReads();
  QCoreApplication::processEvents();
  const QString text = model.data(cell).toString();
  EXPECT_TRUE(shown.isEmpty() ? text.isEmpty() : text.startsWith(shown)) << text.left(40).toStdString();
}

TEST_F(ItemsListHelperTest, AReadOfARemovedItemIsNotGivenToAnItemMadeInItsMemory) {
  RegisterMetadataReaders();
  struct TReset {
    ~TReset() { MetadataStore().SetMaxBytes(-1); }
  } reset;
  std::filesystem::copy_file(test::FixturePath("jpeg/full_meta.jpg"), dir_ / "a.jpg");
  std::filesystem::copy_file(test::FixturePath("jpeg/full_meta.jpg"), dir_ / "b.jpg");
  std::filesystem::copy_file(test::FixturePath("jpeg/jfif_72dpi.jpg"), dir_ / "z.jpg");
  TColumnList columns;
  columns.Add(TColumn::CreateTyped(ctFileName));
  columns.Add(TColumn::CreateTyped(ctMetadata, "Model"));
  helper_.SetColumns(&columns);
  AddNames({"b.jpg", "a.jpg"});
  TRenInfo& a = *list_.GetItem(1);
  TRenInfo& b = *list_.GetItem(0);
  a.LoadFileInfo();
  ASSERT_FALSE(a.GetMetadataValue("Model").empty());
  // Room for one photo's values: reading the next lets the first one's go.
  MetadataStore().SetMaxBytes(MetadataStore().Bytes() * 3 / 2);
  b.LoadFileInfo();
  ASSERT_TRUE(a.MetadataLetGo());
  grid_.setRowHidden(0, true);

  TReadLatch latch;
  SetMetadataReadHookForTesting([&](const std::string& path) {
    if (path == dir_ / "a.jpg") latch.Wait();
  });
  // Declared after the latch: the workers still in the hook are waited for before it goes.
  struct TUnhook {
    TReadLatch& Latch;
    ~TUnhook() {
      Latch.Open();
      SetMetadataReadHookForTesting(nullptr);
    }
  } unhook{latch};
  ExpectLateReadGoesToNoOtherItem(list_, Model(), dir_, "z.jpg", latch, [&] {
    TRenInfo& z = *list_.GetItem(1);
    MetadataStore().SetMaxBytes(1);
    z.LoadFileInfo();
    ASSERT_TRUE(z.GetMetadataValue("Model").empty());
    b.LoadFileInfo();
  }, QString());
  EXPECT_EQ(list_.GetItem(1)->GetMetadataValue("Model"), "");
  grid_.setRowHidden(0, false);
  helper_.SetColumns(columns_.get());
}

TEST_F(ItemsListHelperTest, AnExifToolReadOfARemovedItemIsNotGivenToAnItemMadeInItsMemory) {
  RegisterMetadataReaders();
  TExifToolTitles titles;
  SetExifToolLoader([&](const std::vector<TRenInfo*>& items) {
    if (!items.empty() && !items.front()->ExifToolLoaded) TExifToolTitles::Give(*items.front());
  });
  SetExifToolAccessFactory([&]() -> std::unique_ptr<TExifToolAccess> { return std::make_unique<TTitleAccess>(titles); });
  TReadLatch latch;
  struct TReset {
    TExifToolTitles& Titles;
    TReadLatch& Latch;
    ~TReset() {
      Latch.Open();
      TItemsListModel::WaitForExifToolCellReads();
      Titles.Held = nullptr;
      MetadataStore().SetMaxBytes(-1);
      SetExifToolAccessFactory(nullptr);
      SetExifToolLoader(nullptr);
    }
  } reset{titles, latch};
  for (const char* name : {"a.doc", "b.doc", "z.doc"}) test::WriteFile(dir_ / name, "a document");
  TColumnList columns;
  columns.Add(TColumn::CreateTyped(ctFileName));
  columns.Add(TColumn::CreateTyped(ctMetadata, "Title"));
  helper_.SetColumns(&columns);
  AddNames({"b.doc", "a.doc"});
  TRenInfo& a = *list_.GetItem(1);
  TRenInfo& b = *list_.GetItem(0);
  a.LoadFileInfo();
  ASSERT_TRUE(a.HasExifToolOnlyReader());
  ASSERT_EQ(a.GetMetadataValue("Title").rfind("Title of a", 0), 0u);
  MetadataStore().SetMaxBytes(MetadataStore().Bytes() * 3 / 2);
  b.LoadFileInfo();
  ASSERT_TRUE(a.MetadataLetGo());
  grid_.setRowHidden(0, true);

  titles.Held = [&] { latch.Wait(); };
  ExpectLateReadGoesToNoOtherItem(list_, Model(), dir_, "z.doc", latch, [&] {
    TRenInfo& z = *list_.GetItem(1);
    MetadataStore().SetMaxBytes(1);
    z.LoadFileInfo();
    b.LoadFileInfo();
  }, "Title of z");
  EXPECT_EQ(list_.GetItem(1)->GetMetadataValue("Title").rfind("Title of z", 0), 0u);
  grid_.setRowHidden(0, false);
  helper_.SetColumns(columns_.get());
}

TEST_F(ItemsListHelperTest, FindTextSearchesRowByRowFromTheRowAfterTheLastHit) {
  AddNames({"one.txt", "xABCx.txt", "two.txt", "abc2.txt"});
  // The texts hold a "." so that the test folder's name can never match them.
  EXPECT_TRUE(helper_.FindText("abcx.", -1, -1));
  EXPECT_EQ(grid_.currentIndex(), Model().index(1, 1));
  EXPECT_TRUE(helper_.FindText("ABC2.", grid_.currentIndex().row(), 1));
  EXPECT_EQ(grid_.currentIndex(), Model().index(3, 1));
  EXPECT_FALSE(helper_.FindText("abc2.", 3, -1));
  EXPECT_EQ(grid_.currentIndex(), Model().index(3, 1));
  EXPECT_FALSE(helper_.FindText(".txt", -1, 4));  // the Error column is empty
  EXPECT_FALSE(helper_.FindText("", -1, -1));
  EXPECT_FALSE(helper_.FindText(".txt", -1, 9));
}

TEST_F(ItemsListHelperTest, CheckBoxesAndKeysToggleMarks) {
  AddNames({"a.txt", "b.txt", "c.txt"});
  int markChanges = 0;
  helper_.OnMarksChanged = [&] { ++markChanges; };
  changes_ = 0;
  EXPECT_TRUE(Model().setData(Model().index(1, 0), Qt::Unchecked, Qt::CheckStateRole));
  EXPECT_FALSE(list_.GetItem(1)->Checked);
  EXPECT_EQ(markChanges, 1);
  EXPECT_EQ(changes_, 1);
  Model().setData(Model().index(1, 0), Qt::Unchecked, Qt::CheckStateRole);
  EXPECT_EQ(markChanges, 1);

  // A click on the check box.
  const QRect cell = grid_.visualRect(Model().index(2, 0));
  QTest::mouseClick(grid_.viewport(), Qt::LeftButton, {}, cell.center());
  EXPECT_FALSE(list_.GetItem(2)->Checked);
  EXPECT_EQ(markChanges, 2);

  grid_.setFocus();
  Focus(0, 2);
  QTest::keyClick(&grid_, Qt::Key_Space);
  EXPECT_FALSE(list_.GetItem(0)->Checked);
  EXPECT_EQ(markChanges, 3);
}

TEST_F(ItemsListHelperTest, KeysOpenSelectAllAndRemove) {
  AddNames({"a.txt", "b.txt", "c.txt"});
  std::vector<std::string> opened;
  TItemsViewHelper::SetFileOpener([&](const std::string& path) { opened.push_back(path); });
  Focus(1, 1);
  QTest::keyClick(&grid_, Qt::Key_Return);
  EXPECT_EQ(opened, (std::vector<std::string>{dir_ / "b.txt"}));
  QTest::keyClick(&grid_, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(SelectedRows(), (std::vector<int>{0, 1, 2}));
  Select({0, 2});
  QTest::keyClick(&grid_, Qt::Key_Delete);
  EXPECT_EQ(list_.Count(), 1);
  EXPECT_EQ(list_.GetItem(0)->Name, "b");
  EXPECT_EQ(Model().rowCount(), 1);
  EXPECT_EQ(helper_.GetFocusedItem() == nullptr || helper_.GetFocusedItem() == list_.GetItem(0), true);
}

// Rows removed or added keep the keyboard's place: the current row stays on its item, or goes to
// the item that takes the place of the removed one (the last when none follows), and that row is
// the selection, as after a click; the column stays. Down then goes on from there, not from the
// top.
TEST_F(ItemsListHelperTest, RemovingOrAddingRowsKeepsTheKeyboardsPlace) {
  struct TCase {
    const char* name;
    std::vector<int> selected;  // rows of items a..f
    int current;
    std::function<void()> change;
    const char* order;
    char currentAfter;  // 0: no current row
    std::vector<int> selectedAfter;
  };
  const TCase cases[] = {
      {"the current row removed: the next one takes its place", {2, 3}, 3,
       [this] { helper_.RemoveSelected(); }, "abef", 'e', {2}},
      {"rows above the current one removed: it stays on its item", {0, 1}, 4,
       [this] { helper_.RemoveSelected(); }, "cdef", 'e', {2}},
      {"the last rows removed: the new last row", {4, 5}, 5, [this] { helper_.RemoveSelected(); }, "abcd",
       'd', {3}},
      {"removed by Delete", {1}, 1, [this] { QTest::keyClick(&grid_, Qt::Key_Delete); }, "acdef", 'c', {1}},
      {"removed by a mark", {}, 2,
       [this] {
         list_.GetItem(0)->Checked = false;
         list_.GetItem(2)->Checked = false;
         helper_.RemoveUnmarked();
       },
       "bdef", 'd', {1}},
      {"every row removed", {0, 1, 2, 3, 4, 5}, 2, [this] { helper_.RemoveSelected(); }, "", 0, {}},
      {"rows added after the current one", {}, 2, [this] { AddLetters("gh"); }, "abcdefgh", 'c', {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    list_.Clear();
    AddLetters("abcdef");
    Select(c.selected);
    Focus(c.current, 2);
    c.change();
    EXPECT_EQ(Letters(), c.order);
    const QModelIndex current = grid_.currentIndex();
    if (c.currentAfter == 0) {
      EXPECT_FALSE(current.isValid());
      continue;
    }
    ASSERT_TRUE(current.isValid());
    EXPECT_EQ(list_.GetItem(current.row())->Name, std::string(1, c.currentAfter));
    EXPECT_EQ(current.column(), 2);
    EXPECT_EQ(SelectedRows(), c.selectedAfter);
  }
  // Down goes on from the kept place.
  list_.Clear();
  AddLetters("abcdef");
  Select({1});
  Focus(1, 1);
  grid_.setFocus();
  QTest::keyClick(&grid_, Qt::Key_Delete);
  QTest::keyClick(&grid_, Qt::Key_Down);
  EXPECT_EQ(list_.GetItem(grid_.currentIndex().row())->Name, "d");

  // Rows added (an add fills the list a piece at a time) leave the view where the user scrolled
  // it, away from the current row.
  list_.Clear();
  std::vector<std::string> many;
  for (int i = 0; i < 200; ++i) many.push_back("n" + std::to_string(1000 + i) + ".txt");
  AddNames(many);
  Focus(0, 0);
  QScrollBar* bar = grid_.verticalScrollBar();
  bar->setValue(bar->maximum());
  QApplication::processEvents();
  const int scrolled = bar->value();
  ASSERT_GT(scrolled, 0);
  AddNames({"z.txt"});
  QApplication::processEvents();
  EXPECT_EQ(bar->value(), scrolled);
  EXPECT_EQ(grid_.currentIndex().row(), 0);
}

TEST_F(ItemsListHelperTest, FilesDroppedFromOutsideGoToTheMainWindowInOrder) {
  AddNames({"a.txt"});
  std::vector<std::string> dropped;
  helper_.OnFilesDropped = [&](std::vector<std::string> paths) { dropped = std::move(paths); };
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile("/data/z.jpg"), QUrl::fromLocalFile("/data/a.jpg")});
  // A drop reaches a widget only after its drag entered it.
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(grid_.viewport(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(grid_.viewport(), &drop);
  EXPECT_EQ(dropped, (std::vector<std::string>{"/data/z.jpg", "/data/a.jpg"}));
  EXPECT_EQ(list_.Count(), 1);  // adding them is the main window's business

  // A failing handler is reported, not thrown into the event loop.
  std::string reported;
  helper_.OnError = [&](const std::string& message) { reported = message; };
  helper_.OnFilesDropped = [](std::vector<std::string>) { throw std::runtime_error("cannot add"); };
  QCoreApplication::sendEvent(grid_.viewport(), &enter);
  QDropEvent again(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(grid_.viewport(), &again);
  EXPECT_EQ(reported, "cannot add");
}

TEST_F(ItemsListHelperTest, RowDataFromAnotherSourceMovesNothing) {
  AddLetters("abc");
  Select({2});
  std::unique_ptr<QMimeData> rows(Model().mimeData({Model().index(2, 1)}));
  EXPECT_TRUE(Model().IsOwnRowDrag(rows.get()));
  TItemsListModel other;
  EXPECT_FALSE(other.IsOwnRowDrag(rows.get()));
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, rows.get(), Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(grid_.viewport(), &enter);
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, rows.get(), Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(grid_.viewport(), &drop);  // no drag of this grid is running
  EXPECT_EQ(Letters(), "abc");
}

TEST_F(ItemsListHelperTest, ThumbnailsInTheListAreDrawnAndTheirErrorsStayInside) {
  AddNames({"a.txt", "b.txt"});
  helper_.SetThumbnailsInList(true);
  EXPECT_EQ(grid_.verticalHeader()->defaultSectionSize(), Px(100));
  std::vector<std::string> drawn;
  TItemsListHelper::SetThumbnailPainter([&](QPainter&, const QRect& box, TRenInfo& item) {
    // The thumbnail box from the cell's corner, within the cell (a grid line may take a row).
    const QRect cell = grid_.visualRect(Model().index(item.Name == "a" ? 0 : 1, 1));
    EXPECT_EQ(box.topLeft(), cell.topLeft());
    EXPECT_EQ(box.width(), Px(150));
    EXPECT_GE(box.height(), Px(100) - 1);
    EXPECT_TRUE(cell.contains(box));
    drawn.push_back(item.Name);
    throw std::runtime_error("broken thumbnail");
  });
  (void)grid_.grab();
  EXPECT_EQ(std::set<std::string>(drawn.begin(), drawn.end()), (std::set<std::string>{"a", "b"}));
  helper_.SetThumbnailsInList(false);
  EXPECT_EQ(grid_.verticalHeader()->defaultSectionSize(), Px(21));
  drawn.clear();
  (void)grid_.grab();
  EXPECT_TRUE(drawn.empty());
}

// The list with thumbnails is the same list with taller rows: the marks, the check-box column and
// every header text stay, and the view does not scroll sideways, also with a cell of the last
// column current.
TEST_F(ItemsListHelperTest, SwitchingThumbnailsKeepsMarksHeaderAndCheckColumn) {
  AddNames({"a.jpg", "b.png", "c.txt"});
  list_.GetItem(1)->Checked = false;
  grid_.setCurrentIndex(Model().index(2, Model().columnCount() - 1));
  const auto shown = [&] {
    std::vector<std::string> texts;
    for (int c = 0; c < Model().columnCount(); ++c)
      texts.push_back(Model().headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().toStdString());
    for (int r = 0; r < Model().rowCount(); ++r)
      texts.push_back(std::to_string(Model().data(Model().index(r, 0), Qt::CheckStateRole).toInt()));
    return texts;
  };
  const std::vector<std::string> before = shown();
  ASSERT_EQ(before[1], "Filename");
  for (const bool on : {true, false, true}) {
    helper_.SetThumbnailsInList(on);
    QApplication::processEvents();
    EXPECT_EQ(shown(), before) << on;
    EXPECT_FALSE(grid_.isColumnHidden(0)) << on;
    EXPECT_EQ(grid_.columnWidth(0), TItemsListHelper::kCheckColumnWidth) << on;
    EXPECT_EQ(grid_.horizontalScrollBar()->value(), 0) << on;
    EXPECT_EQ(grid_.horizontalHeader()->sectionViewportPosition(0), 0) << on;
  }
}

// A list wider than its grid: showing an item (a focus put on it, Up and Down, a click on a cell
// cut by the edge) scrolls only up or down, so the check boxes and the pictures stay in view; the
// user's own moves along a row and a found cell still go sideways.
TEST_F(ItemsListHelperTest, ShowingAnItemNeverScrollsTheListSideways) {
  AddNames({"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg", "f.jpg"});
  grid_.resize(Px(520), Px(330));
  helper_.SetThumbnailsInList(true);
  QApplication::processEvents();
  QScrollBar* across = grid_.horizontalScrollBar();
  QScrollBar* down = grid_.verticalScrollBar();
  ASSERT_GT(across->maximum(), 0);
  const int last = Model().columnCount() - 1;
  const auto stillAtTheLeft = [&](const char* step) {
    EXPECT_EQ(across->value(), 0) << step;
    EXPECT_EQ(grid_.horizontalHeader()->sectionViewportPosition(0), 0) << step;
  };

  grid_.setCurrentIndex(Model().index(0, last));
  stillAtTheLeft("focus on a cell out of view");
  grid_.setFocus();
  for (int i = 0; i < 4; ++i) QTest::keyClick(&grid_, Qt::Key_Down);
  EXPECT_EQ(grid_.currentIndex(), Model().index(4, last));
  EXPECT_GT(down->value(), 0);  // it did scroll down to the row
  stillAtTheLeft("Down");
  down->setValue(0);
  const QRect cut = grid_.visualRect(Model().index(0, 3));  // Path, cut by the right edge
  ASSERT_GT(cut.right(), grid_.viewport()->width());
  QTest::mouseClick(grid_.viewport(), Qt::LeftButton, {}, QPoint(grid_.viewport()->width() - 3, cut.center().y()));
  EXPECT_EQ(grid_.currentIndex(), Model().index(0, 3));
  stillAtTheLeft("click on a cut cell");

  QTest::keyClick(&grid_, Qt::Key_Right);
  EXPECT_EQ(grid_.currentIndex(), Model().index(0, 4));
  EXPECT_GT(across->value(), 0) << "Right moves along the row";
  across->setValue(0);
  ASSERT_TRUE(helper_.FindText("/", 2, 3));
  EXPECT_EQ(grid_.currentIndex(), Model().index(3, 3));
  EXPECT_GT(across->value(), 0) << "a found cell shows";
}

// Switching thumbnails on brings the list back to its left edge: an offset scrolled to in the
// narrower layout would leave the check boxes, the Filename header and most of each picture out
// of view. Each picture is given its whole box inside the list.
TEST_F(ItemsListHelperTest, SwitchingThumbnailsStartsAtTheLeftEdgeWithWholePictures) {
  AddNames({"a.jpg", "b.jpg"});
  grid_.resize(Px(480), Px(330));
  QApplication::processEvents();
  QScrollBar* across = grid_.horizontalScrollBar();
  ASSERT_GT(across->maximum(), 0);
  across->setValue(across->maximum());
  std::vector<QRect> boxes;
  TItemsListHelper::SetThumbnailPainter([&](QPainter&, const QRect& box, TRenInfo&) { boxes.push_back(box); });
  helper_.SetThumbnailsInList(true);
  QApplication::processEvents();
  EXPECT_EQ(across->value(), 0);
  QHeaderView* header = grid_.horizontalHeader();
  EXPECT_EQ(header->sectionViewportPosition(0), 0);
  EXPECT_EQ(header->sectionViewportPosition(1), TItemsListHelper::kCheckColumnWidth);
  boxes.clear();
  (void)grid_.grab();
  ASSERT_EQ(boxes.size(), 2u);
  for (const QRect& box : boxes) {
    EXPECT_TRUE(grid_.viewport()->rect().contains(box)) << box.x() << "," << box.y();
    EXPECT_EQ(box.width(), Px(TItemsListHelper::kThumbnailBoxWidth));
  }
}

// With thumbnails a Filename column dragged narrower stops where its picture still shows whole;
// other columns, and the Filename column without thumbnails, keep the usual least width.
TEST_F(ItemsListHelperTest, WithThumbnailsTheFilenameColumnStaysAsWideAsItsPicture) {
  QHeaderView* header = grid_.horizontalHeader();
  struct Case {
    bool thumbnails;
    int section;
    int least;
  };
  const Case cases[] = {{true, 1, Px(TItemsListHelper::kThumbnailTextOffset)},
                        {true, 2, TItemsListHelper::kMinDataColumnWidth},
                        {false, 1, TItemsListHelper::kMinDataColumnWidth}};
  for (const Case& c : cases) {
    helper_.SetThumbnailsInList(c.thumbnails);
    header->resizeSection(c.section, 20);
    EXPECT_EQ(header->sectionSize(c.section), c.least) << c.thumbnails << " " << c.section;
  }
}

// With thumbnails the Filename column makes room for a name beside the picture without changing
// the width the user stored; without them it is as stored again.
TEST_F(ItemsListHelperTest, ThumbnailsInTheListLeaveTheNameReadableBesideThePicture) {
  AddNames({"holiday.jpg"});
  const int stored = (*columns_)[0].Width;
  ASSERT_LT(Px(stored), Px(TItemsListHelper::kThumbnailTextOffset + 100));
  helper_.SetThumbnailsInList(true);
  QApplication::processEvents();
  const int shown = grid_.columnWidth(1);
  EXPECT_GE(shown, Px(TItemsListHelper::kThumbnailTextOffset + TItemsListHelper::kThumbnailNameRoom));
  EXPECT_EQ((*columns_)[0].Width, stored);
  // Rebuilding the columns keeps the room.
  helper_.BuildColumns();
  EXPECT_EQ(grid_.columnWidth(1), shown);
  // Where the name starts, the whole name fits.
  const QFontMetrics metrics(grid_.font());
  EXPECT_GE(shown - 2 - Px(TItemsListHelper::kThumbnailTextOffset), metrics.horizontalAdvance("holiday.jpg"));
  helper_.SetThumbnailsInList(false);
  EXPECT_EQ(grid_.columnWidth(1), Px(stored));
  EXPECT_EQ((*columns_)[0].Width, stored);
}

// A cell whose text the list cuts short shows the whole text as its tooltip; a cell that shows
// its text whole has none. The same holds with thumbnails, where the name starts after the picture.
TEST_F(ItemsListHelperTest, CutCellsShowTheirWholeTextAsATooltip) {
  InstallWholeTextTips();
  const std::string longName = "a name much too long to fit into the narrow Filename column of this list.txt";
  AddNames({"a.txt", longName});
  grid_.setColumnWidth(1, Px(120));
  const auto tipAt = [&](int row, int column) {
    // A marker in place of the tip: a cell that shows no tip of its own leaves it.
    QToolTip::showText(QPoint(1, 1), "-");
    const QRect cell = grid_.visualRect(Model().index(row, column));
    QHelpEvent event(QEvent::ToolTip, cell.center(), grid_.viewport()->mapToGlobal(cell.center()));
    QCoreApplication::sendEvent(grid_.viewport(), &event);
    return QToolTip::text() == "-" ? std::string() : QToolTip::text().toStdString();
  };
  EXPECT_EQ(tipAt(0, 1), "");
  EXPECT_EQ(tipAt(1, 1), longName);
  helper_.SetThumbnailsInList(true);
  QApplication::processEvents();
  EXPECT_EQ(tipAt(0, 1), "");
  EXPECT_EQ(tipAt(1, 1), longName);
  QToolTip::hideText();
}

TEST_F(ItemsListHelperTest, IconsAreSharedPerExtensionAndForFolders) {
  AddNames({"a.txt", "b.TXT"});
  list_.Add(std::make_unique<TRenInfo>(dir_ / "sub", false));
  helper_.Refresh();
  const QIcon first = Model().FileIcon(*list_.GetItem(0));
  EXPECT_EQ(Model().FileIcon(*list_.GetItem(1)).cacheKey(), first.cacheKey());
  EXPECT_EQ(Model().FileIcon(*list_.GetItem(2)).cacheKey(), Model().FileIcon(*list_.GetItem(2)).cacheKey());
  EXPECT_FALSE(Model().data(Model().index(0, 2), Qt::DecorationRole).isValid());  // not a Filename column
}

// A list of many long, distinct extensions keeps the icon cache within its bounds, by bytes and
// by count; an icon that went is looked up again alike, and an extension too long to keep is
// shown and not kept.
TEST_F(ItemsListHelperTest, IconCacheStaysWithinItsBounds) {
  std::vector<std::string> names;
  for (int i = 0; i < 200; ++i) names.push_back("f." + std::string(200, 'e') + std::to_string(i));
  names.push_back("g.txt");
  AddNames(names);
  struct TBound {
    size_t Entries;
    int64_t Bytes;
  };
  const int64_t oneEntry = TItemsListModel::kIconBytes + 512;
  for (const TBound& bound : {TBound{0, 8 * oneEntry}, TBound{5, 0}}) {
    SCOPED_TRACE(bound.Entries);
    Model().SetIconCacheLimitsForTest(bound.Entries, bound.Bytes);
    const int64_t maxBytes = bound.Bytes > 0 ? bound.Bytes : TItemsListModel::kIconCacheBytes;
    const size_t maxEntries = bound.Entries > 0 ? bound.Entries : TItemsListModel::kIconCacheEntries;
    const QIcon first = Model().FileIcon(*list_.GetItem(0));
    for (int row = 0; row < 200; ++row) {
      EXPECT_FALSE(Model().FileIcon(*list_.GetItem(row)).isNull());
      ASSERT_LE(Model().IconCacheBytes(), maxBytes);
      ASSERT_LE(Model().IconCacheCount(), maxEntries);
    }
    EXPECT_GT(Model().IconCacheCount(), 0u);
    EXPECT_LE(Model().IconCacheCount(), 8u);
    const QIcon again = Model().FileIcon(*list_.GetItem(0));
    EXPECT_EQ(again.name(), first.name());
    EXPECT_EQ(Model().FileIcon(*list_.GetItem(0)).cacheKey(), again.cacheKey());  // kept again
  }
  // A bound below one entry: every icon is shown, none kept.
  Model().SetIconCacheLimitsForTest(0, 64);
  EXPECT_FALSE(Model().FileIcon(*list_.GetItem(200)).isNull());
  EXPECT_EQ(Model().IconCacheCount(), 0u);
  EXPECT_EQ(Model().IconCacheBytes(), 0);
  Model().SetIconCacheLimitsForTest(0, 0);
}

}  // namespace
}  // namespace zelv
