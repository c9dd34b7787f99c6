#include "ui/dialogs/export_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "core/columns.h"
#include "core/config.h"
#include "items/batch_list.h"
#include "items/ren_info.h"
#include "platform/file_system.h"
#include "platform/loose_threads.h"
#include "config_writes_aside.h"
#include "held_turns.h"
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
  // OK, and the answer of its look-up of the typed name, which comes from the window's event loop.
  static void ClickOk(TfrmExport& dialog) {
    dialog.btnOKClick();
    platform::WaitForLooseThreadsForTesting();
    QCoreApplication::processEvents();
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
  ClickOk(dialog);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("already exists"), std::string::npos);
  EXPECT_EQ(test::ReadFile(out / "e.csv"), "old");
  EXPECT_NE(dialog.result(), QDialog::Accepted);
  answer = TMsgAnswer::Yes;
  ClickOk(dialog);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(test::ReadFile(out / "e.csv"), "Filename\r\none.txt\r\ncaf\xC3\xA9.txt\r\n");
  EXPECT_EQ(Config.ExportFormat, "csv");
}

// The typed name is looked up off the window's thread: a disk that holds that look-up for
// seconds leaves the dialog turning with its gate open, and the export runs once it answers.
TEST_F(ExportDialogTest, ATypedNameOnAHeldDiskLeavesTheWindowTurning) {
  const std::string file = out / "held.csv";
  test::WriteFile(file, "old");
  TfrmExport dialog(nullptr, &columns, &list, true);
  Child<QRadioButton>(dialog, "rbFormatCsv")->setChecked(true);
  Child<QLineEdit>(dialog, "edtFilename")->setText(QString::fromStdString(file));
  test::THeldTurns turns(test::kTurnsToSee, test::kHoldDeadline);
  platform::SetPathLookupHookForTesting([&](const std::string& path) {
    if (path == file) turns.Hold();
  });
  dialog.btnOKClick();
  const bool done = QTest::qWaitFor([&] { return turns.Done(); }, 10000);
  const bool accepted = QTest::qWaitFor([&] { return dialog.result() == QDialog::Accepted; }, 10000);
  platform::SetPathLookupHookForTesting(nullptr);
  ASSERT_TRUE(done) << "the name was never looked up where the hook holds it";
  EXPECT_FALSE(turns.HeldOnWindowThread());
  EXPECT_TRUE(turns.Enough()) << "the window turned " << turns.TurnsWhileHeld() << " times while the disk held it";
  EXPECT_EQ(turns.GatedTurnsWhileHeld(), 0) << "the window waited for the disk behind its gate";
  EXPECT_TRUE(accepted);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("already exists"), std::string::npos);
  EXPECT_EQ(test::ReadFile(file), "Filename\r\none.txt\r\ncaf\xC3\xA9.txt\r\n");
}

// A dialog cancelled while the disk holds the look-up exports nothing when the answer comes.
TEST_F(ExportDialogTest, CancelWhileTheNameIsLookedUpExportsNothing) {
  // Closing stores the dialog's settings, written aside as the main window has them.
  const test::TConfigWritesAside settingsAside;
  const std::string file = out / "held.csv";
  TfrmExport dialog(nullptr, &columns, &list, true);
  Child<QLineEdit>(dialog, "edtFilename")->setText(QString::fromStdString(file));
  test::THeldTurns turns(test::kTurnsToSee, test::kHoldDeadline);
  platform::SetPathLookupHookForTesting([&](const std::string& path) {
    if (path == file) turns.Hold();
  });
  dialog.btnOKClick();
  const bool held = QTest::qWaitFor([&] { return turns.Holding(); }, 10000);
  dialog.reject();
  const bool done = QTest::qWaitFor([&] { return turns.Done(); }, 10000);
  platform::SetPathLookupHookForTesting(nullptr);
  platform::WaitForLooseThreadsForTesting();
  QCoreApplication::processEvents();
  ASSERT_TRUE(held);
  ASSERT_TRUE(done);
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_TRUE(messages.empty());
}

TEST_F(ExportDialogTest, AsciiReportsWhatItReplacedAndBadDelimitersAreRefused) {
  TfrmExport dialog(nullptr, &columns, &list, true);
  Child<QRadioButton>(dialog, "rbFormatCsv")->setChecked(true);
  Child<QLineEdit>(dialog, "edtFilename")->setText(QString::fromStdString(out / "a.csv"));
  Child<QLineEdit>(dialog, "edtCsvColumnSeparator")->setText("\xC2\xA7");
  ClickOk(dialog);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(out / "a.csv"));
  Child<QLineEdit>(dialog, "edtCsvColumnSeparator")->setText(",");
  Child<QComboBox>(dialog, "cbCsvEncoding")->setCurrentIndex(2);  // US-ASCII
  ClickOk(dialog);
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
  ClickOk(dialog);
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
