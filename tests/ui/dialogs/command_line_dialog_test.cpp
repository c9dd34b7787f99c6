#include "ui/dialogs/command_line_dialog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTest>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/shell_quote.h"
#include "metadata/base/meta_data.h"
#include "metadata/base/meta_key_registry.h"
#include "platform/file_system.h"
#include "platform/loose_threads.h"
#include "platform/paths.h"
#include "held_turns.h"
#include "turn_counter.h"
#include "ui/base/name_list_model.h"
#include "test_support.h"

namespace zelv {
namespace {

using Args = std::vector<std::string>;

// Runs a command line through /bin/sh and returns the arguments the tool received.
Args RunThroughShell(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr);
  std::string out;
  char buffer[4096];
  for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, got);
  EXPECT_EQ(pclose(pipe), 0) << command;
  Args args;
  size_t start = 0;
  for (size_t zero; (zero = out.find('\0', start)) != std::string::npos; start = zero + 1)
    args.push_back(out.substr(start, zero - start));
  return args;
}

class CommandLineTest : public testing::Test {
protected:
  void SetUp() override {
    // A program folder whose path needs quoting, with a stand-in tool that prints its arguments.
    folder_ = root_ / "prog dir $HOME `x`/";
    test::WriteFile(folder_ + "zelvc", "#!/bin/sh\nprintf '%s\\0' \"$@\"\n");
    chmod((folder_ + "zelvc").c_str(), 0755);
    platform::SetProgramFolderOverride(folder_);
  }
  void TearDown() override {
    TNameListModel::SetDataHookForTesting(nullptr);
    platform::SetProgramFolderOverride("");
  }

  test::TempDir root_;
  std::string folder_;
};

TEST_F(CommandLineTest, TheShellPassesExactlyTheIntendedValues) {
  TCommandLineChoices c;
  c.MethodListFile = "/data/my list \"best\".zelv";
  c.Source = TCommandLineChoices::FromPath;
  c.Path = "/photos/$HOME/`rm -rf x`/caf\xC3\xA9 \xE6\x97\xA5";
  c.Subfolders = true;
  c.Mask = "*.jpg";
  c.RegexMask = "^a\\d+$";
  c.Order = "filename";
  c.Reverse = true;
  c.BatchMode = 2;
  c.DestinationFolder = "/out/it's here";
  c.LogFile = "/tmp/log;1.log";
  const std::string command = ComposeCommandLine(TfrmCommandLine::ToolPath(), c);
  EXPECT_EQ(RunThroughShell(command), (Args{"-e", c.MethodListFile, "-t", "files", "-p", c.Path, "-s", "-msk", "*.jpg",
                                            "-r", c.RegexMask, "-o", "filename", "-od", "-m", "copy", "-d",
                                            c.DestinationFolder, "-l", c.LogFile}));
  // The saved script runs the same command.
  test::WriteFile(root_ / "run.sh", CommandLineScript(command));
  EXPECT_EQ(RunThroughShell("/bin/sh " + ShellQuote(root_ / "run.sh")).size(), 20u);

  c.Source = TCommandLineChoices::FromList;
  c.Items = "/a b/1.jpg\n/c/$2.jpg\n";
  EXPECT_EQ(RunThroughShell(ComposeCommandLine(TfrmCommandLine::ToolPath(), c))[5], "/a b/1.jpg;/c/$2.jpg;");
}

struct ComposeCase {
  const char* what;
  TCommandLineChoices choices;
  std::string arguments;  // after the tool path
};

TEST_F(CommandLineTest, ComposesTheEdgeCases) {
  auto with = [](auto change) {
    TCommandLineChoices c;
    change(c);
    return c;
  };
  const ComposeCase cases[] = {
      {"nothing chosen", {}, "-t files -m rename"},
      {"rename has no -d", with([](auto& c) { c.DestinationFolder = "/out"; }), "-t files -m rename"},
      {"move has -d", with([](auto& c) { c.BatchMode = 1; c.DestinationFolder = "/out"; }), "-t files -m move -d /out"},
      {"blanks quoted, mask bare", with([](auto& c) {
         c.Source = TCommandLineChoices::FromPath;
         c.Path = "/my photos";
         c.Mask = "IMG_1";
       }),
       "-t files -p \"/my photos\" -msk IMG_1 -m rename"},
      {"path controls only with their source", with([](auto& c) { c.Path = "/x"; c.Source = TCommandLineChoices::FromFile; c.ItemsFile = "/l.txt"; }),
       "-t files -i /l.txt -m rename"},
      {"two lines with a final ;", with([](auto& c) {
         c.Source = TCommandLineChoices::FromList;
         c.Items = "/a\r\n/b\r\n";
       }),
       "-t files -f \"/a;/b;\" -m rename"},
      {"the last line without a break still ends with ;", with([](auto& c) {
         c.Source = TCommandLineChoices::FromList;
         c.Items = "a\nb";
       }),
       "-t files -f \"a;b;\" -m rename"},
      {"an empty line in between stays", with([](auto& c) {
         c.Source = TCommandLineChoices::FromList;
         c.Items = "a\n\nb";
       }),
       "-t files -f \"a;;b;\" -m rename"},
      {"reverse without order", with([](auto& c) { c.Reverse = true; }), "-t files -m rename"},
      {"folders", with([](auto& c) { c.ItemType = 1; }), "-t folders -m rename"},
  };
  const std::string tool = ShellQuote(TfrmCommandLine::ToolPath());
  EXPECT_EQ(tool.front(), '"');  // the program folder has blanks
  for (const ComposeCase& c : cases)
    EXPECT_EQ(ComposeCommandLine(TfrmCommandLine::ToolPath(), c.choices), tool + " " + c.arguments) << c.what;
}

// The registry at its cap: the order list offers every name as a word, and the dialog opens, drops
// the list down and composes with a name far down, each reading only the rows in sight between
// two of the window's turns.
TEST_F(CommandLineTest, FiftyThousandOrderWordsOpenAndDropDownWithinATurn) {
  // The dialog opened once before, on a few names: what any first window costs (fonts, styles)
  // is not what is measured.
  {
    TfrmCommandLine few(nullptr);
    few.show();
    QApplication::processEvents();
    few.grab();
  }
  TMetaDataDictionary many;
  for (int i = 0; i < 50000; ++i) many.AddValue("Order Key" + std::to_string(100000 + i), "1");
  int read = 0;
  TNameListModel::SetDataHookForTesting([&] { ++read; });
  // The rows a list reads between two turns: those in sight, a few roles each; a combo sized to
  // its longest word, or a list of rows of their own heights, reads all 50,000.
  const auto mostRead = [&](const std::function<void()>& action) {
    return test::TTurnCounter::MostStepsBetweenTurnsDuring([&] { return read; }, action);
  };
  std::unique_ptr<TfrmCommandLine> dialog;
  const int opened = mostRead([&] {
    dialog = std::make_unique<TfrmCommandLine>(nullptr);
    dialog->show();
    QApplication::processEvents();
    dialog->grab();
  });
  auto* order = dialog->findChild<QComboBox*>("cbItemOrder");
  const int dropped = mostRead([&] {
    order->showPopup();
    QApplication::processEvents();
    order->view()->grab();
    order->hidePopup();
  });
  TNameListModel::SetDataHookForTesting(nullptr);
  const int count = order->count();
  order->setCurrentIndex(order->findText("orderkey149998"));
  const std::string command = dialog->findChild<QPlainTextEdit*>("edtCommand")->toPlainText().toStdString();
  dialog.reset();
  ClearMetaKeyRegistry();
  EXPECT_GE(count, 50000);
  EXPECT_NE(command.find("orderkey149998"), std::string::npos) << command;
  EXPECT_LE(opened, 2000) << "rows read between two of the window's turns while opening";
  EXPECT_LE(dropped, 2000) << "rows read between two of the window's turns while dropping the list down";
}

TEST_F(CommandLineTest, TheDialogComposesAtEveryChangeAndSavesAnExecutableScript) {
  TfrmCommandLine dialog(nullptr);
  auto* command = dialog.findChild<QPlainTextEdit*>("edtCommand");
  const std::string tool = ShellQuote(TfrmCommandLine::ToolPath());
  EXPECT_EQ(command->toPlainText().toStdString(), tool + " -t files -m rename");
  EXPECT_FALSE(dialog.findChild<QLineEdit*>("edtPath")->isEnabled());
  EXPECT_FALSE(dialog.findChild<QLineEdit*>("edtDestinationFolder")->isEnabled());
  EXPECT_EQ(dialog.findChild<QComboBox*>("cbItemOrder")->currentIndex(), -1);
  EXPECT_EQ(dialog.findChild<QComboBox*>("cbItemOrder")->itemText(0), "filename");
  dialog.findChild<QRadioButton*>("rbItemsFromPath")->setChecked(true);
  EXPECT_TRUE(dialog.findChild<QLineEdit*>("edtPath")->isEnabled());
  dialog.findChild<QLineEdit*>("edtPath")->setText("/a b");
  dialog.findChild<QComboBox*>("cbBatchMode")->setCurrentIndex(1);
  EXPECT_TRUE(dialog.findChild<QLineEdit*>("edtDestinationFolder")->isEnabled());
  EXPECT_EQ(command->toPlainText().toStdString(), tool + " -t files -p \"/a b\" -m move");

  // The memo gives its lines without a final break; the shell hands the tool every line with its ';'.
  dialog.findChild<QRadioButton*>("rbListOfItems")->setChecked(true);
  dialog.findChild<QPlainTextEdit*>("edtItems")->setPlainText("a\nb c");
  EXPECT_EQ(command->toPlainText().toStdString(), tool + " -t files -f \"a;b c;\" -m move");
  EXPECT_EQ(RunThroughShell(command->toPlainText().toStdString()),
            (Args{"-t", "files", "-f", "a;b c;", "-m", "move"}));
  dialog.findChild<QRadioButton*>("rbItemsFromPath")->setChecked(true);

  TfrmCommandLine::SetSaveFileChooserForTesting([&] { return root_ / "go.sh"; });
  dialog.btnSaveToBatFileClick();
  TfrmCommandLine::SetSaveFileChooserForTesting(nullptr);
  // The script is written off the window's thread.
  platform::WaitForLooseThreadsForTesting();
  QCoreApplication::processEvents();
  EXPECT_EQ(test::ReadFile(root_ / "go.sh"), "#!/bin/sh\n" + tool + " -t files -p \"/a b\" -m move\n");
  struct stat info {};
  ASSERT_EQ(stat((root_ / "go.sh").c_str(), &info), 0);
  EXPECT_TRUE(info.st_mode & S_IXUSR);
  EXPECT_EQ(RunThroughShell(root_ / "go.sh"), (Args{"-t", "files", "-p", "/a b", "-m", "move"}));
}

// The script goes to the disk off the window's thread: a disk that holds the write for seconds
// leaves the window turning with its gate open, and the script is whole once it answers.
TEST_F(CommandLineTest, SavingOnAHeldDiskLeavesTheWindowTurning) {
  TfrmCommandLine dialog(nullptr);
  const std::string script = root_ / "held.sh";
  test::THeldTurns turns(test::kTurnsToSee, test::kHoldDeadline);
  platform::SetFileWriteHookForTesting([&](const std::string& path) {
    if (path == script) turns.Hold();
  });
  TfrmCommandLine::SetSaveFileChooserForTesting([&] { return script; });
  dialog.btnSaveToBatFileClick();
  TfrmCommandLine::SetSaveFileChooserForTesting(nullptr);
  const bool done = QTest::qWaitFor([&] { return turns.Done(); }, 10000);
  platform::SetFileWriteHookForTesting(nullptr);
  platform::WaitForLooseThreadsForTesting();
  QCoreApplication::processEvents();
  ASSERT_TRUE(done) << "the script was never written where the hook holds it";
  EXPECT_FALSE(turns.HeldOnWindowThread());
  EXPECT_TRUE(turns.Enough()) << "the window turned " << turns.TurnsWhileHeld() << " times while the disk held it";
  EXPECT_EQ(turns.GatedTurnsWhileHeld(), 0) << "the window waited for the disk behind its gate";
  EXPECT_EQ(test::ReadFile(script).rfind("#!/bin/sh\n", 0), 0u);
  struct stat info {};
  ASSERT_EQ(stat(script.c_str(), &info), 0);
  EXPECT_TRUE(info.st_mode & S_IXUSR);
}

}  // namespace
}  // namespace zelv
