#include "ui/dialogs/add_dir_dialog.h"

#include <QCheckBox>
#include <QDir>
#include <QGridLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <memory>

#include "core/config.h"
#include "core/lang.h"
#include "core/platform_utils.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "ui/base/app_gui_helper.h"
#include "ui/base/folder_tree_model.h"
#include "ui/base/path_look_up.h"

namespace zelv {

namespace {

QString Tr(const char* english) { return QString::fromStdString(TLang::Translate(english)); }
QString LangText(TLangId id) { return QString::fromStdString(Lang(id)); }

TAddDir::TInputHook gInputHook;
TAddDir::TMessageHook gMessageHook;

// Designed size of the tree; the dialog takes the width of the tree and the height of what
// is shown below it.
constexpr int kTreeWidth = 400;
constexpr int kTreeHeight = 340;


// The folder an answer of the "New folder" box names below base, or "" when the answer leads
// out of base (or back to base itself) through ".." components.
std::string NewFolderPath(const std::string& base, const std::string& answer) {
  if (base.empty()) return "";
  const QString cleanBase = QDir::cleanPath(QString::fromStdString(base));
  const QString target = QDir::cleanPath(cleanBase + "/" + QString::fromStdString(answer));
  const QString prefix = cleanBase.endsWith('/') ? cleanBase : cleanBase + "/";
  if (!target.startsWith(prefix) || target.size() <= prefix.size()) return "";
  return target.toStdString();
}

std::string RunPicker(const std::string& start, QWidget* owner, bool newFolder) {
  auto picker = TAddDir::CreatePicker(owner);
  picker->SetNewFolderVisible(newFolder);
  picker->SetInitialFolder(start);
  if (picker->exec() != QDialog::Accepted) return "";
  return picker->CurrentFolder();
}

}  // namespace

TAddDir::TAddDir(QWidget* owner) : QDialog(owner) {
  setObjectName("TAddDir");
  setWindowTitle(Tr("Add Folder"));
  setProperty("helpKeyword", "list");

  treeModel_ = new TFolderTreeModel(this);
  treeModel_->setObjectName("folderTreeModel");
  lookUp_ = new TPathLookUp(this);
  makeFolder_ = new TPathLookUp(this);

  treeFolders_ = new QTreeView(this);
  treeFolders_->setObjectName("treeFolders");
  treeFolders_->setModel(treeModel_);
  treeFolders_->setHeaderHidden(true);
  treeFolders_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  treeFolders_->setSelectionBehavior(QAbstractItemView::SelectRows);
  treeFolders_->setSelectionMode(QAbstractItemView::SingleSelection);
  treeFolders_->setUniformRowHeights(true);
  treeFolders_->setMinimumSize(kTreeWidth, kTreeHeight);
  connect(treeFolders_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TAddDir::SelectionChanged);
  connect(treeFolders_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) {
            if (current != shownFolder_) shownFolder_ = QPersistentModelIndex();
            UpdateButtons();
          });
  connect(treeModel_, &TFolderTreeModel::FolderListed, this, [this] { KeepShownFolderInView(); });
  connect(treeModel_, &QAbstractItemModel::layoutChanged, this, [this] { KeepShownFolderInView(); });
  connect(treeModel_, &TFolderTreeModel::Stepped, this, [this](const QModelIndex& folder) {
    if (!going_.empty()) treeFolders_->expand(folder);
  });
  connect(treeModel_, &TFolderTreeModel::Reached, this, &TAddDir::TreeReached);
  // A click or a key in the tree is the user's own choice: a folder still being reached is given up.
  treeFolders_->installEventFilter(this);
  treeFolders_->viewport()->installEventFilter(this);

  pnlOptions_ = new QWidget(this);
  pnlOptions_->setObjectName("pnlOptions");
  chkIncludeSubFolders_ = new QCheckBox(Tr("Include &subfolders"), pnlOptions_);
  chkIncludeSubFolders_->setObjectName("chkIncludeSubFolders");
  lblMask_ = new QLabel(Tr("Mask:"), pnlOptions_);
  lblMask_->setObjectName("lblMask");
  edtMask_ = new QLineEdit(pnlOptions_);
  edtMask_->setObjectName("edtMask");
  lblMask_->setBuddy(edtMask_);
  lblRegExMatch_ = new QLabel(Tr("Regular expression match:"), pnlOptions_);
  lblRegExMatch_->setObjectName("lblRegExMatch");
  edtRegExMatch_ = new QLineEdit(pnlOptions_);
  edtRegExMatch_->setObjectName("edtRegExMatch");
  lblRegExMatch_->setBuddy(edtRegExMatch_);
  chkNotMatching_ = new QCheckBox(Tr("Not matching"), pnlOptions_);
  chkNotMatching_->setObjectName("chkNotMatching");
  // Rows whose widgets are all hidden take no room, so hiding a row shrinks the dialog.
  auto* options = new QGridLayout(pnlOptions_);
  options->setContentsMargins(0, 0, 0, 0);
  options->addWidget(chkIncludeSubFolders_, 0, 0, 1, 2);
  options->addWidget(lblMask_, 1, 0);
  options->addWidget(edtMask_, 1, 1);
  options->addWidget(lblRegExMatch_, 2, 0);
  options->addWidget(edtRegExMatch_, 2, 1);
  options->addWidget(chkNotMatching_, 3, 1);

  // The buttons sit at designed positions; ArrangeDialogButtons moves OK and Cancel to the right
  // edge when the dialog is shown.
  const TDialogButtons buttons = CreateDialogButtons(this, kTreeWidth, Tr("OK"), Tr("Cancel"));
  QWidget* pnlButtons = buttons.Panel;
  btnOK_ = buttons.OK;
  btnCancel_ = buttons.Cancel;
  btnNewFolder_ = new QPushButton(Tr("New folder..."), pnlButtons);
  btnNewFolder_->setObjectName("btnNewFolder");
  btnNewFolder_->resize(std::max(btnOK_->width(), btnNewFolder_->sizeHint().width()), btnOK_->height());
  btnNewFolder_->move(0, 0);
  btnNewFolder_->setVisible(false);
  connect(btnNewFolder_, &QPushButton::clicked, this, &TAddDir::NewFolderClicked);
  connect(btnOK_, &QPushButton::clicked, this, &TAddDir::accept);
  connect(btnCancel_, &QPushButton::clicked, this, &TAddDir::reject);

  auto* layout = new QVBoxLayout(this);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->addWidget(treeFolders_);
  layout->addWidget(pnlOptions_);
  layout->addWidget(pnlButtons);

  chkIncludeSubFolders_->setChecked(Config.AddDirSubfolders);
  edtMask_->setText(QString::fromStdString(Config.AddDirMask));
  edtRegExMatch_->setText(QString::fromStdString(Config.AddDirRegex));
  chkNotMatching_->setChecked(Config.AddDirNotMatching);
  connect(edtRegExMatch_, &QLineEdit::textChanged, this, &TAddDir::RegExMatchChanged);
  RegExMatchChanged();
  UpdateButtons();

  layout->activate();
  TAppGuiHelper::RestoreFormPlacement(this);
}

TAddDir::~TAddDir() = default;

void TAddDir::SetInitialFolder(const std::string& folder) { initialFolder_ = folder; }

void TAddDir::SetMultiSelect(bool on) {
  treeFolders_->setSelectionMode(on ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

void TAddDir::SetRegExOptionsVisible(bool visible) {
  lblRegExMatch_->setVisible(visible);
  edtRegExMatch_->setVisible(visible);
  chkNotMatching_->setVisible(visible);
  UpdateOptionsPanel();
}

void TAddDir::SetMaskOptionsVisible(bool visible) {
  lblMask_->setVisible(visible);
  edtMask_->setVisible(visible);
  UpdateOptionsPanel();
}

void TAddDir::SetSubfolderOptionVisible(bool visible) {
  chkIncludeSubFolders_->setVisible(visible);
  UpdateOptionsPanel();
}

void TAddDir::SetNewFolderVisible(bool visible) { btnNewFolder_->setVisible(visible); }

// With every row hidden the panel goes too, so that no empty band is left above the buttons.
void TAddDir::UpdateOptionsPanel() {
  const bool any = !chkIncludeSubFolders_->isHidden() || !edtMask_->isHidden() || !edtRegExMatch_->isHidden();
  pnlOptions_->setVisible(any);
}

void TAddDir::GetSelectedFolders(std::vector<std::string>& list) const {
  // What OK found holds for the folders chosen then.
  const bool checked = checked_ && ChosenPaths() == checkedPaths_;
  const QItemSelectionModel* selection = treeFolders_->selectionModel();
  for (const QPersistentModelIndex& index : selectionOrder_) {
    if (!index.isValid() || !selection->isSelected(index)) continue;
    // A folder the tree shows was there when its folder was last read; OK looked it up again.
    const std::string path = PathOf(index);
    if (path.empty() || !treeModel_->IsFolder(QModelIndex(index).siblingAtColumn(0))) continue;
    if (checked && std::find(found_.begin(), found_.end(), path) == found_.end()) continue;
    if (std::find(list.begin(), list.end(), path) == list.end()) list.push_back(path);
  }
}

bool TAddDir::IncludeSubfolders() const { return chkIncludeSubFolders_->isChecked(); }
std::string TAddDir::Mask() const { return edtMask_->text().toStdString(); }
std::string TAddDir::RegExMatch() const { return edtRegExMatch_->text().toStdString(); }
bool TAddDir::NotMatching() const { return chkNotMatching_->isChecked(); }

std::string TAddDir::CurrentFolder() const { return PathOf(treeFolders_->currentIndex()); }

std::string TAddDir::PathOf(const QModelIndex& index) const {
  if (!index.isValid()) return "";
  return treeModel_->FilePath(index.siblingAtColumn(0));
}

std::unique_ptr<TAddDir> TAddDir::CreatePicker(QWidget* owner) {
  auto picker = std::make_unique<TAddDir>(owner);
  picker->SetSubfolderOptionVisible(false);
  picker->SetMaskOptionsVisible(false);
  picker->SetRegExOptionsVisible(false);
  picker->SetNewFolderVisible(true);
  picker->setWindowTitle(LangText(TLangId::txtselectfolder));
  return picker;
}

std::string TAddDir::SelectFolder(const std::string& start, QWidget* owner) { return RunPicker(start, owner, true); }
std::string TAddDir::BrowseForFolder(const std::string& start, QWidget* owner) { return RunPicker(start, owner, true); }
std::string TAddDir::SelectExistingFolder(const std::string& start, QWidget* owner) {
  return RunPicker(start, owner, false);
}

void TAddDir::SetInputHookForTesting(TInputHook hook) { gInputHook = std::move(hook); }
void TAddDir::SetMessageHookForTesting(TMessageHook hook) { gMessageHook = std::move(hook); }

void TAddDir::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (event->spontaneous()) return;
  TAppGuiHelper::ArrangeDialogButtons(btnOK_, btnCancel_);
  // The tree by itself would start at "/", where a user's files seldom are: without a folder of
  // the caller's or a remembered one, it opens at the home folder. Whether each exists is found
  // by the tree's own reading of the folders on the way, on its workers.
  openAt_.clear();
  for (const std::string& folder : {initialFolder_, Config.AddDirPath, platform::HomeFolder()})
    if (!folder.empty() && folder.front() == '/') openAt_.push_back(folder);
  OpenAtNext();
  UpdateButtons();
}

void TAddDir::OpenAtNext() {
  going_.clear();
  if (openAt_.empty()) return;
  going_ = openAt_.front();
  openAt_.erase(openAt_.begin());
  treeModel_->GoTo(going_);
}

void TAddDir::TreeReached(const QModelIndex& folder, int missing) {
  try {
    if (going_.empty()) return;
    if (!folder.isValid() || missing > 0) {
      OpenAtNext();
      return;
    }
    going_.clear();
    openAt_.clear();
    // The folder itself shows its subfolders, as a folder that was just chosen would.
    if (treeModel_->canFetchMore(folder)) treeModel_->fetchMore(folder);
    shownFolder_ = folder;
    treeFolders_->selectionModel()->setCurrentIndex(folder, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    shownFolder_ = folder;
    KeepShownFolderInView();
    UpdateButtons();
  } catch (const std::exception& e) {
    ShowError(e.what());
  }
}

bool TAddDir::eventFilter(QObject* watched, QEvent* event) {
  if ((event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress) && !going_.empty()) {
    going_.clear();
    openAt_.clear();
    treeModel_->CancelGoTo();
  }
  return QDialog::eventFilter(watched, event);
}

void TAddDir::KeepShownFolderInView() {
  if (!shownFolder_.isValid() || treeFolders_->currentIndex() != shownFolder_) return;
  for (QModelIndex parent = shownFolder_.parent(); parent.isValid(); parent = parent.parent())
    treeFolders_->expand(parent);
  // The folder itself shows its subfolders, as a folder that was just chosen would.
  treeFolders_->expand(shownFolder_);
  treeFolders_->scrollTo(shownFolder_, QAbstractItemView::PositionAtCenter);
}

void TAddDir::SelectionChanged(const QItemSelection& selected, const QItemSelection&) {
  const QItemSelectionModel* selection = treeFolders_->selectionModel();
  std::erase_if(selectionOrder_,
                [selection](const QPersistentModelIndex& index) { return !index.isValid() || !selection->isSelected(index); });
  for (const QModelIndex& index : selected.indexes())
    if (index.column() == 0) selectionOrder_.emplace_back(index);
  UpdateButtons();
}

std::vector<std::string> TAddDir::ChosenPaths() const {
  std::vector<std::string> paths;
  const QItemSelectionModel* selection = treeFolders_->selectionModel();
  for (const QPersistentModelIndex& index : selectionOrder_)
    if (index.isValid() && selection->isSelected(index)) paths.push_back(PathOf(index));
  paths.push_back(CurrentFolder());
  return paths;
}

bool TAddDir::CanAccept() const {
  if (treeFolders_->selectionModel()->selectedRows().size() >= 2) return true;
  const QModelIndex current = treeFolders_->currentIndex();
  return current.isValid() && treeModel_->IsFolder(current.siblingAtColumn(0));
}

void TAddDir::UpdateButtons() {
  const bool ok = CanAccept();
  btnOK_->setEnabled(ok);
  btnNewFolder_->setEnabled(ok);
}

// "Not matching" only means something with an expression, but its mark is kept for the next one.
void TAddDir::RegExMatchChanged() { chkNotMatching_->setEnabled(!edtRegExMatch_->text().isEmpty()); }

void TAddDir::NewFolderClicked() {
  try {
    const std::string current = CurrentFolder();
    const std::string caption = Lang(TLangId::txtnewfolder);
    const std::string prompt = Lang(TLangId::txtfolderlocation) + ": " + platform::IncludeTrailingSlash(current);
    std::string answer;
    bool answered = false;
    if (gInputHook) {
      answered = gInputHook(caption, prompt, answer);
    } else {
      const QString text = QInputDialog::getText(this, QString::fromStdString(caption), QString::fromStdString(prompt),
                                                 QLineEdit::Normal, QString(), &answered);
      answer = text.toStdString();
    }
    if (!answered || answer.empty()) return;
    const std::string target = NewFolderPath(current, answer);
    if (target.empty()) {
      ShowError(Lang(TLangId::msg_error_coultnotcreatefolder));
      return;
    }
    // The disk may take its time: the dialog stays open to Cancel meanwhile, which drops the
    // answer (the folder may still be made), and the tree goes to the folder once it is there.
    struct TMade {
      bool Made = false;
      std::string Error;
    };
    auto made = std::make_shared<TMade>();
    makeFolder_->Run(
        [made, target] {
          try {
            made->Made = platform::ForceDirectories(target);
          } catch (const std::exception& e) {
            made->Error = e.what();
          }
        },
        [this, made, target] {
          if (!made->Error.empty()) {
            ShowError(made->Error);
            return;
          }
          if (!made->Made) {
            ShowError(Lang(TLangId::msg_error_coultnotcreatefolder));
            return;
          }
          // The folders on the way were read before the new one was there: they are read again.
          openAt_.clear();
          going_ = target;
          treeModel_->GoTo(target, true);
        });
  } catch (const std::exception& e) {
    ShowError(e.what());
  }
}

void TAddDir::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier) {
    try {
      TAppGuiHelper::ShowHelpFor(this, focusWidget());
    } catch (const std::exception& e) {
      ShowError(e.what());
    }
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

// The folders may have gone since the tree last read them: they are looked up once more, off
// the window's thread, and the dialog closes when they are found. Meanwhile it stays open to
// Cancel and to another choice, either of which drops the look-up.
void TAddDir::accept() {
  if (!CanAccept()) {
    UpdateButtons();
    return;
  }
  std::vector<std::string> paths = ChosenPaths();
  const std::string current = CurrentFolder();
  const bool several = treeFolders_->selectionModel()->selectedRows().size() >= 2;
  checked_ = false;
  lookUp_->Start(paths, [this, paths, current, several](const std::vector<TPathLookUp::TKind>& kinds) {
    try {
      // The user chose other folders meanwhile: this OK is over. Rows the tree dropped meanwhile,
      // as it follows the disk, are no new choice: what is left was looked up.
      const std::vector<std::string> now = ChosenPaths();
      for (const std::string& path : now)
        if (std::find(paths.begin(), paths.end(), path) == paths.end()) return;
      found_.clear();
      for (size_t at = 0; at < paths.size(); ++at)
        if (kinds[at] == TPathLookUp::kFolder) found_.push_back(paths[at]);
      checked_ = true;
      checkedPaths_ = now;
      if (several || std::find(found_.begin(), found_.end(), current) != found_.end()) {
        QDialog::accept();
        return;
      }
      // The tree has not seen the folder go yet.
      btnOK_->setEnabled(false);
      btnNewFolder_->setEnabled(false);
    } catch (const std::exception& e) {
      ShowError(e.what());
    }
  });
}

void TAddDir::done(int result) {
  if (result != Accepted) lookUp_->Cancel();
  makeFolder_->Cancel();
  StoreSettings();
  QDialog::done(result);
}

void TAddDir::StoreSettings() {
  try {
    TAppGuiHelper::SaveFormPlacement(this);
    Config.AddDirSubfolders = IncludeSubfolders();
    // A folder the tree is still on its way to is the one the dialog was opening at.
    Config.AddDirPath = going_.empty() ? CurrentFolder() : going_;
    Config.AddDirMask = Mask();
    Config.AddDirRegex = RegExMatch();
    Config.AddDirNotMatching = NotMatching();
    Config.Save();
  } catch (const std::exception& e) {
    ShowError(e.what());
  }
}

void TAddDir::ShowError(const std::string& text) {
  if (gMessageHook) {
    gMessageHook(text);
    return;
  }
  QMessageBox::critical(this, LangText(TLangId::msgtitle_error), QString::fromStdString(text));
}

}  // namespace zelv
