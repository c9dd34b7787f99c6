#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/text_encoding.h"
#include "items/batch_list.h"
#include "items/ren_info.h"
#include "platform/file_system.h"
#include "platform/loose_threads.h"
#include "test_support.h"
#include "ui/base/message_boxes.h"
#include "ui/dialogs/csv_import_data_dialog.h"
#include "ui/dialogs/csv_import_dialog.h"
#include "ui/dialogs/csv_import_model.h"
#include "ui/dialogs/csv_settings_dialog.h"
#include "dialog_test_helpers.h"
#include "config_writes_aside.h"
#include "held_turns.h"

namespace zelv {
namespace {

using test::Child;
using test::SetText;

using Strings = std::vector<std::string>;

class CsvDialogTest : public test::TDialogFixture {
protected:
  std::string File(const std::string& name) {
    test::WriteFile(dir / name, "x");
    return dir / name;
  }

  test::TempDir dir;
};

// Asks the preview about every row, as a paint of them would, and waits for the disk's answers.
void LookUpEveryRow(const TCsvImportModel& model) {
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        bool known = true;
        for (const TCsvImportRow& row : model.Rows()) {
          model.StatusText(row);
          known = known && (row.Original.empty() || !row.Problem.empty() || row.Found >= 0);
        }
        return known;
      },
      10000));
}

// Reads the file named in the dialog and waits for its rows, which come from the event loop.
template <typename TDialog>
void LoadFile(TDialog& dialog) {
  dialog.LoadFileTimerTimer();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.Loading(); }, 10000));
}

// ---- Files from CSV ----

TEST_F(CsvDialogTest, FilePreviewJoinsTheBaseFolderAndKeepsTheLastPartOfNewNames) {
  File("a.txt");
  File("b c.txt");
  test::WriteFile(dir / "l.csv", "orig,new\r\na.txt,x/y/A.txt\r\n\"b c.txt\",\r\n,lonely.txt\r\nnone.txt,N.txt\r\n" +
                                     dir / "a.txt" + ",Z.txt");
  TfrmCSVImport dialog(nullptr);
  SetText(dialog, "edtFilename", dir / "l.csv");
  SetText(dialog, "edtColumnSeparator", ",");
  SetText(dialog, "edtBaseFolder", dir.Path());
  Child<QCheckBox>(dialog, "chkFirstLineHeader")->setChecked(true);
  LoadFile(dialog);
  const auto& rows = dialog.Preview().Rows();
  ASSERT_EQ(rows.size(), 5u);
  LookUpEveryRow(dialog.Preview());
  EXPECT_EQ(dialog.Preview().StatusText(rows[0]), "OK");
  EXPECT_EQ(rows[1].NewName, "");
  EXPECT_FALSE(rows[2].Checked);  // no original: unchecked, no status
  EXPECT_EQ(dialog.Preview().StatusText(rows[2]), "");
  EXPECT_EQ(dialog.Preview().StatusText(rows[3]), "Cannot find source file");
  EXPECT_EQ(dialog.GetOriginalFilenames(),
            (Strings{dir / "a.txt", dir / "b c.txt", dir / "none.txt", dir / "a.txt"}));
  EXPECT_EQ(dialog.GetNewFilenames(), (Strings{"A.txt", "", "N.txt", "Z.txt"}));
  EXPECT_TRUE(Child<QPushButton>(dialog, "btnOK")->isEnabled());

  // Only the delimiter changes: the file is not read again.
  std::filesystem::remove(dir / "l.csv");
  SetText(dialog, "edtColumnSeparator", ";");
  dialog.ParseFileTimerTimer();
  EXPECT_EQ(dialog.Preview().Rows().size(), 5u);
  EXPECT_EQ(dialog.Preview().Rows()[0].Original, "a.txt,x/y/A.txt");
  // The encoding changes: it is, and the file is gone.
  Child<QComboBox>(dialog, "cbEncoding")->setCurrentIndex(3);
  LoadFile(dialog);
  EXPECT_TRUE(dialog.Preview().Rows().empty());
  EXPECT_FALSE(Child<QPushButton>(dialog, "btnOK")->isEnabled());
}

// The system reads a name only up to a NUL byte: "report\0-draft.txt" would be the file
// "report". Such a line is refused in the preview and never handed on.
TEST_F(CsvDialogTest, ALineWithANulInANameIsRefused) {
  File("report");
  File("a.txt");
  File("b.txt");
  using namespace std::string_literals;
  test::WriteFile(dir / "l.csv", "report\0-draft.txt,new.txt\na.txt,x\0y.txt\nb.txt,B.txt\n"s);
  TfrmCSVImport dialog(nullptr);
  SetText(dialog, "edtFilename", dir / "l.csv");
  SetText(dialog, "edtColumnSeparator", ",");
  SetText(dialog, "edtBaseFolder", dir.Path());
  LoadFile(dialog);
  const auto& rows = dialog.Preview().Rows();
  ASSERT_EQ(rows.size(), 3u);
  for (size_t i : {0u, 1u}) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(rows[i].Checked);
    EXPECT_EQ(dialog.Preview().StatusText(rows[i]), "The name holds a NUL byte");
    EXPECT_EQ(rows[i].Original.find('\0'), std::string::npos);
    EXPECT_EQ(rows[i].NewName.find('\0'), std::string::npos);
    // Checking it by hand is refused too.
    TCsvImportModel& model = dialog.Preview();
    EXPECT_FALSE(model.setData(model.index(static_cast<int>(i), 0), Qt::Checked, Qt::CheckStateRole));
  }
  EXPECT_EQ(dialog.GetOriginalFilenames(), (Strings{dir / "b.txt"}));
  EXPECT_EQ(dialog.GetNewFilenames(), (Strings{"B.txt"}));
}

TEST_F(CsvDialogTest, FileColumnsEncodingsAndFolderMode) {
  File("x.txt");
  std::filesystem::create_directory(dir / "sub");
  test::WriteFile(dir / "l.csv", std::string("\xFF\xFE", 2) + EncodeToCodePage(kCodePageUTF16LE, "x.txt;X\rsub;S\r"));
  TfrmCSVImport dialog(nullptr);
  Child<QComboBox>(dialog, "cbEncoding")->setCurrentIndex(1);
  SetText(dialog, "edtFilename", dir / "l.csv");
  SetText(dialog, "edtBaseFolder", dir.Path());
  Child<QSpinBox>(dialog, "edtNewFilenameColumn")->setValue(0);
  LoadFile(dialog);
  EXPECT_EQ(dialog.GetNewFilenames(), (Strings{"", ""}));  // one entry per checked row
  LookUpEveryRow(dialog.Preview());
  EXPECT_TRUE(dialog.Preview().IsFound(dialog.Preview().Rows()[0]));
  EXPECT_FALSE(dialog.Preview().IsFound(dialog.Preview().Rows()[1]));
  dialog.SetFolderMode(true);
  dialog.ParseFileTimerTimer();
  LookUpEveryRow(dialog.Preview());
  EXPECT_FALSE(dialog.Preview().IsFound(dialog.Preview().Rows()[0]));
  EXPECT_TRUE(dialog.Preview().IsFound(dialog.Preview().Rows()[1]));
  // An empty base folder puts the name at the root.
  SetText(dialog, "edtBaseFolder", "");
  dialog.ParseFileTimerTimer();
  EXPECT_EQ(dialog.GetOriginalFilenames(), (Strings{"/x.txt", "/sub"}));
  // Unchecking every row keeps Import on and returns nothing.
  auto& model = dialog.Preview();
  for (int r = 0; r < model.rowCount(); ++r) model.setData(model.index(r, 0), Qt::Unchecked, Qt::CheckStateRole);
  EXPECT_TRUE(Child<QPushButton>(dialog, "btnOK")->isEnabled());
  EXPECT_TRUE(dialog.GetOriginalFilenames().empty());
}

// The rows a paint shows are looked up together off the window's thread: a disk that holds the
// look-up of one for seconds leaves the window turning with its gate open, and the statuses come
// once it answers.
TEST_F(CsvDialogTest, APreviewOnAHeldDiskLeavesTheWindowTurning) {
  const std::string held = File("a.txt");
  File("b.txt");
  test::WriteFile(dir / "l.csv", "a.txt,A.txt\nb.txt,B.txt\nnone.txt,N.txt\n");
  TfrmCSVImport dialog(nullptr);
  SetText(dialog, "edtFilename", dir / "l.csv");
  SetText(dialog, "edtColumnSeparator", ",");
  SetText(dialog, "edtBaseFolder", dir.Path());
  LoadFile(dialog);
  test::THeldTurns turns(test::kTurnsToSee, test::kHoldDeadline);
  platform::SetPathLookupHookForTesting([&](const std::string& path) {
    if (path == held) turns.Hold();
  });
  dialog.show();
  const bool done = QTest::qWaitFor([&] { return turns.Done(); }, 10000);
  platform::SetPathLookupHookForTesting(nullptr);
  ASSERT_TRUE(done) << "the row shown was never looked up where the hook holds it";
  EXPECT_FALSE(turns.HeldOnWindowThread());
  EXPECT_TRUE(turns.Enough()) << "the window turned " << turns.TurnsWhileHeld() << " times while the disk held it";
  EXPECT_EQ(turns.GatedTurnsWhileHeld(), 0) << "the window waited for the disk behind its gate";
  const TCsvImportModel& model = dialog.Preview();
  const auto status = [&](int row) { return model.data(model.index(row, 2), Qt::DisplayRole).toString().toStdString(); };
  EXPECT_TRUE(QTest::qWaitFor([&] { return status(0) == "OK" && status(1) == "OK"; }, 10000)) << status(0);
  EXPECT_TRUE(QTest::qWaitFor([&] { return status(2) == "Cannot find source file"; }, 10000)) << status(2);
  dialog.reject();
}

// Esc closes the dialog while a disk holds the look-up of its rows, and the answer that comes
// after the dialog has gone is dropped.
TEST_F(CsvDialogTest, EscWhileThePreviewWaitsForAHeldDiskClosesTheDialog) {
  // Closing stores the dialog's settings, written aside as the main window has them.
  const test::TConfigWritesAside settingsAside;
  const std::string held = File("a.txt");
  test::WriteFile(dir / "l.csv", "a.txt,A.txt\n");
  auto dialog = std::make_unique<TfrmCSVImport>(nullptr);
  SetText(*dialog, "edtFilename", dir / "l.csv");
  SetText(*dialog, "edtColumnSeparator", ",");
  SetText(*dialog, "edtBaseFolder", dir.Path());
  LoadFile(*dialog);
  test::THeldTurns turns(test::kTurnsToSee, test::kHoldDeadline);
  platform::SetPathLookupHookForTesting([&](const std::string& path) {
    if (path == held) turns.Hold();
  });
  dialog->show();
  const bool holding = QTest::qWaitFor([&] { return turns.Holding(); }, 10000);
  if (holding) QTest::keyClick(dialog.get(), Qt::Key_Escape);
  const bool closed = !dialog->isVisible() && dialog->result() == QDialog::Rejected;
  dialog.reset();
  const bool done = QTest::qWaitFor([&] { return turns.Done(); }, 10000);
  platform::SetPathLookupHookForTesting(nullptr);
  platform::WaitForLooseThreadsForTesting();
  QCoreApplication::processEvents();
  ASSERT_TRUE(holding) << "the preview did not leave the window free while the look-up was held";
  ASSERT_TRUE(done);
  EXPECT_TRUE(closed) << "Esc did not close the dialog while the disk held the look-up";
  EXPECT_EQ(turns.GatedTurnsWhileHeld(), 0) << "the window waited for the disk behind its gate";
}

// The file is read off the window's thread: while a disk holds the read for seconds the dialog
// keeps turning with its gate open, Esc closes it, and the rows that come after it has gone are
// dropped.
TEST_F(CsvDialogTest, EscWhileAHeldDiskReadsTheFileClosesTheDialog) {
  // Closing stores the dialog's settings, written aside as the main window has them.
  const test::TConfigWritesAside settingsAside;
  File("a.txt");
  const std::string csv = dir / "l.csv";
  test::WriteFile(csv, "a.txt,A.txt\n");
  auto dialog = std::make_unique<TfrmCSVImport>(nullptr);
  SetText(*dialog, "edtColumnSeparator", ",");
  SetText(*dialog, "edtBaseFolder", dir.Path());
  dialog->show();
  test::THeldTurns turns(test::kTurnsToSee, test::kHoldDeadline);
  platform::SetPathLookupHookForTesting([&](const std::string& path) {
    if (path == csv) turns.Hold();
  });
  SetText(*dialog, "edtFilename", csv);
  dialog->LoadFileTimerTimer();
  const bool holding = QTest::qWaitFor([&] { return turns.Holding(); }, 10000);
  if (holding) QTest::keyClick(dialog.get(), Qt::Key_Escape);
  const bool closed = !dialog->isVisible() && dialog->result() == QDialog::Rejected;
  dialog.reset();
  const bool done = QTest::qWaitFor([&] { return turns.Done(); }, 10000);
  platform::SetPathLookupHookForTesting(nullptr);
  platform::WaitForLooseThreadsForTesting();
  QCoreApplication::processEvents();
  ASSERT_TRUE(holding) << "reading the file did not leave the window free while the disk held it";
  ASSERT_TRUE(done);
  EXPECT_TRUE(closed) << "Esc did not close the dialog while the disk held the read";
  EXPECT_FALSE(turns.HeldOnWindowThread());
  EXPECT_TRUE(turns.Enough()) << "the window turned " << turns.TurnsWhileHeld() << " times while the disk held it";
  EXPECT_EQ(turns.GatedTurnsWhileHeld(), 0) << "the window waited for the disk behind its gate";
}

// Only the last read counts: a file whose read a disk still holds when another name is read does
// not fill the rows when it comes.
TEST_F(CsvDialogTest, OnlyTheLastReadOfTheFileFillsTheRows) {
  File("a.txt");
  File("b.txt");
  const std::string first = dir / "first.csv";
  test::WriteFile(first, "a.txt,A.txt\n");
  test::WriteFile(dir / "second.csv", "b.txt,B.txt\n");
  TfrmCSVImport dialog(nullptr);
  SetText(dialog, "edtColumnSeparator", ",");
  SetText(dialog, "edtBaseFolder", dir.Path());
  test::THeldTurns turns(test::kTurnsToSee, test::kHoldDeadline);
  platform::SetPathLookupHookForTesting([&](const std::string& path) {
    if (path == first) turns.Hold();
  });
  SetText(dialog, "edtFilename", first);
  dialog.LoadFileTimerTimer();
  const bool holding = QTest::qWaitFor([&] { return turns.Holding(); }, 10000);
  if (holding) {
    SetText(dialog, "edtFilename", dir / "second.csv");
    LoadFile(dialog);
  }
  const bool done = QTest::qWaitFor([&] { return turns.Done(); }, 10000);
  platform::SetPathLookupHookForTesting(nullptr);
  platform::WaitForLooseThreadsForTesting();
  QCoreApplication::processEvents();
  ASSERT_TRUE(holding) << "reading the file did not leave the window free while the disk held it";
  ASSERT_TRUE(done);
  EXPECT_EQ(dialog.GetOriginalFilenames(), (Strings{dir / "b.txt"}));
  EXPECT_EQ(dialog.GetNewFilenames(), (Strings{"B.txt"}));
}

TEST_F(CsvDialogTest, AFifoOrDeviceIsNotReadAndSaysWhy) {
  ASSERT_EQ(mkfifo((dir / "pipe.csv").c_str(), 0600), 0);
  for (const std::string& name : {dir / "pipe.csv", std::string("/dev/zero")}) {
    TfrmCSVImport files(nullptr);
    SetText(files, "edtFilename", name);
    LoadFile(files);
    EXPECT_TRUE(files.Preview().Rows().empty());
    EXPECT_FALSE(Child<QLabel>(files, "lblFileError")->isHidden()) << name;
    TfrmCSVImportData data(nullptr, nullptr);
    SetText(data, "edtFilename", name);
    LoadFile(data);
    EXPECT_TRUE(data.Rows().empty());
  }
}

TEST_F(CsvDialogTest, ImportDialogsStoreTheirKeysWhenDestroyed) {
  {
    TfrmCSVImport dialog(nullptr);
    SetText(dialog, "edtColumnSeparator", "|");
    SetText(dialog, "edtBaseFolder", "/base");
    Child<QSpinBox>(dialog, "edtOriginalFilenameColumn")->setValue(3);
    Child<QComboBox>(dialog, "cbEncoding")->setCurrentIndex(2);
    dialog.reject();
  }
  EXPECT_EQ(Config.CsvImportSeparator, "|");
  EXPECT_EQ(Config.CsvImportBaseFolder, "/base");
  EXPECT_EQ(Config.CsvImportColumnOriginal, 3);
  EXPECT_EQ(Config.CsvImportEncoding, 2);
  TfrmCSVImportData data(nullptr, nullptr);
  EXPECT_EQ(Child<QLineEdit>(data, "edtColumnSeparator")->text(), "|");
}

// ---- Data from CSV ----

std::string Line(int fields) {
  std::string line;
  for (int i = 0; i < fields; ++i) line += (i ? ";" : "") + std::to_string(i);
  return line;
}

TEST_F(CsvDialogTest, DataAllowsAtMost2048Fields) {
  TfrmCSVImportData dialog(nullptr, nullptr);
  test::WriteFile(dir / "ok.csv", Line(2048) + "\n" + Line(3));
  SetText(dialog, "edtFilename", dir / "ok.csv");
  LoadFile(dialog);
  EXPECT_EQ(dialog.ColumnCount(), 2048);
  EXPECT_EQ(dialog.Rows().size(), 2u);
  EXPECT_TRUE(Child<QPushButton>(dialog, "btnOK")->isEnabled());
  EXPECT_TRUE(messages.empty());

  // After a good file, one over the limit empties the table and turns Import off.
  test::WriteFile(dir / "bad.csv", Line(3) + "\n" + Line(2049));
  SetText(dialog, "edtFilename", dir / "bad.csv");
  LoadFile(dialog);
  EXPECT_EQ(messages, Strings{"Too many columns: 2049. Maximum is 2048"});
  EXPECT_TRUE(dialog.Rows().empty());
  EXPECT_EQ(dialog.ColumnCount(), 0);
  EXPECT_FALSE(Child<QPushButton>(dialog, "btnOK")->isEnabled());
}

TEST_F(CsvDialogTest, DataImportGivesRowsToItemsAndAgainReplacesThem) {
  TBatchList list;
  for (const char* name : {"a", "b", "c"}) list.Add(std::make_unique<TRenInfo>(File(name), true));
  auto import = [&](const std::string& text, bool header) {
    test::WriteFile(dir / "d.csv", text);
    TfrmCSVImportData dialog(nullptr, &list);
    SetText(dialog, "edtFilename", dir / "d.csv");
    Child<QCheckBox>(dialog, "chkFirstLineHeader")->setChecked(header);
    LoadFile(dialog);
    dialog.btnOKClick();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
  };
  import("h1;h2\n1;one;extra\n2\n3;three\n4;four\n", true);
  EXPECT_EQ(*list.GetItem(0)->CsvValues, (Strings{"1", "one", "extra"}));
  EXPECT_EQ(*list.GetItem(1)->CsvValues, (Strings{"2"}));
  EXPECT_EQ(*list.GetItem(2)->CsvValues, (Strings{"3", "three"}));
  import("x\n", false);
  EXPECT_EQ(*list.GetItem(0)->CsvValues, (Strings{"x"}));
  EXPECT_EQ(*list.GetItem(2)->CsvValues, (Strings{"3", "three"}));  // no row now: kept
}

// The data file is read off the window's thread: while a disk holds the read for seconds the
// dialog keeps turning with its gate open, Esc closes it, and the table that comes after it has
// gone is dropped.
TEST_F(CsvDialogTest, EscWhileAHeldDiskReadsTheDataFileClosesTheDialog) {
  // Closing stores the dialog's settings, written aside as the main window has them.
  const test::TConfigWritesAside settingsAside;
  const std::string csv = dir / "d.csv";
  test::WriteFile(csv, "k1;v1\n");
  auto dialog = std::make_unique<TfrmCSVImportData>(nullptr, nullptr);
  dialog->show();
  test::THeldTurns turns(test::kTurnsToSee, test::kHoldDeadline);
  platform::SetPathLookupHookForTesting([&](const std::string& path) {
    if (path == csv) turns.Hold();
  });
  SetText(*dialog, "edtFilename", csv);
  dialog->LoadFileTimerTimer();
  const bool holding = QTest::qWaitFor([&] { return turns.Holding(); }, 10000);
  if (holding) QTest::keyClick(dialog.get(), Qt::Key_Escape);
  const bool closed = !dialog->isVisible() && dialog->result() == QDialog::Rejected;
  dialog.reset();
  const bool done = QTest::qWaitFor([&] { return turns.Done(); }, 10000);
  platform::SetPathLookupHookForTesting(nullptr);
  platform::WaitForLooseThreadsForTesting();
  QCoreApplication::processEvents();
  ASSERT_TRUE(holding) << "reading the file did not leave the window free while the disk held it";
  ASSERT_TRUE(done);
  EXPECT_TRUE(closed) << "Esc did not close the dialog while the disk held the read";
  EXPECT_FALSE(turns.HeldOnWindowThread());
  EXPECT_TRUE(turns.Enough()) << "the window turned " << turns.TurnsWhileHeld() << " times while the disk held it";
  EXPECT_EQ(turns.GatedTurnsWhileHeld(), 0) << "the window waited for the disk behind its gate";
}

// As the List Replace editor opens it: no items, no description, the rows handed back.
TEST_F(CsvDialogTest, DataWithoutItemsOnlyShowsTheTable) {
  test::WriteFile(dir / "d.csv", "k1;v1\nk2\n");
  bool descriptionHidden = false;
  TfrmCSVImportData::SetExecHookForTesting([&](TfrmCSVImportData& dialog) {
    descriptionHidden = Child<QLabel>(dialog, "lblDesc")->isHidden();
    SetText(dialog, "edtFilename", dir / "d.csv");
    Child<QCheckBox>(dialog, "chkFirstLineHeader")->setChecked(false);
    LoadFile(dialog);
    dialog.btnOKClick();
    return dialog.result() == QDialog::Accepted;
  });
  const auto rows = TfrmCSVImportData::ExecuteForRows(nullptr);
  TfrmCSVImportData::SetExecHookForTesting(nullptr);
  ASSERT_TRUE(rows.has_value());
  EXPECT_EQ(*rows, (std::vector<Strings>{{"k1", "v1"}, {"k2"}}));
  EXPECT_TRUE(descriptionHidden);
}

// ---- CSV settings ----

TEST_F(CsvDialogTest, SettingsGettersAndTheKeysAfterOkAndCancel) {
  {
    TfrmCSVSettings dialog(nullptr);
    EXPECT_EQ(dialog.Delimiter(), ';');
    EXPECT_EQ(dialog.QuoteChar(), '"');
    EXPECT_TRUE(dialog.HeaderRow());
    EXPECT_EQ(dialog.Encoding(), kCodePageUTF8);
    SetText(dialog, "edtDelimiter", "");
    SetText(dialog, "edtQuote", "");
    Child<QCheckBox>(dialog, "chkQuoteAll")->setChecked(true);
    Child<QComboBox>(dialog, "cbEncoding")->setCurrentIndex(1);
    EXPECT_EQ(dialog.Delimiter(), ';');
    EXPECT_EQ(dialog.QuoteChar(), 0);
    EXPECT_EQ(dialog.Encoding(), kCodePageUTF16LE);
    dialog.reject();
  }
  EXPECT_EQ(Config.CsvSettingsSeparator, "");  // stored as typed
  EXPECT_EQ(Config.CsvSettingsQuote, "");
  EXPECT_TRUE(Config.CsvSettingsQuoteAll);
  EXPECT_EQ(Config.CsvSettingsEncoding, 1);
  {
    TfrmCSVSettings dialog(nullptr);
    SetText(dialog, "edtDelimiter", ",");
    SetText(dialog, "edtQuote", ",");
    dialog.btnOKClick();
    EXPECT_EQ(messages.size(), 1u);  // the same character twice
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    SetText(dialog, "edtQuote", "\xC2\xAB");  // not ASCII
    dialog.btnOKClick();
    EXPECT_EQ(messages.size(), 2u);
    SetText(dialog, "edtQuote", "'");
    Child<QCheckBox>(dialog, "chkHeaderRow")->setChecked(false);
    dialog.btnOKClick();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.QuoteChar(), '\'');
  }
  EXPECT_EQ(Config.CsvSettingsSeparator, ",");
  EXPECT_EQ(Config.CsvSettingsQuote, "'");
  EXPECT_FALSE(Config.CsvSettingsHeader);
}

}  // namespace
}  // namespace zelv
