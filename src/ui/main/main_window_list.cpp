// TZelvMain: the commands on the item list. The list pop-up, the move buttons, the search bar,
// the columns pop-up and the menu buttons that open tool windows on the list. The views do the
// work (TItemsViewHelper, TItemsListHelper); this file decides what each command asks of them
// and what the window does afterwards.
//
// Tool windows that are not part of the program yet (undo, settings, about, metadata writer, GPS
// values, command line, CSV import, export, column dialog) keep their entries, disabled; their
// handlers stop where the window would open.
#include "ui/main/main_window.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <memory>
#include <random>
#include <system_error>
#include <thread>
#include <QApplication>
#include <QTimer>

#include "batch/batch_project.h"
#include "core/columns.h"
#include "core/config.h"
#include "core/file_utils.h"
#include "core/lang_helpers.h"
#include "core/work_aside.h"
#include "core/work_turn.h"
#include "items/batch_list.h"
#include "ui/batch/batch_result_frame.h"
#include "ui/batch/progress_window.h"
#include "items/exiftool_access.h"
#include "items/ren_info.h"
#include "methods/method_condition.h"
#include "platform/exception.h"
#include "platform/file_system.h"
#include "tags/tag_sort.h"
#include "ui/base/message_boxes.h"
#include "ui/base/path_look_up.h"
#include "ui/base/window_gate.h"
#include "ui/base/path_look_up.h"
#include "ui/base/app_gui_helper.h"
#include "ui/base/file_chooser.h"
#include "ui/dialogs/about_dialog.h"
#include "ui/dialogs/gps_values_dialog.h"
#include "ui/dialogs/metadata_batch_form.h"
#include "ui/dialogs/undo_batch_form.h"
#include "ui/base/command_palette.h"
#include "ui/dialogs/settings_dialog.h"
#include "ui/methods/method_condition_dialog.h"
#include "ui/tags/insert_tag_window.h"
#include "ui/views/column_menu_item.h"
#include "ui/views/customize_cols_dialog.h"
#include "ui/views/items_list_helper.h"
#include "ui/views/items_list_model.h"
#include "ui/views/items_view_helper.h"

namespace zelv {

namespace {

constexpr int32_t kMetadataWindowCapacity = 10000;

// Hands the search box's keys to the window before the edit sees them.
class TSearchKeyFilter : public QObject {
public:
  TSearchKeyFilter(TZelvMain* window, QObject* parent) : QObject(parent), window_(window) {}

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    bool used = false;
    try {
      used = window_->edtSearchKeyDown(key->key(), key->modifiers());
    } catch (const std::exception& e) {
      ShowExceptionBox(window_, e.what());
      used = true;
    }
    return used;
  }

private:
  TZelvMain* window_;
};

// The caption of an entry as a dialog title: without the accelerator marks.
std::string CaptionOf(const QAction* action) {
  if (!action) return std::string();
  QString text = action->text();
  text.remove('&');
  return text.toStdString();
}

// A text list: one path per line, UTF-8 with or without a byte order mark, LF or CRLF.
std::vector<std::string> ReadListFile(const std::string& fileName) {
  // Far more paths than the list may hold.
  constexpr uint64_t kMaxListFileBytes = 1ull << 30;
  std::string text;
  try {
    text = platform::ReadWholeFile(fileName, kMaxListFileBytes);
  } catch (const EInOutError& e) {
    throw Exception(FormatText("Cannot open file \"%s\". %s", fileName, platform::SysErrorMessage(e.Code)));
  }
  TextSplitHook(fileName);
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Building

void TZelvMain::BuildListBar(QWidget* parent, QVBoxLayout* layout) {
  pnlListCommands_ = new QWidget(parent);
  pnlListCommands_->setObjectName("pnlMenuList");
  auto* commands = new QHBoxLayout(pnlListCommands_);
  commands->setContentsMargins(0, 0, 0, 0);
  commands->setSpacing(2);

  const auto button = [this, commands](const char* name, const char* caption, void (TZelvMain::*handler)()) {
    auto* result = new QToolButton(pnlListCommands_);
    result->setObjectName(name);
    result->setText(tr(caption));
    result->setAutoRaise(true);
    connect(result, &QToolButton::clicked, this, [this, handler] { Guard([this, handler] { (this->*handler)(); }); });
    commands->addWidget(result);
    return result;
  };
  button("mniLoadList", "Load", &TZelvMain::ListLoadClick);
  button("mniMenuSaveList", "Export", &TZelvMain::ListSaveClick);
  button("mniClearList", "Clear", &TZelvMain::ListClearClick);
  button("mniColumns", "Columns", &TZelvMain::mniMoreColumnsClick);

  // The move buttons act on the selection and wait for a focused item (UpdateSelectionCommands).
  const char* const moveNames[4] = {"mniListTop", "mniListUp", "mniListDown", "mniListBottom"};
  // Named as the list menu's entries of the same commands: the arrow on the face says nothing to
  // a screen reader or in a hint.
  const char* const moveHints[4] = {"Move Top", "Move Up", "Move Down", "Move Bottom"};
  const char* const moveGlyphs[4] = {"\u2912", "\u2191", "\u2193", "\u2913"};
  void (TZelvMain::*const moveHandlers[4])() = {&TZelvMain::mniListTopClick, &TZelvMain::mniListUpClick,
                                                &TZelvMain::mniListDownClick, &TZelvMain::mniListBottomClick};
  for (int i = 0; i < 4; ++i) {
    QAction* action = new QAction(QString::fromUtf8(moveGlyphs[i]), this);
    action->setObjectName(moveNames[i]);
    action->setToolTip(tr(moveHints[i]));
    action->setEnabled(false);
    const auto handler = moveHandlers[i];
    connect(action, &QAction::triggered, this, [this, handler] { Guard([this, handler] { (this->*handler)(); }); });
    listMoveActions_[i] = action;
    auto* moveButton = new QToolButton(pnlListCommands_);
    moveButton->setObjectName(moveNames[i]);
    moveButton->setAutoRaise(true);
    moveButton->setDefaultAction(action);
    moveButton->setAccessibleName(tr(moveHints[i]));
    commands->addWidget(moveButton);
  }
  commands->addStretch(1);

  button("mniUndoBatch", "Undo batch", &TZelvMain::mniUndoBatchClick);
  mniImport_ = button("mniImport", "Import", &TZelvMain::mniImportClick);
  mniToolsMore_ = button("mniToolsMore", "More", &TZelvMain::mniToolsMoreClick);
  button("mniSettings", "Settings", &TZelvMain::mniSettingsClick);
  layout->addWidget(pnlListCommands_);

  pnlSearch_ = new QWidget(parent);
  pnlSearch_->setObjectName("pnlSearch");
  auto* search = new QHBoxLayout(pnlSearch_);
  search->setContentsMargins(0, 0, 0, 0);
  edtSearch_ = new QLineEdit(pnlSearch_);
  edtSearch_->setObjectName("edtSearch");
  edtSearch_->installEventFilter(new TSearchKeyFilter(this, edtSearch_));
  cbSearchColumn_ = new QComboBox(pnlSearch_);
  cbSearchColumn_->setObjectName("cbSearchColumn");
  btnSearch_ = new QPushButton(tr("Find"), pnlSearch_);
  btnSearch_->setObjectName("btnSearch");
  btnSearchClose_ = new QPushButton(tr("X"), pnlSearch_);
  btnSearchClose_->setObjectName("btnSearchClose");
  lblSearchNoResults_ = new QLabel(tr("No more results"), pnlSearch_);
  lblSearchNoResults_->setObjectName("lblSearchNoResults");
  lblSearchNoResults_->hide();
  search->addWidget(edtSearch_, 1);
  search->addWidget(cbSearchColumn_);
  search->addWidget(btnSearch_);
  search->addWidget(btnSearchClose_);
  search->addWidget(lblSearchNoResults_);
  connect(btnSearch_, &QAbstractButton::clicked, this, [this] { Guard([this] { btnSearchClick(); }); });
  connect(btnSearchClose_, &QAbstractButton::clicked, this, [this] { Guard([this] { btnSearchCloseClick(); }); });
  pnlSearch_->hide();
  layout->addWidget(pnlSearch_);
}

void TZelvMain::BuildListMenus() {
  const auto add = [this](QMenu* menu, const char* name, const char* caption, void (TZelvMain::*handler)()) {
    QAction* action = menu->addAction(tr(caption));
    action->setObjectName(name);
    connect(action, &QAction::triggered, this, [this, handler] { Guard([this, handler] { (this->*handler)(); }); });
    return action;
  };
  const auto submenu = [this](QMenu* menu, const char* name, const char* caption) {
    QMenu* result = menu->addMenu(tr(caption));
    result->setObjectName(name);
    result->menuAction()->setObjectName(QString(name) + "Item");
    return result;
  };

  popupList_->setObjectName("PopupList");
  QMenu* move = submenu(popupList_, "mniMoveSelected", "Move Selected");
  add(move, "mniMoveTop", "Move Top", &TZelvMain::mniListTopClick);
  add(move, "mniMoveUp", "Move Up", &TZelvMain::mniListUpClick);
  add(move, "mniMoveDown", "Move Down", &TZelvMain::mniListDownClick);
  add(move, "mniMoveBottom", "Move Bottom", &TZelvMain::mniListBottomClick);
  QMenu* mark = submenu(popupList_, "mniMark", "Mark");
  add(mark, "mniMarkSelected", "Mark selected", &TZelvMain::mniMarkSelectedClick);
  add(mark, "mniMarkAll", "Mark all", &TZelvMain::mniMarkAllClick);
  add(mark, "mniMarkNone", "Mark none", &TZelvMain::mniMarkNoneClick);
  add(mark, "mniMarkByPattern", "Mark by pattern...", &TZelvMain::mniMarkByPatternClick);
  add(mark, "mniMarkNotMatchingPattern", "Mark not matching pattern...", &TZelvMain::mniMarkNotMatchingPatternClick);
  add(mark, "mniMarkByCondition", "Mark by condition", &TZelvMain::mniMarkByConditionClick);
  add(mark, "mniUnmarkSelected", "Unmark selected", &TZelvMain::mniUnmarkSelectedClick);
  add(mark, "mniUnmarkByPattern", "Unmark by pattern...", &TZelvMain::mniUnmarkByPatternClick);
  add(mark, "mniUnmarkByCondition", "Unmark by condition", &TZelvMain::mniUnmarkByConditionClick);
  add(mark, "mniUnmarkItemsErrors", "Unmark items with errors", &TZelvMain::mniUnmarkItemsErrorsClick);
  add(mark, "mniInverseMarks", "Inverse marks", &TZelvMain::mniInverseMarksClick);
  QMenu* select = submenu(popupList_, "mniSelect", "Select");
  // Ctrl+A and Del are the grid's own keys; the entries only show them.
  add(select, "mniSelectAll", "Select all", &TZelvMain::mniSelectAllClick)->setShortcut(QKeySequence("Ctrl+A"));
  add(select, "mniSelectNone", "Select none", &TZelvMain::mniSelectNoneClick);
  QMenu* sortBy = submenu(popupList_, "mniSortBy", "Sort by");
  mniSortByColumn_ = submenu(sortBy, "mniSortByColumn", "Column");
  add(sortBy, "mniRandomizeSorting", "Random", &TZelvMain::mniRandomizeSortingClick);
  add(sortBy, "mniSortByPattern", "Pattern...", &TZelvMain::mniSortByPatternClick);
  QMenu* copy = submenu(popupList_, "mniListCopy", "Copy");
  mniListCopy_ = copy->menuAction();
  add(copy, "mniListCopyValue", "Value", &TZelvMain::mniListCopyValueClick);
  add(copy, "mniListCopyRows", "Selected rows", &TZelvMain::mniListCopyRowsClick);
  add(copy, "mniListCopyColumn", "Column", &TZelvMain::mniListCopyColumnClick);
  add(copy, "mniListCopyTable", "Table", &TZelvMain::mniListCopyTableClick);
  add(popupList_, "mniListAdd", "Add...", &TZelvMain::mniAddFilesClick);
  add(popupList_, "Button2", "Remove", &TZelvMain::Button2Click)->setShortcut(QKeySequence(Qt::Key_Delete));
  QMenu* removeSpecial = submenu(popupList_, "mniRemoveSpecial", "Remove special");
  add(removeSpecial, "mniRemoveErrors", "Remove items with errors", &TZelvMain::mniRemoveErrorsClick);
  add(removeSpecial, "mniRemoveUnchangedItems", "Remove unchanged items", &TZelvMain::mniRemoveUnchangedItemsClick);
  add(removeSpecial, "mniRemoveUnmarked", "Remove unmarked items", &TZelvMain::mniRemoveUnmarkedClick);
  add(removeSpecial, "mniRemoveByPattern", "Remove by pattern...", &TZelvMain::mniRemoveByPatternClick);
  add(removeSpecial, "mniRemoveByCondition", "Remove by condition", &TZelvMain::mniRemoveByConditionClick);
  add(popupList_, "Open1", "Run", &TZelvMain::Open1Click);
  add(popupList_, "mniOpenContainingFolder", "Open containing folder", &TZelvMain::mniOpenContainingFolderClick);
  QAction* overrideName =
      add(popupList_, "mniOverrideNewName", "Override new filename...", &TZelvMain::mniOverrideNewNameClick);
  overrideName->setShortcut(QKeySequence(Qt::Key_F2));
  overrideName->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  lstItems_->addAction(overrideName);
  add(popupList_, "ListLoad", "Load List...", &TZelvMain::ListLoadClick);
  add(popupList_, "ListSave", "Export...", &TZelvMain::ListSaveClick);
  add(popupList_, "ListClear", "Clear List", &TZelvMain::ListClearClick);
  mniSearch_ = add(popupList_, "mniSearch", "Find", &TZelvMain::mniSearchClick);
  mniSearch_->setShortcut(QKeySequence("Ctrl+F"));
  mniSearch_->setShortcutContext(Qt::WindowShortcut);
  addAction(mniSearch_);
  add(popupList_, "TBItem6", "Refresh", &TZelvMain::TBItem6Click);
  connect(popupList_, &QMenu::aboutToShow, this, [this] { Guard([this] { PopupListPopup(); }); });

  popupColumns_->setObjectName("PopupColumns");
  mniFitColumns_ = add(popupColumns_, "mniFitColumns", "Fit Columns", &TZelvMain::mniFitColumnsClick);
  popupColumns_->addSeparator();
  popupColumns_->addSeparator();
  mniMoreColumns_ = add(popupColumns_, "mniMoreColumns", "More...", &TZelvMain::mniMoreColumnsClick);
  connect(popupColumns_, &QMenu::aboutToShow, this, [this] { Guard([this] { PopupColumnsPopup(); }); });

  popupToolsMore_ = new QMenu(this);
  popupToolsMore_->setObjectName("PopupToolsMore");
  QAction* mniMetadata = add(popupToolsMore_, "mniMetadata", "Metadata", &TZelvMain::mniMetadataClick);
  // Writing needs ExifTool: the entry is there only while a bridge to it is installed.
  mniMetadata->setEnabled(ExifToolAccessInstalled());
  connect(popupToolsMore_, &QMenu::aboutToShow, this,
          [mniMetadata] { mniMetadata->setEnabled(ExifToolAccessInstalled()); });
  add(popupToolsMore_, "mniGPSValues", "GPS Values", &TZelvMain::mniGPSValuesClick);
  add(popupToolsMore_, "mniCommandLineConfig", "Command line configuration", &TZelvMain::mniCommandLineConfigClick);
  popupImport_ = new QMenu(this);
  popupImport_->setObjectName("PopupImport");
  add(popupImport_, "mniImportFilesCSVFile", "Files from CSV", &TZelvMain::mniImportFilesCSVFileClick);
  add(popupImport_, "mniImportCsvData", "Data from CSV", &TZelvMain::mniImportCsvDataClick);

  if (lstItems_->selectionModel())
    connect(lstItems_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { Guard([this] { lstItemsSelection(); }); });
}

// ---------------------------------------------------------------------------------------------
// The list pop-up

void TZelvMain::PopupListPopup() {
  mniSortByPopup();
  const bool listShown = currentView_ == listView_.get();
  mniListCopy_->setEnabled(listShown);
  mniSearch_->setEnabled(listShown);
}

void TZelvMain::mniSortByPopup() {
  for (QAction* action : mniSortByColumn_->actions()) delete action;
  const TColumnList* columns = listView_->Columns();
  if (!columns) return;
  for (int32_t i = 0; i < columns->Count(); ++i) {
    auto* item = new TColumnMenuItem((*columns)[i], mniSortByColumn_);
    connect(item, &QAction::triggered, this, [this, item] { Guard([this, item] { ListViewSortByColumnClick(item); }); });
    mniSortByColumn_->addAction(item);
  }
}

void TZelvMain::ListViewSortByColumnClick(QObject* sender) {
  const auto* item = dynamic_cast<const TColumnMenuItem*>(sender);
  if (!item || !currentView_) return;
  {
    // Sorting a long list by a column of metadata reads every file: the window paints meanwhile.
    const TPaintingWork work;
    currentView_->SortByColumn(item->Column());
  }
  // The numbering follows the list order.
  UpdateItemRows(false, false, -1, -1);
}

// ---------------------------------------------------------------------------------------------
// Moving

void TZelvMain::mniListTopClick() { currentView_->MoveSelectedToTop(); }
void TZelvMain::mniListUpClick() { currentView_->MoveSelectedUp(1); }
void TZelvMain::mniListDownClick() { currentView_->MoveSelectedDown(1); }
void TZelvMain::mniListBottomClick() { currentView_->MoveSelectedToBottom(); }

// ---------------------------------------------------------------------------------------------
// Commands over the whole list

void TZelvMain::RunListCommand(const std::function<void()>& command) {
  // Nothing else may change the list, the marks or the mode while the command takes its turns.
  const TGateHold gate;
  const int64_t count = std::max<int64_t>(currentList_ ? currentList_->Count() : 0, 1);
  QElapsedTimer since;
  since.start();
  bool serving = false;
  const TWorkTurn turn([&](uint64_t calls) {
    if (since.elapsed() < kServeListCommandAfterMs) {
      // Most commands end before anybody notices; until then the window only paints.
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
      return true;
    }
    const auto perMille = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(calls), count) * 1000 / count);
    btnStopTest_->setToolTip(tr("Stop the command (Esc); nothing is changed"));
    QWidget* stopButton = ShowWorkProgress(tr("Working through the list..."), perMille, QString(),
                                           tr("(Esc stops the command)"));
    if (!serving) {
      serving = true;
      TWindowGate::Instance().SetStop([] { StopWork(); }, stopButton, &serving);
    }
    QCoreApplication::processEvents();
    return true;
  });
  struct TEndServing {
    TZelvMain* Window;
    const bool& Serving;
    ~TEndServing() {
      if (!Serving) return;
      TWindowGate::Instance().ClearStop(&Serving);
      Window->EndTestProgress();
    }
  } endServing{this, serving};
  command();
}

// ---------------------------------------------------------------------------------------------
// Marking and selecting

void TZelvMain::mniMarkSelectedClick() { currentView_->SetMarks(true, true); }
void TZelvMain::mniMarkAllClick() { currentView_->SetMarks(true, false); }
void TZelvMain::mniMarkNoneClick() { currentView_->SetMarks(false, false); }
void TZelvMain::mniUnmarkSelectedClick() { currentView_->SetMarks(false, true); }
void TZelvMain::mniInverseMarksClick() { currentView_->InvertMarks(); }
void TZelvMain::mniUnmarkItemsErrorsClick() { currentView_->MarkByStatus(false); }

void TZelvMain::mniMarkByPatternClick() {
  MarkByPatternPrompt(false, false, CaptionOf(findChild<QAction*>("mniMarkByPattern")));
}

void TZelvMain::mniMarkNotMatchingPatternClick() {
  MarkByPatternPrompt(false, true, CaptionOf(findChild<QAction*>("mniMarkNotMatchingPattern")));
}

void TZelvMain::mniUnmarkByPatternClick() {
  MarkByPatternPrompt(true, false, CaptionOf(findChild<QAction*>("mniUnmarkByPattern")));
}

void TZelvMain::mniMarkByConditionClick() {
  MarkByConditionPrompt(false, CaptionOf(findChild<QAction*>("mniMarkByCondition")));
}

void TZelvMain::mniUnmarkByConditionClick() {
  MarkByConditionPrompt(true, CaptionOf(findChild<QAction*>("mniUnmarkByCondition")));
}

bool TZelvMain::PromptPattern(const std::string& caption, bool showRegexOption, const std::string& preset,
                              std::string& pattern, bool& isRegex) {
  TInsertTagWnd prompt(this);
  prompt.NumericAllowed = false;
  prompt.ShowRegexOption = showRegexOption;
  if (!caption.empty()) prompt.setWindowTitle(QString::fromStdString(caption));
  if (!preset.empty()) prompt.PatternEdit()->setText(QString::fromStdString(preset));
  if (!prompt.ShowModal()) return false;
  pattern = prompt.PatternEdit()->text().toStdString();
  isRegex = showRegexOption && prompt.UseRegexCheckBox()->isChecked();
  return true;
}

void TZelvMain::MarkByPatternPrompt(bool unmark, bool notMatching, const std::string& caption) {
  std::string pattern;
  bool isRegex = false;
  if (!PromptPattern(caption, true, std::string(), pattern, isRegex)) return;
  RunListCommand([&] { currentView_->MarkByPattern(unmark, notMatching, pattern, isRegex); });
}

void TZelvMain::MarkByConditionPrompt(bool unmark, const std::string& caption) {
  TBatchMethodCondition condition;
  if (!TfrmBatchMethodCondition::ExecuteRequired(condition, caption)) return;
  RunListCommand([&] { currentView_->MarkByCondition(!unmark, condition); });
}

void TZelvMain::mniSelectAllClick() { currentView_->SelectAll(); }
void TZelvMain::mniSelectNoneClick() { currentView_->ClearSelection(); }

void TZelvMain::lstItemsSelection() { UpdateSelectionCommands(); }
void TZelvMain::ItemsThumbnailSelectionChanged() { UpdateSelectionCommands(); }

void TZelvMain::lstItemsCheckboxChanged() {
  // The counts of the last test are of the items marked then.
  NoteListOrMethodsChanged();
  // Numbering that skips unmarked items depends on the marks.
  if (project_ && project_->GetIncNrSkipUnchecked()) RestartTestTimer();
  UpdateStatusBar();
}

// ---------------------------------------------------------------------------------------------
// Sorting

void TZelvMain::mniRandomizeSortingClick() {
  if (!currentList_) return;
  currentView_->ClearSelection();
  // The next sort by a column starts ascending again.
  ListSortState().SortColumn.reset();
  ListSortState().SortDescending = false;
  lstItems_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
  std::random_device seed;
  std::mt19937 generator(seed());
  std::shuffle(currentList_->Items.begin(), currentList_->Items.end(), generator);
  UpdateItemRows(true, false, -1, -1);
}

void TZelvMain::mniSortByPatternClick() {
  if (!currentList_) return;
  std::string pattern;
  bool isRegex = false;
  if (!PromptPattern(CaptionOf(findChild<QAction*>("mniSortByPattern")), false, std::string(), pattern, isRegex))
    return;
  if (pattern.empty()) return;
  RunListCommand([&] { SortItemsByTag(currentList_->Items, pattern, false); });
  UpdateItemRows(true, false, -1, -1);
}

// ---------------------------------------------------------------------------------------------
// Copying

void TZelvMain::mniListCopyValueClick() { currentView_->CopyCurrentCell(); }
void TZelvMain::mniListCopyRowsClick() { currentView_->CopySelectedRows(); }
void TZelvMain::mniListCopyColumnClick() { currentView_->CopyCurrentColumn(); }

void TZelvMain::mniListCopyTableClick() {
  const int columns = lstItems_->model() ? lstItems_->model()->columnCount() : 0;
  currentView_->CopyRows(0, columns - 1, false);
}

// ---------------------------------------------------------------------------------------------
// Removing

void TZelvMain::Button2Click() {
  currentView_->RemoveSelected();
  UpdateSelectionCommands();
}

void TZelvMain::mniRemoveErrorsClick() {
  currentView_->RemoveByStatus();
  UpdateSelectionCommands();
}

void TZelvMain::mniRemoveUnchangedItemsClick() {
  currentView_->RemoveUnchanged();
  UpdateSelectionCommands();
}

void TZelvMain::mniRemoveUnmarkedClick() {
  currentView_->RemoveUnmarked();
  UpdateSelectionCommands();
}

void TZelvMain::mniRemoveByPatternClick() {
  if (!currentList_ || currentList_->Count() == 0) return;
  std::string pattern;
  bool isRegex = false;
  if (!PromptPattern(CaptionOf(findChild<QAction*>("mniRemoveByPattern")), true, std::string(), pattern, isRegex))
    return;
  // An empty pattern would be found in every name and empty the whole list.
  if (pattern.empty()) return;
  RunListCommand([&] { currentView_->RemoveByPattern(pattern, isRegex); });
  UpdateSelectionCommands();
}

void TZelvMain::mniRemoveByConditionClick() {
  RemoveByConditionPrompt(CaptionOf(findChild<QAction*>("mniRemoveByCondition")));
}

void TZelvMain::RemoveByConditionPrompt(const std::string& caption) {
  if (!currentList_ || currentList_->Count() == 0) return;
  TBatchMethodCondition condition;
  if (!TfrmBatchMethodCondition::ExecuteRequired(condition, caption)) return;
  RunListCommand([&] { currentView_->RemoveByCondition(condition); });
  UpdateSelectionCommands();
}

// ---------------------------------------------------------------------------------------------
// Item commands

void TZelvMain::Open1Click() { currentView_->OpenFocusedItem(); }

void TZelvMain::mniOpenContainingFolderClick() {
  const TRenInfo* item = currentView_->GetFocusedItem();
  if (!item) return;
  TItemsViewHelper::OpenPath(item->Path);
}

void TZelvMain::mniOverrideNewNameClick() {
  const TRenInfo* item = currentView_->GetFocusedItem();
  if (!item) return;
  std::string pattern;
  bool isRegex = false;
  if (!PromptPattern(CaptionOf(findChild<QAction*>("mniOverrideNewName")), false, item->NewName, pattern, isRegex))
    return;
  RunListCommand([&] { currentView_->SetNewNamesFromPattern(pattern); });
  RestartTestTimer();
}

// ---------------------------------------------------------------------------------------------
// List files and the whole list

void TZelvMain::ListLoadClick() {
  std::string fileName;
  if (ChooseListFile) {
    fileName = ChooseListFile();
  } else {
    // "*" and not "*.*": names without a dot are files too.
    fileName = ChooseFileToOpen(this, {.Title = tr("Load list").toStdString(),
                                       .Filter = (tr("Text list") + " (*.txt);;" + tr("All") + " (*)").toStdString()});
  }
  if (fileName.empty()) return;
  // Read and taken apart on a thread of its own, the window turning with its gate open meanwhile;
  // the lines then go to the items without a copy: millions of paths cost the window no turn to
  // split or to give back. The paths are added to the list as it is when they come (the user may
  // have changed it meanwhile), as dropped files are: once no batch or wait holds the window. A
  // second load before the answer drops it.
  struct TRead {
    std::vector<std::string> Lines;
    std::exception_ptr Failure;
  };
  auto read = std::make_shared<TRead>();
  if (!listFileRead_) listFileRead_ = new TPathLookUp(this);
  listFileRead_->RunOrHere(
      [read, fileName] {
        try {
          read->Lines = ReadListFile(fileName);
        } catch (...) {
          read->Failure = std::current_exception();
        }
      },
      [this, read] {
        RunWhenFree(this, std::string(), [this, read] {
          if (read->Failure) std::rethrow_exception(read->Failure);
          if (!read->Lines.empty()) AddItems(std::move(read->Lines), 0);
        });
      });
}

bool TZelvMain::ListFileReading() const { return listFileRead_ && listFileRead_->Running(); }

void TZelvMain::ListClearClick() { ClearItems(); }

void TZelvMain::TBItem6Click() { RefreshItems(); }

void TZelvMain::RefreshItems() {
  if (!currentList_) return;
  const int64_t runs = batchRunCount_;
  AnalyzeItems(0, currentList_->Count() - 1);
  // Analysing repaints the rows and, with automatic testing, already tests once.
  if (AutoRefresh() && batchRunCount_ == runs) RunBatch(true);
}

void TZelvMain::ItemsChanged() {
  if (listView_) listView_->UpdateRowCount();
  if (itemsChangedQuiet_) return;
  UpdateItemRows(false, false, -1, -1);
}

// ---------------------------------------------------------------------------------------------
// Search bar

void TZelvMain::mniSearchClick() {
  searchStartRow_ = -1;
  lblSearchNoResults_->hide();
  pnlSearch_->setVisible(pnlSearch_->isHidden());
  if (!pnlSearch_->isHidden()) edtSearch_->setFocus();
}

void TZelvMain::btnSearchClick() {
  const int index = cbSearchColumn_->currentIndex();
  const int column = index <= 0 ? -1 : index;
  const bool found = listView_->FindText(edtSearch_->text().toStdString(), searchStartRow_, column);
  lblSearchNoResults_->setVisible(!found);
  searchStartRow_ = lstItems_->currentIndex().isValid() ? lstItems_->currentIndex().row() : -1;
}

bool TZelvMain::edtSearchKeyDown(int key, Qt::KeyboardModifiers modifiers) {
  lblSearchNoResults_->hide();
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: btnSearchClick(); return true;
    case Qt::Key_Escape: btnSearchCloseClick(); return true;
    default: break;
  }
  // Editing the text searches from the top again.
  if (!(modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))) searchStartRow_ = -1;
  return false;
}

void TZelvMain::btnSearchCloseClick() {
  pnlSearch_->hide();
  lstItems_->setFocus();
}

// ---------------------------------------------------------------------------------------------
// Columns pop-up

void TZelvMain::PopupColumnsPopup() { BuildColumnsMenu(); }

void TZelvMain::BuildColumnsMenu() {
  // Keep "Fit Columns", its separator and "More..."; everything between goes.
  const QList<QAction*> actions = popupColumns_->actions();
  for (qsizetype i = 2; i + 1 < actions.size(); ++i) delete actions[i];
  TColumnList* shown = listView_->Columns();
  const std::unique_ptr<TColumnList> candidates = TColumnList::CreateStandardColumns(!project_->FileMode);
  for (int32_t i = 0; i < candidates->Count(); ++i) {
    const TColumn& candidate = (*candidates)[i];
    auto* item = new TColumnMenuItem(candidate, popupColumns_);
    item->setCheckable(true);
    item->setChecked(shown && shown->FindColumn(candidate.ColumnType, candidate.Field) != nullptr);
    connect(item, &QAction::triggered, this, [this, item] { Guard([this, item] { ColPopupClick(item); }); });
    popupColumns_->insertAction(mniMoreColumns_, item);
  }
  popupColumns_->insertSeparator(mniMoreColumns_);
}

void TZelvMain::ColPopupClick(QObject* sender) {
  auto* item = dynamic_cast<TColumnMenuItem*>(sender);
  TColumnList* shown = listView_->Columns();
  if (!item || !shown) return;
  // Whether the list has the column decides, not the entry's check mark: the click has already
  // flipped that.
  const TColumn& column = item->Column();
  const int32_t index = shown->IndexOfColumn(column.ColumnType, column.Field);
  if (index >= 0)
    shown->Delete(index);
  else
    shown->Add(TColumn::CreateCopy(column));
  item->setChecked(index < 0);
  listView_->BuildColumns();
}

void TZelvMain::mniFitColumnsClick() { listView_->FitColumns(); }

void TZelvMain::mniMoreColumnsClick() {
  TColumnList& columns = project_->FileMode ? Config.FileColumns : Config.FolderColumns;
  const bool ok = TCustomizeCols::Execute(columns, project_->FileMode);
  if (ok) {
    listView_->BuildColumns();
    RefreshItemViews();
  }
  // Both column sets are written after Cancel too.
  Config.Save();
}

// ---------------------------------------------------------------------------------------------
// Tool windows

void TZelvMain::mniUndoBatchClick() { ShowUndoWindow({}); }

void TZelvMain::ShowUndoWindow(const std::string& undoFileName) {
  std::vector<TPathChange> changes = TUndoBatchForm::Execute(this, undoFileName);
  {
    // Following the changes of a large undo through the result's lists takes a while: the
    // window paints.
    const TPaintingWork work;
    // The last result offers the items under the names the undo gave back, and its error report
    // adds them back so too.
    if (resultFrame_) resultFrame_->FollowUndo(changes);
    if (Progress && !Progress->IsRunning()) Progress->FollowPathChanges(changes);
  }
  FollowUndone(std::move(changes));
}

// An undo's follow-up on its way: what it changed (those of an undo still being followed first),
// and the items of the file and folder lists as they were when it started, looked up.
struct TZelvMain::TUndoneFollow {
  std::vector<TPathChange> Changes;
  TFollowedPaths Files, Folders;
  bool Ran = false;

  void LookUp() {
    Ran = true;
    LookUpFollowedPaths(Files, Changes);
    LookUpFollowedPaths(Folders, Changes);
  }
};

namespace {

// How long a follow-up that waits for the window to be free waits before it looks again.
constexpr int kUndoneRetryMs = 100;

template <typename T>
void LetGoAside(std::shared_ptr<T> held) {
  try {
    std::thread([held = std::move(held)]() mutable { held.reset(); }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: it goes here.
  }
}

}  // namespace

void TZelvMain::FollowUndone(std::vector<TPathChange> changes) {
  if (changes.empty()) return;
  auto follow = std::make_shared<TUndoneFollow>();
  // A follow-up still on its way is given up for this one, which follows its changes first.
  if (undoneFollow_) follow->Changes = undoneFollow_->Changes;
  if (follow->Changes.empty())
    follow->Changes = std::move(changes);
  else
    follow->Changes.insert(follow->Changes.end(), std::make_move_iterator(changes.begin()),
                           std::make_move_iterator(changes.end()));
  follow->Files = TakeFollowedPaths(*fileList_);
  follow->Folders = TakeFollowedPaths(*folderList_);
  undoneFollow_ = follow;
  // The disk is asked where a disk that hangs holds only that thread; the window stays free.
  undoneLookUp_->RunOrHere([follow] { follow->LookUp(); },
                           [this, follow] {
                             Guard([&] {
                               if (!follow->Ran) follow->LookUp();
                               ApplyUndoneFollow(follow);
                             });
                           });
}

void TZelvMain::ApplyUndoneFollow(const std::shared_ptr<TUndoneFollow>& follow) {
  if (undoneFollow_ != follow) return;
  // The lists change only while nothing else uses them: a modal window may hold pointers into
  // them, a batch or an add works through them. The follow-up waits until they are free.
  if (TWindowGate::Instance().IsClosed() || QApplication::activeModalWidget() || IsBatchRunning() || addingFiles_) {
    QTimer::singleShot(kUndoneRetryMs, this, [this, follow] { Guard([&] { ApplyUndoneFollow(follow); }); });
    return;
  }
  undoneFollow_.reset();
  bool changed = false;
  for (auto [list, paths] : {std::pair{fileList_.get(), &follow->Files}, std::pair{folderList_.get(), &follow->Folders}}) {
    const int32_t count = list->Count();
    changed = !ApplyFollowedPaths(*list, *paths).empty() || list->Count() != count || changed;
  }
  // The paths it held (as many as the undo had pairs, a few times over) go on a thread of their own.
  LetGoAside(std::make_shared<TUndoneFollow>(std::move(*follow)));
  if (!changed) return;
  ClearFolderCounts();
  currentView_->Refresh();
  RestartTestTimer();
}

void TZelvMain::mniSettingsClick() {
  if (IsBatchRunning() || addingFiles_) return;
  TSettingsHost host;
  host.Palette = commandPalette_.get();
  host.Overrides = &project_->Overrides;
  for (int i = 0; i < kSidePanelCount; ++i)
    host.PanelCaptions[static_cast<size_t>(i)] = TCommandPalette::CleanCaption(leftButtons_[static_cast<size_t>(i)]->text().toStdString());
  TSettings::SetClearSettingsRequested(false);
  const std::string dataFolder = GetAppPath(apDataFolder);
  bool accepted = false;
  {
    TSettings dialog(this, host);
    accepted = TSettings::ExecModal(dialog);
  }
  if (accepted) {
    // What the dialog stored shows at once. The settings hold what they are being saved as; the
    // file is read again only where it is another one now, or where it could not be written.
    ApplySettings(Config.SavingHeld() || Config.FileInTheWay() || GetAppPath(apDataFolder) != dataFolder);
    if (commandPalette_) commandPalette_->LoadShortcuts();
    lstItems_->viewport()->update();
    RefreshItems();
    SyncProjectColumnsAndAutoSave();
    UpdateProjectBar();
  }
  if (TSettings::ClearSettingsRequested()) {
    // Only a window that really closes (its project question answered) has its settings
    // cleared after it has gone.
    if (!close()) TSettings::SetClearSettingsRequested(false);
  }
}

void TZelvMain::mniAboutClick() {
  TAbout about(this);
  ExecDialog(about, StartupDialogHookForTesting() ? std::function<void()>([&] { StartupDialogHookForTesting()(about); })
                                                 : std::function<void()>());
}
void TZelvMain::mniGPSValuesClick() {
  if (!currentList_ || IsBatchRunning() || addingFiles_) return;
  std::vector<TRenInfo*> items;
  items.reserve(static_cast<size_t>(fileList_->Count()));
  for (const auto& item : fileList_->Items) items.push_back(item.get());
  const bool accepted = TGPSValuesForm::Execute(this, std::move(items));
  ProcessQueuedPathLists();
  if (accepted) RefreshItems();
}

void TZelvMain::mniMetadataClick() {
  if (!currentList_ || currentList_->Count() == 0) {
    ShowErrorBox(this, "List is empty");
    return;
  }
  if (currentList_->Count() > kMetadataWindowCapacity) {
    ShowErrorBox(this, FormatText("This functionality has a maximum capacity of %d items",
                                  static_cast<int64_t>(kMetadataWindowCapacity)));
    return;
  }
  // Writing goes through ExifTool only; without it the entry is disabled.
  if (IsBatchRunning() || addingFiles_ || !ExifToolAccessInstalled()) return;
  std::vector<TRenInfo*> items;
  items.reserve(static_cast<size_t>(currentList_->Count()));
  for (const auto& item : currentList_->Items) items.push_back(item.get());
  TMetaDataBatchForm::Execute(this, std::move(items));
  // Path lists that arrived meanwhile waited for the window to close.
  ProcessQueuedPathLists();
}

void TZelvMain::mniImportClick() {
  popupImport_->popup(mniImport_->mapToGlobal(QPoint(0, mniImport_->height() + 4)));
}

void TZelvMain::mniToolsMoreClick() {
  popupToolsMore_->popup(mniToolsMore_->mapToGlobal(QPoint(0, mniToolsMore_->height())));
}

}  // namespace zelv
