/*
 * Plays the user of the script-loading dialog: a hook that Execute runs on the window sets its
 * buttons and ends it by OK, close or reject. Each table case writes the global Config first,
 * calls Execute, then compares the answer, the preselected button and the two stored keys. The
 * hook and Config are shared by the whole program, so the fixture resets them around each test.
 */
#include "ui/dialogs/load_script_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>

#include "core/config.h"

namespace zelv {
namespace {

class LoadScriptTest : public testing::Test {
protected:
  void SetUp() override { Config.SetDefaults(); }
  void TearDown() override {
    // The table test's hook holds references to loop locals, so a later Execute must not find it
    // still installed.
    TfrmLoadScript::SetExecHookForTesting(nullptr);
    Config.SetDefaults();
  }
};

// (stored choice, ask, what the user does) -> (answer, whether a window showed, stored keys).
// Only OK stores: a window closed as a refusal loads the scripts switched off and leaves the
// standing choice as it was.
TEST_F(LoadScriptTest, AnswersAndStoredChoices) {
  enum TAction { None, OkAsIs, OkActive, OkActiveDontAsk, OkSkip, OkInactiveDontAsk, CloseActiveDontAsk, Cancel };
  struct TCase {
    const char* state;
    bool ask;
    TAction action;
    int32_t answer;
    bool shown;
    const char* preselected;  // the radio button checked when the window showed
    const char* stateAfter;
    bool askAfter;
  };
  // An empty or unknown stored word preselects Inactive, and OK then overwrites it: "whatever"
  // with OkActive ends as "active".
  const TCase cases[] = {
      {"inactive", true, OkAsIs, lsInactive, true, "rbInactive", "inactive", true},
      {"", true, OkAsIs, lsInactive, true, "rbInactive", "inactive", true},
      {"whatever", true, OkActive, lsActive, true, "rbInactive", "active", true},
      {"inactive", true, OkActiveDontAsk, lsActive, true, "rbInactive", "active", false},
      {"active", false, None, lsActive, false, "", "active", false},
      {"inactive", false, None, lsInactive, false, "", "inactive", false},
      {"skip", true, OkAsIs, lsSkip, true, "rbSkip", "skip", true},
      {"active", true, OkSkip, lsSkip, true, "rbActive", "skip", true},
      {"active", true, OkInactiveDontAsk, lsInactive, true, "rbActive", "inactive", false},
      {"inactive", true, CloseActiveDontAsk, lsInactive, true, "rbInactive", "inactive", true},
      {"skip", true, Cancel, lsInactive, true, "rbSkip", "skip", true},
  };
  for (const TCase& c : cases) {
    // The action prints as its position in TAction, so a failure traced as "skip 7" is the Cancel
    // case.
    SCOPED_TRACE(std::string(c.state) + " " + std::to_string(c.action));
    Config.ScriptLoadState = c.state;
    Config.ScriptLoadAsk = c.ask;
    // Fresh for each case: when ask is false the hook does not run, and false and "" remain to
    // match the row.
    bool shown = false;
    std::string preselected;
    TfrmLoadScript::SetExecHookForTesting([&](TfrmLoadScript& dialog) {
      shown = true;
      // Read before the action below moves the selection, so this records what the stored state
      // chose.
      for (QRadioButton* button : {dialog.InactiveButton(), dialog.ActiveButton(), dialog.SkipButton()})
        if (button->isChecked()) preselected = button->objectName().toStdString();
      switch (c.action) {
        case OkActive: dialog.ActiveButton()->setChecked(true); break;
        case OkActiveDontAsk:
        case CloseActiveDontAsk:
          dialog.ActiveButton()->setChecked(true);
          dialog.DontAskAgainCheckBox()->setChecked(true);
          break;
        case OkSkip:
          // Skipping can never become a standing choice.
          dialog.DontAskAgainCheckBox()->setChecked(true);
          // Chosen after the box is ticked, so the checks show that Skip clears a tick rather than
          // finding none.
          dialog.SkipButton()->setChecked(true);
          EXPECT_FALSE(dialog.DontAskAgainCheckBox()->isChecked());
          EXPECT_FALSE(dialog.DontAskAgainCheckBox()->isEnabled());
          break;
        case OkInactiveDontAsk:
          dialog.InactiveButton()->setChecked(true);
          dialog.DontAskAgainCheckBox()->setChecked(true);
          break;
        default: break;
      }
      // None also ends in the OK click, so a window that opened unexpectedly still closes and
      // fails the shown check.
      if (c.action == CloseActiveDontAsk)
        dialog.close();
      else if (c.action == Cancel)
        dialog.reject();
      else
        dialog.OKButton()->click();
    });
    EXPECT_EQ(TfrmLoadScript::Execute(nullptr), c.answer);
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(preselected, c.preselected);
    EXPECT_EQ(Config.ScriptLoadState, c.stateAfter);
    EXPECT_EQ(Config.ScriptLoadAsk, c.askAfter);
  }
}

TEST_F(LoadScriptTest, TheWindowKeepsItsPlacementAlsoWhenClosed) {
  TfrmLoadScript::SetExecHookForTesting([](TfrmLoadScript& dialog) {
    // Moves the window but keeps its size; the x of 123 is what the stored Left must equal after a
    // close without OK.
    dialog.setGeometry(QRect(QPoint(123, 45), dialog.size()));
    dialog.close();
  });
  EXPECT_EQ(TfrmLoadScript::Execute(nullptr), lsInactive);
  EXPECT_EQ(Config.GetWindowSize("frmLoadScript").Left, 123);
  // The Active choice and its "Don't ask again" toggle back on when Skip is left.
  TfrmLoadScript dialog(nullptr);
  dialog.SkipButton()->setChecked(true);
  EXPECT_FALSE(dialog.DontAskAgainCheckBox()->isEnabled());
  dialog.ActiveButton()->setChecked(true);
  EXPECT_TRUE(dialog.DontAskAgainCheckBox()->isEnabled());
}

}  // namespace
}  // namespace zelv
