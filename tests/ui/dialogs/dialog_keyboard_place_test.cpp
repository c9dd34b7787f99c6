// The keyboard's place in every dialog and tool window: it opens on a control it can use (never
// on nothing, a text, or a hidden or turned-off control), Enter presses its default button, Esc
// closes it, and the control that opened it has the keyboard again once it is gone. Inside it,
// turning a page and removing the last row of a list leave the place on a control.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QAction>
#include <QItemSelectionModel>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "batch/batch_project.h"
#include "batch/undo_list.h"
#include "core/app_paths.h"
#include "core/columns.h"
#include "dialog_test_helpers.h"
#include "items/batch_list.h"
#include "items/ren_info.h"
#include "platform/date_time.h"
#include "tab_walk.h"
#include "test_support.h"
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

using test::WalkName;

// Whether Enter from where the dialog opens presses its default button.
enum class TEnter {
  PressesDefault,  // the default button is pressed
  Own,             // the opening control uses Enter itself (an editor, a key catcher)
  NoDefault,       // a tool window to read, with no button to end it by Enter
};

struct TDialogCase {
  const char* name;
  std::function<QDialog*()> make;
  TEnter enter;
  // Esc closes it; the script editor has no Cancel, and Esc there only closes its find row.
  bool escCloses = true;
};

class DialogKeyboardPlaceTest : public test::TDialogFixture {
protected:
  void SetUp() override {
    TDialogFixture::SetUp();
    // As the program does when it starts.
    InstallReadingOrderTab();
    InstallKeyboardRules();
    std::filesystem::remove_all(GetAppPath(apUndoFolder));
    std::filesystem::create_directories(GetAppPath(apUndoFolder));
    test::WriteFile(dir_ / "a.txt", "x");
    items_ = {list_.Add(std::make_unique<TRenInfo>(dir_ / "a.txt", true))};
    columns_.Add(TColumn::CreateTyped(ctFileName));
    // An undo job, so that the undo window shows its pairs.
    TUndoList job;
    job.DateTime = Now();
    job.Add(dir_ / "z.txt", dir_ / "a.txt");
    job.SaveToFile(GetAppPath(apUndoFolder) + "1.json");
    // The window a dialog is opened from, by the keyboard on its button.
    owner_ = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(owner_.get());
    layout->addWidget(new QPushButton("Before", owner_.get()));
    opener_ = new QPushButton("Open", owner_.get());
    opener_->setObjectName("btnOpener");
    layout->addWidget(opener_);
    layout->addWidget(new QPushButton("After", owner_.get()));
    owner_->show();
    Activate(owner_.get());
    opener_->setFocus(Qt::TabFocusReason);
  }
  void TearDown() override {
    owner_.reset();
    std::filesystem::remove_all(GetAppPath(apUndoFolder));
    TDialogFixture::TearDown();
  }

  static void Settle() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
  }
  // Makes window active, as the window manager does when it is shown or a window over it goes.
  static void Activate(QWidget* window) {
    Settle();
    QApplication::setActiveWindow(window);
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    Settle();
  }
  // Shows dialog as its owner's button opens it.
  static void Open(QDialog& dialog) {
    dialog.show();
    Activate(&dialog);
  }

  // A control the keyboard can stand on: a shown, enabled control of window, no text.
  static ::testing::AssertionResult IsAPlace(const QWidget* focus, const QWidget* window) {
    if (!focus) return ::testing::AssertionFailure() << "the focus is on nothing";
    if (focus->window() != window) return ::testing::AssertionFailure() << "the focus is outside, on " << WalkName(focus);
    if (!focus->isVisible() || !focus->isEnabled())
      return ::testing::AssertionFailure() << "the focus is on a hidden or turned-off " << WalkName(focus);
    if (focus->focusPolicy() == Qt::NoFocus)
      return ::testing::AssertionFailure() << "the focus is on " << WalkName(focus) << ", which takes no focus";
    if (qobject_cast<const QLabel*>(focus) && !test::TakesAClick(focus))
      return ::testing::AssertionFailure() << "the focus is on the text " << WalkName(focus);
    return ::testing::AssertionSuccess();
  }

  std::vector<TDialogCase> Dialogs();

  test::TempDir dir_;
  TBatchList list_;
  std::vector<TRenInfo*> items_;
  TColumnList columns_;
  TBatchProject project_;
  const TSettingsHost settingsHost_;
  std::unique_ptr<QWidget> owner_;
  QPushButton* opener_ = nullptr;
};

// Every dialog and tool window of the program, opened from owner_ as the program opens them.
std::vector<TDialogCase> DialogKeyboardPlaceTest::Dialogs() {
  QWidget* owner = owner_.get();
  return {
      {"about", [=] { return new TAbout(owner); }, TEnter::PressesDefault},
      {"first use", [=] { return new TfrmFirstUse(owner); }, TEnter::PressesDefault},
      {"add folder", [=] { return new TAddDir(owner); }, TEnter::PressesDefault},
      {"add folder choice", [=] { return new TfrmAddFolderChoice(owner); }, TEnter::PressesDefault},
      {"command line", [=] { return new TfrmCommandLine(owner); }, TEnter::PressesDefault},
      {"CSV import of files", [=] { return new TfrmCSVImport(owner); }, TEnter::PressesDefault},
      {"CSV import of tag data", [=] { return new TfrmCSVImportData(owner, &list_); }, TEnter::PressesDefault},
      {"CSV settings", [=] { return new TfrmCSVSettings(owner); }, TEnter::PressesDefault},
      {"export", [=] { return new TfrmExport(owner, &columns_, &list_, true); }, TEnter::PressesDefault},
      {"GPS values", [=] { return new TGPSValuesForm(owner, items_); }, TEnter::PressesDefault},
      {"metadata", [=] { return new TMetaDataBatchForm(owner, items_); }, TEnter::PressesDefault},
      {"script console", [=] { return new TfrmJSConsole(owner, &list_); }, TEnter::NoDefault},
      {"script editor", [=] { return new TfrmJSScript(owner); }, TEnter::Own, false},
      {"keyboard shortcut", [=] { return new TfrmKeyboardShortcut(owner); }, TEnter::Own},
      {"load script", [=] { return new TfrmLoadScript(owner); }, TEnter::PressesDefault},
      {"project rule", [=] { return new TfrmProjectItemEditor(owner, TfrmProjectItemEditor::pieRule); },
       TEnter::PressesDefault},
      {"project tag", [=] { return new TfrmProjectItemEditor(owner, TfrmProjectItemEditor::pieCustomTag); },
       TEnter::PressesDefault},
      {"project counter", [=] { return new TfrmProjectItemEditor(owner, TfrmProjectItemEditor::pieNamedCounter); },
       TEnter::PressesDefault},
      {"project settings", [=] { return new TfrmProjectSettings(owner, project_); }, TEnter::PressesDefault},
      {"project settings, opened on its Files page",
       [=] {
         auto* dialog = new TfrmProjectSettings(owner, project_);
         dialog->SelectPage(pspFiles);
         return dialog;
       },
       TEnter::PressesDefault},
      {"project settings, opened on its Tags page",
       [=] {
         auto* dialog = new TfrmProjectSettings(owner, project_);
         dialog->SelectPage(pspCustomTags);
         return dialog;
       },
       TEnter::PressesDefault},
      {"project values", [=] { return new TfrmProjectValues(owner); }, TEnter::PressesDefault},
      {"settings", [=] { return new TSettings(owner, settingsHost_); }, TEnter::PressesDefault},
      {"existing target files", [=] { return new TfrmTargetFilesAction(owner, nullptr, [](bool) {}); },
       TEnter::PressesDefault},
      {"undo",
       [=] {
         auto* form = new TUndoBatchForm(owner);
         // The job list, and the job chosen, come from the disk off the window's thread.
         EXPECT_TRUE(QTest::qWaitFor([&] { return !form->Waiting(); }, 10000));
         form->listUndoJobs->setCurrentItem(form->listUndoJobs->topLevelItem(0));
         EXPECT_TRUE(QTest::qWaitFor([&] { return !form->Waiting(); }, 10000));
         return form;
       },
       TEnter::PressesDefault},
      {"columns",
       [=] {
         auto* dialog = new TCustomizeCols(owner);
         dialog->LoadColumns(columns_, true);
         return dialog;
       },
       TEnter::PressesDefault},
      {"insert tag", [=] { return new TInsertTagWnd(owner); }, TEnter::PressesDefault},
      {"batch errors", [=] { return new TProgressError(owner); }, TEnter::PressesDefault},
      {"file chooser, open",
       [=] {
         auto* chooser = new TFileChooser(owner, TFileChooser::TMode::OpenSeveral, "Add files");
         chooser->SetStartFolder(dir_.Path());
         return chooser;
       },
       TEnter::PressesDefault},
  };
}

TEST_F(DialogKeyboardPlaceTest, EveryDialogOpensOnAControlEnterDoesItsDefaultEscClosesAndThePlaceComesBack) {
  for (const TDialogCase& c : Dialogs()) {
    SCOPED_TRACE(c.name);
    for (const bool byEnter : {false, true}) {
      SCOPED_TRACE(byEnter ? "Enter" : "Esc");
      Activate(owner_.get());
      opener_->setFocus(Qt::TabFocusReason);
      std::unique_ptr<QDialog> dialog(c.make());
      dialog->setAttribute(Qt::WA_DeleteOnClose, false);
      Open(*dialog);
      QWidget* focus = QApplication::focusWidget();
      ASSERT_TRUE(IsAPlace(focus, dialog.get()));
      if (byEnter) {
        if (c.enter != TEnter::PressesDefault) continue;
        QPushButton* defaultButton = nullptr;
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
          if (button->isDefault() && button->isVisible()) defaultButton = button;
        ASSERT_NE(defaultButton, nullptr) << "no default button";
        bool pressed = false;
        QObject::connect(defaultButton, &QPushButton::clicked, [&] { pressed = true; });
        const bool on = defaultButton->isEnabled();
        QTest::keyClick(focus, Qt::Key_Return);
        Settle();
        if (on)
          EXPECT_TRUE(pressed) << "Return on " << WalkName(focus) << " did not press " << WalkName(defaultButton);
        else  // off until the dialog has what it needs (a file read): Return does nothing yet
          EXPECT_TRUE(!pressed && dialog->isVisible()) << WalkName(defaultButton) << " is off";
        if (dialog->isVisible()) dialog->reject();
      } else {
        QTest::keyClick(focus, Qt::Key_Escape);
        Settle();
        EXPECT_EQ(dialog->isVisible(), !c.escCloses) << "Esc on " << WalkName(focus);
        if (dialog->isVisible()) EXPECT_TRUE(IsAPlace(QApplication::focusWidget(), dialog.get()));
        if (dialog->isVisible()) dialog->reject();
      }
      Settle();
      Activate(owner_.get());
      EXPECT_EQ(QApplication::focusWidget(), opener_) << WalkName(QApplication::focusWidget());
    }
  }
}

// The tabbed panel that widget stands on (a page of it, or its tab bar); nullptr when none.
QTabWidget* InnermostTabs(QWidget* widget) {
  for (QWidget* outer = widget; outer; outer = outer->parentWidget())
    if (auto* tabs = qobject_cast<QTabWidget*>(outer->parentWidget())) return tabs;
  return nullptr;
}

// Turning a page by the keyboard (Ctrl+Tab, Ctrl+Shift+Tab from a control on it) leaves the place
// on a control of the page now shown, or on its tab bar: never on the page that went.
TEST_F(DialogKeyboardPlaceTest, TurningAPageLeavesThePlaceOnTheNewPage) {
  for (const TDialogCase& c : Dialogs()) {
    std::unique_ptr<QDialog> dialog(c.make());
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    Open(*dialog);
    for (QTabWidget* tabs : dialog->findChildren<QTabWidget*>()) {
      if (!tabs->isVisible() || tabs->count() < 2) continue;
      for (const bool forward : {true, false})
        for (int page = 0; page < tabs->count(); ++page) {
          SCOPED_TRACE(std::string(c.name) + ", from page " + tabs->tabText(page).toStdString() +
                       (forward ? ", Ctrl+Tab" : ", Ctrl+Shift+Tab"));
          tabs->setCurrentIndex(page);
          Settle();
          // The first control of the page that is on no inner page of its own.
          QWidget* first = nullptr;
          for (QWidget* stop : ReadingOrder(tabs->widget(page)))
            if (!first && InnermostTabs(stop) == tabs) first = stop;
          if (!first) continue;
          first->setFocus(Qt::TabFocusReason);
          Settle();

          QTest::keyClick(QApplication::focusWidget(), forward ? Qt::Key_Tab : Qt::Key_Backtab,
                          forward ? Qt::ControlModifier : Qt::ControlModifier | Qt::ShiftModifier);
          Settle();
          QWidget* focus = QApplication::focusWidget();
          EXPECT_NE(tabs->currentIndex(), page);
          EXPECT_TRUE(IsAPlace(focus, dialog.get()));
          EXPECT_TRUE(focus && (tabs->currentWidget()->isAncestorOf(focus) || focus == tabs->tabBar()))
              << WalkName(focus);
        }
    }
    dialog->reject();
    Settle();
  }
}

// Removing the last row of a list by the keyboard leaves the place on a control of the window.
TEST_F(DialogKeyboardPlaceTest, RemovingTheLastRowLeavesThePlaceOnAControl) {
  test::AddProjectTag(project_, "who", "me", false);
  test::AddProjectCounter(project_, "n", 1, false);
  project_.ValidationRules.push_back({0, "*.tmp"});
  Config.Patterns = {"<Name>"};
  answer = TMsgAnswer::Yes;
  const auto press = [](QWidget* control) {
    control->setFocus(Qt::TabFocusReason);
    Settle();
    QTest::keyClick(control, Qt::Key_Space);
    Settle();
  };
  const auto pickOnly = [](QAbstractItemView* view) {
    view->setFocus(Qt::TabFocusReason);
    view->setCurrentIndex(view->model()->index(0, 0));
    view->selectionModel()->select(view->currentIndex(),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    Settle();
  };
  struct TCase {
    const char* name;
    std::function<QDialog*()> make;
    std::function<QAbstractItemView*(QDialog&)> remove;  // removes the last row, gives its list
  };
  // A list of the project settings, on its page.
  const auto projectList = [&](int which, TProjectSettingsPage page) {
    return [&, which, page](QDialog& dialog) -> QAbstractItemView* {
      auto& settings = static_cast<TfrmProjectSettings&>(dialog);
      settings.MenuList()->setCurrentRow(page);
      QTreeWidget* rows = settings.List(which);
      pickOnly(rows);
      press(settings.RemoveButton(which));
      return rows;
    };
  };
  QWidget* owner = owner_.get();
  const TCase cases[] = {
      {"project settings, rules", [&] { return new TfrmProjectSettings(owner, project_); }, projectList(0, pspFiles)},
      {"project settings, tags", [&] { return new TfrmProjectSettings(owner, project_); }, projectList(1, pspCustomTags)},
      {"project settings, counters", [&] { return new TfrmProjectSettings(owner, project_); }, projectList(2, pspNamedCounters)},
      {"columns, by Remove",
       [&] {
         auto* dialog = new TCustomizeCols(owner);
         dialog->LoadColumns(columns_, true);
         return dialog;
       },
       [&](QDialog& dialog) -> QAbstractItemView* {
         auto& columns = static_cast<TCustomizeCols&>(dialog);
         pickOnly(columns.Chosen());
         press(dialog.findChild<QPushButton*>("btnRemove"));
         return columns.Chosen();
       }},
      {"columns, by Remove all",
       [&] {
         auto* dialog = new TCustomizeCols(owner);
         dialog->LoadColumns(columns_, true);
         return dialog;
       },
       [&](QDialog& dialog) -> QAbstractItemView* {
         press(dialog.findChild<QPushButton*>("btnRemoveAll"));
         return static_cast<TCustomizeCols&>(dialog).Chosen();
       }},
      {"undo, the last job deleted",
       [&] {
         auto* form = new TUndoBatchForm(owner);
         EXPECT_TRUE(QTest::qWaitFor([&] { return !form->Waiting(); }, 10000));
         return form;
       },
       [&](QDialog& dialog) -> QAbstractItemView* {
         auto& undo = static_cast<TUndoBatchForm&>(dialog);
         pickOnly(undo.listUndoJobs);
         undo.mniDeleteUndoJob->trigger();
         // The list is deleted off the window's thread; the jobs are listed again once it is gone.
         EXPECT_TRUE(QTest::qWaitFor([&] { return undo.listUndoJobs->model()->rowCount() == 0; }, 10000));
         EXPECT_TRUE(QTest::qWaitFor([&] { return !undo.Waiting(); }, 10000));
         Settle();
         return undo.listUndoJobs;
       }},
      {"insert tag, the last saved pattern removed", [&] { return new TInsertTagWnd(owner); },
       [&](QDialog& dialog) -> QAbstractItemView* {
         auto* patterns = dialog.findChild<QListWidget*>("lstPatterns");
         dialog.findChild<QTabWidget*>()->setCurrentWidget(patterns->parentWidget());
         pickOnly(patterns);
         dialog.findChild<QAction*>("mniSavedPatternsRemove")->trigger();
         Settle();
         return patterns;
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<QDialog> dialog(c.make());
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    Open(*dialog);
    QAbstractItemView* rows = c.remove(*dialog);
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->model()->rowCount(), 0);
    EXPECT_TRUE(IsAPlace(QApplication::focusWidget(), dialog.get()));
    dialog->reject();
    Settle();
  }
}

}  // namespace
}  // namespace zelv
