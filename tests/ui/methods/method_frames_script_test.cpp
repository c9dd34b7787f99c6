#include "ui/methods/method_frames_script.h"

#include <Qsci/qsciscintilla.h>
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QListView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/config.h"
#include "items/batch_list.h"
#include "items/ren_info.h"
#include "methods/script_method.h"
#include "platform/file_system.h"
#include "script/script_engine.h"
#include "ui/base/message_boxes.h"
#include "ui/dialogs/js_console_window.h"
#include "ui/dialogs/js_script_window.h"
#include "ui/methods/method_frame_host.h"
#include "frame_test_util.h"
#include "held_turns.h"
#include "test_support.h"

namespace zelv {
namespace {

// The text the console shows, whole.
std::string Shown(const TfrmJSConsole& console) { return console.Text().str(); }

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ScriptFrameTest : public testing::Test {
protected:
  void SetUp() override {
    Config.SetDefaults();
    savedState_ = ScriptRunState();
    ScriptRunState() = TScriptRunState();
    savedHost_ = MethodFrameHost();
    MethodFrameHost().CurrentList = [this] { return &items_; };
    SetMessageBoxHandler([this](TMsgKind, const std::string& text) {
      messages_.push_back(text);
      return answer_;
    });
  }
  void TearDown() override {
    ScriptRunState() = savedState_;
    MethodFrameHost() = savedHost_;
    TfrmJSScript::SetExecHookForTesting(nullptr);
    TfrmJSConsole::SetExecHookForTesting(nullptr);
    TConsoleLines::SetRowFoundHookForTesting(nullptr);
    TfrmJSConsole::SetStepHookForTesting(nullptr);
    SetMessageBoxHandler(nullptr);
    Config.SetDefaults();
  }
  static TMethodFrameScript& Frame(TBound& bound) { return static_cast<TMethodFrameScript&>(*bound.frame); }
  static TBatchMethodScript& Script(TBound& bound) { return static_cast<TBatchMethodScript&>(*bound.method); }
  static void Type(QsciScintilla* editor, const QString& text) {
    for (const QChar c : text) QTest::keyClick(editor, c.toLatin1());
  }

  TScriptRunState savedState_;
  TMethodFrameHost savedHost_;
  TBatchList items_;
  std::vector<std::string> messages_;
  TMsgAnswer answer_ = TMsgAnswer::Yes;
};

TEST_F(ScriptFrameTest, EditsReachTheMethodOnlyWhenApplied) {
  auto bound = Bind("script", {{"script", "return 1;"}, {"applyto", "extension"}});
  auto& frame = Frame(*bound);
  QsciScintilla* editor = frame.Editor();
  EXPECT_EQ(editor->text().toStdString(), "return 1;");
  EXPECT_EQ(Shown(frame, "cbApplyTo"), "1");
  EXPECT_EQ(Child<QLabel>(frame, "lblScriptTop")->text().toStdString(), "function(index, item) {");
  EXPECT_EQ(Child<QLabel>(frame, "lblScriptBottom")->text().toStdString(), "}");
  EXPECT_EQ(frame.ApplyButton()->toolTip().toStdString(), "Ctrl + \u23CE");
  frame.btnApplyClick();
  EXPECT_FALSE(frame.ApplyButton()->isEnabled());
  const int applied = bound->changes;

  editor->setCursorPosition(0, 0);
  Type(editor, "//");
  EXPECT_TRUE(frame.ApplyButton()->isEnabled());
  EXPECT_EQ(Script(*bound).Script, "return 1;");
  EXPECT_EQ(bound->changes, applied);
  QTest::keyClick(editor, Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(Script(*bound).Script, "//return 1;");
  EXPECT_FALSE(frame.ApplyButton()->isEnabled());
  EXPECT_EQ(bound->changes, applied + 1);
  // Disabled: Ctrl+Enter does nothing, not even a line break.
  QTest::keyClick(editor, Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(editor->text().toStdString(), "//return 1;");
  EXPECT_EQ(bound->changes, applied + 1);
  // The apply-to choice is written at once.
  Edit(frame, "cbApplyTo", "2");
  EXPECT_EQ(Script(*bound).ApplyTo, 2);
  EXPECT_EQ(bound->changes, applied + 2);
}

TEST_F(ScriptFrameTest, CompletionInsertsBareNamesAndParenthesesForFunctions) {
  const std::vector<std::pair<std::string, std::string>> entries = {
      {"log(str)", "log()"},
      {"itemCount: integer [readonly]", "itemCount"},
      {"readFileText(filename, index, count): string", "readFileText()"},
      {"metadata('Date Taken'): string", "metadata('Date Taken')"},
      {"metadata(fieldName): string", "metadata(fieldName)"},
      {"app: object", "app"},
  };
  for (const auto& [entry, inserted] : entries) EXPECT_EQ(CompletionInsertText(entry), inserted) << entry;

  auto bound = Bind("script", {});
  auto& frame = Frame(*bound);
  QsciScintilla* editor = frame.Editor();
  editor->setText("");
  Type(editor, "x = app.");
  EXPECT_TRUE(frame.LastCompletionList().contains("log(str)"));
  EXPECT_TRUE(frame.LastCompletionList().contains("itemCount: integer [readonly]"));
  Type(editor, "it");
  frame.SynCompletion1CodeCompletion("itemCount: integer [readonly]");
  EXPECT_EQ(editor->text().toStdString(), "x = app.itemCount");
  Type(editor, "; app.");
  frame.SynCompletion1CodeCompletion("log(str)");
  EXPECT_EQ(editor->text().toStdString(), "x = app.itemCount; app.log()");
  EXPECT_EQ(Script(*bound).Script, TBatchMethodScript::kDefaultScript);  // typing, not applying

  Type(editor, " item.");
  EXPECT_TRUE(frame.LastCompletionList().contains("newBasename: string"));
  // Ctrl+Space after "item.ne" lists the item's members too; nothing before a dot lists the top.
  QTest::keyClick(editor, ' ', Qt::ControlModifier);
  EXPECT_TRUE(frame.LastCompletionList().contains("newBasename: string"));
  editor->setText("");
  QTest::keyClick(editor, ' ', Qt::ControlModifier);
  EXPECT_EQ(frame.LastCompletionList(), QStringList({"app: object", "item: object"}));

  // With suggestions off a dot opens nothing.
  Config.ScriptEditorSuggestions = false;
  auto quiet = Bind("script", {});
  Frame(*quiet).Editor()->setText("");
  Type(Frame(*quiet).Editor(), "app.");
  EXPECT_TRUE(Frame(*quiet).LastCompletionList().isEmpty());
}

TEST_F(ScriptFrameTest, PreBatchScriptWindowAndItsWeight) {
  struct TCase {
    std::string text;
    bool bold;
  };
  for (const TCase& test : std::vector<TCase>{{"  \n\t ", false}, {"var n = 0;", true}, {"", false}}) {
    SCOPED_TRACE("'" + test.text + "'");
    auto bound = Bind("script", {{"prescript", "old"}});
    auto& frame = Frame(*bound);
    EXPECT_TRUE(frame.PreScriptButton()->font().bold());
    TfrmJSScript::SetExecHookForTesting([&](TfrmJSScript& window) {
      EXPECT_FALSE(window.lblDescriptionPreScript->isHidden());
      EXPECT_TRUE(window.lblDescriptionScript->isHidden());
      EXPECT_EQ(window.Script(), "old");
      window.Editor->setText(QString::fromStdString(test.text));
      window.btnClose->click();
    });
    const int before = bound->changes;
    frame.PreScriptButton()->click();
    EXPECT_EQ(Script(*bound).PreScript, test.text);
    EXPECT_EQ(frame.PreScriptButton()->font().bold(), test.bold);
    EXPECT_EQ(bound->changes, before + 1);
    EXPECT_FALSE(frame.ApplyButton()->isEnabled());
  }
}

TEST_F(ScriptFrameTest, TheLargerEditorAppliesOnOkEvenWithoutChanges) {
  for (const bool ok : {true, false}) {
    SCOPED_TRACE(ok ? "OK" : "close box");
    auto bound = Bind("script", {{"script", "return 1;"}});
    auto& frame = Frame(*bound);
    frame.Editor()->setText("return 2;");  // not applied yet: the window starts from it
    TfrmJSScript::SetExecHookForTesting([&](TfrmJSScript& window) {
      EXPECT_FALSE(window.lblDescriptionScript->isHidden());
      EXPECT_EQ(window.lblScriptBegin->text().toStdString(), "function(index, item) {");
      EXPECT_EQ(window.lblScriptEnd->text().toStdString(), "}");
      EXPECT_EQ(window.Script(), "return 2;");
      if (ok)
        window.btnClose->click();
      else
        window.close();
    });
    const int before = bound->changes;
    Child<QToolButton>(frame, "btnWindow")->click();
    EXPECT_EQ(Script(*bound).Script, ok ? "return 2;" : "return 1;");
    EXPECT_EQ(bound->changes, before + (ok ? 1 : 0));
  }
  EXPECT_TRUE(messages_.empty());  // nothing changed in the window: no question
}

// Closing the editor with changed text asks: Yes applies, No drops, Cancel keeps editing.
TEST_F(ScriptFrameTest, TheCloseBoxAsksAboutChangedText) {
  struct TCase {
    TMsgAnswer answer;
    bool accepted;
    bool open;
  };
  for (const TCase& test : std::vector<TCase>{{TMsgAnswer::Yes, true, false},
                                              {TMsgAnswer::No, false, false},
                                              {TMsgAnswer::Cancel, false, true}}) {
    messages_.clear();
    answer_ = test.answer;
    TfrmJSScript window(nullptr);
    window.SetScript("a");
    window.show();
    window.Editor->setText("b");
    window.close();
    EXPECT_EQ(messages_.size(), 1u);
    EXPECT_EQ(window.isVisible(), test.open);
    if (!test.open) {
      EXPECT_EQ(window.result() == QDialog::Accepted, test.accepted);
    }
  }
}

TEST_F(ScriptFrameTest, EscapeInTheEditorWindowOnlyHidesTheFindRow) {
  TfrmJSScript window(nullptr);
  window.SetScript("one Two three two");
  window.show();
  window.mniFindClick();
  EXPECT_FALSE(window.pnlFind->isHidden());
  window.edtFind->setText("two");
  window.Editor->setCursorPosition(0, 0);
  window.btnFindNextClick();
  EXPECT_EQ(window.Editor->selectedText().toStdString(), "Two");
  window.btnFindNextClick();
  int line = 0, index = 0;
  window.Editor->getCursorPosition(&line, &index);
  EXPECT_EQ(index, 17);
  window.btnFindNextClick();  // no wrap-around
  window.Editor->getCursorPosition(&line, &index);
  EXPECT_EQ(index, 17);
  QTest::keyClick(window.edtFind, Qt::Key_Escape);
  EXPECT_TRUE(window.pnlFind->isHidden());
  QTest::keyClick(&window, Qt::Key_Escape);
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(window.minimumWidth(), 625);
  EXPECT_EQ(window.minimumHeight(), 625);
}

TEST_F(ScriptFrameTest, LogCaptionCountsTheLastRun) {
  auto bound = Bind("script", {});
  auto& frame = Frame(*bound);
  frame.RefreshState();
  EXPECT_EQ(frame.LogButton()->text().toStdString(), "Log...");
  struct TCase {
    std::vector<std::string> log;
    std::string error;
    std::string caption;
    bool bold;
  };
  const std::vector<TCase> cases = {
      {{"a", "b", "c"}, "Error: failed", "Log... (4)", true},
      {{}, "", "Log... (0)", false},
      {{"one"}, "", "Log... (1)", true},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.caption);
    ScriptRunState().HasRun = true;
    ScriptRunState().ScriptConsoleLog = test.log;
    ScriptRunState().ScriptErrorText = test.error;
    frame.RefreshState();
    EXPECT_EQ(frame.LogButton()->text().toStdString(), test.caption);
    EXPECT_EQ(frame.LogButton()->font().bold(), test.bold);
  }
}

// The console: everything, one item by number, items by a path match or an expression; typing
// in a match field filters once, 500 ms after the last change; the settings persist.
TEST_F(ScriptFrameTest, ConsoleFilters) {
  items_.Add(std::make_unique<TRenInfo>("/photos/Trip/a.jpg", true));
  items_.Add(std::make_unique<TRenInfo>("/photos/home/b.jpg", true));
  items_.Add(std::make_unique<TRenInfo>("/music/trip.mp3", true));
  items_.GetItem(0)->ScriptLog = "log a\r\n";
  items_.GetItem(1)->ScriptLog = "log b\r\n";
  items_.GetItem(1)->ErrorCode = 100;
  items_.GetItem(2)->ScriptLog = "log c\r\n";
  TfrmJSConsole console(nullptr, &items_);
  console.show();
  EXPECT_EQ(Shown(console), "");  // no run yet
  ScriptRunState().HasRun = true;
  ScriptRunState().ScriptConsoleLog = {"first", "Script timeout: Running time: 3010"};
  ScriptRunState().ScriptErrorText = "InternalError: interrupted";
  console.cbFilterChange();
  EXPECT_EQ(Shown(console),
            "InternalError: interrupted\nfirst\nScript timeout: Running time: 3010\n");
  EXPECT_TRUE(console.lblMatch->isHidden());
  EXPECT_EQ(console.Editor->editTriggers(), QAbstractItemView::NoEditTriggers);

  console.cbFilter->setCurrentIndex(1);
  console.edtMatchNumber->setText("2");
  EXPECT_TRUE(console.timerChange->isActive());
  EXPECT_EQ(console.timerChange->interval(), 500);
  console.cbFilterChange();  // what the timer runs
  EXPECT_EQ(Shown(console), "log b\r\n\n");
  EXPECT_FALSE(console.lblDesc->text().isEmpty());
  EXPECT_FALSE(console.edtMatchNumber->isHidden());
  EXPECT_TRUE(console.edtMatch->isHidden());
  console.edtMatchNumber->setText("9");
  console.cbFilterChange();
  EXPECT_EQ(Shown(console), "");
  EXPECT_TRUE(console.lblDesc->text().isEmpty());

  console.cbFilter->setCurrentIndex(2);
  console.edtMatch->setText("TRIP");
  console.cbFilterChange();
  EXPECT_EQ(Shown(console), "log a\r\n\nlog c\r\n\n");  // the folder matches too
  EXPECT_EQ(console.lblDesc->text().toStdString(), "2 matches");

  console.cbFilter->setCurrentIndex(3);
  console.edtMatch->setText("home/.\\.JPG$");
  console.cbFilterChange();
  EXPECT_EQ(Shown(console), "log b\r\n\n");
  EXPECT_EQ(console.lblDesc->text().toStdString(), "1 match");
  // An expression that does not compile is reported; the editor keeps its text.
  console.edtMatch->setText("(");
  RunShowingErrors(&console, [&] { console.cbFilterChange(); });
  EXPECT_EQ(messages_.size(), 1u);
  EXPECT_EQ(Shown(console), "log b\r\n\n");

  console.edtMatchNumber->setText("x");
  console.close();
  EXPECT_EQ(Config.JsConsoleFilterIndex, 3);
  EXPECT_EQ(Config.JsConsoleFilterMatch, "(");
  EXPECT_EQ(Config.JsConsoleFilterMatchIndex, 1);
  TfrmJSConsole again(nullptr, &items_);
  EXPECT_EQ(again.cbFilter->currentIndex(), 3);
  EXPECT_EQ(again.edtMatch->text().toStdString(), "(");
}

// Runs the console's pieces until none is left; counts them in steps. A save is written off the
// window's thread: its answer comes from the event loop.
void RunPieces(TfrmJSConsole& console, int* steps = nullptr) {
  while (console.Filling() || console.Searching()) {
    console.FillStep();
    if (steps) ++*steps;
  }
  if (console.Saving()) ASSERT_TRUE(QTest::qWaitFor([&] { return !console.Saving(); }, 10000));
}

// The console's pieces as they go: how many of each kind, and the most bytes of the text one of
// them went through.
struct TPieces {
  std::map<TfrmJSConsole::TStep, int> Count;
  std::map<TfrmJSConsole::TStep, uint64_t> MostBytes;
};

// A log of lines longer than the shown bound: each is shown cut, with how many characters
// follow; finding the rows, searching and saving each go in pieces of a bounded part of the text,
// and the log is copied and saved whole.
TEST_F(ScriptFrameTest, ALongLineIsShownCutAndSavedWhole) {
  std::string line;
  while (line.size() < (size_t{3} << 19)) line += "Grüße, ";  // 1.5 MiB: longer than a piece
  line += "needle at the end";
  ScriptRunState().HasRun = true;
  ScriptRunState().ScriptErrorText = "Error: late";
  for (int i = 0; i < 2; ++i) ScriptRunState().ScriptConsoleLog.push_back(std::to_string(i) + line);
  ScriptRunState().ScriptConsoleLog.push_back("short");
  const std::string whole = ScriptRunState().ScriptConsoleLog.Text().str();
  TPieces pieces;
  TfrmJSConsole::SetStepHookForTesting([&pieces](TfrmJSConsole::TStep step, uint64_t bytes) {
    ++pieces.Count[step];
    pieces.MostBytes[step] = std::max(pieces.MostBytes[step], bytes);
  });
  TfrmJSConsole console(nullptr, &items_);
  console.Lines()->SetShownBytes(64);
  console.cbFilter->setCurrentIndex(0);
  console.resize(1024, 700);
  console.show();
  int steps = 0;
  RunPieces(console, &steps);
  EXPECT_GE(steps, 3);
  const QAbstractItemModel& rows = *console.Editor->model();
  ASSERT_EQ(rows.rowCount(), 1 + 2 + 1);
  EXPECT_EQ(rows.index(0, 0).data().toString().toStdString(), "Error: late");
  // Cut at a character's start within the bound, and told what follows in characters.
  const std::string first = rows.index(1, 0).data().toString().toStdString();
  const std::string shown = first.substr(0, first.find(" \u2026 ("));
  EXPECT_LE(shown.size(), 64u);
  EXPECT_EQ(shown, ("0" + line).substr(0, shown.size()));
  const size_t more = QString::fromStdString("0" + line).size() - QString::fromStdString(shown).size();
  EXPECT_EQ(first.substr(shown.size()), " \u2026 (" + std::to_string(more) + " more characters)");
  EXPECT_EQ(rows.index(3, 0).data().toString().toStdString(), "short");
  EXPECT_EQ(console.Lines()->Line(2), "1" + line);

  // Drawn and scrolled to the end and back.
  for (const bool end : {true, false}) {
    if (end)
      console.Editor->scrollToBottom();
    else
      console.Editor->scrollToTop();
    console.Editor->viewport()->grab();
  }

  // Searching finds a text past the shown part of a line, and goes round.
  console.mniFindClick();
  console.edtFind->setText("NEEDLE AT");
  console.Editor->setCurrentIndex(rows.index(0, 0));
  console.btnFindNextClick();
  RunPieces(console);
  EXPECT_EQ(console.Editor->currentIndex().row(), 1);
  console.btnFindNextClick();
  RunPieces(console);
  EXPECT_EQ(console.Editor->currentIndex().row(), 2);
  console.Editor->setCurrentIndex(rows.index(3, 0));
  console.btnFindNextClick();  // round from the end
  RunPieces(console);
  EXPECT_EQ(console.Editor->currentIndex().row(), 1);

  // Copied whole: the chosen lines as the log holds them.
  console.Editor->setCurrentIndex(rows.index(2, 0));
  EXPECT_EQ(console.SelectedText(), "1" + line);
  console.Editor->selectAll();
  const std::string all = "Error: late\n" + whole.substr(0, whole.size() - 1);
  EXPECT_TRUE(console.SelectedText() == all);
  console.mniCopyClick();
  EXPECT_TRUE(QGuiApplication::clipboard()->text().toStdString() == all);

  // Saved whole, in pieces.
  test::TempDir dir;
  const std::string path = dir / "log.txt";
  console.AskSaveFileName = [&] { return path; };
  console.mniSaveClick();
  RunPieces(console);
  EXPECT_TRUE(ReadAll(path) == "Error: late\n" + whole);
  TfrmJSConsole::SetStepHookForTesting(nullptr);
  // The rows are found a piece at a time: each piece reads no more than its bound, so the text
  // takes several. A search reads each row it looks at whole: its piece ends at most a row past
  // its bound; a save writes whole chunks of the log (a line each here) the same way.
  using TStep = TfrmJSConsole::TStep;
  const uint64_t longest = ("0" + line).size() + 1;
  EXPECT_GE(pieces.Count[TStep::Rows], static_cast<int>(whole.size() / TConsoleLines::kStepBytes));
  EXPECT_LE(pieces.MostBytes[TStep::Rows], TConsoleLines::kStepBytes);
  EXPECT_GE(pieces.Count[TStep::Search], 3);
  EXPECT_LE(pieces.MostBytes[TStep::Search], TfrmJSConsole::kSearchStepBytes + longest);
  EXPECT_GE(pieces.Count[TStep::Save], 1);
  EXPECT_LE(pieces.MostBytes[TStep::Save], TfrmJSConsole::kSaveStepBytes + longest);

  // A new filter starts over.
  console.cbFilter->setCurrentIndex(1);
  console.cbFilterChange();
  EXPECT_FALSE(console.Filling());
  EXPECT_EQ(rows.rowCount(), 0);
}

// A save the disk holds lets the window take its turns, the console's own work timer among them,
// and the file is whole.
TEST_F(ScriptFrameTest, ASaveHeldByTheDiskIsNotSteppedIntoByTheConsolesOwnTimer) {
  items_.Add(std::make_unique<TRenInfo>("/photos/trip/a.jpg", true));
  std::string expected;
  const std::string line(1000, 'x');
  // More than two of the save's pieces: the save takes several steps, the last after the timer
  // has started.
  for (int i = 0; i < 10000; ++i) {
    items_.GetItem(0)->ScriptLog.Append(std::to_string(i) + line, "\r\n");
    expected += std::to_string(i) + line + "\r\n";
  }
  TfrmJSConsole console(nullptr, &items_);
  console.cbFilter->setCurrentIndex(2);
  console.edtMatch->setText("trip");
  console.cbFilterChange();
  RunPieces(console);
  test::TempDir dir;
  const std::string path = dir / "log.txt";
  console.AskSaveFileName = [&] { return path; };
  test::THeldTurns held(5, test::kHoldDeadline);
  platform::SetFileWriteHookForTesting([&](const std::string& written) {
    if (written == path) held.Hold();
  });
  console.mniSaveClick();
  ASSERT_TRUE(console.Saving());
  RunPieces(console);
  platform::SetFileWriteHookForTesting(nullptr);
  EXPECT_TRUE(held.Enough()) << "the window turned " << held.TurnsWhileHeld() << " times while the save was held";
  EXPECT_FALSE(console.Saving());
  // The filter shows each log with a line of its own after it.
  const std::string saved = ReadAll(path);
  EXPECT_TRUE(saved == expected + "\n") << saved.size() << " bytes against " << expected.size() + 1;
}

// The save is written off the window's thread: while the disk holds it the window turns with its
// gate open, the console may go meanwhile, and the file lands whole once the disk answers; a save
// that fails says why, also after the console went.
TEST_F(ScriptFrameTest, ASaveOnAHeldDiskLeavesTheWindowTurningAndOutlivesTheConsole) {
  items_.Add(std::make_unique<TRenInfo>("/photos/trip/a.jpg", true));
  items_.GetItem(0)->ScriptLog.Append("first", "\r\n");
  items_.GetItem(0)->ScriptLog.Append("second", "\r\n");
  test::TempDir dir;
  const std::string path = dir / "log.txt";
  test::THeldTurns held(test::kTurnsToSee, test::kHoldDeadline);
  platform::SetFileWriteHookForTesting([&](const std::string& written) {
    if (written == path) held.Hold();
  });
  const auto save = [&](const std::string& to) {
    auto console = std::make_unique<TfrmJSConsole>(nullptr, &items_);
    console->cbFilter->setCurrentIndex(2);
    console->edtMatch->setText("trip");
    console->cbFilterChange();
    RunPieces(*console);
    console->AskSaveFileName = [&] { return to; };
    console->mniSaveClick();
    EXPECT_TRUE(console->Saving());
    return console;
  };
  auto console = save(path);
  ASSERT_TRUE(QTest::qWaitFor([&] { return held.Holding(); }, 10000)) << "the save never reached the disk";
  console.reset();
  const bool done = QTest::qWaitFor([&] { return held.Done(); }, 10000);
  platform::SetFileWriteHookForTesting(nullptr);
  ASSERT_TRUE(done);
  EXPECT_FALSE(held.HeldOnWindowThread());
  EXPECT_TRUE(held.Enough()) << "the window turned " << held.TurnsWhileHeld() << " times while the save was held";
  EXPECT_EQ(held.GatedTurnsWhileHeld(), 0) << "the window waited for the disk behind its gate";
  ASSERT_TRUE(QTest::qWaitFor([&] { return ReadAll(path) == "first\r\nsecond\r\n\n"; }, 10000)) << ReadAll(path);
  EXPECT_TRUE(messages_.empty());

  // Into a folder that is not there: the console is gone when the failure comes, which is told.
  console = save(dir / "missing/log.txt");
  console.reset();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !messages_.empty(); }, 10000));
  EXPECT_NE(messages_[0].find("missing/log.txt"), std::string::npos) << messages_[0];
}

// Many short lines, in the item logs the filters show: found in pieces, each row where the log
// has it.
TEST_F(ScriptFrameTest, ManyLinesFillTheConsoleInPieces) {
  for (int i = 0; i < 2; ++i) items_.Add(std::make_unique<TRenInfo>("/photos/trip/" + std::to_string(i) + ".jpg", true));
  for (int i = 0; i < 150000; ++i) {
    items_.GetItem(0)->ScriptLog.Append("first item line " + std::to_string(i), "\r\n");
    if (i % 3 == 0) items_.GetItem(1)->ScriptLog.Append("second " + std::to_string(i), "\r\n");
  }
  TfrmJSConsole console(nullptr, &items_);
  console.cbFilter->setCurrentIndex(2);
  console.edtMatch->setText("trip");
  // Each call is one stretch of the window's thread: the rows it finds count its work, a piece
  // of the text at a time where finding every row at once takes all 200,002 in one.
  int found = 0, most = 0;
  TConsoleLines::SetRowFoundHookForTesting([&] { ++found; });
  const auto piece = [&](const std::function<void()>& action) {
    const int before = found;
    action();
    most = std::max(most, found - before);
  };
  piece([&] { console.cbFilterChange(); });
  int steps = 0;
  while (console.Filling() || console.Searching() || console.Saving()) {
    piece([&] { console.FillStep(); });
    ++steps;
  }
  TConsoleLines::SetRowFoundHookForTesting(nullptr);
  EXPECT_LE(most, 100000) << "rows found in one stretch of the window's thread";
  EXPECT_GE(steps, 2);
  // Each item's log, then an empty line.
  const QAbstractItemModel& rows = *console.Editor->model();
  ASSERT_EQ(rows.rowCount(), 150000 + 1 + 50000 + 1);
  EXPECT_EQ(rows.index(123456, 0).data().toString().toStdString(), "first item line 123456");
  EXPECT_EQ(rows.index(150000, 0).data().toString().toStdString(), "");
  EXPECT_EQ(rows.index(150001 + 49999, 0).data().toString().toStdString(), "second 149997");
  EXPECT_EQ(console.Lines()->Lines(1, 2), "first item line 1\r\nfirst item line 2");
  console.Editor->scrollToBottom();
  console.Editor->viewport()->grab();
  EXPECT_EQ(console.lblDesc->text().toStdString(), "2 matches");
}

TEST_F(ScriptFrameTest, EscapeClosesTheConsoleOpenedFromTheLogButton) {
  auto bound = Bind("script", {});
  bool shown = false;
  TfrmJSConsole::SetExecHookForTesting([&](TfrmJSConsole& console) {
    shown = true;
    QTest::keyClick(&console, Qt::Key_Escape);
    EXPECT_FALSE(console.isVisible());
  });
  Frame(*bound).LogButton()->click();
  EXPECT_TRUE(shown);
}

// The whole way: a script over real items, its log in the console.
TEST_F(ScriptFrameTest, AScriptRunShowsInTheConsole) {
  items_.Add(std::make_unique<TRenInfo>("/tmp/zelv-none/first.txt", true));
  items_.Add(std::make_unique<TRenInfo>("/tmp/zelv-none/second.txt", true));
  auto bound = Bind("script", {});
  Frame(*bound).Editor()->setText("app.log('saw ' + item.name); return item.name.toUpperCase();");
  Frame(*bound).btnApplyClick();
  TRenInfoList list;
  for (int32_t i = 0; i < items_.Count(); ++i) list.push_back(items_.GetItem(i));
  for (TRenInfo* item : list) item->NewName = item->Name + item->Ext;
  Script(*bound).Apply(list, true);
  EXPECT_EQ(items_.GetItem(0)->NewName, "FIRST.txt");
  Frame(*bound).RefreshState();
  EXPECT_EQ(Frame(*bound).LogButton()->text().toStdString(), "Log... (2)");
  std::string everything;
  TfrmJSConsole::SetExecHookForTesting([&](TfrmJSConsole& console) {
    console.cbFilter->setCurrentIndex(0);
    everything = console.Text().str();
    console.reject();
  });
  Frame(*bound).LogButton()->click();
  EXPECT_EQ(everything, "saw first\nsaw second\n");
}

}  // namespace
}  // namespace zelv
