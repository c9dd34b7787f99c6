/*
 * Checks the project settings dialog from opening to writing back. The tests fill a project, call
 * Execute through Run with a hook, work the controls inside the hook and compare the project
 * afterwards, often by its whole JSON text. Changes collect in the dialog's controls and list rows
 * and reach the project when OK passes, so Cancel and a refused OK must leave it alone. Rows are
 * added and edited through the item editor, which is itself driven by a second hook with prepared
 * answers. That is why AnswerEditor has to be called before the click that opens the editor.
 */
#include "ui/dialogs/project_settings_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTreeWidget>
#include <cstdint>
#include <string>
#include <vector>

#include "batch/batch_project.h"
#include "core/config.h"
#include "ui/base/app_gui_helper.h"
#include "ui/base/message_boxes.h"
#include "ui/dialogs/project_item_editor.h"
#include "dialog_test_helpers.h"

namespace zelv {
namespace {

using test::AddProjectCounter;
using test::AddProjectTag;

// Numbers of the three lists, as List and the Add, Edit and Remove button accessors take them.
// They are not the page numbers given to Run, which count from 1 and use 0 for the remembered
// page.
enum : int { kRules = 0, kTags = 1, kCounters = 2 };

// Adds a filled project, a way to run the dialog and prepared item editor answers to the common
// dialog fixture. The hooks are static and refer to the test's own locals, so TearDown clears them
// before the base class does its part.
class ProjectSettingsTest : public test::TDialogFixture {
protected:
  void TearDown() override {
    TfrmProjectSettings::SetExecHookForTesting(nullptr);
    TfrmProjectSettings::SetFolderChooserForTesting(nullptr);
    TfrmProjectItemEditor::SetExecHookForTesting(nullptr);
    TDialogFixture::TearDown();
  }

  // Every field set: overrides alternately on and off (an off one keeps a stored value of its own),
  // the rule with all three texts, and the lists with blanks, letters outside ASCII and the
  // extreme counter values.
  static void Fill(TBatchProject& project, int ruleRow, bool overridesOn) {
    project.FileName = "/tmp/projects/jobs.zelv";
    project.Title = " Jobs — Ünïcode ";
    project.Notes = "line one\nline two";
    project.AutoSave = true;
    project.PairRename = false;
    project.HasColumns = true;
    project.DefaultSourcePath = "/tmp/photos in/";
    TProjectSettingsOverrides& o = project.Overrides;
    // With overridesOn true, the replacement character, the title case exceptions and the skipping
    // of unchecked items are on and the other two off; with false it is the other way round. The
    // two settings together cover each override in both states.
    o.ReplaceCharOverride = overridesOn;
    o.ReplaceChar = "~";
    o.ReplaceCharDisabled = true;
    o.WordSeparatorsOverride = !overridesOn;
    o.WordSeparators = " -_.";
    o.TitleCaseExceptionsOverride = overridesOn;
    o.TitleCaseExceptions = "a;an;the;über";
    o.IncNrZeroPaddingOverride = !overridesOn;
    // The opposite of the configuration's value. If the dialog wrote the value it shows for an
    // override that is off, the stored one would change and the JSON text would differ.
    o.IncNrZeroPadding = !Config.IncNrZeroPadding;
    o.IncNrSkipUncheckedOverride = overridesOn;
    o.IncNrSkipUnchecked = !Config.IncNrSkipUnchecked;
    // All three texts are set whether or not the chosen rule shows them, so a text lost in a
    // hidden edit is noticed. The project takes over the rule, and the pointer is empty after the
    // move.
    std::unique_ptr<TNameCollisionRule> rule = project.RuleManager->CreateRule(ruleRow);
    rule->Separator = " - ";
    rule->Pattern = "<Name>_<Inc Nr>";
    rule->StartValue = "7";
    project.SetNameCollisionRule(std::move(rule));
    // Each entry is a match type and its pattern. The blanks and the empty last pattern show
    // whether rows pass through the dialog without being trimmed or dropped.
    project.ValidationRules = {{0, " a b "}, {4, "^Ä+$"}, {6, "12"}, {3, ""}};
    AddProjectTag(project, " Client ", "  <Name>  ", true);
    AddProjectTag(project, "Année", "", false);
    AddProjectCounter(project, "Low", INT64_MIN, false);
    AddProjectCounter(project, "High", INT64_MAX, true);
    // Comes last, since the setup above must not count as a change when a test asks IsDirty.
    project.MarkClean();
  }

  // The hook is called with the dialog during Execute. The result is true when OK was accepted and
  // false after Cancel.
  static bool Run(TBatchProject& project, int page, const TfrmProjectSettings::TExecHook& hook) {
    TfrmProjectSettings::SetExecHookForTesting(hook);
    return TfrmProjectSettings::Execute(nullptr, project, page);
  }
  // Selects by row number, since the edit and delete handlers work on the selection. Qt returns
  // null for a row that does not exist, and that clears the current item.
  static QTreeWidgetItem* SelectRow(TfrmProjectSettings& dialog, int list, int row) {
    QTreeWidgetItem* item = dialog.List(list)->topLevelItem(row);
    dialog.List(list)->setCurrentItem(item);
    return item;
  }
  // Returns the texts as displayed, one per column: a tag named Client reads "<Project Client>"
  // here. The row has to exist, since the item is used without a check.
  static std::vector<std::string> Row(TfrmProjectSettings& dialog, int list, int row) {
    std::vector<std::string> texts;
    const QTreeWidgetItem* item = dialog.List(list)->topLevelItem(row);
    for (int i = 0; i < dialog.List(list)->columnCount(); ++i) texts.push_back(item->text(i).toStdString());
    return texts;
  }
  // The item editor answers each call with the next of these; an empty name means Cancel.
  struct TEditorAnswer {
    std::string name, value;
    bool ask = false;
    int match = 0;
  };
  void AnswerEditor(std::vector<TEditorAnswer> answers) {
    // Replaces answers left over from an earlier call and forgets what was seen, so a test can
    // call this again before each command.
    editorAnswers = std::move(answers);
    editorSeen.clear();
    TfrmProjectItemEditor::SetExecHookForTesting([this](TfrmProjectItemEditor& editor) {
      // Recorded before anything is typed, so the entry shows how the editor opened, in the form
      // title|name|value: "Tags|Client|<Name>", for example.
      editorSeen.push_back(editor.windowTitle().toStdString() + "|" + editor.NameEdit()->text().toStdString() + "|" +
                           editor.ValueEdit()->text().toStdString());
      // Leaving the hook without pressing OK ends the editor as Cancel does; that also happens
      // when there are more calls than answers.
      if (editorAnswers.empty()) return;
      // A copy, because the next line removes the entry it was read from.
      const TEditorAnswer answer = editorAnswers.front();
      editorAnswers.erase(editorAnswers.begin());
      // A rule has no name, so here an empty value is what stands for Cancel. The match type is
      // used only for rules and the ask flag only for tags and counters.
      if (editor.Mode() == TfrmProjectItemEditor::pieRule) {
        if (answer.value.empty()) return;
        editor.RuleCombo()->setCurrentIndex(answer.match);
      } else {
        if (answer.name.empty()) return;
        editor.NameEdit()->setText(QString::fromStdString(answer.name));
        editor.AskCheckBox()->setChecked(answer.ask);
      }
      editor.ValueEdit()->setText(QString::fromStdString(answer.value));
      editor.OKButton()->click();
    });
  }

  // Used up from the front, one for each opening of the editor.
  std::vector<TEditorAnswer> editorAnswers;
  std::vector<std::string> editorSeen;
};

// Opening and confirming without a change writes nothing new; changing everything and
// cancelling writes nothing at all. Both for every rule and both settings of the overrides.
TEST_F(ProjectSettingsTest, OkUntouchedAndCancelAfterEditsLeaveTheProjectAsItWas) {
  // Seven rules with two override settings make 14 projects. Each goes through OK first and then,
  // still unchanged, through Cancel.
  for (int ruleRow = 0; ruleRow < 7; ++ruleRow) {
    for (bool overridesOn : {false, true}) {
      SCOPED_TRACE(std::to_string(ruleRow) + (overridesOn ? " on" : " off"));
      TBatchProject project;
      Fill(project, ruleRow, overridesOn);
      // The JSON text stands for the whole project, so one comparison covers every field that is
      // written to it.
      const std::string before = project.GetJSONText();
      ASSERT_FALSE(project.IsDirty());
      EXPECT_TRUE(Run(project, 0, [](TfrmProjectSettings& dialog) { dialog.OKButton()->click(); }));
      EXPECT_EQ(project.GetJSONText(), before);
      EXPECT_FALSE(project.IsDirty());

      // Serves the CustomTagAddClick further down; without it the added row would never come into
      // being and Cancel would have less to undo.
      AnswerEditor({{"Extra", "x"}});
      EXPECT_FALSE(Run(project, 0, [](TfrmProjectSettings& dialog) {
        dialog.TitleEdit()->setText("Other");
        dialog.NotesMemo()->setPlainText("other");
        dialog.AutoSaveCheckBox()->setChecked(false);
        dialog.PairRenamingCheckBox()->setChecked(true);
        dialog.StoreColumnsCheckBox()->setChecked(false);
        // Flips each box instead of setting it, so that each differs from its start in both
        // override settings.
        for (QCheckBox* box : {dialog.ReplaceCheckBox(), dialog.WordSepCheckBox(), dialog.TitleCaseCheckBox(),
                               dialog.ZeroPaddingCheckBox(), dialog.CheckedAffectsCheckBox()})
          box->setChecked(!box->isChecked());
        dialog.WordSeparatorEdit()->setText("+");
        // Always another rule than the current one: 0 becomes 1, and 6 wraps round to 0.
        dialog.RuleCombo()->setCurrentIndex((dialog.RuleCombo()->currentIndex() + 1) % 7);
        dialog.SeparatorEdit()->setText("#");
        dialog.DefaultSourcePathEdit()->setText("/elsewhere");
        dialog.CustomTagAddClick();
        // The delete handlers act on the selected row, so each needs a selection first. A rule and
        // a counter are removed here, which together with the added tag changes all three lists
        // before Cancel.
        SelectRow(dialog, kRules, 0);
        dialog.FilenameValidationDeleteClick();
        SelectRow(dialog, kCounters, 1);
        dialog.NamedCounterDeleteClick();
        dialog.CancelButton()->click();
      }));
      EXPECT_EQ(project.GetJSONText(), before);
      EXPECT_FALSE(project.IsDirty());
    }
  }
}

// Every control reaches its place in the project, and a row's values come back exactly.
TEST_F(ProjectSettingsTest, OkWritesEveryPage) {
  // Fill with false starts with the replacement character and the skipping of unchecked items off
  // and the zero padding on. The hook turns each of these round.
  TBatchProject project;
  Fill(project, 0, false);
  // The answers are used in the order of the Add clicks below: first the counter, then the rule.
  // The counter value " 0012 " is trimmed and read as 12.
  AnswerEditor({{"Nr2", " 0012 ", true}, {"", "[0-9]", false, 4}});
  ASSERT_TRUE(Run(project, 0, [](TfrmProjectSettings& dialog) {
    dialog.TitleEdit()->setText("New title");
    dialog.NotesMemo()->setPlainText("n");
    dialog.AutoSaveCheckBox()->setChecked(false);
    dialog.PairRenamingCheckBox()->setChecked(true);
    dialog.ReplaceCheckBox()->setChecked(true);
    dialog.ReplaceWithEdit()->setText("#");
    dialog.DisableReplaceCheckBox()->setChecked(false);
    dialog.ZeroPaddingCheckBox()->setChecked(false);
    dialog.CheckedAffectsCheckBox()->setChecked(true);
    dialog.CheckedAffectsCombo()->setCurrentIndex(0);
    // Rule 2 is "Append number", which uses the start value, so that is typed after the rule has
    // been chosen.
    dialog.RuleCombo()->setCurrentIndex(2);
    dialog.StartEdit()->setText("100");
    dialog.DefaultSourcePathEdit()->setText("/data");
    dialog.NamedCounterAddClick();
    dialog.FilenameValidationAddClick();
    dialog.OKButton()->click();
  }));
  EXPECT_EQ(project.Title, "New title");
  EXPECT_EQ(project.Notes, "n");
  EXPECT_FALSE(project.AutoSave);
  EXPECT_TRUE(project.PairRename);
  EXPECT_TRUE(project.Overrides.ReplaceCharOverride);
  EXPECT_EQ(project.Overrides.ReplaceChar, "#");
  EXPECT_FALSE(project.Overrides.ReplaceCharDisabled);
  // Turned off, an override keeps its stored value.
  EXPECT_FALSE(project.Overrides.IncNrZeroPaddingOverride);
  EXPECT_EQ(project.Overrides.IncNrZeroPadding, !Config.IncNrZeroPadding);
  EXPECT_TRUE(project.Overrides.IncNrSkipUncheckedOverride);
  EXPECT_TRUE(project.Overrides.IncNrSkipUnchecked);
  // The rule is identified by its place in the rule manager, not by its caption.
  EXPECT_EQ(project.RuleManager->IndexOfRule(&project.NameCollisionRule()), 2);
  EXPECT_EQ(project.NameCollisionRule().StartValue, "100");
  // Nobody typed a separator: the text of the former rule 0 has moved over to the new rule object.
  EXPECT_EQ(project.NameCollisionRule().Separator, " - ");
  EXPECT_EQ(project.DefaultSourcePath, "/data");
  // The two counters from Fill come first, in their old order and with their extreme values exact,
  // and the added one goes to the end.
  ASSERT_EQ(project.NamedCounters.size(), 3u);
  EXPECT_EQ(project.NamedCounters[0]->Value, INT64_MIN);
  EXPECT_EQ(project.NamedCounters[1]->Value, INT64_MAX);
  EXPECT_EQ(project.NamedCounters[2]->Name, "Nr2");
  EXPECT_EQ(project.NamedCounters[2]->Value, 12);
  EXPECT_TRUE(project.NamedCounters[2]->Ask);
  ASSERT_EQ(project.CustomTags.size(), 2u);
  // The blanks survive because this row was never opened in the item editor, which trims a name.
  EXPECT_EQ(project.CustomTags[0]->Name, " Client ");
  EXPECT_EQ(project.CustomTags[0]->Value, "  <Name>  ");
  ASSERT_EQ(project.ValidationRules.size(), 5u);
  // Fill supplies rules 0 to 3, so the added one is number 4, with the match type chosen in the
  // editor.
  EXPECT_EQ(project.ValidationRules[4].Match, 4);
  EXPECT_EQ(project.ValidationRules[4].Pattern, "[0-9]");
}

// Page 1..6 opens that page and leaves the remembered one alone; 0 opens the remembered page,
// clamped, and remembers where the dialog was left, after OK and Cancel alike.
TEST_F(ProjectSettingsTest, ThePageShownAndThePageRemembered) {
  struct TCase {
    // argument counts pages from 1, with 0 for the remembered one; the other numbers count from 0.
    // leaveOn is the menu row chosen before closing, and -1 stays on the page shown.
    int argument, stored, shown, leaveOn, storedAfter;
    bool ok;
  };
  // There are six pages, so a stored 9 opens page 5 and a stored -1 opens page 0. In {2, 3, 1, 5,
  // 3, false} argument 2 opens index 1, the user moves to 5, and the stored 3 stays.
  const TCase cases[] = {
      {0, -1, 0, -1, 0, true},  {0, 0, 0, 4, 4, false}, {0, 4, 4, -1, 4, true}, {0, 9, 5, 1, 1, false},
      {1, 3, 0, 5, 3, true},    {2, 3, 1, 5, 3, false}, {3, 5, 2, 0, 5, true},  {4, 0, 3, 2, 0, true},
      {5, 0, 4, -1, 0, false},  {6, 0, 5, -1, 0, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.argument) + " " + std::to_string(c.stored));
    Config.ProjectSettingsPage = c.stored;
    TBatchProject project;
    int shown = -1, listed = -1;
    Run(project, c.argument, [&](TfrmProjectSettings& dialog) {
      // The page stack and the menu beside it are read separately, since they have to agree from
      // the start.
      shown = dialog.Pages()->currentIndex();
      listed = dialog.MenuList()->currentRow();
      if (c.leaveOn >= 0) dialog.MenuList()->setCurrentRow(c.leaveOn);
      (c.ok ? dialog.OKButton() : dialog.CancelButton())->click();
    });
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(listed, c.shown);
    EXPECT_EQ(Config.ProjectSettingsPage, c.storedAfter);
  }
}

// The table follows the order of the combo box, so its captions also fix the index of each rule on
// which other tests rely. Each rule shows only the panels for the texts it uses.
TEST_F(ProjectSettingsTest, RulePanelsFollowTheChosenRule) {
  struct TCase {
    const char* caption;
    bool separator, pattern, start;
  };
  const TCase cases[] = {
      {"Fail", false, false, false},          {"Ignore", false, false, false},
      {"Append number", true, false, true},   {"Append character", true, false, true},
      {"Append image sub second", true, false, false}, {"Append pattern", true, true, false},
      {"New name", false, true, false},
  };
  TBatchProject project;
  // The dialog has to open on the page with the rule, because isVisible is false for a panel on a
  // page that is not in front, whatever the rule.
  Run(project, 3, [&](TfrmProjectSettings& dialog) {
    ASSERT_EQ(dialog.RuleCombo()->count(), 7);
    for (int i = 0; i < 7; ++i) {
      const TCase& c = cases[i];
      SCOPED_TRACE(c.caption);
      // A different text in each round, set before the rule changes, so the last check of the
      // round cannot be met by a text from the round before.
      dialog.SeparatorEdit()->setText(QString::number(i));
      dialog.RuleCombo()->setCurrentIndex(i);
      EXPECT_EQ(dialog.RuleCombo()->currentText().toStdString(), c.caption);
      EXPECT_EQ(dialog.SeparatorPanel()->isVisible(), c.separator);
      EXPECT_EQ(dialog.PatternPanel()->isVisible(), c.pattern);
      EXPECT_EQ(dialog.StartPanel()->isVisible(), c.start);
      // Hidden edits keep their texts.
      EXPECT_EQ(dialog.SeparatorEdit()->text(), QString::number(i));
    }
  });
}

// An override that is off shows the configuration's value, disabled; its check box enables it.
// The Yes/No combos: index 0 stands for true.
TEST_F(ProjectSettingsTest, OverridesShowTheEffectiveValueAndEnableWithTheirBoxes) {
  // The project's stored values are the opposite or plainly different, so each check tells which
  // of the two the dialog shows: " ." comes from the configuration, not "project".
  Config.WordSeparator = " .";
  Config.IncNrZeroPadding = true;
  Config.IncNrSkipUnchecked = false;
  TBatchProject project;
  project.Overrides.WordSeparators = "project";
  project.Overrides.IncNrSkipUncheckedOverride = true;
  project.Overrides.IncNrSkipUnchecked = true;
  Run(project, 2, [](TfrmProjectSettings& dialog) {
    EXPECT_EQ(dialog.WordSeparatorEdit()->text().toStdString(), " .");
    EXPECT_FALSE(dialog.WordSeparatorEdit()->isEnabled());
    EXPECT_EQ(dialog.ZeroPaddingCombo()->currentIndex(), 0);
    EXPECT_EQ(dialog.ZeroPaddingCombo()->currentText().toStdString(), "Yes");
    EXPECT_FALSE(dialog.ZeroPaddingCombo()->isEnabled());
    // This override is on, so the project's true wins over the configuration's false and the combo
    // stands on its first entry.
    EXPECT_EQ(dialog.CheckedAffectsCombo()->currentIndex(), 0);
    EXPECT_TRUE(dialog.CheckedAffectsCombo()->isEnabled());
    EXPECT_FALSE(dialog.ReplaceWithEdit()->isEnabled());
    EXPECT_FALSE(dialog.DisableReplaceCheckBox()->isEnabled());
    // The replacement box rules two controls, the text and the check box beside it, and so it
    // appears twice.
    const std::pair<QCheckBox*, QWidget*> pairs[] = {
        {dialog.ReplaceCheckBox(), dialog.ReplaceWithEdit()},
        {dialog.ReplaceCheckBox(), dialog.DisableReplaceCheckBox()},
        {dialog.WordSepCheckBox(), dialog.WordSeparatorEdit()},
        {dialog.TitleCaseCheckBox(), dialog.TitleCaseEdit()},
        {dialog.ZeroPaddingCheckBox(), dialog.ZeroPaddingCombo()},
        {dialog.CheckedAffectsCheckBox(), dialog.CheckedAffectsCombo()},
    };
    // Each box is switched on and off again, so all the overrides are off when the loop ends.
    for (const auto& [box, control] : pairs) {
      SCOPED_TRACE(control->objectName().toStdString());
      box->setChecked(true);
      EXPECT_TRUE(control->isEnabled());
      box->setChecked(false);
      EXPECT_FALSE(control->isEnabled());
    }
    // Only this override is on when OK is pressed, and index 1 stands for false, which the project
    // has to hold afterwards in place of its former true.
    dialog.CheckedAffectsCheckBox()->setChecked(true);
    dialog.CheckedAffectsCombo()->setCurrentIndex(1);
    dialog.OKButton()->click();
  });
  EXPECT_FALSE(project.Overrides.WordSeparatorsOverride);
  // The box was on for a moment, but it is off at OK, so the stored text has to be the old one and
  // not the configuration's text from the edit.
  EXPECT_EQ(project.Overrides.WordSeparators, "project");
  EXPECT_FALSE(project.Overrides.IncNrSkipUnchecked);
}

// The same text "a é" is refused with the override on and passes with it off, where it is not
// used. An empty list passes as well.
TEST_F(ProjectSettingsTest, WordSeparatorsMustBeAsciiWhileTheirOverrideIsOn) {
  struct TCase {
    bool on;
    const char* text;
    bool passes;
  };
  const TCase cases[] = {{true, " -_.,;()", true}, {true, "a é", false}, {false, "a é", true}, {true, "", true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    messages.clear();
    TBatchProject project;
    // Counts the refusals: it goes up only when the dialog is still open after OK.
    int okPresses = 0;
    const bool ok = Run(project, 2, [&](TfrmProjectSettings& dialog) {
      dialog.WordSepCheckBox()->setChecked(c.on);
      dialog.WordSeparatorEdit()->setText(QString::fromUtf8(c.text));
      dialog.TitleEdit()->setText("kept");
      dialog.OKButton()->click();
      // An accepted OK has closed the dialog, and the rest is for a refusal.
      if (!dialog.isVisible()) return;
      // Refused: the dialog stays, with the page and every entry.
      ++okPresses;
      // CurrentPage counts from 0, so this is the page that Run opened as 2, the one with the
      // separators.
      EXPECT_EQ(dialog.CurrentPage(), 1);
      EXPECT_EQ(dialog.TitleEdit()->text().toStdString(), "kept");
      // Ends the refused dialog, so Execute returns false and the project must not have taken
      // anything.
      dialog.CancelButton()->click();
    });
    EXPECT_EQ(ok, c.passes);
    EXPECT_EQ(okPresses, c.passes ? 0 : 1);
    EXPECT_EQ(messages, c.passes ? std::vector<std::string>{}
                                 : std::vector<std::string>{"Word separator list has invalid characters"});
    // With the override off the typed text is not compared, since only an active override has to
    // take it over.
    if (c.on && c.passes) {
      EXPECT_EQ(project.Overrides.WordSeparators, c.text);
    }
    // The box was on in the refused case, so a flag that is on here would mean that the refused
    // entries had been written.
    if (!c.passes) {
      EXPECT_FALSE(project.Overrides.WordSeparatorsOverride);
    }
  }
}

// The fields are locked but still show the project's title and notes. If OK took locked fields for
// empty ones, the title and the notes would be lost, and the JSON text would show it.
TEST_F(ProjectSettingsTest, WithoutAFileTheProjectPageExplainsAndOkKeepsItsFields) {
  TBatchProject project;
  project.Title = "T";
  project.Notes = "N";
  project.MarkClean();
  const std::string before = project.GetJSONText();
  // Page 1 has to be in front, or the two information labels would not count as visible.
  Run(project, 1, [](TfrmProjectSettings& dialog) {
    EXPECT_FALSE(dialog.TitleEdit()->isEnabled());
    EXPECT_FALSE(dialog.AutoSaveCheckBox()->isEnabled());
    EXPECT_TRUE(dialog.NotesMemo()->isReadOnly());
    EXPECT_FALSE(dialog.AutoSaveInfo()->isVisible());
    EXPECT_TRUE(dialog.NoFileInfo()->isVisible());
    EXPECT_EQ(dialog.TitleEdit()->text().toStdString(), "T");
    dialog.OKButton()->click();
  });
  EXPECT_EQ(project.GetJSONText(), before);
  // The same project gets a file name and is opened again; each run builds its dialog from the
  // project's present state, so the fields are open now.
  project.FileName = "/tmp/x.zelv";
  Run(project, 1, [](TfrmProjectSettings& dialog) {
    EXPECT_TRUE(dialog.TitleEdit()->isEnabled());
    EXPECT_FALSE(dialog.NotesMemo()->isReadOnly());
    EXPECT_TRUE(dialog.AutoSaveInfo()->isVisible());
    EXPECT_FALSE(dialog.NoFileInfo()->isVisible());
    EXPECT_EQ(dialog.FileEdit()->text().toStdString(), "/tmp/x.zelv");
    // The path is for display only and stays read-only even when there is a file.
    EXPECT_TRUE(dialog.FileEdit()->isReadOnly());
    dialog.CancelButton()->click();
  });
}

// Names of tags and counters are unique as the project looks them up (A to Z without case); a
// row may change the case of its own name.
TEST_F(ProjectSettingsTest, DuplicateNamesAreRefused) {
  // Only A to Z are compared without case, so "CLIENT" clashes with "Client", while "ørsted" is a
  // different name from "Ørsted".
  TBatchProject project;
  AddProjectTag(project, "Client", "a", false);
  AddProjectTag(project, "Ørsted", "b", false);
  AddProjectCounter(project, "Invoice", 3, false);
  // All the cases run in one open dialog, so each finds the rows as the earlier ones left them,
  // and their order matters.
  Run(project, 5, [&](TfrmProjectSettings& dialog) {
    struct TCase {
      int list;
      int editRow;  // -1: Add
      std::string name;
      bool refused;
    };
    // After the third case there are three tags, and after the fourth row 0 is called "CLIENT".
    // Giving row 1 the name "client" still clashes with it. The last case adds a counter "Client",
    // which passes because tags and counters are checked separately.
    const TCase cases[] = {
        {kTags, -1, "CLIENT", true},   {kTags, -1, "client", true},   {kTags, -1, "ørsted", false},
        {kTags, 0, "CLIENT", false},   {kTags, 1, "client", true},    {kCounters, -1, "invoice", true},
        {kCounters, 0, "INVOICE", false}, {kCounters, -1, "Client", false},
    };
    for (const TCase& c : cases) {
      SCOPED_TRACE(c.name + " " + std::to_string(c.editRow));
      messages.clear();
      const int countBefore = dialog.List(c.list)->topLevelItemCount();
      std::vector<std::string> before;
      if (c.editRow >= 0) before = Row(dialog, c.list, c.editRow);
      // The value "1" is valid for a tag and for a counter, so only the name can be the reason for
      // a refusal.
      AnswerEditor({{c.name, "1"}});
      if (c.editRow >= 0) {
        SelectRow(dialog, c.list, c.editRow);
        (c.list == kTags ? dialog.EditButton(kTags) : dialog.EditButton(kCounters))->click();
      } else {
        dialog.AddButton(c.list)->click();
      }
      EXPECT_EQ(messages, c.refused ? std::vector<std::string>{"A value with that name already exists"}
                                    : std::vector<std::string>{});
      // One row more only for an Add that was accepted; an edit never changes the count.
      EXPECT_EQ(dialog.List(c.list)->topLevelItemCount(), countBefore + (c.editRow < 0 && !c.refused ? 1 : 0));
      if (c.editRow >= 0 && c.refused) {
        EXPECT_EQ(Row(dialog, c.list, c.editRow), before);
      }
    }
    dialog.OKButton()->click();
  });
  // Two tags from the start and the added "ørsted" make three. The edit changed the case of the
  // first one in its place, and the new one stands at the end.
  ASSERT_EQ(project.CustomTags.size(), 3u);
  EXPECT_EQ(project.CustomTags[0]->Name, "CLIENT");
  EXPECT_EQ(project.CustomTags[2]->Name, "ørsted");
  EXPECT_EQ(project.NamedCounters[0]->Name, "INVOICE");
}

// Add opens the editor with the list's caption and starting values and shows the new row
// selected; Edit and a double click open it on the row; Remove takes the row at once and leaves
// Edit and Remove disabled without a selection.
TEST_F(ProjectSettingsTest, ListCommands) {
  TBatchProject project;
  AddProjectTag(project, "Client", "<Name>", true);
  Run(project, 6, [&](TfrmProjectSettings& dialog) {
    // Nothing is selected when the dialog opens, not even in the tag list, which has a row
    // already.
    for (int list : {kRules, kTags, kCounters}) {
      EXPECT_FALSE(dialog.EditButton(list)->isEnabled());
      EXPECT_FALSE(dialog.RemoveButton(list)->isEnabled());
    }
    AnswerEditor({{"Nr", "1"}});
    dialog.AddButton(kCounters)->click();
    // Between the bars stands the empty name, then the starting value 1.
    EXPECT_EQ(editorSeen, (std::vector<std::string>{"Named counters||1"}));
    // The first column shows the tag as it is used in a pattern, not the bare name; the last one
    // shows the ask flag as a word.
    EXPECT_EQ(Row(dialog, kCounters, 0), (std::vector<std::string>{"<Inc Nr:Nr>", "1", "No"}));
    EXPECT_TRUE(dialog.List(kCounters)->topLevelItem(0)->isSelected());
    EXPECT_TRUE(dialog.EditButton(kCounters)->isEnabled());

    // A rule has no name, so the first field stays empty. Match type 3 appears in the row as
    // "Equals".
    AnswerEditor({{"", "x+", false, 3}});
    dialog.AddButton(kRules)->click();
    EXPECT_EQ(editorSeen, (std::vector<std::string>{"Filename validation||"}));
    EXPECT_EQ(Row(dialog, kRules, 0), (std::vector<std::string>{"Equals", "x+"}));

    AnswerEditor({{"Customer", "<Name> Ltd", false}});
    QTreeWidgetItem* row = SelectRow(dialog, kTags, 0);
    // Emitting the signal stands for the double click and needs no mouse position. The editor must
    // open with the bare name Client, although the row shows "<Project Client>".
    emit dialog.List(kTags)->itemDoubleClicked(row, 0);
    EXPECT_EQ(editorSeen, (std::vector<std::string>{"Tags|Client|<Name>"}));
    // All three columns are new: the tag was created with the ask flag on, and the answer turned
    // it off.
    EXPECT_EQ(Row(dialog, kTags, 0), (std::vector<std::string>{"<Project Customer>", "<Name> Ltd", "No"}));

    // Cancel in the editor changes nothing.
    AnswerEditor({{"", ""}});
    dialog.EditButton(kTags)->click();
    EXPECT_EQ(Row(dialog, kTags, 0), (std::vector<std::string>{"<Project Customer>", "<Name> Ltd", "No"}));

    SelectRow(dialog, kTags, 0);
    dialog.RemoveButton(kTags)->click();
    EXPECT_EQ(dialog.List(kTags)->topLevelItemCount(), 0);
    // The only tag is gone, so there is no selection left for either button to act on.
    EXPECT_FALSE(dialog.EditButton(kTags)->isEnabled());
    EXPECT_FALSE(dialog.RemoveButton(kTags)->isEnabled());
    // Without a selection, Edit does nothing.
    AnswerEditor({});
    // The handler is called directly, because a click on the disabled button would do nothing and
    // prove nothing. The record was just cleared, so an empty one means the editor did not open.
    dialog.CustomTagEditClick();
    EXPECT_TRUE(editorSeen.empty());
    dialog.OKButton()->click();
  });
  // The commands worked on the dialog's rows; what they add up to reaches the project with OK.
  EXPECT_TRUE(project.CustomTags.empty());
  ASSERT_EQ(project.NamedCounters.size(), 1u);
  EXPECT_FALSE(project.NamedCounters[0]->Ask);
  EXPECT_EQ(project.NamedCounters[0]->Value, 1);
}

// Remove used from the keyboard goes on: the row that takes the removed one's place (the last
// when it was the last) is the selection, Remove keeps the keyboard's place, and once no row is
// left the place goes to Add.
TEST_F(ProjectSettingsTest, RemoveByTheKeyboardGoesOnWithTheNextRowAndEndsOnAdd) {
  TBatchProject project;
  for (const char* name : {"A", "B", "C"}) AddProjectTag(project, name, "<Name>", false);
  Run(project, 6, [&](TfrmProjectSettings& dialog) {
    // Keyboard focus belongs to the active window, so the dialog is made that before a button gets
    // the focus.
    QApplication::setActiveWindow(&dialog);
    const auto names = [&] {
      std::vector<std::string> shown;
      for (int i = 0; i < dialog.List(kTags)->topLevelItemCount(); ++i) shown.push_back(Row(dialog, kTags, i)[0]);
      return shown;
    };
    // Gives the text of the single selected row, or otherwise a count such as "0 rows", so a
    // failed check says what was selected.
    const auto selected = [&] {
      const QList<QTreeWidgetItem*> rows = dialog.List(kTags)->selectedItems();
      return rows.size() == 1 ? rows.front()->text(0).toStdString() : std::to_string(rows.size()) + " rows";
    };
    // Starting in the middle covers the three cases in turn: after B goes, C takes its place;
    // after C, which was last, A is selected; after A the list is empty.
    SelectRow(dialog, kTags, 1);
    QPushButton* remove = dialog.RemoveButton(kTags);
    // The focus is set once. The later key presses rely on the button keeping it while the list
    // changes.
    remove->setFocus(Qt::TabFocusReason);
    QTest::keyClick(remove, Qt::Key_Space);
    EXPECT_EQ(names(), (std::vector<std::string>{"<Project A>", "<Project C>"}));
    EXPECT_EQ(selected(), "<Project C>");
    EXPECT_EQ(dialog.focusWidget(), remove);
    QTest::keyClick(remove, Qt::Key_Space);
    EXPECT_EQ(names(), (std::vector<std::string>{"<Project A>"}));
    EXPECT_EQ(selected(), "<Project A>");
    EXPECT_EQ(dialog.focusWidget(), remove);
    QTest::keyClick(remove, Qt::Key_Space);
    EXPECT_TRUE(names().empty());
    EXPECT_FALSE(remove->isEnabled());
    // A disabled button cannot keep the keyboard focus, so without a deliberate move it could end
    // up on some other control.
    EXPECT_EQ(dialog.focusWidget(), dialog.AddButton(kTags));
    dialog.OKButton()->click();
  });
  EXPECT_TRUE(project.CustomTags.empty());
}

// The chooser is replaced by a function that reads answer anew on each call. The hook changes that
// variable between clicks to play a chosen folder, a cancelled dialog and a failure.
TEST_F(ProjectSettingsTest, TheFolderPickerReplacesThePathOnlyWithAnAnswer) {
  std::vector<std::string> starts;
  std::string answer = "/chosen/folder";
  TfrmProjectSettings::SetFolderChooserForTesting([&](const std::string& start) {
    // Records where the picker would start. That is the path in the edit at that moment, so the
    // second and third calls start from the folder chosen first.
    starts.push_back(start);
    if (answer == "throw") throw std::runtime_error("No such folder");
    return answer;
  });
  TBatchProject project;
  project.DefaultSourcePath = "/start";
  Run(project, 4, [&](TfrmProjectSettings& dialog) {
    // Found by its object name, so a renamed button would give a null pointer here.
    auto* button = dialog.findChild<QAbstractButton*>("btnDefaultSourcePath");
    button->click();
    EXPECT_EQ(dialog.DefaultSourcePathEdit()->text().toStdString(), "/chosen/folder");
    answer = "";
    button->click();
    EXPECT_EQ(dialog.DefaultSourcePathEdit()->text().toStdString(), "/chosen/folder");
    // A failing handler is reported and the dialog goes on.
    answer = "throw";
    button->click();
    EXPECT_TRUE(dialog.isVisible());
    dialog.OKButton()->click();
  });
  EXPECT_EQ(starts, (std::vector<std::string>{"/start", "/chosen/folder", "/chosen/folder"}));
  // Only the failure produced a message; the empty answer counts as Cancel and is passed over in
  // silence.
  EXPECT_EQ(messages.size(), 1u);
  EXPECT_EQ(project.DefaultSourcePath, "/chosen/folder");
}

// Writing builds the new rule and lists completely before it installs any of them: a row that
// cannot be written leaves the whole project as it was.
TEST_F(ProjectSettingsTest, AFailedWriteLeavesTheProjectAsItWas) {
  TBatchProject project;
  Fill(project, 2, true);
  const std::string before = project.GetJSONText();
  // The address is kept, because a new rule with equal contents would not show in the JSON text.
  const TNameCollisionRule* rule = &project.NameCollisionRule();
  // Built directly and not through Execute, so that the test can call WriteProject itself and see
  // the exception.
  TfrmProjectSettings dialog(nullptr, project);
  // The rule, the title and the list of rules get valid changes first. Had any of them been
  // written before the failure, the project would differ.
  dialog.RuleCombo()->setCurrentIndex(6);
  dialog.TitleEdit()->setText("changed");
  SelectRow(dialog, kRules, 0);
  dialog.FilenameValidationDeleteClick();
  // A counter row whose value is not a number, as no editor would let through.
  QTreeWidgetItem* broken = dialog.List(kCounters)->topLevelItem(0)->clone();
  broken->setData(0, Qt::UserRole + 1, QByteArray("twelve"));
  // The tree takes ownership of the clone. It goes to the end, so the good counters are handled
  // before the broken one stops the writing.
  dialog.List(kCounters)->addTopLevelItem(broken);
  EXPECT_ANY_THROW(dialog.WriteProject());
  EXPECT_EQ(&project.NameCollisionRule(), rule);
  EXPECT_EQ(project.GetJSONText(), before);
}

// The key is pressed in a list on the page, not in the dialog itself, so the help must also open
// when a child control has the focus.
TEST_F(ProjectSettingsTest, F1OpensTheProjectSettingsHelpPage) {
  std::vector<std::string> urls;
  // The replacement opener records the address, so no browser starts. It refers to a local vector
  // and has to be removed before the test ends.
  TAppGuiHelper::SetURLOpenerForTesting([&urls](const std::string& url) { urls.push_back(url); });
  TBatchProject project;
  Run(project, 5, [](TfrmProjectSettings& dialog) {
    dialog.List(kTags)->setFocus();
    QTest::keyClick(dialog.List(kTags), Qt::Key_F1);
    dialog.CancelButton()->click();
  });
  TAppGuiHelper::SetURLOpenerForTesting(nullptr);
  ASSERT_EQ(urls.size(), 1u);
  // Only the path is compared; the rest of the address may change without failing the test.
  EXPECT_NE(urls[0].find("/user_guide/v4/project_settings"), std::string::npos) << urls[0];
}

}  // namespace
}  // namespace zelv
