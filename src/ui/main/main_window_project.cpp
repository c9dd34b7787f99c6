// The main window's project bar and project commands: New, Open, Save, Save As, autosave, pair
// renaming, the batch mode with its output folder, files or folders; putting a whole project into
// the window; opening and appending method-list files and the list of recently used ones.
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <utility>

#include "batch/batch_project.h"
#include "batch/method_list_read.h"
#include "core/config.h"
#include "core/free_aside.h"
#include "core/work_aside.h"
#include "core/work_turn.h"
#include "core/utf8.h"
#include "integration/usage_statistics.h"
#include "core/lang_helpers.h"
#include "items/batch_list.h"
#include "methods/output_folder_method.h"
#include "core/app_paths.h"
#include "platform/exception.h"
#include "platform/file_system.h"
#include "platform/keep_aside.h"
#include "platform/paths.h"
#include "tags/tag_parser.h"
#include "ui/base/app_gui_helper.h"
#include "ui/base/file_chooser.h"
#include "ui/base/flow_layout.h"
#include "ui/base/message_boxes.h"
#include "ui/base/path_look_up.h"
#include "ui/base/window_gate.h"
#include "ui/batch/progress_add_window.h"
#include "ui/dialogs/add_dir_dialog.h"
#include "ui/dialogs/load_script_dialog.h"
#include "ui/dialogs/project_settings_dialog.h"
#include "ui/dialogs/project_values_dialog.h"
#include "ui/main/main_window.h"
#include "ui/methods/method_header_frame.h"
#include "ui/methods/method_ui.h"
#include "ui/tags/insert_tag_window.h"
#include "ui/views/items_list_helper.h"
#include "ui/views/items_thumbnail_grid_helper.h"

namespace zelv {

namespace {

constexpr size_t kMaxRecentMethodLists = 20;
constexpr size_t kRecentShownBeforeMore = 6;
constexpr size_t kMaxLoadedMethods = 500;
constexpr int kImageOn = 6;
constexpr int kImageOff = 58;
constexpr const char* kFolderCopyRefused = "The selected batch mode is not supported for use with folders.";
constexpr const char* kFileFilter = "Zelvan Studio files (*.zelv);;All files (*)";

// Whether a failed load speaks of the file itself (what it holds, or that it can never be read as
// a file), not of the moment: no descriptors or memory left, an I/O error may all pass, and the
// file may be whole.
bool FailureIsTheFiles(const std::exception& e) {
  if (dynamic_cast<const std::bad_alloc*>(&e)) return false;
  if (const auto* io = dynamic_cast<const EInOutError*>(&e)) return io->Code == 0 || platform::ReadFailureKeepsAside(io->Code);
  return true;
}

// A recent entry of the open pop-up: it carries the full file name and shows only the name.
class TFilenameMenuItem : public QAction {
public:
  TFilenameMenuItem(const std::string& fileName, QObject* parent)
      : QAction(QString::fromStdString(platform::ExtractFileName(fileName)), parent), FileName(fileName) {
    setObjectName("TFilenameMenuItem");
  }
  std::string FileName;
};


void ShowMenuBelow(QMenu* menu, QWidget* control) {
  menu->popup(control->mapToGlobal(QPoint(0, control->height())));
}

// Opens a turn that lets the window paint between the steps of a load; what the user gives
// meanwhile waits behind the gate the load holds.
void PaintBetweenSteps(std::optional<TWorkTurn>& paint) {
  paint.emplace([](uint64_t) {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    return true;
  });
}

}  // namespace

std::string TZelvMain::RecentEntryFileName(const QAction* action) {
  const auto* item = dynamic_cast<const TFilenameMenuItem*>(action);
  return item ? item->FileName : std::string();
}

// ---------------------------------------------------------------------------------------------
// Building the bar

void TZelvMain::BuildProjectBar() {
  auto guarded = [this](void (TZelvMain::*handler)()) {
    return [this, handler] { Guard([this, handler] { (this->*handler)(); }); };
  };

  auto* toolBar = new QToolBar(this);
  toolBar->setObjectName("ProjectBar");
  toolBar->setMovable(false);
  toolBar->setFloatable(false);
  addToolBar(Qt::TopToolBarArea, toolBar);
  // In a narrow window, or with a long rule caption, the bar's buttons go on to a second row; a
  // tool bar would otherwise set the window's minimum width or hide what does not fit.
  auto* wrapBar = new TWrapBar(toolBar, 4);
  pnlProjectSettings_ = wrapBar;
  pnlProjectSettings_->setObjectName("pnlProjectSettings");
  wrapBar->Flow()->setContentsMargins(2, 2, 2, 2);
  toolBar->addWidget(pnlProjectSettings_);

  // The project's name stays beside its caption.
  auto* nameBox = new QWidget(pnlProjectSettings_);
  auto* nameLayout = new QHBoxLayout(nameBox);
  nameLayout->setContentsMargins(0, 0, 0, 0);
  nameLayout->setSpacing(4);
  wrapBar->Flow()->addWidget(nameBox);
  lblProject_ = new QLabel(tr("Project:"), nameBox);
  lblProject_->setObjectName("lblProject");
  nameLayout->addWidget(lblProject_);
  lblProjectName_ = new QLabel(nameBox);
  lblProjectName_->setObjectName("lblProjectName");
  QFont bold = lblProjectName_->font();
  bold.setBold(true);
  lblProjectName_->setFont(bold);
  nameLayout->addWidget(lblProjectName_);
  lblProjectDirty_ = new QLabel(QStringLiteral("*"), nameBox);
  lblProjectDirty_->setObjectName("lblProjectDirty");
  nameLayout->addWidget(lblProjectDirty_);

  btnProjectNew_ = AddBarButton(pnlProjectSettings_, "btnProjectNew", tr("New"), tr("New Project"));
  btnProjectOpen_ = AddBarButton(pnlProjectSettings_, "btnProjectOpen", tr("Open"), tr("Open Project"));
  btnProjectSave_ = AddBarButton(pnlProjectSettings_, "btnProjectSave", tr("Save"), tr("Save project"));
  btnProjectSaveAs_ = AddBarButton(pnlProjectSettings_, "btnProjectSaveAs", QStringLiteral("\u25BE"), tr("Save as"));
  btnProjectSettings_ =
      AddBarButton(pnlProjectSettings_, "btnProjectSettings", tr("Project settings"), tr("Project settings"));
  btnNameCollisionRule_ =
      AddBarButton(pnlProjectSettings_, "btnNameCollisionRule", tr("Name collision rule"), tr("Name collision rule"));
  mniPairRenaming_ = AddBarButton(
      pnlProjectSettings_, "mniPairRenaming", tr("Pair renaming"),
      tr("Media files with same base name but different extension will get the same new base name"));
  mniPairRenaming_->setCheckable(true);
  btnProjectAutoSave_ = AddBarButton(
      pnlProjectSettings_, "btnProjectAutoSave", tr("Autosave"),
      tr("Automatically save the project after a batch finishes and when closing project settings window"));
  btnProjectAutoSave_->setCheckable(true);

  connect(btnProjectNew_, &QAbstractButton::clicked, this, guarded(&TZelvMain::btnProjectNewClick));
  connect(btnProjectOpen_, &QAbstractButton::clicked, this, guarded(&TZelvMain::btnProjectOpenClick));
  connect(btnProjectSave_, &QAbstractButton::clicked, this, guarded(&TZelvMain::btnProjectSaveClick));
  connect(btnProjectSaveAs_, &QAbstractButton::clicked, this, guarded(&TZelvMain::btnProjectSaveAsClick));
  connect(mniPairRenaming_, &QAbstractButton::clicked, this, guarded(&TZelvMain::mniPairRenamingClick));
  connect(btnProjectAutoSave_, &QAbstractButton::clicked, this, guarded(&TZelvMain::ProjectAutoSaveClick));
  connect(btnProjectSettings_, &QAbstractButton::clicked, this, guarded(&TZelvMain::btnProjectSettingsClick));
  connect(btnNameCollisionRule_, &QAbstractButton::clicked, this, guarded(&TZelvMain::tbSmallMenuNameCollisionClick));
  // A file's Script methods come in as the user answers; tests answer through the hook.
  AskLoadScript = [this] { return TfrmLoadScript::Execute(this); };

  // The open pop-up.
  popupMethodsLoad_ = new QMenu(this);
  popupMethodsLoad_->setObjectName("PopupMethodsLoad");
  QAction* load = popupMethodsLoad_->addAction(tr("Open project..."));
  load->setObjectName("mniMethodListLoad");
  connect(load, &QAction::triggered, this, guarded(&TZelvMain::mniMethodListLoadClick));
  QMenu* append = popupMethodsLoad_->addMenu(tr("Append methods from project"));
  append->setObjectName("mniMethodListAppend");
  QAction* top = append->addAction(tr("Add methods to top..."));
  top->setObjectName("mniMethodListAppendTop");
  connect(top, &QAction::triggered, this, guarded(&TZelvMain::mniMethodListAppendTopClick));
  QAction* bottom = append->addAction(tr("Add methods to bottom..."));
  bottom->setObjectName("mniMethodListAppendBottom");
  connect(bottom, &QAction::triggered, this, guarded(&TZelvMain::mniMethodListAppendBottomClick));
  mniMethodListLoadMoreSep_ = popupMethodsLoad_->addSeparator();
  mniMethodListLoadMoreSep_->setObjectName("mniMethodListLoadMoreSep");
  mniMethodListLoadMoreSep2_ = popupMethodsLoad_->addSeparator();
  mniMethodListLoadMoreSep2_->setObjectName("mniMethodListLoadMoreSep2");
  mniMethodsListMoreRecent_ = popupMethodsLoad_->addAction(tr("More"));
  mniMethodsListMoreRecent_->setObjectName("mniMethodsListMoreRecent");
  connect(mniMethodsListMoreRecent_, &QAction::triggered, this, guarded(&TZelvMain::mniMethodsListMoreRecentClick));
  mniMethodsClearRecent_ = popupMethodsLoad_->addAction(tr("Clear recently opened..."));
  mniMethodsClearRecent_->setObjectName("mniMethodsClearRecent");
  mniMethodsClearRecent_->setVisible(false);
  connect(mniMethodsClearRecent_, &QAction::triggered, this, guarded(&TZelvMain::mniMethodsClearRecentClick));
  connect(popupMethodsLoad_, &QMenu::aboutToShow, this, guarded(&TZelvMain::PopupMethodsLoadPopup));

  // The save pop-up, also the context menu of both save buttons.
  popupMethodsSave_ = new QMenu(this);
  popupMethodsSave_->setObjectName("PopupMethodsSave");
  QAction* saveAs = popupMethodsSave_->addAction(tr("Save Project As..."));
  saveAs->setObjectName("mniBatchMethodsSave");
  connect(saveAs, &QAction::triggered, this, guarded(&TZelvMain::mniBatchMethodsSaveClick));
  mniMethodListSaveOverwrite_ = popupMethodsSave_->addAction(tr("Overwrite"));
  mniMethodListSaveOverwrite_->setObjectName("mniMethodListSaveOverwrite");
  connect(mniMethodListSaveOverwrite_, &QAction::triggered, this,
          guarded(&TZelvMain::mniMethodListSaveOverwriteClick));
  connect(popupMethodsSave_, &QMenu::aboutToShow, this, guarded(&TZelvMain::PopupMethodsSavePopup));
  for (QToolButton* button : {btnProjectSave_, btnProjectSaveAs_}) {
    button->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(button, &QWidget::customContextMenuRequested, this,
            [this, button](const QPoint& at) { popupMethodsSave_->popup(button->mapToGlobal(at)); });
  }

  // The output folder, in the batch-mode bar after the mode combo.
  auto* modeLayout = static_cast<QHBoxLayout*>(pnlOutputFolder_->layout());
  lblOutputFolder_ = new QLabel(tr("Output folder:"), pnlOutputFolder_);
  lblOutputFolder_->setObjectName("lblOutputFolder");
  edtOutputFolder_ = new QLineEdit(pnlOutputFolder_);
  // Room for a folder of at least twenty characters whatever the width of the window.
  edtOutputFolder_->setMinimumWidth(edtOutputFolder_->fontMetrics().averageCharWidth() * 22 + 8);
  edtOutputFolder_->setObjectName("edtOutputFolder");
  btnOutputFolderSelect_ = new QToolButton(pnlOutputFolder_);
  btnOutputFolderSelect_->setObjectName("btnOutputFolderSelect");
  btnOutputFolderSelect_->setText(QStringLiteral("..."));
  btnOutputFolderTags_ = new QToolButton(pnlOutputFolder_);
  btnOutputFolderTags_->setObjectName("btnOutputFolderTags");
  btnOutputFolderTags_->setText(QStringLiteral("<>"));
  for (QWidget* control : std::initializer_list<QWidget*>{lblOutputFolder_, edtOutputFolder_, btnOutputFolderSelect_,
                                                          btnOutputFolderTags_}) {
    modeLayout->addWidget(control, control == edtOutputFolder_ ? 1 : 0);
    control->setVisible(false);
  }
  connect(edtOutputFolder_, &QLineEdit::textChanged, this, guarded(&TZelvMain::edtOutputFolderChange));
  connect(btnOutputFolderSelect_, &QAbstractButton::clicked, this, guarded(&TZelvMain::btnOutputFolderSelectClick));
  connect(btnOutputFolderTags_, &QAbstractButton::clicked, this, guarded(&TZelvMain::btnOutputFolderTagsClick));
  connect(cbBatchMode_, QOverload<int>::of(&QComboBox::activated), this, guarded(&TZelvMain::cbBatchModeSelect));
  // The project's pair renaming comes from the configuration before the bar exists.
  UpdatePairRenamingButton();
}

// ---------------------------------------------------------------------------------------------
// Showing the project

void TZelvMain::UpdateProjectBar() {
  if (!project_ || !lblProjectName_) return;
  const bool named = !project_->FileName.empty();
  const QString name = QString::fromStdString(project_->GetDisplayName());
  lblProjectName_->setText(name);
  lblProjectDirty_->setText(named && project_->IsDirty() ? QStringLiteral("*") : QString());
  lblProjectName_->setToolTip(named ? QString::fromStdString(project_->FileName) : QString());
  lblProjectName_->setVisible(!name.isEmpty());
  lblProjectDirty_->setVisible(!name.isEmpty());
  std::string rule;
  if (project_->RuleManager) rule = project_->RuleManager->FindRuleInfoByRule(&project_->NameCollisionRule()).Caption;
  btnNameCollisionRule_->setText(tr("Name collision rule") + ": " + QString::fromStdString(rule) + "  ");
  btnProjectAutoSave_->setEnabled(named);
  btnProjectAutoSave_->setChecked(project_->AutoSave);
  TAppGuiHelper::SetButtonImage(btnProjectAutoSave_, project_->AutoSave ? kImageOn : kImageOff);
}

void TZelvMain::ShowProjectBatchSettings() {
  {
    const bool suspended = updatesSuspended_;
    updatesSuspended_ = true;
    edtOutputFolder_->setText(
        QString::fromStdString(project_->OutputFolderMethod ? project_->OutputFolderMethod->OutputFolder : ""));
    const int index = cbBatchMode_->findData(static_cast<int>(project_->BatchMode));
    if (index >= 0) cbBatchMode_->setCurrentIndex(index);
    updatesSuspended_ = suspended;
  }
  UpdateModeButtons();
  UpdatePairRenamingButton();
}

void TZelvMain::UpdateModeButtons() {
  const QString mode = cbBatchMode_->currentText();
  btnFileMode_->setText(mode + " " + tr("Files"));
  btnFolderMode_->setText(mode + " " + tr("Folders"));
  const bool output = project_->BatchMode == bmMove || project_->BatchMode == bmCopy;
  for (QWidget* control : std::initializer_list<QWidget*>{lblOutputFolder_, edtOutputFolder_, btnOutputFolderSelect_,
                                                          btnOutputFolderTags_})
    control->setVisible(output);
  pnlOutputFolder_->setVisible(output);
  // The New Path column follows the mode whether or not the window is on screen yet, so the
  // first showing already has the right columns.
  UpdateNewPathColumn();
  if (IsWindowShowing()) {
    for (QAbstractButton* button : {btnFileMode_, btnFolderMode_})
      button->setFixedWidth(QFontMetrics(button->font()).horizontalAdvance(button->text()) + 28);
  }
}

void TZelvMain::UpdatePairRenamingButton() {
  mniPairRenaming_->setChecked(project_->PairRename);
  TAppGuiHelper::SetButtonImage(mniPairRenaming_, project_->PairRename ? kImageOn : kImageOff);
  // Of its two copies in the super-compact menu, the one that matches shows.
  for (int i = 0; i < 2; ++i)
    if (pairRenamingMirrors_[i]) pairRenamingMirrors_[i]->setVisible(project_->PairRename == (i == 0));
}

bool TZelvMain::SetFileMode(bool fileMode) {
  if (fileMode == project_->FileMode && listView_->Items != nullptr && cbBatchMode_->count() > 0) return true;
  if (!fileMode && project_->BatchMode == bmCopy && IsWindowShowing()) {
    ShowInfoBox(this, kFolderCopyRefused);
    return false;
  }
  project_->FileMode = fileMode;
  currentList_ = fileMode ? fileList_.get() : folderList_.get();
  QFont bold = btnFileMode_->font();
  bold.setBold(true);
  QFont regular = bold;
  regular.setBold(false);
  btnFileMode_->setFont(fileMode ? bold : regular);
  btnFolderMode_->setFont(fileMode ? regular : bold);
  {
    // Refilling the combo must not count as the user choosing a mode.
    const bool suspended = updatesSuspended_;
    updatesSuspended_ = true;
    if (cbBatchMode_->count() == 0) TAppGuiHelper::FillBatchModeCombo(cbBatchMode_);
    const int index = cbBatchMode_->findData(static_cast<int>(project_->BatchMode));
    if (index >= 0) cbBatchMode_->setCurrentIndex(index);
    TAppGuiHelper::FillBatchModeCombo(cbBatchMode_);
    updatesSuspended_ = suspended;
  }
  listView_->SetColumns(fileMode ? &Config.FileColumns : &Config.FolderColumns);
  listView_->SetItems(currentList_);
  gridView_->SetItems(currentList_);
  if (AutoRefresh())
    RestartTestTimer();
  else
    UpdateStatusBar();
  return true;
}

void TZelvMain::ApplyProjectToUI() {
  methodList_->Project = project_.get();
  if (project_->HasColumns && project_->Columns.Count() > 0)
    (project_->FileMode ? Config.FileColumns : Config.FolderColumns).Assign(project_->Columns);
  // The switch always runs in full: lists, columns, combo and views follow the new project.
  const bool fileMode = project_->FileMode;
  project_->FileMode = !fileMode;
  if (!SetFileMode(fileMode)) {
    // Folders cannot be copied: the project goes to file mode, and the window with it, so that
    // project, current list and view agree (a batch never runs over a list that is not shown).
    project_->FileMode = false;
    SetFileMode(true);
  }
  ShowProjectBatchSettings();
  // The panel shows the project's methods, one entry each.
  methodList_->Clear();
  BeginMethodUpdate();
  try {
    for (size_t i = 0; i < project_->Methods.size(); ++i) {
      methodList_->AddMethod(*project_->Methods[i], static_cast<int>(i));
      ServeWorkTurn();
    }
    // The last method is the open one.
    if (methodList_->Count() > 0) methodList_->Items(methodList_->Count() - 1).Expand();
  } catch (...) {
    EndMethodUpdate();
    throw;
  }
  EndMethodUpdate();
}

void TZelvMain::SyncProjectColumns() {
  if (project_->HasColumns) {
    const TColumnList* columns = listView_ ? listView_->Columns() : nullptr;
    if (columns) project_->Columns.Assign(*columns);
  } else {
    project_->Columns.Clear();
  }
}

void TZelvMain::SyncProjectColumnsAndAutoSave() {
  SyncProjectColumns();
  // Written as Save writes it, after any save of the file still being written.
  if (project_->AutoSave && !ProjectSaveName().empty() && project_->IsDirty())
    SaveProjectToFile(ProjectSaveName(), true);
}

// ---------------------------------------------------------------------------------------------
// Project commands

void TZelvMain::ConfirmReplaceProject(std::function<void()> proceed) {
  // Only the last command that would replace the project goes on once a save lets it.
  const uint64_t serial = ++replaceSerial_;
  if (ProjectSavesPending() > 0) {
    // Whether the project has unsaved changes is known once the saves being written have
    // answered.
    WhenProjectSaved([this, serial, proceed = std::move(proceed)] {
      if (serial == replaceSerial_) ConfirmReplaceProject(proceed);
    });
    return;
  }
  // An unnamed project lives only in the session file, which the replacement overwrites: its
  // changes are asked about as well.
  SyncProjectColumns();
  if (!project_->IsDirty()) {
    proceed();
    return;
  }
  switch (AskYesNoCancel(this, FormatText("Save changes to project \"%s\"?", project_->GetDisplayName()))) {
    case TMsgAnswer::Yes:
      // The project is replaced only once the disk has taken it; a failed save keeps it.
      SaveProject([this, serial, proceed = std::move(proceed)] {
        if (serial == replaceSerial_) proceed();
      });
      return;
    case TMsgAnswer::No: proceed(); return;
    default: return;
  }
}

void TZelvMain::btnProjectNewClick() {
  ConfirmReplaceProject([this] {
    // A name still being looked up to save the project it replaces saves nothing when it comes.
    if (projectSaveLookUp_) projectSaveLookUp_->Cancel();
    const bool suspended = updatesSuspended_;
    updatesSuspended_ = true;
    BeginMethodUpdate();
    std::unique_ptr<TBatchProject> closed;
    {
      struct TFinally {
        TZelvMain* Window;
        bool Suspended;
        ~TFinally() {
          Window->updatesSuspended_ = Suspended;
          try {
            Window->EndMethodUpdate();
          } catch (...) {
          }
        }
      } finally{this, suspended};
      ClearMethods();
      auto fresh = std::make_unique<TBatchProject>();
      TagParser().Project = fresh.get();
      closed = std::exchange(project_, std::move(fresh));
      ++projectGeneration_;
      ApplyProjectToUI();
      project_->MarkClean();
      UpdateProjectBar();
    }
    // The project closed is freed aside, after its methods. A large one (scripts of megabytes,
    // hundreds of methods) leaves its pages behind: they go back once it is freed.
    FreeAside(std::move(closed), true);
    RestartTestTimer();
  });
}

void TZelvMain::btnProjectSettingsClick() {
  if (TfrmProjectSettings::Execute(this, *project_, 0)) {
    SyncProjectColumns();
    ShowProjectBatchSettings();
    SyncProjectColumnsAndAutoSave();
    // The new title and rule show at once, also while names are not tested automatically.
    UpdateProjectBar();
  }
  RestartTestTimer();
}

void TZelvMain::tbSmallMenuNameCollisionClick() {
  if (!TfrmProjectSettings::Execute(this, *project_, 3)) return;
  UpdatePairRenamingButton();
  SyncProjectColumnsAndAutoSave();
  UpdateProjectBar();
  RestartTestTimer();
}

void TZelvMain::btnProjectSaveClick() { SaveProject(); }

void TZelvMain::ProjectAutoSaveClick() {
  if (updatesSuspended_) return;
  project_->AutoSave = btnProjectAutoSave_->isChecked();
  UpdateProjectBar();
}

void TZelvMain::mniPairRenamingClick() {
  project_->PairRename = !project_->PairRename;
  UpdatePairRenamingButton();
  RestartTestTimer();
}

void TZelvMain::cbBatchModeSelect() {
  if (updatesSuspended_ || cbBatchMode_->currentIndex() < 0) return;
  const int mode = cbBatchMode_->currentData().toInt();
  if (mode == project_->BatchMode) return;
  if (mode == bmCopy && !project_->FileMode) {
    ShowInfoBox(this, kFolderCopyRefused);
    cbBatchMode_->setCurrentIndex(cbBatchMode_->findData(static_cast<int>(project_->BatchMode)));
    return;
  }
  project_->BatchMode = static_cast<uint8_t>(mode);
  UpdateModeButtons();
  UpdateItemRows(false, false, -1, -1);
}

void TZelvMain::edtOutputFolderChange() {
  if (updatesSuspended_ || !project_->OutputFolderMethod) return;
  project_->OutputFolderMethod->OutputFolder = edtOutputFolder_->text().toStdString();
  RestartTestTimer();
}

void TZelvMain::btnOutputFolderSelectClick() {
  const std::string start = edtOutputFolder_->text().toStdString();
  const std::string folder = ChooseOutputFolder ? ChooseOutputFolder(start) : TAddDir::SelectFolder(start, this);
  if (!folder.empty()) edtOutputFolder_->setText(QString::fromStdString(folder));
}

void TZelvMain::btnOutputFolderTagsClick() { TInsertTagWnd::Execute(edtOutputFolder_, true, nullptr); }

// ---------------------------------------------------------------------------------------------
// Method-list files

// A project is read with the window's turns, showing a busy bar and a Cancel once it takes a
// while; a stop raises EWorkStopped with nothing taken. Before the window shows (the session
// at start) there is nothing to serve.
namespace {

// A project read with the window's turns and a Cancel (EWorkStopped): the file is read and parsed
// on a worker thread, keeping at most keepMethods methods (methodCount gets how many the file
// lists), and the project is made from it here, a method a turn. Before the window shows (the
// session at start) there is nothing to serve.
std::unique_ptr<TBatchProject> LoadServed(QWidget* window, const std::string& fileName, bool defaultFileMode,
                                          bool defaultPairRename, bool session, uint64_t keepMethods,
                                          uint64_t* methodCount, bool* absent = nullptr) {
  std::optional<TServedWork> work;
  const auto serve = [&] {
    if (!work && window->isVisible()) work.emplace(window, TLang::Translate("Loading project..."), 0);
  };
  // A Cancel leaves the reading thread to end on its own with what it read, which it owns.
  auto read = std::make_shared<TMethodListRead>();
  auto missing = std::make_shared<bool>(false);
  const auto readFile = [read, missing, fileName, keepMethods, askThere = absent != nullptr] {
    if (askThere && !platform::PathExists(fileName)) {
      *missing = true;
      return;
    }
    *read = ReadMethodListFile(fileName, keepMethods);
  };
  if (absent) {
    // A file that may not be there (the session at start) is mostly found at once, or found
    // missing: the window then waits a turn's interval at most and shows nothing. A disk that
    // takes longer gets the busy bar and its Cancel.
    TAside aside(readFile);
    if (!aside.WaitFor(kWorkTurnInterval)) serve();
    aside.Finish({}, true);
  } else {
    serve();
    RunAside(readFile, {}, true);
  }
  if (*missing) {
    *absent = true;
    return nullptr;
  }
  // Making the project takes the window's turns.
  serve();
  if (methodCount) *methodCount = read->MethodCount;
  std::unique_ptr<TBatchProject> loaded;
  std::exception_ptr failed;
  try {
    loaded = LoadProjectFromRead(*read, fileName, defaultFileMode, defaultPairRename, session);
  } catch (...) {
    failed = std::current_exception();
  }
  // What the file parsed into (all of it, for a list of many methods added) is freed aside too.
  RunAside([read] { *read = TMethodListRead(); });
  if (failed) std::rethrow_exception(failed);
  if (work && work->Stopped()) throw EWorkStopped();
  return loaded;
}

}  // namespace

std::unique_ptr<TBatchProject> TZelvMain::LoadProjectServed(const std::string& fileName, bool defaultFileMode,
                                                            bool defaultPairRename, bool session) {
  return LoadServed(this, fileName, defaultFileMode, defaultPairRename, session, UINT64_MAX, nullptr);
}

void TZelvMain::LoadProjectFile(const std::string& fileName, bool interactive, bool* absent) {
  std::unique_ptr<TBatchProject> loaded;
  // The methods past those a project keeps are read past, never made: only counted.
  uint64_t methodCount = 0;
  try {
    loaded = LoadServed(this, fileName, project_->FileMode, project_->PairRename, !interactive, kMaxLoadedMethods,
                        &methodCount, absent);
    if (!loaded) return;  // not there, as the caller allowed
  } catch (const EWorkStopped&) {
    return;  // the user stopped it: everything stays as it was
  } catch (const std::exception& e) {
    // Everything stays as it was. A file whose name the window writes later (the session on
    // closing, the open project when saved) would be replaced by what the window holds, and
    // whatever the user could still rescue from it lost: it goes aside first.
    const std::string full = platform::ExpandFileName(fileName);
    const std::string session = platform::ExpandFileName(GetAppPath(apMethodsFile));
    const bool written =
        full == session || (!project_->FileName.empty() && full == platform::ExpandFileName(project_->FileName));
    std::string text = FormatText("Cannot load \"%s\": %s", fileName, std::string(e.what()));
    if (written) {
      // Whether the file is there, and keeping it aside, are asked of the disk off the window's
      // thread; the window turns meanwhile, as while the file was read. The keeping aside is not
      // given up halfway.
      struct TAsked {
        bool There = false;
        std::string Kept, Failure;
      };
      auto asked = std::make_shared<TAsked>();
      const bool keep = FailureIsTheFiles(e);
      {
        std::optional<TServedWork> work;
        if (isVisible()) work.emplace(this, TLang::Translate("Loading project..."), 0);
        RunAside([asked, full, keep] {
          asked->There = platform::PathExists(full);
          if (!asked->There || !keep) return;
          asked->Kept = platform::KeepAside(full);
          if (asked->Kept.empty()) asked->Failure = platform::LastErrorMessage();
        });
      }
      if (asked->There && !keep) {
        // The file may be whole: it stays, and the session is not written over it on closing.
        text += "\n\nThe file is left as it is.";
        if (full == session) keepSessionFile_ = true;
      } else if (asked->There && !asked->Kept.empty()) {
        text += FormatText("\n\nThe file was kept as \"%s\".", asked->Kept);
      } else if (asked->There) {
        text += FormatText("\n\nThe file could not be kept aside (%s) and is left as it is.", asked->Failure);
        if (full == session) keepSessionFile_ = true;
      }
    }
    throw Exception(text);
  }
  if (!interactive) {
    TakeLoadedProject(std::move(loaded), methodCount, fileName, false);
    return;
  }
  // Kept by the question's answer, which may come later; freed with it when the user keeps the
  // project the window holds.
  auto held = std::make_shared<std::unique_ptr<TBatchProject>>(std::move(loaded));
  ConfirmReplaceProject([this, held, methodCount, fileName] {
    if (*held) TakeLoadedProject(std::move(*held), methodCount, fileName, true);
  });
}

void TZelvMain::TakeLoadedProject(std::unique_ptr<TBatchProject> loaded, uint64_t methodCount,
                                  const std::string& fileName, bool interactive) {
  // A name still being looked up to save the project this one replaces saves nothing when it
  // comes.
  if (projectSaveLookUp_) projectSaveLookUp_->Cancel();
  // The older form's methods are all made; the JSON form's past those kept are only counted.
  methodCount = std::max<uint64_t>(methodCount, loaded->Methods.size());
  if (methodCount > kMaxLoadedMethods) {
    ShowInfoBox(this, FormatText("The list contains %d methods. Only the first %d will me loaded.",
                                 static_cast<int64_t>(std::min<uint64_t>(methodCount, INT64_MAX)),
                                 static_cast<int64_t>(kMaxLoadedMethods)));
    // The project holds less than its file: it is not the file's as it stands.
    loaded->Snapshot.clear();
  }
  while (loaded->Methods.size() > kMaxLoadedMethods)
    loaded->DeleteMethod(static_cast<int32_t>(loaded->Methods.size()) - 1);
  // The session list is the user's own; any other file's scripts wait for the user's answer.
  if (interactive) TakeLoadedScripts(*loaded);
  // The values the project asks for each time it is opened, the session list's included. A
  // refusal keeps the stored values.
  TfrmProjectValues::Execute(this, *loaded);
  const bool suspended = updatesSuspended_;
  std::unique_ptr<TBatchProject> closed;
  {
    // Hundreds of methods take a while to go and to show: the window paints between them, up to
    // the refreshed panel (nothing else may act meanwhile; the project has been taken over and
    // cannot be stopped halfway).
    const TGateHold gate;
    std::optional<TWorkTurn> paint;
    if (isVisible()) PaintBetweenSteps(paint);
    updatesSuspended_ = true;
    BeginMethodUpdate();
    pnlMethodList_->setUpdatesEnabled(false);
    struct TFinally {
      TZelvMain* Window;
      bool Suspended;
      ~TFinally() {
        try {
          Window->EndMethodUpdate();
        } catch (...) {
        }
        Window->pnlMethodList_->setUpdatesEnabled(true);
        Window->updatesSuspended_ = Suspended;
      }
    } finally{this, suspended};
    ClearMethods();
    TagParser().Project = loaded.get();
    closed = std::exchange(project_, std::move(loaded));
    ++projectGeneration_;
    ApplyProjectToUI();
    if (interactive)
      AddRecentMethodList(fileName);
    else
      UpdateProjectBar();
  }
  if (interactive) MarkStatisticsListLoaded();
  // As New frees the project it closes.
  FreeAside(std::move(closed), true);
  RestartTestTimer();
}

void TZelvMain::AppendProjectFile(const std::string& fileName, int position) {
  std::unique_ptr<TBatchProject> loaded;
  try {
    loaded = LoadProjectServed(fileName, true, true, false);
  } catch (const EWorkStopped&) {
    return;
  }
  MarkStatisticsListLoaded();
  TakeLoadedScripts(*loaded);
  if (position < 0) position = methodList_->Count();
  {
    // As when a project is opened, the window paints between the methods it adds.
    const TGateHold gate;
    std::optional<TWorkTurn> paint;
    if (isVisible()) PaintBetweenSteps(paint);
    BeginMethodUpdate();
    pnlMethodList_->setUpdatesEnabled(false);
    struct TFinally {
      TZelvMain* Window;
      ~TFinally() {
        try {
          Window->EndMethodUpdate();
        } catch (...) {
        }
        Window->pnlMethodList_->setUpdatesEnabled(true);
      }
    } finally{this};
    while (!loaded->Methods.empty()) {
      InsertMethod(loaded->ExtractMethod(0), false, position);
      ++position;
      ServeWorkTurn();
    }
  }
  UpdateProjectBar();
  // The new methods change the new names.
  RestartTestTimer();
}

void TZelvMain::TakeLoadedScripts(TBatchProject& loaded) {
  bool active = false;
  for (const auto& method : loaded.Methods) active = active || (method->GetId() == "script" && method->Active);
  // Asked once, and only when there is something to decide.
  if (active) loaded.ApplyLoadScriptAnswer(AskLoadScript ? AskLoadScript() : 0);
}

void TZelvMain::LookUpProjectFile(TPathLookUp*& lookUp, const char* key, const std::string& fileName,
                                  std::function<void(bool isFile)> answer) {
  if (!lookUp) lookUp = new TPathLookUp(this);
  lookUp->Start({fileName}, [this, key, answer = std::move(answer)](const std::vector<TPathLookUp::TKind>& kinds) {
    const bool isFile = kinds[0] == TPathLookUp::kFile;
    // What the answer opens or writes changes the project: it waits for a batch to end.
    RunWhenFree(this, key, [answer, isFile] { answer(isFile); });
  });
}

// Whether the chosen file is there is asked off the window's thread: the window keeps its turns
// with its gate open while a disk that hangs keeps the answer back, and a later command of the
// kind replaces one still waiting.
void TZelvMain::ExecOpenProjectDialog(const std::string& startFolder,
                                      std::function<void(const std::string&)> chosen) {
  std::string file;
  if (ChooseProjectToOpen) {
    file = ChooseProjectToOpen(startFolder);
  } else {
    file = ChooseFileToOpen(this, {.Title = tr("Open project").toStdString(),
                                   .Filter = tr(kFileFilter).toStdString(),
                                   .Folder = startFolder,
                                   .Suffix = "zelv"});
  }
  if (file.empty()) return;
  LookUpProjectFile(projectOpenLookUp_, "projectOpen", file, [this, file, chosen = std::move(chosen)](bool isFile) {
    if (!isFile) return;
    const std::string full = platform::ExpandFileName(file);
    Config.MethodsFolder = platform::ExtractFilePath(full);
    chosen(full);
  });
}

std::string TZelvMain::WithProjectExtension(const std::string& fileName) {
  constexpr std::string_view kExtension = ".zelv";
  if (fileName.size() >= kExtension.size() &&
      LowerCaseAscii(std::string_view(fileName).substr(fileName.size() - kExtension.size())) == kExtension)
    return fileName;
  return fileName + std::string(kExtension);
}

void TZelvMain::ExecSaveProjectDialog(const std::string& startFolder, const std::string& fileName,
                                      std::function<void(const std::string&)> chosen) {
  std::string file;
  if (ChooseProjectToSave) {
    file = ChooseProjectToSave(startFolder, fileName);
  } else {
    // ".zelv" goes on any name that lacks it before the chooser asks about replacing a file, so
    // that the question is about the file that will be written.
    file = ChooseFileToSave(this, {.Title = tr("Save project").toStdString(),
                                   .Filter = tr(kFileFilter).toStdString(),
                                   .Folder = startFolder,
                                   .FileName = fileName,
                                   .Suffix = "zelv",
                                   .ForceSuffix = true,
                                   .ConfirmOverwrite = true});
  }
  if (file.empty()) return;
  const std::string named = WithProjectExtension(file);
  const auto take = [this, named, chosen = std::move(chosen)] {
    const std::string full = platform::ExpandFileName(named);
    Config.MethodsFolder = platform::ExtractFilePath(full);
    chosen(full);
  };
  if (named == file) {
    take();
    return;
  }
  // A dialog that answered with another name (the desktop's own) asked about that name, not
  // about the one with the extension: replacing that file is asked here, once the disk has said
  // whether it is there.
  LookUpProjectFile(projectSaveLookUp_, "projectSave", named, [this, named, take](bool isFile) {
    if (isFile && !AskYesNo(this, FormatText("Overwrite file?\n\nYou are about to overwrite the file \"%s\". Do "
                                             "you want to continue?",
                                             named)))
      return;
    take();
  });
}

void TZelvMain::AppendMethodsFromDialog(int position) {
  ExecOpenProjectDialog(Config.MethodsFolder,
                        [this, position](const std::string& file) { AppendProjectFile(file, position); });
}

void TZelvMain::mniMethodListLoadClick() {
  ExecOpenProjectDialog(Config.MethodsFolder, [this](const std::string& file) { LoadProjectFile(file, true); });
}

void TZelvMain::mniMethodListAppendTopClick() { AppendMethodsFromDialog(0); }

void TZelvMain::mniMethodListAppendBottomClick() { AppendMethodsFromDialog(-1); }

void TZelvMain::mniBatchMethodsSaveClick() {
  const std::string current = ProjectSaveName();
  const bool named = !current.empty();
  const std::string start = named ? platform::ExtractFilePath(current) : Config.MethodsFolder;
  const std::string name = named ? platform::ExtractFileName(current) : std::string();
  ExecSaveProjectDialog(start, name, [this](const std::string& file) { SaveProjectToFile(file, true); });
}

void TZelvMain::mniMethodListSaveOverwriteClick() {
  const std::string name = ProjectSaveName();
  if (name.empty()) return;
  if (AskYesNo(this, FormatText("Overwrite file?\n\nYou are about to overwrite the file \"%s\". Do you want to "
                                "continue?",
                                name)))
    SaveProjectToFile(name, true);
}

void TZelvMain::PopupMethodsSavePopup() {
  const std::string name = ProjectSaveName();
  const bool named = !name.empty();
  mniMethodListSaveOverwrite_->setText(tr("Overwrite ") + QString::fromStdString(platform::ExtractFileName(name)) +
                                       "...");
  mniMethodListSaveOverwrite_->setVisible(named);
}

void TZelvMain::btnProjectSaveAsClick() { ShowMenuBelow(popupMethodsSave_, btnProjectSave_); }

void TZelvMain::btnProjectOpenClick() { ShowMenuBelow(popupMethodsLoad_, btnProjectOpen_); }

// ---------------------------------------------------------------------------------------------
// Recent lists

void TZelvMain::AddRecentMethodList(const std::string& fileName) {
  // Absolute, so that the entry still names the same file after the working folder changed.
  const std::string full = platform::ExpandFileName(fileName);
  auto& recent = Config.RecentMethods;
  recent.erase(std::remove(recent.begin(), recent.end(), full), recent.end());
  recent.insert(recent.begin(), full);
  if (recent.size() > kMaxRecentMethodLists) recent.resize(kMaxRecentMethodLists);
  UpdateProjectBar();
}

void TZelvMain::OpenRecentMethodList(const std::string& fileName) {
  // Looked up off the window's thread, as a file chosen in the open dialog is.
  LookUpProjectFile(projectOpenLookUp_, "projectOpen", fileName, [this, fileName](bool isFile) {
    if (isFile) {
      LoadProjectFile(fileName, true);
      return;
    }
    ShowErrorBox(this, "File not found: " + fileName);
    auto& recent = Config.RecentMethods;
    recent.erase(std::remove(recent.begin(), recent.end(), fileName), recent.end());
  });
}

void TZelvMain::PopupMethodsLoadPopup() {
  const QList<QAction*> actions = popupMethodsLoad_->actions();
  const qsizetype first = actions.indexOf(mniMethodListLoadMoreSep_);
  const qsizetype last = actions.indexOf(mniMethodListLoadMoreSep2_);
  for (qsizetype i = first + 1; i < last; ++i) {
    popupMethodsLoad_->removeAction(actions[i]);
    actions[i]->deleteLater();
  }
  const auto& recent = Config.RecentMethods;
  size_t count = recent.size();
  if (mniMethodsListMoreRecent_->isVisible() && count >= kRecentShownBeforeMore) count = kRecentShownBeforeMore;
  for (size_t i = 0; i < count; ++i) {
    auto* item = new TFilenameMenuItem(recent[i], popupMethodsLoad_);
    connect(item, &QAction::triggered, this, [this, item] { Guard([this, item] { LoadMethodListFileClick(item); }); });
    popupMethodsLoad_->insertAction(mniMethodListLoadMoreSep2_, item);
  }
  mniMethodListLoadMoreSep_->setVisible(count > 0);
  mniMethodListLoadMoreSep2_->setVisible(count > 0);
}

void TZelvMain::LoadMethodListFileClick(QObject* sender) {
  const auto* item = dynamic_cast<const TFilenameMenuItem*>(sender);
  if (!item || Config.RecentMethods.empty()) return;
  // A copy: loading may rebuild the menu that owns the entry.
  const std::string fileName = item->FileName;
  OpenRecentMethodList(fileName);
}

void TZelvMain::mniMethodsListMoreRecentClick() {
  mniMethodsListMoreRecent_->setVisible(false);
  mniMethodsClearRecent_->setVisible(true);
  ShowMenuBelow(popupMethodsLoad_, btnProjectOpen_);
}

void TZelvMain::mniMethodsClearRecentClick() {
  if (!AskYesNo(this, "Clear list of recently used method lists?")) return;
  Config.RecentMethods.clear();
  Config.Save();
}

}  // namespace zelv
