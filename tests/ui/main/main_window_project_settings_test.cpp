// The main window's way into the project settings, and the questions a loaded file brings: how
// to take its scripts and the values its project asks for.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <algorithm>

#include "batch/batch_project.h"
#include "core/config.h"
#include "main_window_fixture.h"
#include "methods/batch_method.h"
#include "methods/method_catalogue.h"
#include "platform/file_system.h"
#include "test_support.h"
#include "ui/batch/errors_frame.h"
#include "ui/dialogs/load_script_dialog.h"
#include "ui/dialogs/project_item_editor.h"
#include "ui/dialogs/project_settings_dialog.h"
#include "ui/dialogs/project_values_dialog.h"
#include "ui/main/main_window.h"
#include "ui/tags/insert_tag_frame.h"
#include "ui/tags/tag_catalogue_table.h"
#include "ui/tags/insert_tag_window.h"

namespace zelv {
namespace {

using test::TempDir;

// Drives a real main window through the project settings dialog and through the script and value
// prompts a loaded file raises, then checks the bar, the project in memory and the files written.
// Each dialog has a static exec hook that stands in for the user, so a test installs the hook
// first and then clicks or loads; the hook acts on the dialog and closes it itself. Saves end
// later than the call that starts them, so a test settles them before it reads a file or the dirty
// mark.
class ProjectSettingsWindowTest : public test::TMainWindowFixture {
protected:
  void SetUp() override {
    TMainWindowFixture::SetUp();
    window = std::make_unique<TZelvMain>();
  }
  // The hooks are static and capture the test or its locals, so they are cleared here; left set,
  // they would reach into a finished test. The window goes before the base fixture it was built
  // on.
  void TearDown() override {
    TfrmProjectSettings::SetExecHookForTesting(nullptr);
    TfrmProjectItemEditor::SetExecHookForTesting(nullptr);
    TfrmProjectValues::SetExecHookForTesting(nullptr);
    TfrmLoadScript::SetExecHookForTesting(nullptr);
    TInsertTagWnd::SetExecHookForTesting(nullptr);
    window.reset();
    TMainWindowFixture::TearDown();
  }
  // A missing child is recorded as a failure under its name, but the test goes on and the caller
  // gets null. Anything that is not a button, such as a QLabel, needs its type given.
  template <typename T = QAbstractButton>
  T* Child(const char* name) {
    T* child = window->findChild<T*>(name);
    EXPECT_NE(child, nullptr) << name;
    return child;
  }
  // The dialog opens on a page, the hook acts, OK or Cancel closes it.
  void AnswerSettings(const std::function<void(TfrmProjectSettings&)>& act, bool ok = true) {
    // Each call starts a new record, so pagesOpened holds the openings since the last
    // AnswerSettings, in order.
    pagesOpened.clear();
    // act and ok are captured by value because the hook runs after this function has returned.
    TfrmProjectSettings::SetExecHookForTesting([this, act, ok](TfrmProjectSettings& dialog) {
      // The page is noted before act runs, since act may select another one.
      pagesOpened.push_back(dialog.CurrentPage());
      if (act) act(dialog);
      (ok ? dialog.OKButton() : dialog.CancelButton())->click();
    });
  }
  // Builds the file without the window. prepare runs once the methods exist, so it can reach them
  // by index.
  static void WriteList(const std::string& file, const std::vector<std::string>& ids,
                        const std::function<void(TBatchProject&)>& prepare = nullptr) {
    TBatchProject project;
    for (const std::string& id : ids) project.Methods.push_back(CreateMethodById(id));
    if (prepare) prepare(project);
    project.SaveToFile(file, false);
  }

  std::unique_ptr<TZelvMain> window;
  std::vector<int> pagesOpened;
};

TEST_F(ProjectSettingsWindowTest, TheButtonsAndTheLinkOpenTheSettingsOnTheirPages) {
  auto* smallRule = Child<QToolButton>("btnSmallMenuRule");
  EXPECT_TRUE(Child("btnProjectSettings")->isEnabled());
  EXPECT_TRUE(Child("btnNameCollisionRule")->isEnabled());
  EXPECT_TRUE(smallRule->isEnabled());
  // Without a menu of its own, the small button's click goes straight to the dialog.
  EXPECT_EQ(smallRule->menu(), nullptr);

  Config.ProjectSettingsPage = 4;
  AnswerSettings(nullptr, false);
  Child("btnProjectSettings")->click();
  Child("btnNameCollisionRule")->click();
  smallRule->click();
  TErrorsFrame frame(window.get());
  frame.linkNameCollisionRuleClick();
  // The settings button opens on the remembered page 4; the two rule buttons and the link open on
  // page 2 whatever is remembered.
  EXPECT_EQ(pagesOpened, (std::vector<int>{4, 2, 2, 2}));
  // Only the dialog opened on its remembered page remembers where it was left.
  AnswerSettings([](TfrmProjectSettings& dialog) { dialog.SelectPage(1); }, false);
  frame.linkNameCollisionRuleClick();
  EXPECT_EQ(Config.ProjectSettingsPage, 4);
  Child("btnProjectSettings")->click();
  // The page is remembered even though the dialog was left with Cancel.
  EXPECT_EQ(Config.ProjectSettingsPage, 1);
}

// After OK the bar shows the new rule and title at once, without waiting for a test batch.
TEST_F(ProjectSettingsWindowTest, OkShowsTheNewRuleAndTitleInTheBar) {
  TempDir dir;
  // Saving first gives the project a name and a clean state, so the "*" checked below can only
  // come from the settings.
  window->SaveProjectToFile(dir / "job.zelv", true);
  SettleSaves();
  AnswerSettings([](TfrmProjectSettings& dialog) {
    dialog.RuleCombo()->setCurrentIndex(2);
    dialog.TitleEdit()->setText("Holiday");
  });
  Child("btnNameCollisionRule")->click();
  EXPECT_EQ(Child("btnNameCollisionRule")->text().toStdString(), "Name collision rule: Append number  ");
  EXPECT_EQ(Child<QLabel>("lblProjectName")->text().toStdString(), "Holiday");
  EXPECT_EQ(Child<QLabel>("lblProjectDirty")->text().toStdString(), "*");

  // Cancel changes nothing.
  AnswerSettings([](TfrmProjectSettings& dialog) { dialog.RuleCombo()->setCurrentIndex(0); }, false);
  Child("btnProjectSettings")->click();
  EXPECT_EQ(Child("btnNameCollisionRule")->text().toStdString(), "Name collision rule: Append number  ");
}

// A named project with autosave is written when the settings are confirmed.
TEST_F(ProjectSettingsWindowTest, ANamedProjectWithAutosaveIsWrittenAfterOk) {
  TempDir dir;
  window->SaveProjectToFile(dir / "job.zelv", true);
  SettleSaves();
  AnswerSettings([](TfrmProjectSettings& dialog) {
    dialog.AutoSaveCheckBox()->setChecked(true);
    dialog.TitleEdit()->setText("Saved title");
    // Toggled rather than set, so the test sees a change whatever the default is.
    dialog.PairRenamingCheckBox()->setChecked(!dialog.PairRenamingCheckBox()->isChecked());
  });
  // The hook is installed but has not run yet, so this is still the old value.
  const bool pairBefore = window->Project().PairRename;
  Child("btnProjectSettings")->click();
  SettleSaves();
  EXPECT_NE(window->Project().PairRename, pairBefore);
  EXPECT_EQ(Child("mniPairRenaming")->isChecked(), window->Project().PairRename);
  EXPECT_FALSE(window->Project().IsDirty());
  // Read back from the disk, which shows that the confirmed settings were written and not just
  // kept in memory.
  std::unique_ptr<TBatchProject> saved = TBatchProject::LoadFromFile(dir / "job.zelv", true, true, false);
  EXPECT_EQ(saved->Title, "Saved title");
  EXPECT_TRUE(saved->AutoSave);
  EXPECT_EQ(Child<QLabel>("lblProjectDirty")->text().toStdString(), "");
}

TEST_F(ProjectSettingsWindowTest, NewTagsAndCountersAppearInTheInsertTagWindow) {
  // One hook serves both editors; the mode tells a named counter from a custom tag.
  TfrmProjectItemEditor::SetExecHookForTesting([](TfrmProjectItemEditor& editor) {
    editor.NameEdit()->setText(editor.Mode() == TfrmProjectItemEditor::pieNamedCounter ? "Invoice" : "Client");
    editor.ValueEdit()->setText("5");
    editor.OKButton()->click();
  });
  // Each add opens the item editor inside this hook, so both items are in place before OK is
  // clicked.
  AnswerSettings([](TfrmProjectSettings& dialog) {
    dialog.CustomTagAddClick();
    dialog.NamedCounterAddClick();
  });
  Child("btnProjectSettings")->click();
  std::vector<std::string> data, numbers;
  TInsertTagWnd::SetExecHookForTesting([&](TInsertTagWnd& tags) {
    for (TBLabel* label : tags.TagCatalogue()->TagLabels(tpData)) data.push_back(label->TagText());
    for (TBLabel* label : tags.TagCatalogue()->TagLabels(tpNumber)) numbers.push_back(label->TagText());
    tags.reject();
  });
  window->btnOutputFolderTagsClick();
  // Searched for rather than compared as a whole list, as the catalogue may show other tags beside
  // the new one.
  EXPECT_NE(std::find(data.begin(), data.end(), "<Project Client>"), data.end());
  EXPECT_NE(std::find(numbers.begin(), numbers.end(), "<Inc Nr:Invoice>"), numbers.end());
}

// Opening a file with Script methods: the prompt answers for all of them, then the project's
// asked values follow. The saved project shows what came in.
TEST_F(ProjectSettingsWindowTest, OpeningAFileAsksAboutScriptsThenForTheValues) {
  TempDir dir;
  // Writes the file anew for each load, so every case starts from the same methods and a counter
  // of 3.
  const auto write = [&] {
    WriteList(dir / "mixed.zelv", {"script", "replace", "script", "newname"}, [](TBatchProject& project) {
      // The second script is inactive in the file, which tells "keep as saved" from "switch on".
      project.Methods[2]->Active = false;
      auto counter = std::make_unique<TBatchProjectNamedCounter>();
      counter->Name = "Nr";
      counter->Value = 3;
      counter->Ask = true;
      project.NamedCounters.push_back(std::move(counter));
    });
  };
  struct TCase {
    int32_t answer;  // the radio button pressed
    std::vector<std::string> saved;
  };
  // Active keeps each script's own state, so the second stays "script-". Inactive switches the
  // first one off too. Skip drops both scripts, even the inactive one, and leaves two of the four
  // methods.
  const TCase cases[] = {
      {lsActive, {"script+", "replace+", "script-", "newname+"}},
      {lsInactive, {"script-", "replace+", "script-", "newname+"}},
      {lsSkip, {"replace+", "newname+"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.answer);
    std::vector<std::string> asked;
    TfrmLoadScript::SetExecHookForTesting([&](TfrmLoadScript& prompt) {
      asked.push_back("script");
      QRadioButton* choice = c.answer == lsActive ? prompt.ActiveButton()
                             : c.answer == lsSkip ? prompt.SkipButton()
                                                  : prompt.InactiveButton();
      choice->setChecked(true);
      prompt.OKButton()->click();
    });
    TfrmProjectValues::SetExecHookForTesting([&](TfrmProjectValues& values) {
      asked.push_back("values");
      // The counter is the one value that asks, so it has the first edit; 10 replaces the file's
      // 3.
      values.Edits()[0]->setText("10");
      values.OKButton()->click();
    });
    write();
    answer = TMsgAnswer::No;
    window->LoadProjectFile(dir / "mixed.zelv", true);
    EXPECT_EQ(asked, (std::vector<std::string>{"script", "values"}));
    EXPECT_EQ(window->Project().NamedCounters[0]->Value, 10);
    window->SaveProjectToFile(dir / "saved.zelv", true);
    SettleSaves();
    std::unique_ptr<TBatchProject> saved = TBatchProject::LoadFromFile(dir / "saved.zelv", true, true, false);
    std::vector<std::string> methods;
    for (const auto& method : saved->Methods) methods.push_back(method->GetId() + (method->Active ? "+" : "-"));
    EXPECT_EQ(methods, c.saved);
    EXPECT_EQ(saved->NamedCounters[0]->Value, 10);
  }
  // The session list asks no script question but still asks its values; appending asks about
  // scripts once and asks no values.
  std::vector<std::string> asked;
  // These replace the loop's hooks, which hold references to locals of the loop body that are gone
  // by now.
  TfrmLoadScript::SetExecHookForTesting([&](TfrmLoadScript& prompt) {
    asked.push_back("script");
    prompt.InactiveButton()->setChecked(true);
    prompt.OKButton()->click();
  });
  TfrmProjectValues::SetExecHookForTesting([&](TfrmProjectValues& values) {
    asked.push_back("values");
    values.CancelButton()->click();
  });
  write();
  window->LoadProjectFile(dir / "mixed.zelv", false);
  EXPECT_EQ(asked, (std::vector<std::string>{"values"}));
  // Cancel in the values prompt keeps the 3 from the file.
  EXPECT_EQ(window->Project().NamedCounters[0]->Value, 3);
  EXPECT_TRUE(window->Project().Methods[0]->Active);
  asked.clear();
  window->AppendProjectFile(dir / "mixed.zelv", -1);
  EXPECT_EQ(asked, (std::vector<std::string>{"script"}));
  // Four methods were loaded and four appended: the Inactive answer switches scripts off but drops
  // none.
  EXPECT_EQ(window->Project().Methods.size(), 8u);
}

}  // namespace
}  // namespace zelv
