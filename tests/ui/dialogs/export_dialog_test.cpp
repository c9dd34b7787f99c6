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
#include <QTimer>
#include <atomic>
#include <filesystem>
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
#include "ui/base/ordered_writes.h"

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
  // OK, the answer of its look-up of the typed name and that of the file's write, which come
  // from the window's event loop.
  static void ClickOk(TfrmExport& dialog) {
    dialog.btnOKClick();
    platform::WaitForLooseThreadsForTesting();
    QCoreApplication::processEvents();
    EXPECT_TRUE(QTest::qWaitFor([] { return !OrderedWritesPending(); }, 10000));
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

// The file is written off the window's thread: a disk that holds the write for seconds leaves the
// dialog turning with its gate open and its OK disabled, and the dialog closes once the file is
// there. A write that fails says why once the disk answers, and the dialog stays open.
TEST_F(ExportDialogTest, AWriteOnAHeldDiskLeavesTheWindowTurningAndClosesOnceWritten) {
  const std::string file = out / "held.csv";
  TfrmExport dialog(nullptr, &columns, &list, true);
  Child<QRadioButton>(dialog, "rbFormatCsv")->setChecked(true);
  Child<QLineEdit>(dialog, "edtFilename")->setText(QString::fromStdString(file));
  test::THeldTurns turns(test::kTurnsToSee, test::kHoldDeadline);
  bool closedWhileHeld = false, okEnabledWhileHeld = false;
  int watched = 0;
  platform::SetFileWriteHookForTesting([&](const std::string& path) {
    if (path == file) turns.Hold();
  });
  QTimer watch;
  watch.setInterval(0);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (!turns.Holding()) return;
    ++watched;
    closedWhileHeld = closedWhileHeld || dialog.result() == QDialog::Accepted;
    okEnabledWhileHeld = okEnabledWhileHeld || Child<QPushButton>(dialog, "btnOK")->isEnabled();
  });
  watch.start();
  dialog.btnOKClick();
  const bool done = QTest::qWaitFor([&] { return turns.Done(); }, 10000);
  const bool accepted = QTest::qWaitFor([&] { return dialog.result() == QDialog::Accepted; }, 10000);
  watch.stop();
  platform::SetFileWriteHookForTesting(nullptr);
  ASSERT_TRUE(done) << "the file was never written where the hook holds it";
  EXPECT_FALSE(turns.HeldOnWindowThread());
  EXPECT_TRUE(turns.Enough()) << "the window turned " << turns.TurnsWhileHeld() << " times while the disk held it";
  EXPECT_EQ(turns.GatedTurnsWhileHeld(), 0) << "the window waited for the disk behind its gate";
  EXPECT_FALSE(closedWhileHeld) << "the dialog closed before its file was written";
  EXPECT_GT(watched, 0);
  EXPECT_FALSE(okEnabledWhileHeld) << "OK could start a second export meanwhile";
  EXPECT_TRUE(accepted);
  EXPECT_EQ(test::ReadFile(file), "Filename\r\none.txt\r\ncaf\xC3\xA9.txt\r\n");
  EXPECT_TRUE(messages.empty());

  TfrmExport again(nullptr, &columns, &list, true);
  Child<QLineEdit>(again, "edtFilename")->setText(QString::fromStdString(out / "missing/e.txt"));
  ClickOk(again);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("missing/e.txt"), std::string::npos) << messages[0];
  EXPECT_NE(again.result(), QDialog::Accepted);
  EXPECT_TRUE(Child<QPushButton>(again, "btnOK")->isEnabled());
}

// Esc while the disk holds the write gives it up: the old file stays as it was, no temporary is
// left, and the late answer of the disk changes nothing.
TEST_F(ExportDialogTest, EscWhileTheWriteIsHeldKeepsTheOldFile) {
  const test::TConfigWritesAside settingsAside;
  const std::string file = out / "held.csv";
  test::WriteFile(file, "old");
  auto dialog = std::make_unique<TfrmExport>(nullptr, &columns, &list, true);
  Child<QRadioButton>(*dialog, "rbFormatCsv")->setChecked(true);
  Child<QLineEdit>(*dialog, "edtFilename")->setText(QString::fromStdString(file));
  dialog->show();
  test::THeldTurns turns(test::kTurnsToSee, test::kHoldDeadline);
  // Once asked whether to replace the file (the name was looked up), the next look-up of the name
  // is the write's.
  std::atomic<bool> asked{false};
  SetMessageBoxHandler([&](TMsgKind, const std::string& text) {
    messages.push_back(text);
    asked = true;
    return answer;
  });
  platform::SetPathLookupHookForTesting([&](const std::string& path) {
    if (path == file && asked) turns.Hold();
  });
  bool pressed = false;
  QTimer esc;
  esc.setInterval(0);
  QObject::connect(&esc, &QTimer::timeout, [&] {
    if (pressed || !turns.Holding()) return;
    pressed = true;
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
  });
  esc.start();
  dialog->btnOKClick();
  const bool done = QTest::qWaitFor([&] { return turns.Done(); }, 10000);
  esc.stop();
  const bool written = QTest::qWaitFor([] { return !OrderedWritesPending(); }, 10000);
  platform::SetPathLookupHookForTesting(nullptr);
  ASSERT_TRUE(done) << "the file was never opened where the hook holds it";
  ASSERT_TRUE(written);
  EXPECT_TRUE(pressed) << "the window took no turn while the write was held";
  EXPECT_EQ(turns.GatedTurnsWhileHeld(), 0) << "the window waited for the disk behind its gate";
  EXPECT_EQ(dialog->result(), QDialog::Rejected);
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(test::ReadFile(file), "old");
  for (const auto& entry : std::filesystem::directory_iterator(out.Path()))
    EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
  // Only the question about replacing the old file.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("already exists"), std::string::npos);
}

// A dialog that goes while the disk holds its file (its owner closed) leaves the write asked for to
// end: the file lands whole, and the answer that comes after the dialog has gone is dropped.
TEST_F(ExportDialogTest, AWriteHeldWhenTheDialogGoesStillLands) {
  const std::string file = out / "held.csv";
  auto dialog = std::make_unique<TfrmExport>(nullptr, &columns, &list, true);
  Child<QRadioButton>(*dialog, "rbFormatCsv")->setChecked(true);
  Child<QLineEdit>(*dialog, "edtFilename")->setText(QString::fromStdString(file));
  test::THeldTurns turns(test::kTurnsToSee, test::kHoldDeadline);
  platform::SetFileWriteHookForTesting([&](const std::string& path) {
    if (path == file) turns.Hold();
  });
  dialog->btnOKClick();
  const bool held = QTest::qWaitFor([&] { return turns.Holding(); }, 10000);
  dialog.reset();
  const bool done = QTest::qWaitFor([&] { return turns.Done(); }, 10000);
  const bool written = QTest::qWaitFor([] { return !OrderedWritesPending(); }, 10000);
  platform::SetFileWriteHookForTesting(nullptr);
  ASSERT_TRUE(held && done && written);
  EXPECT_EQ(test::ReadFile(file), "Filename\r\none.txt\r\ncaf\xC3\xA9.txt\r\n");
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
