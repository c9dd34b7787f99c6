/*
 * Drives the insert-tag window through its widgets and checks what reaches the caller's edit, the
 * caller's regex box and the saved patterns. Many tests go through the fixture's Execute, which
 * installs a hook that runs the test's steps on the shown window and returns whether the window
 * was accepted; others work on a window without a target and read its state directly. Config, the
 * message box handler and the hooks outlive a single test, so SetUp puts them in a known state and
 * TearDown resets them. One test calls the tag search on plain strings, without a window.
 */
#include "ui/tags/insert_tag_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/config.h"
#include "ui/base/app_gui_helper.h"
#include "ui/base/message_boxes.h"
#include "ui/tags/insert_tag_frame.h"
#include "ui/tags/tag_config_frame.h"

namespace zelv {
namespace {

// Finds a widget at any depth by type and object name, so the names are a contract between window
// and tests. A miss is recorded with the name and null is returned; ASSERT_NE cannot be used here
// because it needs a function returning void.
template <class T>
T* Child(QWidget& window, const char* name) {
  T* widget = window.findChild<T*>(name);
  EXPECT_NE(widget, nullptr) << name;
  return widget;
}

// Reads the list widget, not Config.Patterns, so it shows changes that OK has not stored yet.
std::vector<std::string> SavedPatterns(QWidget& window) {
  std::vector<std::string> list;
  auto* patterns = Child<QListWidget>(window, "lstPatterns");
  for (int row = 0; row < patterns->count(); ++row) list.push_back(patterns->item(row)->text().toStdString());
  return list;
}

std::string Status(QWidget& window) { return Child<QLabel>(window, "lblStatus")->text().toStdString(); }

// Keeps the saved patterns at two known entries and turns message boxes into recorded texts.
class InsertTagWndTest : public testing::Test {
protected:
  void SetUp() override {
    Config.SetDefaults();
    Config.Patterns = {"<Name>", "<Ext>"};
    // Answering OK at once keeps a message box from waiting for a user who is not there; the text
    // is kept for the check in TearDown.
    SetMessageBoxHandler([this](TMsgKind, const std::string& text) {
      messages_.push_back(text);
      return TMsgAnswer::OK;
    });
  }
  void TearDown() override {
    // The hooks and the handler hold references to locals of a test or to the fixture itself, so
    // they must be gone before the next test starts.
    TInsertTagWnd::SetExecHookForTesting(nullptr);
    TAppGuiHelper::SetURLOpenerForTesting(nullptr);
    SetMessageBoxHandler(nullptr);
    Config.Patterns.clear();
    Config.SetDefaults();
    // The streamed part is evaluated only when the expectation fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(messages_.empty()) << messages_.front();
  }

  // Runs Execute on the target with steps in place of the user; the steps close the window.
  bool Execute(QLineEdit* target, bool numericAllowed, QAbstractButton* regexBox,
               const std::function<void(TInsertTagWnd&)>& steps) {
    // Holding steps by reference is enough because the window runs and closes within the call
    // below. The hook stays installed afterwards until the next Execute replaces it or TearDown
    // removes it.
    TInsertTagWnd::SetExecHookForTesting([&steps](TInsertTagWnd& window) {
      // The steps check visibility and send keys, which needs a window that is really on screen.
      EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
      steps(window);
    });
    return TInsertTagWnd::Execute(target, numericAllowed, regexBox);
  }

  // A window used without a target, shown.
  std::unique_ptr<TInsertTagWnd> ShownWindow(const std::string& pattern) {
    auto window = std::make_unique<TInsertTagWnd>(nullptr);
    window->NumericAllowed = false;
    window->PatternEdit()->setText(QString::fromStdString(pattern));
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    return window;
  }

  static void PlaceCaret(TInsertTagWnd& window, int position) {
    window.PatternEdit()->setCursorPosition(position);
    // Moving the caret from code sends no key event, so a key release that types nothing follows,
    // as after a user's move with the arrow keys. The position counts the edit's UTF-16 units.
    QTest::keyRelease(window.PatternEdit(), Qt::Key_Shift);
  }

  std::vector<std::string> messages_;
};

TEST_F(InsertTagWndTest, OpensAsNumberOnlyForDigitsWhereNumbersAreAllowed) {
  struct TCase {
    const char* text;
    bool numericAllowed;
    bool numeric;
    int number;
  };
  // The number box holds 1 to 999: "1500" shows as 999 and "0" as 1. Text that is not all digits,
  // or is empty, opens as a pattern and leaves the box at 1, as does "12" where numbers are not
  // allowed.
  const TCase cases[] = {{"12", true, true, 12},   {"1500", true, true, 999}, {"0", true, true, 1},
                         {"12a", true, false, 1}, {"", true, false, 1},      {"12", false, false, 1}};
  for (const TCase& c : cases) {
    QLineEdit target(QString::fromStdString(c.text));
    Execute(&target, c.numericAllowed, nullptr, [&](TInsertTagWnd& window) {
      auto* rbNumeric = Child<QRadioButton>(window, "rbNumericValue");
      EXPECT_EQ(rbNumeric->isChecked(), c.numeric) << c.text;
      EXPECT_EQ(Child<QRadioButton>(window, "rbPattern")->isChecked(), !c.numeric) << c.text;
      EXPECT_EQ(rbNumeric->isVisible(), c.numericAllowed);
      EXPECT_EQ(Child<QSpinBox>(window, "edtNumericValue")->value(), c.number) << c.text;
      EXPECT_EQ(window.PatternEdit()->text().toStdString(), c.numeric ? "" : c.text);
      EXPECT_EQ(window.PatternEdit()->isEnabled(), !c.numeric);
      window.reject();
    });
    // Cancel must not leak the clamped value: "1500" stays "1500" although the box showed 999.
    EXPECT_EQ(target.text().toStdString(), c.text);
  }
}

// A number that the number box cannot show is written back as it was unless the user changes it.
TEST_F(InsertTagWndTest, UntouchedNumberIsWrittenBackUnchanged) {
  for (const std::string text : {"1500", "007", "12"}) {
    QLineEdit target(QString::fromStdString(text));
    EXPECT_TRUE(Execute(&target, true, nullptr, [](TInsertTagWnd& window) { window.accept(); }));
    EXPECT_EQ(target.text().toStdString(), text);
  }
  QLineEdit target("1500");
  EXPECT_TRUE(Execute(&target, true, nullptr, [](TInsertTagWnd& window) {
    auto* number = Child<QSpinBox>(window, "edtNumericValue");
    number->setFocus();
    // One step down from the shown 999 gives 998. It counts as the user's change, so the box's
    // value replaces "1500".
    QTest::keyClick(number, Qt::Key_Down);
    window.accept();
  }));
  EXPECT_EQ(target.text().toStdString(), "998");
}

TEST_F(InsertTagWndTest, OkWritesThePatternAndCancelWritesNothing) {
  QLineEdit target("12");
  EXPECT_TRUE(Execute(&target, true, nullptr, [](TInsertTagWnd& window) {
    // "12" opens in number mode with the pattern edit disabled, so the mode is switched first. The
    // second run opens on "<Name>_x", already a pattern, and needs no switch.
    Child<QRadioButton>(window, "rbPattern")->click();
    window.PatternEdit()->setText("<Name>_x");
    Child<QPushButton>(window, "btnOK")->click();
  }));
  EXPECT_EQ(target.text().toStdString(), "<Name>_x");
  EXPECT_FALSE(Execute(&target, true, nullptr, [](TInsertTagWnd& window) {
    window.PatternEdit()->setText("other");
    Child<QPushButton>(window, "btnCancel")->click();
  }));
  EXPECT_EQ(target.text().toStdString(), "<Name>_x");
}

TEST_F(InsertTagWndTest, UnbalancedTagIsReportedAfterTheDelay) {
  auto window = ShownWindow("");
  QTest::keyClicks(window->PatternEdit(), "<Inc Nr:1");
  // Must run before the delay is over: a half-typed tag is not reported while the user is still
  // typing.
  EXPECT_EQ(Status(*window), "");
  QTest::qWait(300);
  EXPECT_EQ(Status(*window), "* Invalid tag");
  QTest::keyClicks(window->PatternEdit(), ">");
  // Calls the timer's handler directly, which spares a second wait.
  window->ValidationTimerTimer();
  EXPECT_EQ(Status(*window), "");
}

TEST_F(InsertTagWndTest, RegexIsCheckedOnlyWithTheCallersBox) {
  QCheckBox callerBox;
  callerBox.setChecked(true);
  QLineEdit target("(abc");
  Execute(&target, false, &callerBox, [](TInsertTagWnd& window) {
    EXPECT_TRUE(Child<QWidget>(window, "pnlRegex")->isVisible());
    EXPECT_TRUE(window.UseRegexCheckBox()->isChecked());
    EXPECT_TRUE(Child<QLabel>(window, "lblRegexHelp")->isVisible());
    window.ValidationTimerTimer();
    // With start position 0, rfind can match only at the beginning, so this is a prefix test. The
    // next line keeps the name of the internal function out of the text shown to the user.
    EXPECT_EQ(Status(window).rfind(" * ", 0), 0u) << Status(window);
    EXPECT_EQ(Status(window).find("RegEx.Compile"), std::string::npos);
    window.UseRegexCheckBox()->setChecked(false);
    EXPECT_FALSE(Child<QLabel>(window, "lblRegexHelp")->isVisible());
    window.ValidationTimerTimer();
    EXPECT_EQ(Status(window), "");
    window.reject();
  });
  EXPECT_TRUE(callerBox.isChecked());  // Cancel leaves the caller's box alone
  Execute(&target, false, &callerBox, [](TInsertTagWnd& window) {
    window.UseRegexCheckBox()->setChecked(false);
    window.accept();
  });
  EXPECT_FALSE(callerBox.isChecked());

  Execute(&target, false, nullptr, [](TInsertTagWnd& window) {
    EXPECT_FALSE(Child<QWidget>(window, "pnlRegex")->isVisible());
    // Without a caller's box even a ticked check box must not turn the regex check on, so the
    // unclosed "(abc" passes.
    window.UseRegexCheckBox()->setChecked(true);
    window.ValidationTimerTimer();
    EXPECT_EQ(Status(window), "");
    window.reject();
  });
}

TEST_F(InsertTagWndTest, WithoutTargetTheCallerReadsThePattern) {
  auto window = std::make_unique<TInsertTagWnd>(nullptr);
  window->NumericAllowed = false;
  window->ShowRegexOption = true;
  window->PatternEdit()->setText("*.jpg");
  TInsertTagWnd::SetExecHookForTesting([](TInsertTagWnd& shown) {
    EXPECT_TRUE(Child<QRadioButton>(shown, "rbPattern")->isChecked());
    EXPECT_EQ(shown.PatternEdit()->text().toStdString(), "*.jpg");
    shown.UseRegexCheckBox()->setChecked(true);
    shown.accept();
  });
  // The window is not destroyed by closing, so its edit and check box can still be read after
  // ShowModal returns.
  EXPECT_TRUE(window->ShowModal());
  EXPECT_EQ(window->PatternEdit()->text().toStdString(), "*.jpg");
  EXPECT_TRUE(window->UseRegexCheckBox()->isChecked());
}

TEST_F(InsertTagWndTest, FindsTheTagAroundTheCaretInCharacters) {
  struct TCase {
    const char* text;
    int caret;
    const char* tag;
    int start;
  };
  // Caret positions count from 0, the returned start from 1. In "a<Word:1>b" the bracket is the
  // second character, so start is 2; carets 2 to 8 lie inside the tag, while 1 (before "<") and 9
  // (after ">") do not. The emoji counts as one character, so "<Name>" starts at 3. An unclosed
  // tag is no tag.
  const TCase cases[] = {
      {"a<Word:1>b", 0, "", 0},       {"a<Word:1>b", 1, "", 0},           {"a<Word:1>b", 2, "<Word:1>", 2},
      {"a<Word:1>b", 8, "<Word:1>", 2}, {"a<Word:1>b", 9, "", 0},         {"<A><B>", 5, "<B>", 4},
      {"<Inc Nr:1", 3, "", 0},        {"é😀<Name>", 4, "<Name>", 3},
  };
  for (const TCase& c : cases) {
    // Starting at -1 shows that both values are written even when no tag is found; they must then
    // be 0.
    int32_t start = -1, length = -1;
    EXPECT_EQ(TagAtCaret(c.text, c.caret, start, length), c.tag) << c.text << " " << c.caret;
    EXPECT_EQ(start, c.start) << c.text << " " << c.caret;
    EXPECT_EQ(length, static_cast<int32_t>(std::u32string(QString(c.tag).toStdU32String()).size()));
  }
}

TEST_F(InsertTagWndTest, TagUnderTheCaretIsEditedInPlace) {
  // Characters outside the basic plane before the tag: positions are characters, not bytes.
  auto window = ShownWindow("é😀<Word:1>_<Ext>");
  auto* frame = window->TagConfigFrame();
  // In edit units "é" is 0, the emoji 1 and 2, "<" 3, so 5 stands just after the "W"; in
  // characters that is 4.
  PlaceCaret(*window, 5);  // "😀" takes two units of the edit
  ASSERT_EQ(window->CurrentTag(), "<Word:1>");
  EXPECT_TRUE(frame->isVisible());
  EXPECT_TRUE(Child<QLabel>(*window, "lblTagConfig")->isVisible());
  ASSERT_GE(frame->RowCount(), 2);
  EXPECT_EQ(frame->RowKey(1), "index");
  EXPECT_EQ(frame->RowValue(1), "1");

  frame->SetRowValue(1, "3");
  EXPECT_EQ(window->PatternEdit()->text().toStdString(), "é😀<Word:3>_<Ext>");
  EXPECT_EQ(window->CurrentTag(), "<Word:3>");
  frame->SetRowValue(1, "12");
  EXPECT_EQ(window->PatternEdit()->text().toStdString(), "é😀<Word:12>_<Ext>");
  // The stored length must follow each edit, here from 8 to 9, or the next replacement would cover
  // the wrong span.
  EXPECT_EQ(window->CurrentTagLength(), 9);

  PlaceCaret(*window, 0);
  EXPECT_EQ(window->CurrentTag(), "");
  EXPECT_FALSE(frame->isVisible());
  EXPECT_FALSE(Child<QLabel>(*window, "lblTagConfig")->isVisible());
}

TEST_F(InsertTagWndTest, SelectedTextMeansNoTagAndNoReplacement) {
  auto window = ShownWindow("<Word:1>");
  PlaceCaret(*window, 3);
  ASSERT_EQ(window->CurrentTag(), "<Word:1>");
  window->PatternEdit()->setSelection(0, 2);
  // No key was released since the selection was made, so the tag found earlier has not been looked
  // up again; the selection alone must stop the replacement.
  window->TagConfigFrame()->SetRowValue(1, "3");
  EXPECT_EQ(window->PatternEdit()->text().toStdString(), "<Word:1>");
  QTest::keyRelease(window->PatternEdit(), Qt::Key_Shift);
  EXPECT_EQ(window->CurrentTag(), "");
}

TEST_F(InsertTagWndTest, SavedPatternsChangeOnlyOnOk) {
  // The file's content is compared as a whole, so Cancel may not write any setting, not just the
  // patterns.
  const std::string before = Config.ReadConfigFile().dump();
  QLineEdit target("<Word:1>");
  EXPECT_FALSE(Execute(&target, false, nullptr, [](TInsertTagWnd& window) {
    auto* add = Child<QPushButton>(window, "btnAdd");
    add->click();
    EXPECT_EQ(SavedPatterns(window), (std::vector<std::string>{"<Word:1>", "<Name>", "<Ext>"}));
    add->click();  // already there
    window.PatternEdit()->setText("<name>");  // comparison is exact
    add->click();
    EXPECT_EQ(SavedPatterns(window), (std::vector<std::string>{"<name>", "<Word:1>", "<Name>", "<Ext>"}));
    auto* list = Child<QListWidget>(window, "lstPatterns");
    // Row 3 is "<Ext>", one of the patterns that came from Config, so Cancel has to undo a removal
    // as well as additions.
    list->setCurrentRow(3);
    Child<QAction>(window, "mniSavedPatternsRemove")->trigger();
    EXPECT_EQ(SavedPatterns(window), (std::vector<std::string>{"<name>", "<Word:1>", "<Name>"}));
    window.reject();
  }));
  EXPECT_EQ(Config.Patterns, (std::vector<std::string>{"<Name>", "<Ext>"}));
  EXPECT_EQ(Config.ReadConfigFile().dump(), before);

  EXPECT_TRUE(Execute(&target, false, nullptr, [](TInsertTagWnd& window) {
    window.PatternEdit()->setText("<Ext>_<Name>");
    Child<QPushButton>(window, "btnAdd")->click();
    window.accept();
  }));
  const std::vector<std::string> expected{"<Ext>_<Name>", "<Name>", "<Ext>"};
  EXPECT_EQ(Config.Patterns, expected);
  EXPECT_EQ(Config.ReadConfigFile().at("patterns").get<std::vector<std::string>>(), expected);
}

TEST_F(InsertTagWndTest, ClickingASavedPatternTakesItAndDoubleClickAlsoCloses) {
  QLineEdit target("x");
  EXPECT_TRUE(Execute(&target, false, nullptr, [](TInsertTagWnd& window) {
    auto* list = Child<QListWidget>(window, "lstPatterns");
    emit list->itemClicked(list->item(1));
    EXPECT_EQ(window.PatternEdit()->text().toStdString(), "<Ext>");
    // Nothing here calls accept: the double click itself must close the window, or Execute would
    // not return true.
    emit list->itemDoubleClicked(list->item(0));
  }));
  EXPECT_EQ(target.text().toStdString(), "<Name>");
}

// The saved patterns by keyboard: Remove leaves the entry that takes the removed one's place
// selected, so that the next Remove goes on; Space takes the current entry as a click does, and
// Enter (or the keypad's) takes it and closes as a double click does.
TEST_F(InsertTagWndTest, TheKeyboardTakesSavedPatternsAndRemoveGoesOnWithTheNext) {
  Config.Patterns = {"<Name>", "<Ext>", "<Date>"};
  QLineEdit target("x");
  EXPECT_TRUE(Execute(&target, false, nullptr, [](TInsertTagWnd& window) {
    auto* list = Child<QListWidget>(window, "lstPatterns");
    QAction* remove = Child<QAction>(window, "mniSavedPatternsRemove");
    // Gives the text of a single selected entry, otherwise the count, so a failure tells how many
    // were selected.
    const auto selected = [list] {
      const QList<QListWidgetItem*> items = list->selectedItems();
      return items.size() == 1 ? items.front()->text().toStdString() : std::to_string(items.size()) + " entries";
    };
    list->setCurrentRow(1);
    remove->trigger();
    EXPECT_EQ(SavedPatterns(window), (std::vector<std::string>{"<Name>", "<Date>"}));
    EXPECT_EQ(selected(), "<Date>");
    // "<Date>" is now the last entry and nothing moves into its place, so the selection falls back
    // to the one before it.
    remove->trigger();
    EXPECT_EQ(SavedPatterns(window), (std::vector<std::string>{"<Name>"}));
    EXPECT_EQ(selected(), "<Name>");
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_EQ(window.PatternEdit()->text().toStdString(), "<Name>");
    EXPECT_TRUE(window.isVisible());
    // Overwrites what Space took, so that "<Name>" in the target can only come from the Enter key.
    window.PatternEdit()->setText("other");
    QTest::keyClick(list, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_FALSE(window.isVisible());
  }));
  EXPECT_EQ(target.text().toStdString(), "<Name>");
}

TEST_F(InsertTagWndTest, F1OpensTheCataloguesHelpPage) {
  std::vector<std::string> urls;
  TAppGuiHelper::SetURLOpenerForTesting([&](const std::string& url) { urls.push_back(url); });
  auto window = ShownWindow("");
  QTest::keyClick(window.get(), Qt::Key_F1);
  ASSERT_EQ(urls.size(), 1u);
  // The expected page comes from the catalogue's active tab, so the test does not depend on which
  // tab is open.
  EXPECT_NE(urls[0].find("/user_guide/v4/" + window->TagCatalogue()->ActiveHelpKeyword()), std::string::npos);
}

}  // namespace
}  // namespace zelv
