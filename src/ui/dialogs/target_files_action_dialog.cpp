/*
 * Previews moving, trashing or renaming the checked files of a caller's TBatchList, then does it
 * for real on OK. Edits and check marks restart one timer, whose tick calls Run(true); OK calls
 * Run(false), and both go through the same RunBatch or RunRecycle. The list model holds the check
 * marks the user sees, Run copies them onto the items, and RefreshList turns the items' results
 * back into rows. Execute sets the mode before the items, because the row texts depend on it.
 * While running_ is set, no second run starts and the dialog refuses to close.
 */
#include "ui/dialogs/target_files_action_dialog.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <exception>
#include <string>
#include <vector>

#include "batch/batch_project.h"
#include "batch/batch_runner.h"
#include "batch/name_collision_rules.h"
#include "core/config.h"
#include "core/lang.h"
#include "core/lang_helpers.h"
#include "core/text_utils.h"
#include "core/utf8.h"
#include "core/work_aside.h"
#include "core/work_turn.h"
#include "items/batch_list.h"
#include "items/ren_info.h"
#include "methods/new_name_method.h"
#include "methods/output_folder_method.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "ui/base/app_gui_helper.h"
#include "ui/base/message_boxes.h"
#include "ui/base/window_gate.h"
#include "ui/dialogs/dialog_colors.h"
#include "ui/batch/batch_runner_gui.h"
#include "ui/batch/progress_add_window.h"
#include "ui/dialogs/add_dir_dialog.h"
#include "ui/tags/insert_tag_window.h"

namespace zelv {

namespace {

QString Tr(const char* english) { return QString::fromStdString(TLang::Translate(english)); }
QString Q(const std::string& text) { return QString::fromStdString(text); }

// The report of a real run: each of its two lines worded for its own count.
std::string FileActionResult(int32_t done, int32_t failed, const std::string& word) {
  return FormatText(CountWording(done, "%d file was successfully %s.", "%d files was successfully %s."), done, word) +
         "\n" + FormatText(CountWording(failed, "%d file could not be %s.", "%d files could not be %s."), failed, word);
}

// Shared by every instance and kept until it is replaced; Execute calls it in place of the modal
// loop when it is set.
TfrmTargetFilesAction::TExecHook gExecHook;

// Each change restarts the single-shot timer, so a burst of typing costs one preview: keys at 0,
// 150 and 300 ms give a run at about 700 ms.
constexpr int kPreviewDelayMs = 400;
constexpr int kDesignWidth = 720;

// Clears a flag however the scope ends.
struct TScopedFlag {
  // An empty function is allowed and makes both ends do nothing, so callers need not test for it.
  explicit TScopedFlag(const std::function<void(bool)>& set) : set_(set) {
    if (set_) set_(true);
  }
  ~TScopedFlag() {
    if (!set_) return;
    // An exception leaving a destructor would end the program, so a failure to clear the flag is
    // swallowed here.
    try {
      set_(false);
    } catch (...) {
    }
  }
  // A copy would clear the flag when the first of the two objects goes, while the work still runs.
  TScopedFlag(const TScopedFlag&) = delete;
  TScopedFlag& operator=(const TScopedFlag&) = delete;

private:
  std::function<void(bool)> set_;
};

// Code 0 counts as good along with stOK and stFilePair. RefreshList marks a row as failed for any
// other code, which draws the row red.
bool StatusDrawnOK(int32_t code) { return code == 0 || code == stOK || code == stFilePair; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// TTargetFilesModel

int TTargetFilesModel::rowCount(const QModelIndex& parent) const {
  // The table is flat: a valid parent is a cell, and cells have no children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TTargetFilesModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : colCount; }

QVariant TTargetFilesModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  const TRow& row = rows_[static_cast<size_t>(index.row())];
  switch (role) {
    // The tooltip repeats the cell's text, so a name or path cut short by the column can still be
    // read in full.
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
      return row.Texts[index.column()];
    case Qt::CheckStateRole:
      if (index.column() == colFileName) return row.Checked ? Qt::Checked : Qt::Unchecked;
      return {};
    case Qt::ForegroundRole:
      // The failure test comes before the column test, so a failed row is red in all its columns.
      // Green is left for a non-empty Error text of a row that did not fail.
      if (row.Failed) return ThemeColorError;
      if (index.column() == colError && !row.Texts[colError].isEmpty()) return StatusGreen();
      return {};
    default:
      return {};
  }
}

QVariant TTargetFilesModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  static const char* const kTitles[colCount] = {"Filename", "New Filename", "Path", "New Path", "Error"};
  return section >= 0 && section < colCount ? Tr(kTitles[section]) : QVariant();
}

Qt::ItemFlags TTargetFilesModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags flags = QAbstractTableModel::flags(index);
  if (index.isValid() && index.column() == colFileName) flags |= Qt::ItemIsUserCheckable;
  return flags;
}

bool TTargetFilesModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  // Only the check box of the first column can be edited. A click there runs through SetChecked
  // and RowChecked to RestartPreview.
  if (!index.isValid() || role != Qt::CheckStateRole || index.column() != colFileName) return false;
  SetChecked(index.row(), value.toInt() == Qt::Checked);
  return true;
}

// With an unchanged row count the cells are only reported as changed, which spares the view a
// reset and so keeps its selection and scroll position. RowChecked is not emitted here:
// RefreshList ends in this call after each preview, and the signal would start the next preview
// without end.
void TTargetFilesModel::SetRows(std::vector<TRow> rows) {
  // Must be read before the move below, which replaces the old rows.
  const bool sameCount = rows.size() == rows_.size();
  if (!sameCount) beginResetModel();
  rows_ = std::move(rows);
  if (!sameCount)
    endResetModel();
  else if (!rows_.empty())
    emit dataChanged(index(0, 0), index(static_cast<int>(rows_.size()) - 1, colCount - 1));
}

void TTargetFilesModel::SetChecked(int row, bool checked) {
  // Setting the mark a row already has ends here, so it neither repaints nor starts a preview.
  if (row < 0 || row >= static_cast<int>(rows_.size()) || rows_[static_cast<size_t>(row)].Checked == checked) return;
  rows_[static_cast<size_t>(row)].Checked = checked;
  emit dataChanged(index(row, 0), index(row, colCount - 1));
  emit RowChecked(row);
}

// ---------------------------------------------------------------------------------------------
// TfrmTargetFilesAction

TfrmTargetFilesAction::TfrmTargetFilesAction(QWidget* owner, TRunnerFactory runnerFactory, TRunningMark runningMark)
    : QDialog(owner), runnerFactory_(std::move(runnerFactory)), runningMark_(std::move(runningMark)) {
  setObjectName("frmTargetFilesAction");
  setWindowTitle(Tr("Target files action"));
  FormCreate();
}

TfrmTargetFilesAction::~TfrmTargetFilesAction() {
  // Covers a dialog that was not closed through Execute. A failing save is swallowed, since it
  // must not leave the destructor.
  if (!closedStored_) {
    try {
      FormClose();
    } catch (...) {
    }
  }
}

void TfrmTargetFilesAction::FormCreate() {
  // Mode 1: a folder, which may be a template.
  pnlMoveToFolder = new QWidget(this);
  pnlMoveToFolder->setObjectName("pnlMoveToFolder");
  auto* lblOutputFolder = new QLabel(Tr("Move files to this folder:"), pnlMoveToFolder);
  edtOutputFolder = new QLineEdit(pnlMoveToFolder);
  edtOutputFolder->setObjectName("edtOutputFolder");
  lblOutputFolder->setBuddy(edtOutputFolder);
  btnOutputFolderSelect = new QToolButton(pnlMoveToFolder);
  btnOutputFolderSelect->setObjectName("btnOutputFolderSelect");
  TAppGuiHelper::SetButtonImage(btnOutputFolderSelect, 26);
  btnOutputFolderTags = new QToolButton(pnlMoveToFolder);
  btnOutputFolderTags->setObjectName("btnOutputFolderTags");
  TAppGuiHelper::SetButtonImage(btnOutputFolderTags, 54);
  auto* folderRow = new QHBoxLayout;
  folderRow->addWidget(edtOutputFolder, 1);
  folderRow->addWidget(btnOutputFolderSelect);
  folderRow->addWidget(btnOutputFolderTags);
  auto* folderLayout = new QVBoxLayout(pnlMoveToFolder);
  folderLayout->setContentsMargins(0, 0, 0, 0);
  folderLayout->addWidget(lblOutputFolder);
  folderLayout->addLayout(folderRow);

  // Mode 2.
  pnlMoveToRecycleBin = new QWidget(this);
  pnlMoveToRecycleBin->setObjectName("pnlMoveToRecycleBin");
  auto* recycleLayout = new QVBoxLayout(pnlMoveToRecycleBin);
  recycleLayout->setContentsMargins(0, 0, 0, 0);
  recycleLayout->addWidget(new QLabel(Tr("Move files to Trash"), pnlMoveToRecycleBin));

  // Mode 3.
  pnlRename = new QWidget(this);
  pnlRename->setObjectName("pnlRename");
  rbRenameAddPrefix = new QRadioButton(Tr("Add prefix"), pnlRename);
  rbRenameAddPrefix->setObjectName("rbRenameAddPrefix");
  rbRenameAddSurfix = new QRadioButton(Tr("Add surfix"), pnlRename);
  rbRenameAddSurfix->setObjectName("rbRenameAddSurfix");
  rbRenameNewName = new QRadioButton(Tr("New name"), pnlRename);
  rbRenameNewName->setObjectName("rbRenameNewName");
  lblRenameNewName = new QLabel(pnlRename);
  lblRenameNewName->setObjectName("lblRenameNewName");
  edtRenameNewName = new QLineEdit(pnlRename);
  edtRenameNewName->setObjectName("edtRenameNewName");
  lblRenameNewName->setBuddy(edtRenameNewName);
  auto* radios = new QHBoxLayout;
  radios->addWidget(rbRenameAddPrefix);
  radios->addWidget(rbRenameAddSurfix);
  radios->addWidget(rbRenameNewName);
  radios->addStretch(1);
  auto* nameRow = new QHBoxLayout;
  nameRow->addWidget(lblRenameNewName);
  nameRow->addWidget(edtRenameNewName, 1);
  auto* renameLayout = new QVBoxLayout(pnlRename);
  renameLayout->setContentsMargins(0, 0, 0, 0);
  renameLayout->addWidget(new QLabel(Tr("Rename files"), pnlRename));
  renameLayout->addLayout(radios);
  renameLayout->addLayout(nameRow);

  Model = new TTargetFilesModel(this);
  listFiles = new QTreeView(this);
  listFiles->setObjectName("listFiles");
  listFiles->setRootIsDecorated(false);
  listFiles->setUniformRowHeights(true);
  listFiles->setAllColumnsShowFocus(true);
  listFiles->setModel(Model);
  listFiles->header()->setStretchLastSection(true);
  // Paths are long: their ends (the names) matter most.
  listFiles->setTextElideMode(Qt::ElideMiddle);

  const TDialogButtons buttons = CreateDialogButtons(this, kDesignWidth, Tr("OK"), Tr("Cancel"));
  btnOK = buttons.OK;
  btnOK->setObjectName("btnOK");
  btnCancel = buttons.Cancel;
  btnCancel->setObjectName("btnCancel");

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pnlMoveToFolder);
  layout->addWidget(pnlMoveToRecycleBin);
  layout->addWidget(pnlRename);
  layout->addWidget(listFiles, 1);
  layout->addWidget(buttons.Panel);

  StartBatchTimer = new QTimer(this);
  StartBatchTimer->setSingleShot(true);
  StartBatchTimer->setInterval(kPreviewDelayMs);

  // All three panels start hidden; SetMode shows the one that fits.
  pnlMoveToFolder->hide();
  pnlMoveToRecycleBin->hide();
  pnlRename->hide();

  resize(TAppGuiHelper::ScaleToMainMonitor(kDesignWidth), TAppGuiHelper::ScaleToMainMonitor(420));
  TAppGuiHelper::RestoreFormPlacement(this);
  TAppGuiHelper::RestoreColumnWidths(listFiles, Config.TargetFileActionsListViewColumnsWidth);
  // The stored values go in before the signals are connected below, so filling the controls starts
  // no preview. The first one comes from showEvent.
  edtOutputFolder->setText(Q(Config.TargetFileActionsMoveFolder));
  edtRenameNewName->setText(Q(Config.TargetFileActionsRenamePattern));
  // Any stored value other than "prefix" and "newname", also an empty one, selects the suffix
  // button, so one of the three is checked from the start.
  if (Config.TargetFileActionsRenameOption == "prefix")
    rbRenameAddPrefix->setChecked(true);
  else if (Config.TargetFileActionsRenameOption == "newname")
    rbRenameNewName->setChecked(true);
  else
    rbRenameAddSurfix->setChecked(true);
  UpdateControls();

  // Wraps a slot's action in RunShowingErrors with this dialog as the owner, since Qt does not
  // support exceptions thrown out of a slot into its event loop.
  const auto guard = [this](auto action) {
    return [this, action] { RunShowingErrors(this, action); };
  };
  connect(edtOutputFolder, &QLineEdit::textChanged, this, guard([this] { ControlChange(); }));
  connect(edtRenameNewName, &QLineEdit::textChanged, this, guard([this] { ControlChange(); }));
  for (QRadioButton* radio : {rbRenameAddPrefix, rbRenameAddSurfix, rbRenameNewName})
    connect(radio, &QRadioButton::toggled, this, [this](bool on) {
      // Switching buttons emits toggled twice, once for the button going off and once for the one
      // going on. Acting only on the latter gives one change per switch.
      if (on) RunShowingErrors(this, [this] { ControlChange(); });
    });
  connect(Model, &TTargetFilesModel::RowChecked, this, guard([this] { RestartPreview(); }));
  // Like every other way in: while any batch holds the window, the preview waits for its end.
  connect(StartBatchTimer, &QTimer::timeout, this,
          [this] { RunWhenFree(this, "targetfilespreview", [this] { StartBatchTimerTimer(); }); });
  connect(btnOK, &QPushButton::clicked, this, guard([this] { btnOKClick(); }));
  connect(btnCancel, &QPushButton::clicked, this, [this] { reject(); });
  connect(btnOutputFolderSelect, &QToolButton::clicked, this, guard([this] { btnOutputFolderSelectClick(); }));
  connect(btnOutputFolderTags, &QToolButton::clicked, this, guard([this] { btnOutputFolderTagsClick(); }));
}

void TfrmTargetFilesAction::FormClose() {
  // Set first, so that if anything below throws, the destructor does not try to store everything a
  // second time.
  closedStored_ = true;
  TAppGuiHelper::SaveFormPlacement(this);
  Config.TargetFileActionsListViewColumnsWidth = TAppGuiHelper::SaveColumnWidths(listFiles);
  Config.TargetFileActionsMoveFolder = edtOutputFolder->text().toStdString();
  Config.TargetFileActionsRenameOption =
      rbRenameAddPrefix->isChecked() ? "prefix" : rbRenameNewName->isChecked() ? "newname" : "surfix";
  Config.TargetFileActionsRenamePattern = edtRenameNewName->text().toStdString();
  Config.Save();
}

void TfrmTargetFilesAction::SetMode(int32_t mode) {
  mode_ = mode;
  pnlMoveToFolder->setVisible(mode == 1);
  pnlMoveToRecycleBin->setVisible(mode == 2);
  pnlRename->setVisible(mode == 3);
  UpdateControls();
}

// The list is borrowed, not owned, and must outlive its use here. The marks are read from the
// items once; from then on the model's marks lead and Run writes them back. A null list leaves the
// view empty.
void TfrmTargetFilesAction::SetItems(TBatchList* items) {
  items_ = items;
  std::vector<TTargetFilesModel::TRow> rows;
  if (items_) {
    rows.resize(static_cast<size_t>(items_->Count()));
    for (int32_t i = 0; i < items_->Count(); ++i) rows[static_cast<size_t>(i)].Checked = items_->GetItem(i)->Checked;
  }
  Model->SetRows(std::move(rows));
  RefreshList();
}

// A mode other than 1, 2 or 3 leaves OK disabled. Moving needs a folder text, and renaming needs a
// checked button and a text. The label takes the checked button's caption, for instance "Add
// prefix:".
void TfrmTargetFilesAction::UpdateControls() {
  bool ok = false;
  if (mode_ == 1) ok = !edtOutputFolder->text().isEmpty();
  if (mode_ == 2) ok = true;
  QRadioButton* checked = rbRenameAddPrefix->isChecked()   ? rbRenameAddPrefix
                          : rbRenameAddSurfix->isChecked() ? rbRenameAddSurfix
                          : rbRenameNewName->isChecked()   ? rbRenameNewName
                                                           : nullptr;
  if (mode_ == 3) ok = checked && !edtRenameNewName->text().isEmpty();
  btnOK->setEnabled(ok && !running_);
  lblRenameNewName->setText(checked ? checked->text() + ":" : QString());
}

void TfrmTargetFilesAction::ControlChange() {
  UpdateControls();
  RestartPreview();
}

void TfrmTargetFilesAction::RestartPreview() {
  // OK stays off from the change until the preview's Run calls UpdateControls, so a new text or
  // mark is not accepted before its preview had its turn.
  btnOK->setEnabled(false);
  StartBatchTimer->stop();
  StartBatchTimer->start();
}

void TfrmTargetFilesAction::StartBatchTimerTimer() {
  StartBatchTimer->stop();
  // The tick may be handed on late by RunWhenFree, so the state is tested again here.
  if (running_) return;
  Run(true);
}

void TfrmTargetFilesAction::SetRunning(bool running) {
  // Set before UpdateControls, which reads it to keep OK disabled during a run. The Trash panel is
  // left out of the list below, as it holds nothing but a label.
  running_ = running;
  for (QWidget* control : {static_cast<QWidget*>(pnlMoveToFolder), static_cast<QWidget*>(pnlRename),
                           static_cast<QWidget*>(listFiles), static_cast<QWidget*>(btnCancel)})
    control->setEnabled(!running);
  UpdateControls();
}

// Returns true only after a real run was carried out; a preview gives false, as do a declined
// question, a refused run and a missing list.
bool TfrmTargetFilesAction::Run(bool test) {
  StartBatchTimer->stop();
  UpdateControls();
  if (!items_ || running_) return false;
  const std::vector<TTargetFilesModel::TRow>& rows = Model->Rows();
  for (int32_t i = 0; i < items_->Count(); ++i) {
    TRenInfo& item = *items_->GetItem(i);
    // Each run starts from the file's present name and path, so the results of an earlier preview
    // do not leak into this one. The trailing slash goes first, because a folder such as "/a/b/"
    // would otherwise have no last name part.
    item.NewName = platform::ExtractFileName(platform::ExcludeTrailingSlash(item.FileName));
    item.NewPath = item.Path;
    if (static_cast<size_t>(i) < rows.size()) item.Checked = rows[static_cast<size_t>(i)].Checked;
  }
  bool done = false;
  {
    SetRunning(true);
    // Ends the running state on every way out, also when a run throws; otherwise the controls
    // would stay disabled and the dialog could not be closed.
    struct TRunningEnd {
      TfrmTargetFilesAction* Dialog;
      ~TRunningEnd() { Dialog->SetRunning(false); }
    } runningEnd{this};
    done = mode_ == 2 ? RunRecycle(test) : (mode_ == 1 || mode_ == 3) ? RunBatch(test) : false;
  }
  // Comes after the running state has ended. A real run leaves the rows of the last preview in
  // place.
  if (test) RefreshList();
  return done;
}

// True for a checked file with a good status whose new full name equals its old one, apart from a
// trailing slash: "/a/x.txt" moved to "/a", for example. Mode 2 is left out because NewPath then
// holds a caption and not a folder.
bool TfrmTargetFilesAction::GoesNowhere(int32_t index) const {
  const TRenInfo& item = *items_->GetItem(index);
  return mode_ != 2 && item.Checked && IsStatusOK(item.ErrorCode) &&
         platform::ExcludeTrailingSlash(item.GetNewFileName()) == platform::ExcludeTrailingSlash(item.FileName);
}

// Both kinds of run begin with the runner's test pass. A preview stops there; a real run goes on
// to ask about problem files, runs the runner again for real and reports the counts.
bool TfrmTargetFilesAction::RunBatch(bool test) {
  if (!runnerFactory_) return false;
  // The main window starts no batch of its own and takes no watched files meanwhile.
  TScopedFlag runningMark(runningMark_);
  TBatchProject project;
  project.FileMode = true;
  if (mode_ == 1) {
    project.BatchMode = bmMove;
    project.OutputFolderMethod->OutputFolder = edtOutputFolder->text().toStdString();
  } else {
    project.BatchMode = bmRename;
    auto method = std::make_unique<TBatchMethodNewName>();
    method->ApplyTo = atName;
    const std::string text = edtRenameNewName->text().toStdString();
    // For the text "x_" the masks are "x_<Name>" for a prefix, "x_" for a new name and "<Name>x_"
    // for a suffix.
    method->Mask = rbRenameAddPrefix->isChecked() ? text + "<Name>"
                   : rbRenameNewName->isChecked() ? text
                                                  : "<Name>" + text;
    project.Methods.push_back(std::move(method));
  }
  project.SetNameCollisionRule(std::make_unique<TNameCollisionRuleFail>());

  std::unique_ptr<TBatchRunnerGUI> runner = runnerFactory_(project, this);
  if (!runner) return false;
  // This dialog shows its own report at the end, with counts that include the files left out of
  // the run.
  runner->ShowResult = false;
  runner->WindowOwner = this;
  runner->Items = items_;
  // A real run does this pass too, so that the new names and error codes examined below belong to
  // the present texts and marks and not to an older preview.
  runner->Run(true);
  if (test) return false;

  // A file whose new path is its own would be counted as moved while nothing happens to it.
  std::vector<int32_t> nowhere;
  bool failures = false;
  // A checked file lands in one group at most, as GoesNowhere requires a good status. Unchecked
  // files have no say in whether the question is asked.
  for (int32_t i = 0; i < items_->Count(); ++i) {
    const TRenInfo& item = *items_->GetItem(i);
    if (!item.Checked) continue;
    if (GoesNowhere(i))
      nowhere.push_back(i);
    else if (!IsStatusOK(item.ErrorCode))
      failures = true;
  }
  // Asked once for both kinds of problem. Declining returns false, so the dialog stays open with
  // nothing moved or renamed.
  if ((failures || !nowhere.empty()) &&
      !AskOKCancel(this, Lang(mode_ == 1 ? TLangId::msg_confirm_filescannotbemoved
                                         : TLangId::msg_confirm_filescannotberenamed)))
    return false;

  // Collected before the next loop takes marks away, so that the report covers every file the user
  // had checked.
  std::vector<int32_t> handed;
  for (int32_t i = 0; i < items_->Count(); ++i)
    if (items_->GetItem(i)->Checked) handed.push_back(i);
  for (int32_t i : nowhere) items_->GetItem(i)->Checked = false;
  // Puts the marks back on every way out, also after a refusal or an exception. It is declared
  // after the index list it refers to, so it is destroyed before that list.
  struct TRecheck {
    TBatchList* Items;
    const std::vector<int32_t>& Indexes;
    ~TRecheck() {
      for (int32_t i : Indexes) Items->GetItem(i)->Checked = true;
    }
  } recheck{items_, nowhere};

  runner->Run(false);
  // A refused run makes no report and leaves the dialog open.
  if (runner->Refused()) return false;
  undoFileName_ = runner->UndoFileName;

  int32_t succeeded = 0;
  // The files that go nowhere are still unchecked here, since recheck acts only at the return, so
  // they count as failed. With 5 files checked, 1 going nowhere and 1 failing in the run,
  // succeeded is 3 and failed is 2.
  for (int32_t i : handed) {
    const TRenInfo& item = *items_->GetItem(i);
    if (item.Checked && IsStatusOK(item.ErrorCode)) ++succeeded;
  }
  const int32_t failed = static_cast<int32_t>(handed.size()) - succeeded;
  const std::string word = Utf8LowerCase(Lang(mode_ == 1 ? TLangId::txtmoved : TLangId::txtrenamed));
  ShowInfoBox(this, FileActionResult(succeeded, failed, word));
  // True even when some files failed: the report has told the user, and the dialog closes.
  return true;
}

bool TfrmTargetFilesAction::RunRecycle(bool test) {
  const std::string bin = "<< " + Lang(TLangId::txtrecyclebin) + " >>";
  // Every item, checked or not, gets a good status and the bin's caption as its path. That is the
  // whole preview of this mode, and no file is touched for it.
  for (int32_t i = 0; i < items_->Count(); ++i) {
    TRenInfo& item = *items_->GetItem(i);
    item.SetError(stOK);
    item.ErrorMessage.clear();
    item.NewPath = bin;
  }
  if (test) return false;
  // Set only for the real run, as the preview above starts no work that the main window would have
  // to wait for.
  TScopedFlag runningMark(runningMark_);
  int32_t moved = 0, failed = 0;
  // These pointers are used by the worker thread and again by attach, so the list must keep its
  // items until RunAside is done.
  std::vector<TRenInfo*> chosen;
  for (int32_t i = 0; i < items_->Count(); ++i)
    if (items_->GetItem(i)->Checked) chosen.push_back(items_->GetItem(i));
  // The Trash takes the files on a thread of its own, which only reads the items: a disk that
  // holds a move for seconds leaves the window painting, and Cancel stops between two files.
  // What became of each comes back here and goes onto its item.
  struct TTrashed {
    TRenInfo* Item;
    bool Moved;
    std::string Error;
  };
  THandOver<TTrashed> outcomes;
  const auto attach = [&]() -> uint64_t {
    // Takes whatever outcomes have arrived so far, and returns how many there were. The counts and
    // the items' errors are written only here, not by the worker.
    std::vector<TTrashed>& taken = outcomes.Take();
    for (TTrashed& trashed : taken) {
      if (trashed.Moved) {
        ++moved;
        continue;
      }
      ++failed;
      trashed.Item->SetError(stUnknownError);
      trashed.Item->ErrorMessage = std::move(trashed.Error);
    }
    return taken.size();
  };
  {
    // The inner block ends this object, and the progress with it, before the result box opens.
    TServedWork work(this, TLang::Translate("Moving files to the Trash..."), static_cast<int64_t>(chosen.size()));
    RunAside(
        [&] {
          for (TRenInfo* item : chosen) {
            // A file not reached after a stop puts no outcome and counts neither as moved nor as
            // failed. With 10 chosen and a stop after 4, one of which failed, the report says 3
            // and 1.
            if (!WorkTurn()) return;
            std::string error;
            // Only the Trash: a file that it cannot take stays where it is, never copied or deleted.
            const bool ok = platform::MoveToTrash(item->FileName, error);
            // Failures are handed over as well, with their error text, and the loop goes on to the
            // next file.
            outcomes.Put({item, ok, std::move(error)});
          }
        },
        attach);
  }
  const std::string word = Utf8LowerCase(Lang(TLangId::txtmoved));
  ShowInfoBox(this, FileActionResult(moved, failed, word));
  return true;
}

void TfrmTargetFilesAction::RefreshList() {
  if (!items_) return;
  // Starts from a copy of the present rows to keep their check marks. If the count differs from
  // the list's, the rows are replaced by default ones.
  std::vector<TTargetFilesModel::TRow> rows = Model->Rows();
  if (static_cast<int32_t>(rows.size()) != items_->Count()) rows.assign(static_cast<size_t>(items_->Count()), {});
  for (int32_t i = 0; i < items_->Count(); ++i) {
    TRenInfo& item = *items_->GetItem(i);
    TTargetFilesModel::TRow& row = rows[static_cast<size_t>(i)];
    // Old texts go first, because an unchecked row leaves the loop early and must show only its
    // name and path.
    for (QString& text : row.Texts) text.clear();
    const std::string name = platform::ExtractFileName(platform::ExcludeTrailingSlash(item.FileName));
    row.Texts[TTargetFilesModel::colFileName] = Q(name);
    row.Texts[TTargetFilesModel::colPath] = Q(item.Path);
    row.Failed = false;
    if (!row.Checked) continue;
    const bool nowhere = GoesNowhere(i);
    // In mode 2 the shown name is put together here from the bin's caption, a slash and the file's
    // name, since NewPath is no real folder then.
    row.Texts[TTargetFilesModel::colNewFileName] =
        Q(mode_ == 2 ? platform::IncludeTrailingSlash(item.NewPath) + item.NewName : item.GetNewFileName());
    row.Texts[TTargetFilesModel::colNewPath] = Q(item.NewPath);
    // A file that would stay where it is keeps its place in the real run: its row says why, so
    // that red always comes with an Error text that is not "OK".
    const int32_t shown = nowhere ? stFileExists : item.ErrorCode;
    row.Texts[TTargetFilesModel::colError] = Q(nowhere ? GetStatusText(stFileExists) : item.GetErrorText());
    row.Failed = !StatusDrawnOK(shown);
  }
  Model->SetRows(std::move(rows));
}

void TfrmTargetFilesAction::btnOKClick() {
  // The enabled state is tested as well because this method is public to callers other than the
  // button, and a disabled OK may mean that a preview is still due.
  if (running_ || !btnOK->isEnabled()) return;
  // The dialog closes only after a run that was carried out; otherwise the user can change the
  // input and try again.
  if (Run(false)) accept();
}

void TfrmTargetFilesAction::btnOutputFolderSelectClick() {
  const std::string folder = TAddDir::SelectFolder(edtOutputFolder->text().toStdString(), this);
  // An empty result means no folder was chosen, so the present text and its preview stay.
  if (folder.empty()) return;
  // Holds back textChanged, so the two calls below do the update once instead of repeating what
  // ControlChange would do.
  const QSignalBlocker block(edtOutputFolder);
  edtOutputFolder->setText(Q(folder));
  UpdateControls();
  RestartPreview();
}

void TfrmTargetFilesAction::btnOutputFolderTagsClick() {
  // Blocked while the tag window works on the edit, so that its changes start no preview behind
  // it. The update follows once, and only if the window reports success.
  const QSignalBlocker block(edtOutputFolder);
  if (!TInsertTagWnd::Execute(edtOutputFolder, false, nullptr)) return;
  UpdateControls();
  RestartPreview();
}

// Escape and the Cancel button both end up here, so this one test covers them.
void TfrmTargetFilesAction::reject() {
  // A run in progress ends first: its windows belong to this dialog.
  if (running_) return;
  QDialog::reject();
}

void TfrmTargetFilesAction::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A spontaneous event comes from the window system, for instance when a minimised window
  // returns. It must neither reset the column widths nor start another preview.
  if (event->spontaneous()) return;
  TAppGuiHelper::ArrangeDialogButtons(btnOK, btnCancel);
  if (Config.TargetFileActionsListViewColumnsWidth.empty()) {
    // Until the user sets widths, the columns share the list's width.
    static const int kShares[TTargetFilesModel::colCount] = {18, 28, 20, 20, 14};
    // Read here and not in FormCreate, because the viewport has its real width only once the
    // dialog is laid out for showing.
    const int width = listFiles->viewport()->width();
    // The last column is skipped, as it stretches over what is left. A width of 700 gives 126,
    // 196, 140 and 140, which leaves 98 for Error, its 14 percent.
    for (int column = 0; column + 1 < TTargetFilesModel::colCount; ++column)
      listFiles->setColumnWidth(column, width * kShares[column] / 100);
  }
  RestartPreview();
}

void TfrmTargetFilesAction::closeEvent(QCloseEvent* event) {
  // The window's close button must not get past a run either, so the event is refused before
  // QDialog handles it.
  if (running_) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

bool TfrmTargetFilesAction::Execute(QWidget* owner, int32_t mode, TBatchList& items, TRunnerFactory runnerFactory,
                                    TRunningMark runningMark) {
  TfrmTargetFilesAction dialog(owner, std::move(runnerFactory), std::move(runningMark));
  dialog.SetMode(mode);
  dialog.SetItems(&items);
  bool accepted = false;
  if (gExecHook)
    accepted = ExecDialog(dialog, [&] { gExecHook(dialog); });
  else
    accepted = dialog.exec() == QDialog::Accepted;
  // Called here and not left to the destructor, so that an error while storing the settings
  // reaches the caller.
  dialog.FormClose();
  return accepted;
}

// An empty hook brings back the ordinary modal run.
void TfrmTargetFilesAction::SetExecHookForTesting(TExecHook hook) { gExecHook = std::move(hook); }

}  // namespace zelv
