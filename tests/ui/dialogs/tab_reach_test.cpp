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

std::string Name(const QWidget* widget) {
  if (!widget) return "<none>";
  const std::string kind = widget->metaObject()->className();
  return widget->objectName().isEmpty() ? kind : widget->objectName().toStdString() + " (" + kind + ")";
}

// Part of a control that is one stop as a whole: a grid's viewport and cell editor, a spin box's
// or a combo box's field, a tab bar's scroll buttons, an editor's margins.
bool InsideACompound(const QWidget* widget, const QWidget* window) {
  for (const QWidget* outer = widget->parentWidget(); outer && outer != window; outer = outer->parentWidget())
    if ((qobject_cast<const QAbstractScrollArea*>(outer) && !qobject_cast<const QScrollArea*>(outer)) ||
        qobject_cast<const QAbstractSpinBox*>(outer) || qobject_cast<const QComboBox*>(outer) ||
        qobject_cast<const QTabBar*>(outer))
      return true;
  return false;
}

// A text showing a link that a click follows.
bool ShowsALink(const QWidget* widget) {
  if (IsLinkLabel(widget)) return true;
  const auto* label = qobject_cast<const QLabel*>(widget);
  return label && (label->textInteractionFlags() & Qt::LinksAccessibleByMouse) &&
         label->text().contains(QStringLiteral("<a "), Qt::CaseInsensitive);
}

// Whether a click on widget does something: it presses, chooses, types, or picks from a list.
bool TakesAClick(const QWidget* widget) {
  if (qobject_cast<const QScrollBar*>(widget) || qobject_cast<const QHeaderView*>(widget)) return false;
  return qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QComboBox*>(widget) ||
         qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QAbstractItemView*>(widget) ||
         qobject_cast<const QAbstractSpinBox*>(widget) || qobject_cast<const QAbstractSlider*>(widget) ||
         qobject_cast<const QTabBar*>(widget) || qobject_cast<const QPlainTextEdit*>(widget) ||
         qobject_cast<const QTextEdit*>(widget) || qobject_cast<const QsciScintilla*>(widget) || ShowsALink(widget);
}

// The choices that stand with button as one stop (its exclusive group, or its siblings that
// exclude each other): Tab reaches the chosen one, the arrow keys the rest.
std::vector<const QAbstractButton*> ChoicesWith(const QAbstractButton* button) {
  std::vector<const QAbstractButton*> choices;
  if (!button->isCheckable()) return choices;
  if (const QButtonGroup* group = button->group()) {
    if (group->exclusive())
      for (const QAbstractButton* other : group->buttons()) choices.push_back(other);
  } else if (button->autoExclusive() && button->parentWidget()) {
    for (const QObject* object : button->parentWidget()->children())
      if (const auto* other = qobject_cast<const QAbstractButton*>(object); other && other->autoExclusive())
        choices.push_back(other);
  }
  return choices;
}

// The field an arrow pair stands beside (the pair of a numeric edit): the line edit of the same
// panel that ends where the pair starts.
QLineEdit* FieldOfArrows(const QWidget* pair) {
  QLineEdit* field = nullptr;
  for (QLineEdit* edit : pair->parentWidget()->findChildren<QLineEdit*>(Qt::FindDirectChildrenOnly))
    if (edit->isVisible() && edit->geometry().right() < pair->geometry().left() &&
        (!field || edit->geometry().right() > field->geometry().right()))
      field = edit;
  return field;
}

// Whether the Up or Down key in an arrow's field moves its number as the arrow does: the arrows
// of a numeric edit stand for those keys, as a spin box's do. Up, then Down, and the field is as
// it was.
bool StepsByKey(const QToolButton* arrow) {
  if (arrow->arrowType() != Qt::UpArrow && arrow->arrowType() != Qt::DownArrow) return false;
  const QWidget* pair = arrow->parentWidget();
  QLineEdit* field = FieldOfArrows(pair);
  if (!field) return false;
  const QString before = field->text();
  field->setFocus(Qt::TabFocusReason);
  QTest::keyClick(field, Qt::Key_Up);
  const long long up = field->text().toLongLong();
  QTest::keyClick(field, Qt::Key_Down);
  const long long down = field->text().toLongLong();
  field->setText(before);
  return arrow->arrowType() == Qt::UpArrow ? up > before.toLongLong() : down < up;
}

class TabReachTest : public test::TDialogFixture {
protected:
  void SetUp() override {
    TDialogFixture::SetUp();
    // As the program does when it starts.
    InstallReadingOrderTab();
    InstallKeyboardRules();
    std::filesystem::remove_all(GetAppPath(apUndoFolder));
    std::filesystem::create_directories(GetAppPath(apUndoFolder));
  }
  void TearDown() override {
    std::filesystem::remove_all(GetAppPath(apUndoFolder));
    TDialogFixture::TearDown();
  }

  // Presses Tab where the focus is, as a user does (Ctrl+Tab out of a control that keeps plain
  // Tab); the widget that has the focus after it.
  static QWidget* PressTab() {
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus, Qt::Key_Tab, KeepsTabKey(focus) ? Qt::ControlModifier : Qt::NoModifier);
    QApplication::processEvents();
    return QApplication::focusWidget();
  }

  // Walks Tab round window from where its focus is now, and checks that every control a click
  // acts on is reached and that the walk comes back to its start.
  static void WalkRound(QWidget* window, const std::string& where) {
    SCOPED_TRACE(where);
    QWidget* start = QApplication::focusWidget();
    ASSERT_NE(start, nullptr);
    ASSERT_EQ(start->window(), window) << Name(start);
    std::set<const QWidget*> reached;
    const auto reach = [&](const QWidget* widget) {
      for (; widget && widget != window; widget = widget->parentWidget()) reached.insert(widget);
    };
    reach(start);
    std::vector<std::string> path = {Name(start)};
    bool round = false;
    for (int i = 0; i < 400 && !round; ++i) {
      QWidget* focus = PressTab();
      ASSERT_NE(focus, nullptr) << "after " << path.back();
      ASSERT_EQ(focus->window(), window) << "Tab left the window after " << path.back() << " for " << Name(focus);
      round = focus == start;
      reach(focus);
      path.push_back(Name(focus));
    }
    if (!round) {
      const auto tail = path.end() - std::min<std::ptrdiff_t>(8, static_cast<std::ptrdiff_t>(path.size()));
      std::string last;
      for (auto at = tail; at != path.end(); ++at) last += " " + *at;
      ADD_FAILURE() << "Tab never came back to " << Name(start) << "; last stops:" << last;
    }
    for (const QWidget* widget : window->findChildren<QWidget*>()) {
      if (widget->isWindow() || !widget->isVisible() || !widget->isEnabled() || InsideACompound(widget, window) ||
          !TakesAClick(widget) || reached.count(widget))
        continue;
      if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        const std::vector<const QAbstractButton*> choices = ChoicesWith(button);
        if (std::any_of(choices.begin(), choices.end(), [&](const QAbstractButton* b) { return reached.count(b) > 0; }))
          continue;
      }
      if (const auto* arrow = qobject_cast<const QToolButton*>(widget);
          arrow && FieldOfArrows(arrow->parentWidget()) && reached.count(FieldOfArrows(arrow->parentWidget())) &&
          StepsByKey(arrow))
        continue;
      ADD_FAILURE() << Name(widget) << " takes a click but Tab never reaches it";
    }
  }

  // Shows the window, lets it settle as the user meets it, and walks it, each page of its tabs in
  // turn.
  static void CheckReach(QDialog& dialog, const std::string& name) {
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog)) << name;
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    if (!QApplication::focusWidget()) {
      // A window that opens on nothing: the keyboard comes in by Tab.
      MoveFocusInReadingOrder(&dialog, true);
      QApplication::processEvents();
    }
    WalkRound(&dialog, name);
    for (QTabWidget* tabs : dialog.findChildren<QTabWidget*>()) {
      if (!tabs->isVisible()) continue;
      for (int page = 0; page < tabs->count(); ++page) {
        if (!tabs->isTabEnabled(page) || !tabs->isTabVisible(page)) continue;
        tabs->setCurrentIndex(page);
        tabs->tabBar()->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        WalkRound(&dialog, name + ", page " + tabs->tabText(page).toStdString());
      }
    }
  }
};

TEST_F(TabReachTest, TabReachesEveryControlAClickActsOnAndComesRound) {
  test::TempDir dir;
  test::WriteFile(dir / "a.txt", "x");
  TBatchList list;
  const std::vector<TRenInfo*> items = {list.Add(std::make_unique<TRenInfo>(dir / "a.txt", true))};
  TColumnList columns;
  columns.Add(TColumn::CreateTyped(ctFileName));
  TBatchProject project;
  const TSettingsHost settingsHost;
  // An undo job, so that the undo window shows its pairs.
  {
    TUndoList job;
    job.DateTime = Now();
    job.Add(dir / "z.txt", dir / "a.txt");
    job.SaveToFile(GetAppPath(apUndoFolder) + "1.json");
  }

  QCheckBox regexBox;  // a method's "Use regular expressions", checked
  regexBox.setChecked(true);

  struct TCase {
    const char* name;
    std::function<std::unique_ptr<QDialog>()> make;
  };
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
         form->listUndoJobs->setCurrentItem(form->listUndoJobs->topLevelItem(0));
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
         window->ShowRegexOption = true;
         window->RegexCheckBox = &regexBox;
         return make(window);
       }},
      {"batch errors", [&] { return make(new TProgressError(nullptr)); }},
      {"file chooser, open",
       [&] {
         auto* chooser = new TFileChooser(nullptr, TFileChooser::TMode::OpenSeveral, "Add files");
         chooser->SetStartFolder(dir.Path());
         return make(chooser);
       }},
      {"file chooser, save",
       [&] {
         auto* chooser = new TFileChooser(nullptr, TFileChooser::TMode::Save, "Save");
         chooser->SetFilter("Text (*.txt);;All files (*)");
         chooser->SetFileName(dir / "a.txt");
         return make(chooser);
       }},
  };
  for (const TCase& c : cases) {
    std::unique_ptr<QDialog> dialog = c.make();
    CheckReach(*dialog, c.name);
    dialog->hide();
    QApplication::processEvents();
  }
}

}  // namespace
}  // namespace zelv
