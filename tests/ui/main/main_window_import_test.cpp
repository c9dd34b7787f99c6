#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <filesystem>
#include <memory>

#include "batch/batch_project.h"
#include "core/config.h"
#include "items/batch_list.h"
#include "items/ren_info.h"
#include "main_window_fixture.h"
#include "methods/list_method.h"
#include "test_support.h"
#include "ui/batch/progress_window.h"
#include "ui/dialogs/csv_import_data_dialog.h"
#include "ui/dialogs/csv_import_dialog.h"
#include "ui/main/main_window.h"

namespace zelv {
namespace {

using test::TempDir;

class CsvImportCommandTest : public test::TMainWindowFixture {
protected:
  void SetUp() override {
    TMainWindowFixture::SetUp();
    Config.SkipPreRenaming = true;
    Config.AddFilesAfterBatch = afbNone;
    window = std::make_unique<TZelvMain>();
  }
  void TearDown() override {
    FreeProgress();
    window.reset();
    TMainWindowFixture::TearDown();
  }
  std::string File(const std::string& name) {
    test::WriteFile(dir / name, "x");
    return dir / name;
  }
  std::vector<std::string> ItemPaths() {
    std::vector<std::string> paths;
    for (int32_t i = 0; i < window->CurrentList()->Count(); ++i) paths.push_back(window->CurrentList()->GetItem(i)->FileName);
    return paths;
  }
  TBatchMethodList* LastListMethod() {
    auto& methods = window->Project().Methods;
    return methods.empty() ? nullptr : dynamic_cast<TBatchMethodList*>(methods.back().get());
  }

  TempDir dir;
  std::unique_ptr<TZelvMain> window;
};

// From the CSV file to renamed files: every file gets its own line's new name.
TEST_F(CsvImportCommandTest, ImportThenARealBatchGivesEachFileItsOwnLine) {
  File("b \"one\".txt");
  File("a;two.txt");
  File("c.txt");
  test::WriteFile(dir / "list.csv",
                  "\xEF\xBB\xBF" "old;new\r\n\"b \"\"one\"\".txt\";\"B; 1.txt\"\r\n\"a;two.txt\";sub/A2.txt\r\n\r\n"
                  "missing.txt;M.txt\r\n" + dir / "c.txt" + ";C3.txt\r\n");
  window->ExecCSVImport = [&](TfrmCSVImport& dialog) {
    dialog.findChild<QLineEdit*>("edtFilename")->setText(QString::fromStdString(dir / "list.csv"));
    dialog.findChild<QLineEdit*>("edtBaseFolder")->setText(QString::fromStdString(dir.Path()));
    dialog.findChild<QLineEdit*>("edtColumnSeparator")->setText(";");
    dialog.findChild<QCheckBox*>("chkFirstLineHeader")->setChecked(true);
    dialog.LoadFileTimerTimer();
    return true;
  };
  window->mniImportFilesCSVFileClick();
  EXPECT_EQ(ItemPaths(), (std::vector<std::string>{dir / "b \"one\".txt", dir / "a;two.txt", dir / "c.txt"}));
  TBatchMethodList* method = LastListMethod();
  ASSERT_NE(method, nullptr);
  EXPECT_TRUE(method->Active);
  EXPECT_EQ(method->ApplyTo, atNameAndExtension);
  EXPECT_EQ(method->NewNames, (TStringList{"B; 1.txt", "A2.txt", "C3.txt"}));

  TProgressError::SetExecHookForTesting([](TProgressError& errors) { errors.btnSkipClick(); });
  Config.AddFilesAfterBatch = afbAlwaysWait;
  window->RunBatch(false);
  TProgressError::SetExecHookForTesting(nullptr);
  ASSERT_NE(Progress, nullptr);
  Progress->cbAddFiles->setCurrentIndex(afbNone);
  Progress->btnOKClick();
  QApplication::processEvents();
  EXPECT_TRUE(std::filesystem::exists(dir / "B; 1.txt"));
  EXPECT_TRUE(std::filesystem::exists(dir / "A2.txt"));
  EXPECT_TRUE(std::filesystem::exists(dir / "C3.txt"));
  EXPECT_FALSE(std::filesystem::exists(dir / "c.txt"));
}

TEST_F(CsvImportCommandTest, ADuplicateOriginalLeavesWithItsNewName) {
  const std::string a = File("a.txt"), b = File("b.txt"), c = File("c.txt");
  window->ImportFilesFromCSV({a, b, a, dir / "gone.txt", c}, {"A1", "B1", "A2", "G", "C1"});
  EXPECT_EQ(ItemPaths(), (std::vector<std::string>{a, b, c}));
  ASSERT_NE(LastListMethod(), nullptr);
  EXPECT_EQ(LastListMethod()->NewNames, (TStringList{"A1", "B1", "C1"}));
}

TEST_F(CsvImportCommandTest, AListWithItemsIsClearedOnlyWhenTheUserAgrees) {
  const std::string old = File("old.txt"), a = File("a.txt");
  window->AddFiles({old}, 0);
  answer = TMsgAnswer::No;
  window->ImportFilesFromCSV({a}, {"A"});
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(ItemPaths(), std::vector<std::string>{old});
  EXPECT_EQ(LastListMethod(), nullptr);
  answer = TMsgAnswer::Yes;
  window->ImportFilesFromCSV({a}, {"A"});
  EXPECT_EQ(ItemPaths(), std::vector<std::string>{a});
  ASSERT_NE(LastListMethod(), nullptr);
}

TEST_F(CsvImportCommandTest, RefusedAdditionsInsertNoMethod) {
  Config.ListLimit = 2;
  window->ImportFilesFromCSV({File("a.txt"), File("b.txt"), File("c.txt")}, {"A", "B", "C"});
  EXPECT_EQ(window->CurrentList()->Count(), 0);
  EXPECT_EQ(LastListMethod(), nullptr);
  EXPECT_FALSE(messages.empty());
}

TEST_F(CsvImportCommandTest, WithoutNewNamesTheItemsComeWithoutAMethod) {
  window->ImportFilesFromCSV({File("a.txt"), File("b.txt")}, {"", ""});
  EXPECT_EQ(window->CurrentList()->Count(), 2);
  EXPECT_EQ(LastListMethod(), nullptr);
  EXPECT_TRUE(messages.empty());
}

TEST_F(CsvImportCommandTest, TagDataGoesToTheItemsInOrder) {
  window->AddFiles({File("a.txt"), File("b.txt")}, 0);
  test::WriteFile(dir / "data.csv", "1;x\n2;y;z\n");
  window->ExecCSVImportData = [&](TfrmCSVImportData& dialog) {
    dialog.findChild<QLineEdit*>("edtFilename")->setText(QString::fromStdString(dir / "data.csv"));
    dialog.findChild<QCheckBox*>("chkFirstLineHeader")->setChecked(false);
    dialog.LoadFileTimerTimer();
    dialog.btnOKClick();
    return dialog.result() == QDialog::Accepted;
  };
  window->mniImportCsvDataClick();
  EXPECT_EQ(*window->CurrentList()->GetItem(0)->CsvValues, (std::vector<std::string>{"1", "x"}));
  EXPECT_EQ(*window->CurrentList()->GetItem(1)->CsvValues, (std::vector<std::string>{"2", "y", "z"}));
}

}  // namespace
}  // namespace zelv
