#include "ui/dialogs/export_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <memory>
#include <string>
#include <vector>

#include "core/columns.h"
#include "core/config.h"
#include "items/batch_list.h"
#include "items/ren_info.h"
#include "test_support.h"
#include "ui/base/message_boxes.h"

namespace zelv {
namespace {

using Strings = std::vector<std::string>;

class ExportDialogTest : public testing::Test {
protected:
  void SetUp() override {
    Config.SetDefaults();
    SetMessageBoxHandler([this](TMsgKind, const std::string& text) {
      messages.push_back(text);
      return answer;
    });
    for (const char* name : {"one.txt", "caf\xC3\xA9.txt"}) {
      test::WriteFile(dir / name, "x");
      list.Add(std::make_unique<TRenInfo>(dir / name, true))->LoadFileInfo();
    }
    columns.Add(TColumn::CreateTyped(ctFileName));
  }
  void TearDown() override {
    SetMessageBoxHandler(nullptr);
    Config.SetDefaults();
  }
  template <class T>
  static T* Child(QWidget& dialog, const char* name) {
    T* widget = dialog.findChild<T*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }

  test::TempDir dir;
  test::TempDir out;
  TBatchList list;
  TColumnList columns;
  Strings messages;
  TMsgAnswer answer = TMsgAnswer::Yes;
};

TEST_F(ExportDialogTest, ATypedNameOfAnExistingFileIsAskedAbout) {
  test::WriteFile(out / "e.csv", "old");
  TfrmExport dialog(nullptr, &columns, &list, true);
  Child<QRadioButton>(dialog, "rbFormatCsv")->setChecked(true);
  Child<QLineEdit>(dialog, "edtFilename")->setText(QString::fromStdString(out / "e.csv"));
  answer = TMsgAnswer::No;
  dialog.btnOKClick();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("already exists"), std::string::npos);
  EXPECT_EQ(test::ReadFile(out / "e.csv"), "old");
  EXPECT_NE(dialog.result(), QDialog::Accepted);
  answer = TMsgAnswer::Yes;
  dialog.btnOKClick();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(test::ReadFile(out / "e.csv"), "Filename\r\none.txt\r\ncaf\xC3\xA9.txt\r\n");
  EXPECT_EQ(Config.ExportFormat, "csv");
}

TEST_F(ExportDialogTest, AsciiReportsWhatItReplacedAndBadDelimitersAreRefused) {
  TfrmExport dialog(nullptr, &columns, &list, true);
  Child<QRadioButton>(dialog, "rbFormatCsv")->setChecked(true);
  Child<QLineEdit>(dialog, "edtFilename")->setText(QString::fromStdString(out / "a.csv"));
  Child<QLineEdit>(dialog, "edtCsvColumnSeparator")->setText("\xC2\xA7");
  dialog.btnOKClick();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(out / "a.csv"));
  Child<QLineEdit>(dialog, "edtCsvColumnSeparator")->setText(",");
  Child<QComboBox>(dialog, "cbCsvEncoding")->setCurrentIndex(2);  // US-ASCII
  dialog.btnOKClick();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1], "1 character could not be written in US-ASCII and was replaced by \"?\".");
  EXPECT_EQ(test::ReadFile(out / "a.csv"), "Filename\r\none.txt\r\ncaf?.txt\r\n");
}

TEST_F(ExportDialogTest, NoCheckedItemAndCustomFields) {
  for (auto& item : list.Items) item->Checked = false;
  TfrmExport dialog(nullptr, &columns, &list, false);
  auto* fields = Child<QListWidget>(dialog, "lstCustomFields");
  Strings captions;
  for (int i = 0; i < fields->count(); ++i) captions.push_back(fields->item(i)->text().toStdString());
  // A folder list offers no Extension and no Size; the last row stands for all metadata.
  EXPECT_EQ(std::count(captions.begin(), captions.end(), "Extension"), 0);
  EXPECT_EQ(captions.back(), "Metadata");
  Child<QRadioButton>(dialog, "rbFormatJson")->setChecked(true);
  Child<QRadioButton>(dialog, "rbColumnsCustom")->setChecked(true);
  Child<QLineEdit>(dialog, "edtFilename")->setText(QString::fromStdString(out / "e.json"));
  dialog.btnOKClick();
  EXPECT_EQ(test::ReadFile(out / "e.json"), "[]");
  EXPECT_EQ(Config.ExportFields, "custom");
  EXPECT_EQ(TfrmExport::SplitFieldNames(Config.ExportFieldsNames), captions);
}

// Without the custom list the two choices stay together at the top of their box.
TEST_F(ExportDialogTest, TheFieldChoicesStayTogetherWhileTheListIsHidden) {
  TfrmExport dialog(nullptr, &columns, &list, true);
  Child<QRadioButton>(dialog, "rbFormatCsv")->setChecked(true);
  auto* active = Child<QRadioButton>(dialog, "rbColumnsActive");
  auto* custom = Child<QRadioButton>(dialog, "rbColumnsCustom");
  for (bool showList : {false, true}) {
    SCOPED_TRACE(showList);
    (showList ? custom : active)->setChecked(true);
    dialog.resize(800, 700);
    dialog.show();
    QApplication::processEvents();
    EXPECT_EQ(Child<QListWidget>(dialog, "lstCustomFields")->isVisible(), showList);
    const int gap = custom->geometry().top() - active->geometry().bottom();
    EXPECT_LE(gap, 2 * active->height()) << gap;
  }
}

TEST_F(ExportDialogTest, FieldNamesReadBackAsStored) {
  const Strings names = {"Filename", "a;b", "it's", "''", "with blank"};
  EXPECT_EQ(TfrmExport::JoinFieldNames(names), "Filename;'a;b';'it''s';'''''';with blank");
  EXPECT_EQ(TfrmExport::SplitFieldNames(TfrmExport::JoinFieldNames(names)), names);
  EXPECT_TRUE(TfrmExport::SplitFieldNames("").empty());
}

}  // namespace
}  // namespace zelv
