// An export of a long list runs as a job: the window keeps its turns, the progress shows, Cancel
// and Esc stop it with the old file as it was and no temporary left, and a finished export holds
// every row. Each row written is slowed by a test hook, and the rows written between two of the
// window's turns are counted: a turn is due by time, so only a few go by between two.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "core/columns.h"
#include "core/config.h"
#include "core/lang_helpers.h"
#include "items/batch_list.h"
#include "items/ren_info.h"
#include "platform/loose_threads.h"
#include "test_support.h"
#include "turn_counter.h"
#include "ui/base/message_boxes.h"
#include "ui/base/ordered_writes.h"
#include "ui/batch/progress_add_window.h"
#include "ui/dialogs/export_dialog.h"
#include "ui/dialogs/export_list.h"

namespace zelv {
namespace {

constexpr int kItems = 400;
constexpr auto kRowWait = std::chrono::milliseconds(3);
// The most slowed rows the window may see written between two of its turns: some fourteen by
// time, however busy the machine (each lasts at least kRowWait); all of them without the turns.
constexpr int kMostRowsBetweenTurns = kItems / 4;

class ExportJobTest : public testing::Test {
protected:
  void SetUp() override {
    Config.SetDefaults();
    SetMessageBoxHandler([this](TMsgKind, const std::string& text) {
      messages.push_back(text);
      return TMsgAnswer::Yes;
    });
    for (int i = 0; i < kItems; ++i) list.Add(std::make_unique<TRenInfo>(dir / ("f" + std::to_string(i) + ".txt"), true));
    columns.Add(TColumn::CreateTyped(ctFileName));
    SetExportRowHookForTesting([this] {
      ++rows;
      std::this_thread::sleep_for(kRowWait);
    });
  }
  void TearDown() override {
    SetExportRowHookForTesting(nullptr);
    SetMessageBoxHandler(nullptr);
    Config.SetDefaults();
  }

  // The export to target in format, with stop called on the first turn after the progress showed
  // and at least a quarter of the rows were written (none: it runs to its end).
  struct TRun {
    int MostRowsBetweenTurns = 0;
    bool ProgressShown = false;
    bool Stopped = false;
    bool Accepted = false;
  };
  TRun Run(const char* format, const std::string& target, const std::function<void()>& stop) {
    TRun run;
    TfrmExport dialog(nullptr, &columns, &list, true);
    dialog.findChild<QRadioButton*>(format)->setChecked(true);
    dialog.findChild<QLineEdit*>("edtFilename")->setText(QString::fromStdString(target));
    dialog.show();
    QTest::qWait(20);
    test::TTurnCounter meter;
    meter.OnTurn = [&] {
      if (run.Stopped || !ProgressAdd || !ProgressAdd->isVisible()) return;
      run.ProgressShown = true;
      if (!stop || rows < kItems / 4) return;
      run.Stopped = true;
      stop();
    };
    meter.Start([&] { return rows.load(); });
    QTest::mouseClick(dialog.findChild<QPushButton*>("btnOK"), Qt::LeftButton);
    // The export starts once the typed name has been looked up off the window's thread, and the
    // dialog closes once its file is written off it.
    platform::WaitForLooseThreadsForTesting();
    QCoreApplication::processEvents();
    EXPECT_TRUE(QTest::qWaitFor([] { return !OrderedWritesPending(); }, 10000));
    meter.Stop();
    run.MostRowsBetweenTurns = meter.MostStepsBetweenTurns();
    run.Accepted = dialog.result() == QDialog::Accepted;
    return run;
  }
  bool TemporaryLeft() const {
    for (const auto& entry : std::filesystem::directory_iterator(out.Path()))
      if (entry.path().extension() == ".tmp") return true;
    return false;
  }

  test::TempDir dir;
  test::TempDir out;
  TBatchList list;
  TColumnList columns;
  std::vector<std::string> messages;
  std::atomic<int> rows{0};
};

TEST_F(ExportJobTest, ALongExportServesTheWindowAndWritesEveryRow) {
  const TRun run = Run("rbFormatCsv", out / "e.csv", nullptr);
  EXPECT_LE(run.MostRowsBetweenTurns, kMostRowsBetweenTurns) << "rows written between two of the window's turns";
  EXPECT_TRUE(run.ProgressShown);
  EXPECT_TRUE(run.Accepted);
  EXPECT_TRUE(messages.empty());
  std::string expected = "Filename\r\n";
  for (int i = 0; i < kItems; ++i) expected += "f" + std::to_string(i) + ".txt\r\n";
  EXPECT_EQ(test::ReadFile(out / "e.csv"), expected);
  EXPECT_FALSE(TemporaryLeft());
}

// Cancel and Esc stop the export between two rows, in every format: the old file stays as it
// was, no temporary is left, and the dialog stays open for another try.
TEST_F(ExportJobTest, CancelOrEscStopsTheExportAndKeepsTheOldFile) {
  const auto clickCancel = [] { QTest::mouseClick(ProgressAdd->findChild<QPushButton*>("btnCancel"), Qt::LeftButton); };
  const auto pressEsc = [] { QTest::keyClick(ProgressAdd, Qt::Key_Escape); };
  const struct {
    const char* Format;
    const char* Name;
    std::function<void()> Stop;
  } cases[] = {
      {"rbFormatCsv", "e.csv", clickCancel},
      {"rbFormatTxt", "e.txt", pressEsc},
      {"rbFormatJson", "e.json", clickCancel},
      {"rbFormatHtml", "e.html", pressEsc},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Format);
    rows = 0;
    test::WriteFile(out / c.Name, "old");
    const TRun run = Run(c.Format, out / c.Name, c.Stop);
    ASSERT_TRUE(run.Stopped) << "the export ended before it could be stopped";
    EXPECT_LE(run.MostRowsBetweenTurns, kMostRowsBetweenTurns) << "rows written between two of the window's turns";
    EXPECT_LT(rows, kItems) << "the export went on after the stop";
    EXPECT_FALSE(run.Accepted);
    EXPECT_EQ(test::ReadFile(out / c.Name), "old");
    EXPECT_FALSE(TemporaryLeft());
    // Only the question about replacing the old file; the stop itself tells nothing.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("already exists"), std::string::npos);
    messages.clear();
  }
}

}  // namespace
}  // namespace zelv
