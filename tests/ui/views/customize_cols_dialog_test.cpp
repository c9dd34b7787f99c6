#include "ui/views/customize_cols_dialog.h"

#include <gtest/gtest.h>

#include <QListWidget>
#include <QLineEdit>
#include <QPushButton>

#include "core/columns.h"
#include "metadata/base/meta_data.h"

namespace zelv {
namespace {

std::vector<std::string> Captions(QListWidget* list) {
  std::vector<std::string> captions;
  for (int r = 0; r < list->count(); ++r) captions.push_back(list->item(r)->text().toStdString());
  return captions;
}

class CustomizeColsTest : public testing::Test {
protected:
  void SetUp() override {
    columns_.Reset();
    dialog_.LoadColumns(columns_, true);
  }
  void SelectChosen(std::initializer_list<int> rows) {
    dialog_.Chosen()->clearSelection();
    for (int r : rows) dialog_.Chosen()->item(r)->setSelected(true);
    dialog_.lstColumnsSelectItem();
  }
  int AvailableRow(const std::string& caption) {
    for (int r = 0; r < dialog_.Available()->count(); ++r)
      if (dialog_.Available()->item(r)->text().toStdString() == caption) return r;
    return -1;
  }
  bool Enabled(const char* name) { return dialog_.findChild<QWidget*>(name)->isEnabled(); }

  TColumnList columns_;
  TCustomizeCols dialog_;
};

TEST_F(CustomizeColsTest, ShowsTheGivenColumnsChosenAndTheRestAvailable) {
  const std::unique_ptr<TColumnList> defaults = TColumnList::CreateDefaultColumns();
  ASSERT_EQ(dialog_.Chosen()->count(), defaults->Count());
  for (int32_t i = 0; i < defaults->Count(); ++i)
    EXPECT_EQ(dialog_.Chosen()->item(i)->text().toStdString(), (*defaults)[i].Caption);
  const std::unique_ptr<TColumnList> standard = TColumnList::CreateStandardColumns(false);
  EXPECT_GE(dialog_.Available()->count(), standard->Count() - defaults->Count());
}

TEST_F(CustomizeColsTest, RemovingEverythingLeavesFilenameAlone) {
  dialog_.btnRemoveAllClick();
  EXPECT_EQ(dialog_.Chosen()->count(), 0);
  dialog_.btnOKClick();
  ASSERT_EQ(columns_.Count(), 1);
  EXPECT_EQ(columns_[0].ColumnType, ctFileName);
}

TEST_F(CustomizeColsTest, FilenameKeepsTheThirdPlace) {
  SelectChosen({0});
  dialog_.MoveButtonClick(TCustomizeCols::mvDown);
  dialog_.MoveButtonClick(TCustomizeCols::mvDown);
  dialog_.btnOKClick();
  ASSERT_EQ(columns_.Count(), 4);
  EXPECT_EQ(columns_[2].ColumnType, ctFileName);
}

TEST_F(CustomizeColsTest, FolderModeOffersNoExtensionSizeOrMetadata) {
  TMetaDataDictionary values;
  values.AddValue("SomeCameraKey", "1");
  TCustomizeCols folders;
  folders.LoadColumns(columns_, false);
  for (int r = 0; r < folders.Available()->count(); ++r) {
    const TColumn& column = folders.ColumnOf(folders.Available()->item(r));
    EXPECT_NE(column.ColumnType, ctMetadata);
    EXPECT_NE(column.Caption, "Extension");
    EXPECT_NE(column.Caption, "Size");
  }
  TCustomizeCols files;
  files.LoadColumns(columns_, true);
  bool offered = false;
  for (int r = 0; r < files.Available()->count(); ++r)
    if (files.ColumnOf(files.Available()->item(r)).Field == "SomeCameraKey") offered = true;
  EXPECT_TRUE(offered);
}

TEST_F(CustomizeColsTest, StoredMetadataColumnOfAnUnknownKeyStaysChosenAndCanGo) {
  columns_.Add(TColumn::CreateTyped(ctMetadata, "NeverSeenKey42"));
  dialog_.LoadColumns(columns_, true);
  ASSERT_EQ(dialog_.Chosen()->count(), 5);
  EXPECT_EQ(dialog_.ColumnOf(dialog_.Chosen()->item(4)).Field, "NeverSeenKey42");
  SelectChosen({4});
  dialog_.btnRemoveClick();
  dialog_.btnOKClick();
  EXPECT_EQ(columns_.IndexOfColumn(ctMetadata, "NeverSeenKey42"), -1);
}

TEST_F(CustomizeColsTest, ButtonsFollowTheSelectionAndTopKeepsTheOrder) {
  SelectChosen({});
  EXPECT_FALSE(Enabled("btnTop"));
  EXPECT_FALSE(Enabled("edtColumnWidth"));
  SelectChosen({2, 3});
  EXPECT_FALSE(Enabled("btnUp"));
  EXPECT_FALSE(Enabled("btnDown"));
  EXPECT_TRUE(Enabled("btnTop"));
  const std::vector<std::string> before = Captions(dialog_.Chosen());
  dialog_.MoveButtonClick(TCustomizeCols::mvTop);
  EXPECT_EQ(Captions(dialog_.Chosen()), (std::vector<std::string>{before[2], before[3], before[0], before[1]}));
  // Up at the first place does nothing.
  SelectChosen({0});
  dialog_.MoveButtonClick(TCustomizeCols::mvUp);
  EXPECT_EQ(Captions(dialog_.Chosen())[0], before[2]);
}

TEST_F(CustomizeColsTest, AddSelectsTheNextAvailableEntry) {
  const int count = dialog_.Available()->count();
  ASSERT_GE(count, 3);
  dialog_.Available()->item(1)->setSelected(true);
  const std::string next = dialog_.Available()->item(2)->text().toStdString();
  dialog_.btnAddClick();
  EXPECT_EQ(dialog_.Available()->count(), count - 1);
  EXPECT_TRUE(dialog_.Available()->item(1)->isSelected());
  EXPECT_EQ(dialog_.Available()->item(1)->text().toStdString(), next);
  EXPECT_TRUE(dialog_.Chosen()->selectedItems().isEmpty());
}

TEST_F(CustomizeColsTest, WidthEditTakesNumbersOnly) {
  SelectChosen({1});
  QLineEdit* edit = dialog_.WidthEdit();
  EXPECT_EQ(edit->text().toInt(), columns_[1].Width);
  struct Case {
    const char* text;
    int expected;
  } cases[] = {{"", 200}, {"abc", 200}, {"20", 30}, {"999", 999}, {"450", 450}};
  dialog_.ColumnOf(dialog_.Chosen()->item(1)).Width = 200;
  for (const Case& c : cases) {
    edit->setText(c.text);
    dialog_.edtColumnWidthKeyUp();  // never an error box
    EXPECT_EQ(dialog_.ColumnOf(dialog_.Chosen()->item(1)).Width, c.expected) << c.text;
  }
}

TEST_F(CustomizeColsTest, DragMovesOneEntryOntoAnother) {
  SelectChosen({0});
  const std::vector<std::string> before = Captions(dialog_.Chosen());
  EXPECT_TRUE(dialog_.DropSelectedOnto(2));
  EXPECT_EQ(Captions(dialog_.Chosen())[2], before[0]);
  SelectChosen({0, 1});
  EXPECT_FALSE(dialog_.DropSelectedOnto(3));
}

}  // namespace
}  // namespace zelv
