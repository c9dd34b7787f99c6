/*
 * Imports file lists and tag data from CSV into a main window and checks the items, methods,
 * message boxes and renamed files that come of it. Two tests run a menu command, with a hook
 * filling in the dialog that would otherwise wait for a user; the others hand ImportFilesFromCSV
 * two parallel vectors, the paths and their new names. A successful import shows up twice, as
 * items in the list and as a list method at the end of the project, and the two must stay in step.
 * Message boxes are answered from the shared answer value, so a test sets it before the call that
 * raises the box.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <filesystem>
#include <memory>

#include "batch/batch_project.h"
#include "core/config.h"
#include "items/batch_list.h"
#include "items/ren_info.h"
#include "main_window_fixture.h"
#include "methods/list_method.h"
#include "platform/file_system.h"
#include "screen_shots.h"
#include "test_support.h"
#include "ui/base/app_gui_helper.h"
#include "ui/batch/progress_add_window.h"
#include "ui/batch/progress_window.h"
#include "ui/dialogs/csv_import_data_dialog.h"
#include "ui/dialogs/csv_import_dialog.h"
#include "ui/main/main_window.h"

namespace zelv {
namespace {

using test::TempDir;

class CsvImportCommandTest : public test::TMainWindowFixture {
protected:
  // The settings are changed after the base set-up and before the window is built, so the window
  // starts with them in place.
  void SetUp() override {
    TMainWindowFixture::SetUp();
    Config.SkipPreRenaming = true;
    Config.AddFilesAfterBatch = afbNone;
    window = std::make_unique<TZelvMain>();
  }
  // The progress window goes first, then the main window, and the base fixture is torn down last.
  void TearDown() override {
    FreeProgress();
    window.reset();
    TMainWindowFixture::TearDown();
  }
  // Makes a real file because the import drops rows whose path does not exist.
  std::string File(const std::string& name) {
    test::WriteFile(dir / name, "x");
    return dir / name;
  }
  std::vector<std::string> ItemPaths() {
    std::vector<std::string> paths;
    for (int32_t i = 0; i < window->CurrentList()->Count(); ++i) paths.push_back(window->CurrentList()->GetItem(i)->FileName);
    return paths;
  }
  // A null result means that the project has no methods or that its last one is of another class,
  // so it does not prove the project empty.
  TBatchMethodList* LastListMethod() {
    auto& methods = window->Project().Methods;
    return methods.empty() ? nullptr : dynamic_cast<TBatchMethodList*>(methods.back().get());
  }

  // Numbers start at 0 and the paths keep counting order: Files("in", 6) gives in0.txt to in5.txt.
  std::vector<std::string> Files(const std::string& prefix, int count) {
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) paths.push_back(File(prefix + std::to_string(i) + ".txt"));
    return paths;
  }
  // Records each box with its kind, answering as the fixture does.
  void RecordKinds() {
    // Each box adds to both vectors, so kinds[i] belongs to messages[i] as long as both were empty
    // when this handler was set.
    SetMessageBoxHandler([this](TMsgKind kind, const std::string& text) {
      messages.push_back(text);
      kinds.push_back(kind);
      return answer;
    });
  }

  TempDir dir;
  std::unique_ptr<TZelvMain> window;
  std::vector<TMsgKind> kinds;
};

// Presses Cancel of the "Adding files..." window once its bar reaches a share of its maximum: an
// application event filter sees the window appear, and the bar's own signal says how far it is.
class TCancelAddingAt : public QObject {
public:
  explicit TCancelAddingAt(int percent) : percent_(percent) { qApp->installEventFilter(this); }
  ~TCancelAddingAt() override { qApp->removeEventFilter(this); }
  // The bar's value at the moment of the press, not a percentage; -1 while Cancel has not been
  // pressed.
  int CancelledAt = -1;

protected:
  // Returns false on every path, so the events it watches still reach their receivers.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Show || watched != ProgressAdd) return false;
    auto* label = ProgressAdd->findChild<QLabel*>("lblAddingFiles");
    auto* bar = ProgressAdd->findChild<QProgressBar*>("barProgress");
    if (!label || !bar || label->text() != "Adding files...") return false;
    // The pointer turns null if the window is deleted, which the slot checks before it looks for
    // the button.
    QPointer<TProgressAdd> window = ProgressAdd;
    // With this object as context, the connection ends when the object does.
    QObject::connect(bar, &QProgressBar::valueChanged, this, [this, bar, window](int value) {
      // Compares products to avoid the rounding of a division: with 48 percent and a maximum of
      // 1200, the first value of 576 or more presses Cancel. Later values stop at the CancelledAt
      // test.
      if (CancelledAt >= 0 || !window || value * 100 < percent_ * bar->maximum()) return;
      // Set before the click, so that a value change raised during the click cannot press the
      // button again.
      CancelledAt = value;
      window->findChild<QPushButton*>("btnCancel")->click();
    });
    return false;
  }

private:
  int percent_;
};

// From the CSV file to renamed files: every file gets its own line's new name.
TEST_F(CsvImportCommandTest, ImportThenARealBatchGivesEachFileItsOwnLine) {
  // The quotes and the semicolon in these names force the CSV to quote its fields.
  File("b \"one\".txt");
  File("a;two.txt");
  File("c.txt");
  // Covers a byte order mark, a header, doubled quotes, separators inside quotes, a new name with
  // a folder, an empty line, a file that does not exist and an absolute path.
  test::WriteFile(dir / "list.csv",
                  "\xEF\xBB\xBF" "old;new\r\n\"b \"\"one\"\".txt\";\"B; 1.txt\"\r\n\"a;two.txt\";sub/A2.txt\r\n\r\n"
                  "missing.txt;M.txt\r\n" + dir / "c.txt" + ";C3.txt\r\n");
  window->ExecCSVImport = [&](TfrmCSVImport& dialog) {
    dialog.findChild<QLineEdit*>("edtFilename")->setText(QString::fromStdString(dir / "list.csv"));
    dialog.findChild<QLineEdit*>("edtBaseFolder")->setText(QString::fromStdString(dir.Path()));
    dialog.findChild<QLineEdit*>("edtColumnSeparator")->setText(";");
    dialog.findChild<QCheckBox*>("chkFirstLineHeader")->setChecked(true);
    // Called directly once the fields are filled, so the file is read with these settings and
    // without waiting for the timer.
    dialog.LoadFileTimerTimer();
    // The file is read off the window's thread; its rows come from the event loop.
    return QTest::qWaitFor([&] { return !dialog.Loading(); }, 10000);
  };
  window->mniImportFilesCSVFileClick();
  EXPECT_EQ(ItemPaths(), (std::vector<std::string>{dir / "b \"one\".txt", dir / "a;two.txt", dir / "c.txt"}));
  TBatchMethodList* method = LastListMethod();
  ASSERT_NE(method, nullptr);
  EXPECT_TRUE(method->Active);
  EXPECT_EQ(method->ApplyTo, atNameAndExtension);
  // The folder of "sub/A2.txt" is gone, and M.txt left together with its nonexistent file; had it
  // stayed, c.txt would have been paired with M.txt.
  EXPECT_EQ(method->NewNames, (TStringList{"B; 1.txt", "A2.txt", "C3.txt"}));

  TProgressError::SetExecHookForTesting([](TProgressError& errors) { errors.btnSkipClick(); });
  Config.AddFilesAfterBatch = afbAlwaysWait;
  window->RunBatch(false);
  // Cleared before the assertion below, which could leave the test early with the hook still set.
  TProgressError::SetExecHookForTesting(nullptr);
  ASSERT_NE(Progress, nullptr);
  // The enum value serves as the row number, so the box's rows must keep the order of the enum.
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
  // Five rows become three items: the second row for a.txt goes with A2, and gone.txt goes with G.
  // The first row of a repeated path wins.
  window->ImportFilesFromCSV({a, b, a, dir / "gone.txt", c}, {"A1", "B1", "A2", "G", "C1"});
  EXPECT_EQ(ItemPaths(), (std::vector<std::string>{a, b, c}));
  ASSERT_NE(LastListMethod(), nullptr);
  EXPECT_EQ(LastListMethod()->NewNames, (TStringList{"A1", "B1", "C1"}));
}

TEST_F(CsvImportCommandTest, AListWithItemsIsClearedOnlyWhenTheUserAgrees) {
  const std::string old = File("old.txt"), a = File("a.txt");
  window->AddFiles({old}, 0);
  // No must end the import with the list untouched and no method added; the same call with Yes
  // then replaces the old item.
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

// Cancel while the files of a long import are added, after "Yes" to clearing the list: the import
// says it was stopped (no error), and the list and the methods are as they were before it began,
// the items it had cleared away included, with their marks.
TEST_F(CsvImportCommandTest, CancelWhileAddingPutsTheListAndTheMethodsBack) {
  const std::vector<std::string> old = Files("old", 20);
  window->AddFiles(old, 0);
  // One unchecked item among checked ones shows whether marks survive: item 3 must come back
  // unchecked and item 4 checked.
  window->CurrentList()->GetItem(3)->Checked = false;
  const TJSONObject settings = {{"methodname", "newname"}, {"mask", "<Name>_x"}, {"applyto", "name"}};
  // With a method already there, the count at the end tells restored methods from cleared ones.
  window->AddMethodOfClass("newname", true, &settings);
  const size_t methods = window->Project().Methods.size();
  const std::vector<std::string> originals = Files("in", 1200);
  RecordKinds();
  answer = TMsgAnswer::Yes;  // clear the list and import
  TCancelAddingAt cancel(48);
  window->ImportFilesFromCSV(originals, std::vector<std::string>(originals.size(), "n.txt"));

  // Without a press the import would simply have finished, and the checks below would say nothing
  // about cancelling.
  ASSERT_GE(cancel.CancelledAt, 0) << "the adding was never shown";
  EXPECT_LT(cancel.CancelledAt, 1200);
  ASSERT_EQ(messages.size(), 2u) << testing::PrintToString(messages);
  EXPECT_EQ(kinds[0], TMsgKind::YesNo);
  EXPECT_EQ(kinds[1], TMsgKind::Information);
  EXPECT_EQ(messages[1], "The import was stopped. The list and the methods are as they were before it.");
  EXPECT_EQ(ItemPaths(), old);
  EXPECT_FALSE(window->CurrentList()->GetItem(3)->Checked);
  EXPECT_TRUE(window->CurrentList()->GetItem(4)->Checked);
  EXPECT_EQ(window->Project().Methods.size(), methods);
  EXPECT_EQ(ProgressAdd, nullptr);
  EXPECT_TRUE(window->isEnabled());
}

// An import with more distinct rows than the list may hold is refused with one message before a
// single file is checked, and without the question about clearing the list. Rows that repeat a
// path count once.
TEST_F(CsvImportCommandTest, RowsPastTheListLimitAreRefusedBeforeAnyCheck) {
  const std::vector<std::string> old = Files("old", 2);
  window->AddFiles(old, 0);
  const std::vector<std::string> in = Files("in", 6);
  struct TCase {
    std::vector<std::string> Rows;
    bool Refused;
  };
  // The second case has seven rows but five distinct paths, which equals the limit and is
  // accepted. The refused case runs first and leaves the two old files in the list, so the second
  // one still raises the question about clearing.
  const TCase cases[] = {
      {in, true},                                                  // 6 > 5
      {{in[0], in[1], in[0], in[2], in[1], in[3], in[4]}, false},  // 5 distinct
  };
  Config.ListLimit = 5;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Rows.size());
    messages.clear();
    kinds.clear();
    RecordKinds();
    answer = TMsgAnswer::Yes;
    int lookups = 0;
    const std::string root = dir.Path();
    // Counts only lookups below the test's own folder, so that other file access by the program
    // does not spoil the zero.
    platform::SetPathLookupHookForTesting([&](const std::string& path) {
      if (path.compare(0, root.size(), root) == 0) ++lookups;
    });
    const std::vector<std::string> before = ItemPaths();
    window->ImportFilesFromCSV(c.Rows, std::vector<std::string>(c.Rows.size(), "n.txt"));
    // The hook refers to locals of this loop pass, so it is removed before they go out of scope
    // and before an assertion can return.
    platform::SetPathLookupHookForTesting(nullptr);
    if (c.Refused) {
      EXPECT_EQ(lookups, 0) << "files were checked before the refusal";
      ASSERT_EQ(messages.size(), 1u) << testing::PrintToString(messages);
      EXPECT_EQ(kinds[0], TMsgKind::Error);
      // rfind with position 0 tests the start of the text only; more may follow.
      EXPECT_EQ(messages[0].rfind("Cannot add files. You cannot add more than 5 items to the list.", 0), 0u)
          << messages[0];
      EXPECT_EQ(ItemPaths(), before);
      EXPECT_EQ(LastListMethod(), nullptr);
    } else {
      EXPECT_GT(lookups, 0);
      // The question about clearing the list.
      ASSERT_EQ(messages.size(), 1u) << testing::PrintToString(messages);
      EXPECT_EQ(kinds[0], TMsgKind::YesNo);
      EXPECT_EQ(ItemPaths(), (std::vector<std::string>{in[0], in[1], in[2], in[3], in[4]}));
      ASSERT_NE(LastListMethod(), nullptr);
    }
  }
}

TEST_F(CsvImportCommandTest, RefusedAdditionsInsertNoMethod) {
  // Three files against a limit of two: the import is refused whole, rather than adding the first
  // two.
  Config.ListLimit = 2;
  window->ImportFilesFromCSV({File("a.txt"), File("b.txt"), File("c.txt")}, {"A", "B", "C"});
  EXPECT_EQ(window->CurrentList()->Count(), 0);
  EXPECT_EQ(LastListMethod(), nullptr);
  EXPECT_FALSE(messages.empty());
}

TEST_F(CsvImportCommandTest, WithoutNewNamesTheItemsComeWithoutAMethod) {
  // The list starts empty, so there is no question about clearing it, and with every new name
  // empty there is nothing for a list method to hold.
  window->ImportFilesFromCSV({File("a.txt"), File("b.txt")}, {"", ""});
  EXPECT_EQ(window->CurrentList()->Count(), 2);
  EXPECT_EQ(LastListMethod(), nullptr);
  EXPECT_TRUE(messages.empty());
}

TEST_F(CsvImportCommandTest, TagDataGoesToTheItemsInOrder) {
  window->AddFiles({File("a.txt"), File("b.txt")}, 0);
  // The rows name no files, so they match items by position; their differing lengths show that
  // each item keeps just its own row's values.
  test::WriteFile(dir / "data.csv", "1;x\n2;y;z\n");
  window->ExecCSVImportData = [&](TfrmCSVImportData& dialog) {
    dialog.findChild<QLineEdit*>("edtFilename")->setText(QString::fromStdString(dir / "data.csv"));
    dialog.findChild<QCheckBox*>("chkFirstLineHeader")->setChecked(false);
    dialog.LoadFileTimerTimer();
    // The file is read off the window's thread; its table comes from the event loop.
    if (!QTest::qWaitFor([&] { return !dialog.Loading(); }, 10000)) return false;
    dialog.btnOKClick();
    return dialog.result() == QDialog::Accepted;
  };
  window->mniImportCsvDataClick();
  EXPECT_EQ(*window->CurrentList()->GetItem(0)->CsvValues, (std::vector<std::string>{"1", "x"}));
  EXPECT_EQ(*window->CurrentList()->GetItem(1)->CsvValues, (std::vector<std::string>{"2", "y", "z"}));
}

// Not a check: with ZELV_SHOT_DIR set (see screen_shots.h), the box of a cancelled import over the
// window, as cancelled-import-<mode>.png there.
TEST_F(CsvImportCommandTest, PictureOfTheCancelledImport) {
  const test::TScreenShots shots;
  if (!shots.Wanted()) GTEST_SKIP() << "ZELV_SHOT_DIR not set";
  const std::vector<std::string> old = Files("old", 20);
  const std::vector<std::string> originals = Files("in", 1200);
  shots.ApplyAppearance();
  // Replaces the window from SetUp, which was built before the appearance was applied.
  window = std::make_unique<TZelvMain>();
  shots.Place(window.get());
  window->AddFiles(old, 0);
  bool shown = false;
  SetMessageBoxHandler([&](TMsgKind kind, const std::string& text) {
    // Yes to the question about clearing lets the import go on to the adding, where it is
    // cancelled; only the closing information box is pictured.
    if (kind != TMsgKind::Information) return TMsgAnswer::Yes;
    std::unique_ptr<QMessageBox> box = CreateMessageBox(window.get(), kind, text);
    box->show();
    shots.Take(window.get(), "cancelled-import");
    shown = true;
    box->close();
    return TMsgAnswer::OK;
  });
  TCancelAddingAt cancel(48);
  window->ImportFilesFromCSV(originals, std::vector<std::string>(originals.size(), "n.txt"));
  EXPECT_TRUE(shown);
  window.reset();
  // The appearance and palette belong to the whole application, so they are set back to light for
  // the tests that follow.
  TAppGuiHelper::SetAppearance(TAppearance::ForceLight);
  TAppGuiHelper::InitThemeColors();
  TAppGuiHelper::ApplyPalette(*qApp);
}

}  // namespace
}  // namespace zelv
