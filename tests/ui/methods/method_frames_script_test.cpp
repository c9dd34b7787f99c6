#include "ui/methods/method_frames_script.h"

#include <Qsci/qsciscintilla.h>
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/config.h"
#include "items/batch_list.h"
#include "items/ren_info.h"
#include "methods/script_method.h"
#include "script/script_engine.h"
#include "ui/base/message_boxes.h"
#include "ui/dialogs/js_console_window.h"
#include "ui/dialogs/js_script_window.h"
#include "ui/methods/method_frame_host.h"
#include "frame_test_util.h"
#include "test_support.h"

namespace zelv {
namespace {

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
  EXPECT_EQ(console.Editor->text().toStdString(), "");  // no run yet
  ScriptRunState().HasRun = true;
  ScriptRunState().ScriptConsoleLog = {"first", "Script timeout: Running time: 3010"};
  ScriptRunState().ScriptErrorText = "InternalError: interrupted";
  console.cbFilterChange();
  EXPECT_EQ(console.Editor->text().toStdString(),
            "InternalError: interrupted\nfirst\nScript timeout: Running time: 3010\n");
  EXPECT_TRUE(console.lblMatch->isHidden());
  EXPECT_TRUE(console.Editor->isReadOnly());

  console.cbFilter->setCurrentIndex(1);
  console.edtMatchNumber->setText("2");
  EXPECT_TRUE(console.timerChange->isActive());
  EXPECT_EQ(console.timerChange->interval(), 500);
  console.cbFilterChange();  // what the timer runs
  EXPECT_EQ(console.Editor->text().toStdString(), "log b\r\n\n");
  EXPECT_FALSE(console.lblDesc->text().isEmpty());
  EXPECT_FALSE(console.edtMatchNumber->isHidden());
  EXPECT_TRUE(console.edtMatch->isHidden());
  console.edtMatchNumber->setText("9");
  console.cbFilterChange();
  EXPECT_EQ(console.Editor->text().toStdString(), "");
  EXPECT_TRUE(console.lblDesc->text().isEmpty());

  console.cbFilter->setCurrentIndex(2);
  console.edtMatch->setText("TRIP");
  console.cbFilterChange();
  EXPECT_EQ(console.Editor->text().toStdString(), "log a\r\n\nlog c\r\n\n");  // the folder matches too
  EXPECT_EQ(console.lblDesc->text().toStdString(), "2 matches");

  console.cbFilter->setCurrentIndex(3);
  console.edtMatch->setText("home/.\\.JPG$");
  console.cbFilterChange();
  EXPECT_EQ(console.Editor->text().toStdString(), "log b\r\n\n");
  EXPECT_EQ(console.lblDesc->text().toStdString(), "1 match");
  // An expression that does not compile is reported; the editor keeps its text.
  console.edtMatch->setText("(");
  RunShowingErrors(&console, [&] { console.cbFilterChange(); });
  EXPECT_EQ(messages_.size(), 1u);
  EXPECT_EQ(console.Editor->text().toStdString(), "log b\r\n\n");

  console.edtMatchNumber->setText("x");
  console.close();
  EXPECT_EQ(Config.JsConsoleFilterIndex, 3);
  EXPECT_EQ(Config.JsConsoleFilterMatch, "(");
  EXPECT_EQ(Config.JsConsoleFilterMatchIndex, 1);
  TfrmJSConsole again(nullptr, &items_);
  EXPECT_EQ(again.cbFilter->currentIndex(), 3);
  EXPECT_EQ(again.edtMatch->text().toStdString(), "(");
}

// A console of long lines is shown in pieces: choosing the filter, and each later piece, keeps
// the window from its turn no longer than a stretch, and the whole log arrives as it was logged.
// (The editor keeps its document in one block that grows as it fills, which costs it more the
// larger the document: a few MiB show the pieces without that growth deciding the test.)
TEST_F(ScriptFrameTest, ALongLogFillsTheConsoleInPieces) {
  // Each line holds at least a step's 1 MiB, so each step shows one line however fast the machine is.
  std::string line;
  while (line.size() < (size_t{1} << 20)) line += "Grüße, ";
  ScriptRunState().HasRun = true;
  ScriptRunState().ScriptErrorText = "Error: late";
  for (int i = 0; i < 6; ++i) ScriptRunState().ScriptConsoleLog.push_back(std::to_string(i) + line);
  TfrmJSConsole console(nullptr, &items_);
  console.cbFilter->setCurrentIndex(0);
  long long longest = 0;
  long long start = test::UnqueuedClockMs();
  console.cbFilterChange();
  longest = std::max(longest, test::UnqueuedClockMs() - start);
  int steps = 0;
  while (console.Filling()) {
    start = test::UnqueuedClockMs();
    console.FillStep();
    longest = std::max(longest, test::UnqueuedClockMs() - start);
    ++steps;
  }
  EXPECT_LE(longest, test::kLongestStretchMs);
  EXPECT_GE(steps, 4);
  EXPECT_EQ(static_cast<size_t>(console.Editor->length()), 12 + 6 * (line.size() + 2));
  EXPECT_EQ(console.Editor->lines(), 1 + 6 + 1);
  EXPECT_EQ(console.Editor->text(0).toStdString(), "Error: late\n");
  EXPECT_TRUE(console.Editor->text(6).toStdString() == "5" + line + "\n");
  EXPECT_TRUE(console.Editor->isReadOnly());
  // A new filter starts over.
  console.cbFilter->setCurrentIndex(1);
  console.cbFilterChange();
  EXPECT_FALSE(console.Filling());
  EXPECT_EQ(console.Editor->text().toStdString(), "");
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
    everything = console.Editor->text().toStdString();
    console.reject();
  });
  Frame(*bound).LogButton()->click();
  EXPECT_EQ(everything, "saw first\nsaw second\n");
}

}  // namespace
}  // namespace zelv
