// Tab reaches, in every dialog and tool window, every control that a click acts on (buttons,
// check boxes, choices, combo boxes, fields, lists and grids, tab bars, links), on every page,
// and comes back to where it started: nothing the mouse can use is out of the keyboard's reach,
// and no control keeps the keyboard in.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <Qsci/qsciscintilla.h>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "batch/batch_project.h"
#include "batch/undo_list.h"
#include "core/app_paths.h"
#include "core/columns.h"
#include "dialog_test_helpers.h"
#include "tab_walk.h"
#include "items/batch_list.h"
#include "items/ren_info.h"
#include "platform/date_time.h"
#include "test_support.h"
#include "ui/base/app_gui_helper.h"
#include "ui/base/file_chooser.h"
#include "ui/base/focus_order.h"
#include "ui/base/keyboard_rules.h"
#include "ui/batch/progress_window.h"
#include "ui/dialogs/about_dialog.h"
#include "ui/dialogs/add_dir_dialog.h"
#include "ui/dialogs/add_folder_choice_dialog.h"
#include "ui/dialogs/command_line_dialog.h"
#include "ui/dialogs/csv_import_data_dialog.h"
#include "ui/dialogs/csv_import_dialog.h"
#include "ui/dialogs/csv_settings_dialog.h"
#include "ui/dialogs/export_dialog.h"
#include "ui/dialogs/first_use_dialog.h"
#include "ui/dialogs/gps_values_dialog.h"
#include "ui/dialogs/js_console_window.h"
#include "ui/dialogs/js_script_window.h"
#include "ui/dialogs/keyboard_shortcut_dialog.h"
#include "ui/dialogs/load_script_dialog.h"
#include "ui/dialogs/metadata_batch_form.h"
#include "ui/dialogs/project_item_editor.h"
#include "ui/dialogs/project_settings_dialog.h"
#include "ui/dialogs/project_values_dialog.h"
#include "ui/dialogs/settings_dialog.h"
#include "ui/dialogs/target_files_action_dialog.h"
#include "ui/dialogs/undo_batch_form.h"
#include "ui/tags/insert_tag_window.h"
#include "ui/views/customize_cols_dialog.h"

namespace zelv {
namespace {

// The undo folder is emptied on both sides of the test, because the undo window lists what lies
// there and the test saves a job of its own into it.
class TabReachTest : public test::TDialogFixture {
protected:
  void SetUp() override {
    TDialogFixture::SetUp();
    // As the program does when it starts.
    InstallReadingOrderTab();
    InstallKeyboardRules();
    std::filesystem::remove_all(GetAppPath(apUndoFolder));
    // The folder itself has to exist again, as the test saves its job file straight into it.
    std::filesystem::create_directories(GetAppPath(apUndoFolder));
  }
  void TearDown() override {
    std::filesystem::remove_all(GetAppPath(apUndoFolder));
    TDialogFixture::TearDown();
  }

  // Shows the window, lets it settle as the user meets it, and walks it, each page of its tabs in
  // turn.
  static void CheckReach(QDialog& dialog, const std::string& name) {
    dialog.show();
    // Qt reports a focus widget only while a window of the application is active, so without this
    // the walk would have no place to start from.
    QApplication::setActiveWindow(&dialog);
    // A fatal failure returns from this function alone; the caller's loop goes on with the next
    // window, and the name tells which one failed.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog)) << name;
    // Handling one event can post others, such as a late layout or focus change. Several passes
    // let those run before the focus is read.
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    if (!QApplication::focusWidget()) {
      // A window that opens on nothing: the keyboard comes in by Tab.
      MoveFocusInReadingOrder(&dialog, true);
      QApplication::processEvents();
    }
    test::WalkEveryPage(&dialog, name);
  }
};

TEST_F(TabReachTest, TabReachesEveryControlAClickActsOnAndComesRound) {
  // Declared first and so destroyed last: the file in it outlasts the list and the windows that
  // refer to it.
  test::TempDir dir;
  test::WriteFile(dir / "a.txt", "x");
  TBatchList list;
  // The list takes ownership of the item; this vector holds plain pointers for the windows that
  // want chosen items instead of a list.
  const std::vector<TRenInfo*> items = {list.Add(std::make_unique<TRenInfo>(dir / "a.txt", true))};
  TColumnList columns;
  columns.Add(TColumn::CreateTyped(ctFileName));
  TBatchProject project;
  const TSettingsHost settingsHost;
  // An undo job, so that the undo window shows its pairs.
  {
    TUndoList job;
    job.DateTime = Now();
    // On the disk a.txt exists and z.txt does not, as after a rename from z.txt to a.txt.
    job.Add(dir / "z.txt", dir / "a.txt");
    // The file name is joined without a separator, so the folder path has to end in one.
    job.SaveToFile(GetAppPath(apUndoFolder) + "1.json");
  }

  // Declared out here because the insert tag window is given only its address, and the box must
  // live longer than that window.
  QCheckBox regexBox;  // a method's "Use regular expressions", checked
  regexBox.setChecked(true);

  // Each case holds a maker and not a finished window, so a window is built when its turn comes,
  // and its settings and waits take effect just before the walk.
  struct TCase {
    const char* name;
    std::function<std::unique_ptr<QDialog>()> make;
  };
  // Wraps a pointer to any of the dialog classes as the one return type that the table needs. The
  // windows have no parent, so this pointer is their sole owner; QDialog's virtual destructor
  // makes deleting them through the base correct.
  const auto make = [](auto* dialog) { return std::unique_ptr<QDialog>(dialog); };
  const TCase cases[] = {
      {"about", [&] { return make(new TAbout(nullptr)); }},
      {"first use", [&] { return make(new TfrmFirstUse(nullptr)); }},
      {"add folder", [&] { return make(new TAddDir(nullptr)); }},
      {"add folder choice", [&] { return make(new TfrmAddFolderChoice(nullptr)); }},
      {"command line", [&] { return make(new TfrmCommandLine(nullptr)); }},
      {"CSV import of files", [&] { return make(new TfrmCSVImport(nullptr)); }},
      {"CSV import of tag data", [&] { return make(new TfrmCSVImportData(nullptr, &list)); }},
      {"CSV settings", [&] { return make(new TfrmCSVSettings(nullptr)); }},
      {"export", [&] { return make(new TfrmExport(nullptr, &columns, &list, true)); }},
      {"GPS values", [&] { return make(new TGPSValuesForm(nullptr, items)); }},
      {"metadata", [&] { return make(new TMetaDataBatchForm(nullptr, items)); }},
      {"script console", [&] { return make(new TfrmJSConsole(nullptr, &list)); }},
      {"script console, its log filtered by item number",
       [&] {
         // Set before the window is built, so that it opens with the filter on. Nothing in this
         // test sets it back, which is why the plain console stands earlier in the table.
         Config.JsConsoleFilterIndex = 1;
         return make(new TfrmJSConsole(nullptr, &list));
       }},
      {"script editor", [&] { return make(new TfrmJSScript(nullptr)); }},
      {"keyboard shortcut", [&] { return make(new TfrmKeyboardShortcut(nullptr)); }},
      {"load script", [&] { return make(new TfrmLoadScript(nullptr)); }},
      {"project rule", [&] { return make(new TfrmProjectItemEditor(nullptr, TfrmProjectItemEditor::pieRule)); }},
      {"project tag", [&] { return make(new TfrmProjectItemEditor(nullptr, TfrmProjectItemEditor::pieCustomTag)); }},
      {"project counter",
       [&] { return make(new TfrmProjectItemEditor(nullptr, TfrmProjectItemEditor::pieNamedCounter)); }},
      {"project settings", [&] { return make(new TfrmProjectSettings(nullptr, project)); }},
      {"project values", [&] { return make(new TfrmProjectValues(nullptr)); }},
      {"settings", [&] { return make(new TSettings(nullptr, settingsHost)); }},
      {"existing target files", [&] { return make(new TfrmTargetFilesAction(nullptr, nullptr, [](bool) {})); }},
      {"undo",
       [&] {
         auto* form = new TUndoBatchForm(nullptr);
         // The job list, and the job chosen, come from the disk off the window's thread.
         EXPECT_TRUE(QTest::qWaitFor([&] { return !form->Waiting(); }, 10000));
         // The folder was emptied in SetUp, so item 0 is the job saved above. Choosing it starts a
         // second load, and without the wait that follows the walk could begin before the pairs
         // have arrived.
         form->listUndoJobs->setCurrentItem(form->listUndoJobs->topLevelItem(0));
         EXPECT_TRUE(QTest::qWaitFor([&] { return !form->Waiting(); }, 10000));
         return make(form);
       }},
      {"columns",
       [&] {
         auto* dialog = new TCustomizeCols(nullptr);
         dialog->LoadColumns(columns, true);
         return make(dialog);
       }},
      {"insert tag", [&] { return make(new TInsertTagWnd(nullptr)); }},
      {"insert tag, with regular expressions",
       [&] {
         auto* window = new TInsertTagWnd(nullptr);
         // Both the option and the box are set before the window is shown, so that the walk meets
         // the extra control.
         window->ShowRegexOption = true;
         window->RegexCheckBox = &regexBox;
         return make(window);
       }},
      {"batch errors", [&] { return make(new TProgressError(nullptr)); }},
      {"file chooser, open",
       [&] {
         auto* chooser = new TFileChooser(nullptr, TFileChooser::TMode::OpenSeveral, "Add files");
         // Starting in the temporary folder gives the list a known file, whatever the working
         // folder holds.
         chooser->SetStartFolder(dir.Path());
         return make(chooser);
       }},
      {"file chooser, save",
       [&] {
         auto* chooser = new TFileChooser(nullptr, TFileChooser::TMode::Save, "Save");
         // Two filters give the type choice more than one entry.
         chooser->SetFilter("Text (*.txt);;All files (*)");
         chooser->SetFileName(dir / "a.txt");
         return make(chooser);
       }},
  };
  for (const TCase& c : cases) {
    // The window lives for one pass of the loop, so no two of these windows exist at once and Tab
    // cannot wander into another.
    std::unique_ptr<QDialog> dialog = c.make();
    CheckReach(*dialog, c.name);
    dialog->hide();
    // Lets the hiding and the loss of focus be handled while the window still exists; it is
    // destroyed right after this.
    QApplication::processEvents();
  }
}

}  // namespace
}  // namespace zelv
