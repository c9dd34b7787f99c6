/*
 * Checks the dialog that edits one project entry: a validation rule, a custom tag or a named
 * counter. Each test installs a hook, then calls ExecuteRule or ExecuteNamed; the hook receives
 * the open dialog, types into it and presses a button. The call then tells whether the entry was
 * accepted and hands the values back through its reference parameters. So a case is judged twice,
 * inside the hook by the state of the controls and after the call by the result, the values and
 * the collected messages. The hook has to be set before the call, and it stays in place until it
 * is replaced or cleared.
 */
#include "ui/dialogs/project_item_editor.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <optional>

#include "core/config.h"
#include "ui/base/message_boxes.h"
#include "ui/tags/insert_tag_window.h"
#include "dialog_test_helpers.h"

namespace zelv {
namespace {

// The hooks are static and hold references to locals of the test that set them, so they are
// cleared after each test, before the base class cleans up.
class ProjectItemEditorTest : public test::TDialogFixture {
protected:
  void TearDown() override {
    TfrmProjectItemEditor::SetExecHookForTesting(nullptr);
    TInsertTagWnd::SetExecHookForTesting(nullptr);
    TDialogFixture::TearDown();
  }
};

// What the user types in each mode, and what comes of pressing OK: the button's state, then
// either the refusal or the values handed back.
TEST_F(ProjectItemEditorTest, EntriesAreCheckedBeforeOkCloses) {
  // A row codes one of three outcomes. okEnabled false: OK cannot be pressed, and no message
  // appears. okEnabled with a message: the click is refused. okEnabled with an empty message: the
  // entry is accepted, and only then do the two last fields count.
  struct TCase {
    int mode;  // 0 rule, 1 custom tag, 2 named counter
    const char* name;
    const char* value;
    // In mode 0 this is both the combo index to choose and the match value expected back; the
    // other modes ignore it.
    int match;
    bool okEnabled;
    const char* message;  // "" when accepted
    const char* nameBack;
    const char* valueBack;
  };
  // The number limits are tested at their edges. For a length, 2147483648 is one more than a
  // signed 32-bit integer holds and is refused. For a counter, 9223372036854775808 is one too many
  // for 64 bits, while -9223372036854775808 is the smallest value and passes. Blanks differ by
  // mode: the rule value " 12 " comes back as typed, the counter value " -42 " as "-42".
  const TCase cases[] = {
      // Rules: the match type decides the check.
      {0, "", "  ", 0, false, "", "", ""},
      {0, "", " a/b ", 0, true, "", "", " a/b "},
      {0, "", "[x", 3, true, "", "", "[x"},
      {0, "", "(ab", 4, true, "Invalid regular expression: missing closing parenthesis", "", ""},
      {0, "", "^IMG_\\d+$", 4, true, "", "", "^IMG_\\d+$"},
      {0, "", "0", 6, true, "The length must be a positive whole number.", "", ""},
      {0, "", "-3", 5, true, "The length must be a positive whole number.", "", ""},
      {0, "", "ten", 6, true, "The length must be a positive whole number.", "", ""},
      {0, "", "2147483648", 6, true, "The length must be a positive whole number.", "", ""},
      {0, "", "0x10", 5, true, "The length must be a positive whole number.", "", ""},
      {0, "", " 12 ", 6, true, "", "", " 12 "},
      // Custom tags: a name without the tag characters; any value, kept as typed.
      {1, "  ", "x", 0, false, "", "", ""},
      {1, "Client", "", 0, true, "", "Client", ""},
      {1, " My Client ", " <Name> ", 0, true, "", "My Client", " <Name> "},
      {1, "a:b", "x", 0, true, "Names cannot contain <, >, :, or |.", "", ""},
      {1, "a|b", "x", 0, true, "Names cannot contain <, >, :, or |.", "", ""},
      {1, "<a", "x", 0, true, "Names cannot contain <, >, :, or |.", "", ""},
      {1, "Café", "x", 0, true, "", "Café", "x"},
      // Named counters: a name from A to Z, a whole 64-bit value, both trimmed.
      {2, "Invoice", " ", 0, false, "", "", ""},
      {2, " Invoice ", " -42 ", 0, true, "", "Invoice", "-42"},
      {2, "9lives", "1", 0, true, "Counter names must start with a letter from A to Z.", "", ""},
      {2, "Élan", "1", 0, true, "Counter names must start with a letter from A to Z.", "", ""},
      {2, "_x", "1", 0, true, "Counter names must start with a letter from A to Z.", "", ""},
      {2, "Nr", "1.5", 0, true, "The counter value must be a whole number.", "", ""},
      {2, "Nr", "$FF", 0, true, "The counter value must be a whole number.", "", ""},
      {2, "Nr", "9223372036854775808", 0, true, "The counter value must be a whole number.", "", ""},
      {2, "Nr", "-9223372036854775808", 0, true, "", "Nr", "-9223372036854775808"},
      {2, "Nr:1", "1", 0, true, "Names cannot contain <, >, :, or |.", "", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " [" + c.name + "] [" + c.value + "]");
    messages.clear();
    // Stays empty if the hook is never called, so the comparison below fails instead of passing by
    // chance.
    std::optional<bool> okEnabled;
    bool stayedOpen = false;
    TfrmProjectItemEditor::SetExecHookForTesting([&](TfrmProjectItemEditor& dialog) {
      if (c.mode == 0) dialog.RuleCombo()->setCurrentIndex(c.match);
      if (c.mode != 0) dialog.NameEdit()->setText(QString::fromUtf8(c.name));
      dialog.ValueEdit()->setText(QString::fromUtf8(c.value));
      okEnabled = dialog.OKButton()->isEnabled();
      // Clicking a disabled button does nothing, so in those rows the hook ends with the dialog
      // still open and the call has to return false.
      dialog.OKButton()->click();
      stayedOpen = dialog.isVisible();
    });
    // These starting values differ from what the accepted rows hand back, so a value that got out
    // after a refusal is noticed.
    std::string name = "old", value = "old";
    uint8_t match = 0;
    bool ask = false;
    // The third argument of ExecuteNamed chooses between the two named modes: true for a counter,
    // false for a custom tag.
    const bool ok = c.mode == 0 ? TfrmProjectItemEditor::ExecuteRule(nullptr, "Rule", match, value)
                                : TfrmProjectItemEditor::ExecuteNamed(nullptr, "Named", c.mode == 2, name, value, ask);
    EXPECT_EQ(okEnabled, c.okEnabled);
    const bool accepted = c.okEnabled && std::string(c.message).empty();
    EXPECT_EQ(ok, accepted);
    if (std::string(c.message).empty()) {
      EXPECT_TRUE(messages.empty());
    } else {
      // The refusal shows the engine's own words after the program's.
      ASSERT_EQ(messages.size(), 1u);
      // Only the beginning is compared, because the message for a regular expression goes on with
      // the engine's text. substr copes with a message shorter than expected.
      EXPECT_EQ(messages[0].substr(0, std::string(c.message).size()), c.message);
      EXPECT_TRUE(stayedOpen);
    }
    if (accepted) {
      // ExecuteRule takes no name, so for a rule only the match type and the value can come back.
      if (c.mode == 0) {
        EXPECT_EQ(match, c.match);
      } else {
        EXPECT_EQ(name, c.nameBack);
      }
      EXPECT_EQ(value, c.valueBack);
    } else {
      // Nothing reaches the caller before OK passes.
      EXPECT_EQ(value, "old");
      EXPECT_EQ(name, "old");
      EXPECT_EQ(match, 0);
    }
  }
}

// One hook serves all three calls, so seen[0] is the rule, seen[1] the custom tag and seen[2] the
// named counter.
TEST_F(ProjectItemEditorTest, ModesShowTheirControlsAndCancelLeavesTheValues) {
  struct TSeen {
    bool combo, name, ask, tagButton;
    std::string title;
  };
  std::vector<TSeen> seen;
  TfrmProjectItemEditor::SetExecHookForTesting([&](TfrmProjectItemEditor& dialog) {
    // isVisible is true only while the dialog itself is shown, so this also relies on the hook
    // running with the dialog open.
    seen.push_back({dialog.RuleCombo()->isVisible(), dialog.NameEdit()->isVisible(), dialog.AskCheckBox()->isVisible(),
                    dialog.PatternsButton()->isVisible(), dialog.windowTitle().toStdString()});
    // The new entries would pass the checks in each mode, so Cancel alone keeps them from the
    // caller. Controls that the mode hides are changed as well.
    dialog.NameEdit()->setText("Changed");
    dialog.ValueEdit()->setText("7");
    dialog.AskCheckBox()->setChecked(true);
    dialog.CancelButton()->click();
  });
  uint8_t match = 5;
  std::string pattern = "8", name = "Nr", value = "3";
  bool ask = false;
  EXPECT_FALSE(TfrmProjectItemEditor::ExecuteRule(nullptr, "Filename validation", match, pattern));
  EXPECT_FALSE(TfrmProjectItemEditor::ExecuteNamed(nullptr, "Tags", false, name, value, ask));
  EXPECT_FALSE(TfrmProjectItemEditor::ExecuteNamed(nullptr, "Named counters", true, name, value, ask));
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_TRUE(seen[0].combo && !seen[0].name && !seen[0].ask && !seen[0].tagButton);
  EXPECT_TRUE(!seen[1].combo && seen[1].name && seen[1].ask && seen[1].tagButton);
  EXPECT_TRUE(!seen[2].combo && seen[2].name && seen[2].ask && !seen[2].tagButton);
  EXPECT_EQ(seen[0].title, "Filename validation");
  EXPECT_EQ(seen[2].title, "Named counters");
  EXPECT_EQ(match, 5);
  EXPECT_EQ(pattern, "8");
  EXPECT_EQ(name, "Nr");
  EXPECT_EQ(value, "3");
  EXPECT_FALSE(ask);
}

// The tag button edits the value in the insert-tag window, without numeric values.
TEST_F(ProjectItemEditorTest, TheTagButtonEditsTheValueInTheInsertTagWindow) {
  // Starts as true, so the check for false also proves that the insert-tag window was opened.
  bool numeric = true;
  TInsertTagWnd::SetExecHookForTesting([&](TInsertTagWnd& window) {
    numeric = window.NumericAllowed;
    window.PatternEdit()->setText("<Name>_<Project Client>");
    window.accept();
  });
  // The name comes first because OK stays disabled for a custom tag without one. The click on the
  // tag button returns only after the inner hook has accepted its window, so OK already sees the
  // new pattern.
  TfrmProjectItemEditor::SetExecHookForTesting([&](TfrmProjectItemEditor& dialog) {
    dialog.NameEdit()->setText("Label");
    dialog.PatternsButton()->click();
    dialog.OKButton()->click();
  });
  std::string name, value;
  bool ask = false;
  ASSERT_TRUE(TfrmProjectItemEditor::ExecuteNamed(nullptr, "Tags", false, name, value, ask));
  EXPECT_FALSE(numeric);
  EXPECT_EQ(value, "<Name>_<Project Client>");
}

}  // namespace
}  // namespace zelv
