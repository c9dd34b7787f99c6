/*
 * Shows a modal dialog for picking files to open or one path to save, with a folder tree and a
 * file list as two filtered views of one folder model. The model answers GoTo later by its Reached
 * signal, so opening a folder and checking a typed path are each begun in one method and finished
 * in another. going_ marks a start folder being opened (OpenAtNext, then TreeReached), resolving_
 * a path being checked (accept, Resolve, Resolved, Take). OK therefore closes the dialog only once
 * the answer is in. The free functions at the end set up a dialog, run it and return its paths.
 */
#include "ui/base/file_chooser.h"

#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRegularExpression>
#include <QShowEvent>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QTreeView>
#include <QVBoxLayout>
#include <exception>
#include <utility>

#include "core/lang.h"
#include "core/lang_helpers.h"
#include "core/text_utils.h"
#include "platform/paths.h"
#include "ui/base/app_gui_helper.h"
#include "ui/base/folder_tree_model.h"
#include "ui/base/message_boxes.h"

namespace zelv {

namespace {

QString Tr(const char* english) { return QString::fromStdString(TLang::Translate(english)); }

constexpr int kTreeWidth = 240;
constexpr int kListWidth = 380;
constexpr int kViewHeight = 320;

std::string Trim(const std::string& text) { return std::string(TrimBlankBytes(text)); }

// Cuts at each separator and keeps empty parts, so "a||b" on "|" gives "a", "" and "b", and an
// empty text gives one empty part. The separator must not be empty, or the search would stay in
// place and the loop would not end.
std::vector<std::string> SplitOn(const std::string& text, const std::string& separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return parts;
    start = at + separator.size();
  }
}

// Blanks, tabs and semicolons all separate patterns, and runs of them yield no empty ones: "*.c;
// *.h" gives "*.c" and "*.h".
std::vector<std::string> PatternsOf(const std::string& text) {
  std::vector<std::string> patterns;
  std::string pattern;
  // The blank added at the end closes the last pattern, which would otherwise be lost.
  for (const char c : text + " ") {
    if (c == ' ' || c == ';' || c == '\t') {
      if (!pattern.empty()) patterns.push_back(pattern);
      pattern.clear();
    } else {
      pattern += c;
    }
  }
  return patterns;
}

bool HasWildcard(const std::string& text) { return text.find_first_of("*?") != std::string::npos; }

// The last name of a path ("" for "/").
std::string LastName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "/a/b" gives "/a", "/a" gives "/", and "/" gives itself; a name without a slash has no parent
// and gives "".
std::string ParentOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Whether a name has an extension: a dot after its first character.
bool HasExtension(const std::string& name) { return name.find('.', 1) != std::string::npos; }

// The length is compared first because the subtraction in substr would wrap round for a text
// shorter than the ending.
bool EndsWithNoCase(const std::string& text, const std::string& end) {
  return text.size() >= end.size() &&
         QString::fromStdString(text.substr(text.size() - end.size())).compare(QString::fromStdString(end),
                                                                                Qt::CaseInsensitive) == 0;
}

// The folder rows of the tree model, for the tree on the left.
class TFolderRows : public QSortFilterProxyModel {
public:
  using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
    // The cast relies on the constructor having set a TFolderTreeModel as the source.
    const auto* model = static_cast<const TFolderTreeModel*>(sourceModel());
    return model->IsFolder(model->index(row, 0, parent));
  }
};

// Folders and the files whose names the chosen type lets through, for the list on the right.
class TEntryRows : public QSortFilterProxyModel {
public:
  using QSortFilterProxyModel::QSortFilterProxyModel;

  // A pattern for all files anywhere in the list empties it and ends the loop, since an empty list
  // lets every name through. "*.*" counts as such a pattern, so names without a dot pass too.
  void SetPatterns(const std::vector<std::string>& patterns) {
    patterns_.clear();
    for (const std::string& pattern : patterns) {
      if (pattern == "*" || pattern == "*.*") {
        patterns_.clear();
        break;
      }
      // The converted expression is anchored at both ends, so "*.h" matches "a.h" and "A.H" but
      // not "a.hpp".
      patterns_.emplace_back(QRegularExpression::wildcardToRegularExpression(QString::fromStdString(pattern)),
                             QRegularExpression::CaseInsensitiveOption);
    }
    // The view keeps its old rows until the filter is run again.
    invalidateFilter();
  }

protected:
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
    const auto* model = static_cast<const TFolderTreeModel*>(sourceModel());
    const QModelIndex index = model->index(row, 0, parent);
    // Folders pass whatever the patterns are, so that the user can still walk through them in the
    // list.
    if (patterns_.empty() || model->IsFolder(index)) return true;
    const QString name = index.data().toString();
    for (const QRegularExpression& pattern : patterns_)
      if (pattern.match(name).hasMatch()) return true;
    return false;
  }

private:
  // Empty means no restriction.
  std::vector<QRegularExpression> patterns_;
};

}  // namespace

// Reads two notations: "Text|*.txt|All|*", where captions and patterns alternate, and "Text
// (*.txt);;All (*)", where the patterns stand in the last brackets of each entry. The result holds
// at least one type.
std::vector<TFileType> ParseFileTypes(const std::string& filter) {
  std::vector<TFileType> types;
  // A filter that contains ";;" is read in the second notation even if it also has a "|".
  if (filter.find('|') != std::string::npos && filter.find(";;") == std::string::npos) {
    const std::vector<std::string> parts = SplitOn(filter, "|");
    // Four parts give pairs at 0 and 2; a last caption without patterns is dropped.
    for (size_t i = 0; i + 1 < parts.size(); i += 2) types.push_back({Trim(parts[i]), PatternsOf(parts[i + 1])});
  } else {
    for (const std::string& part : SplitOn(filter, ";;")) {
      const std::string entry = Trim(part);
      if (entry.empty()) continue;
      // The last bracket is taken, so a caption may hold brackets of its own. For "C (*.c)" the
      // bracket is at 2 of 7 characters, and the 3 characters from 3 on are "*.c". An entry
      // without brackets serves as both caption and pattern.
      const size_t open = entry.rfind('(');
      if (open != std::string::npos && entry.back() == ')')
        types.push_back({entry, PatternsOf(entry.substr(open + 1, entry.size() - open - 2))});
      else
        types.push_back({entry, PatternsOf(entry)});
    }
  }
  // SetFileTypes counts on this entry when it is given no types.
  if (types.empty()) types.push_back({TLang::Translate("All files") + " (*)", {"*"}});
  return types;
}

// Builds the controls and connects them, but opens no folder; that waits for showEvent. The views
// get their models before the connections are made, because a view's selection model belongs to
// the model it was given: setting another model later would leave these connections behind.
TFileChooser::TFileChooser(QWidget* owner, TMode mode, const std::string& title) : QDialog(owner), mode_(mode) {
  setObjectName("TFileChooser");
  setWindowTitle(title.empty() ? (mode == TMode::Save ? Tr("Save As") : Tr("Open")) : QString::fromStdString(title));
  setSizeGripEnabled(true);

  model_ = new TFolderTreeModel(this);
  model_->setObjectName("fileTreeModel");
  model_->SetShowFiles(true);
  folders_ = new TFolderRows(this);
  folders_->setSourceModel(model_);
  entries_ = new TEntryRows(this);
  entries_->setSourceModel(model_);

  auto* split = new QSplitter(Qt::Horizontal, this);
  split->setObjectName("splitFolders");
  split->setChildrenCollapsible(false);
  tree_ = new QTreeView(split);
  tree_->setObjectName("treeFolders");
  tree_->setModel(folders_);
  tree_->setHeaderHidden(true);
  tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tree_->setSelectionMode(QAbstractItemView::SingleSelection);
  tree_->setUniformRowHeights(true);
  tree_->setMinimumSize(kTreeWidth / 2, kViewHeight / 2);

  auto* right = new QWidget(split);
  auto* rightLayout = new QVBoxLayout(right);
  rightLayout->setContentsMargins(0, 0, 0, 0);
  lblFolder_ = new QLabel(right);
  lblFolder_->setObjectName("lblFolder");
  // A folder name that looks like markup is shown as it is.
  lblFolder_->setTextFormat(Qt::PlainText);
  // Without this the label would ask for the width of its whole text, and a long path would push
  // the dialog wider.
  lblFolder_->setMinimumWidth(1);
  list_ = new QListView(right);
  list_->setObjectName("lstFiles");
  list_->setModel(entries_);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setSelectionMode(mode_ == TMode::OpenSeveral ? QAbstractItemView::ExtendedSelection
                                                      : QAbstractItemView::SingleSelection);
  list_->setUniformItemSizes(true);
  list_->setMinimumSize(kListWidth / 2, kViewHeight / 2);
  // Nothing is shown until the first folder is reached: the root's own row is no folder's list.
  list_->setRootIndex(QModelIndex());
  list_->setRowHidden(0, true);
  rightLayout->addWidget(lblFolder_);
  rightLayout->addWidget(list_, 1);
  split->addWidget(tree_);
  split->addWidget(right);
  split->setStretchFactor(0, 2);
  split->setStretchFactor(1, 3);
  split->setSizes({kTreeWidth, kListWidth});

  auto* form = new QGridLayout();
  auto* lblFileName = new QLabel(Tr("File &name:"), this);
  lblFileName->setObjectName("lblFileName");
  edtFileName_ = new QLineEdit(this);
  edtFileName_->setObjectName("edtFileName");
  lblFileName->setBuddy(edtFileName_);
  auto* lblType = new QLabel(Tr("Files of &type:"), this);
  lblType->setObjectName("lblType");
  cbType_ = new QComboBox(this);
  cbType_->setObjectName("cbType");
  lblType->setBuddy(cbType_);
  form->addWidget(lblFileName, 0, 0);
  form->addWidget(edtFileName_, 0, 1);
  form->addWidget(lblType, 1, 0);
  form->addWidget(cbType_, 1, 1);
  form->setColumnStretch(1, 1);

  auto* buttons = new QHBoxLayout();
  btnOK_ = new QPushButton(mode_ == TMode::Save ? Tr("&Save") : Tr("&Open"), this);
  btnOK_->setObjectName("btnOK");
  // Enter in the name box presses this button and so reaches accept.
  btnOK_->setDefault(true);
  btnCancel_ = new QPushButton(Tr("Cancel"), this);
  btnCancel_->setObjectName("btnCancel");
  for (QPushButton* button : {btnOK_, btnCancel_}) button->setMinimumWidth(80);
  buttons->addStretch(1);
  buttons->addWidget(btnOK_);
  buttons->addWidget(btnCancel_);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(split, 1);
  layout->addLayout(form);
  layout->addLayout(buttons);

  connect(btnOK_, &QPushButton::clicked, this, &TFileChooser::accept);
  connect(btnCancel_, &QPushButton::clicked, this, &TFileChooser::reject);
  connect(cbType_, &QComboBox::currentIndexChanged, this, &TFileChooser::TypeChosen);
  connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this, &TFileChooser::FolderChosen);
  connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this, &TFileChooser::ListCurrentChanged);
  connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TFileChooser::ListSelectionChanged);
  connect(list_, &QListView::doubleClicked, this, &TFileChooser::ListActivated);
  // One signal serves both kinds of walk, and the state tells whose answer this is. An answer that
  // comes when neither is set, because the walk was given up meanwhile, is ignored.
  connect(model_, &TFolderTreeModel::Reached, this, [this](const QModelIndex& folder, int missing) {
    if (!resolving_.empty())
      Resolved(folder, missing);
    else if (!going_.empty())
      TreeReached(folder, missing);
  });
  // The tree opens along the way to a start folder only; checking a typed path leaves going_ empty
  // and so does not unfold it.
  connect(model_, &TFolderTreeModel::Stepped, this, [this](const QModelIndex& folder) {
    if (!going_.empty()) tree_->expand(folders_->mapFromSource(folder));
  });
  // Newly listed rows can push the shown folder out of sight, so it is brought back after a
  // listing.
  connect(model_, &TFolderTreeModel::FolderListed, this, [this] { KeepFolderInView(); });
  connect(model_, &QAbstractItemModel::rowsRemoved, this, [this] {
    // The folder shown went from the disk: the dialog shows the nearest one that is left.
    if (shown_.isValid() || !going_.empty() || !resolving_.empty()) return;
    // The label still has the path of the folder, which its index can no longer give. It is empty
    // as long as no folder was shown, and then there is nothing to replace.
    const std::string gone = lblFolder_->text().toStdString();
    if (gone.empty()) return;
    // For "/a/b/c" the order is "/a/b", the home folder, then "/".
    openAt_ = {ParentOf(gone), platform::HomeFolder(), "/"};
    OpenAtNext();
  });
  // A click or a key in the tree is the user's own choice: the folder it was kept at lets go.
  tree_->installEventFilter(this);
  // Mouse presses arrive at the viewport and keys at the view itself, so both are watched.
  tree_->viewport()->installEventFilter(this);
  list_->installEventFilter(this);

  // Puts in the fallback type, so the type box is filled even if the caller sets no types.
  SetFileTypes({});
  // Starts at 660 by 440. The stored placement is restored afterwards, as this call would
  // otherwise overwrite its size.
  resize(kTreeWidth + kListWidth + 40, kViewHeight + 120);
  TAppGuiHelper::RestoreFormPlacement(this);
}

TFileChooser::~TFileChooser() = default;

void TFileChooser::SetFileTypes(const std::vector<TFileType>& types) {
  types_ = types.empty() ? ParseFileTypes("") : types;
  // Clearing and filling the box would send index changes while it is half built. They are held
  // back, and the first type is applied once by hand below.
  const QSignalBlocker block(cbType_);
  cbType_->clear();
  for (const TFileType& type : types_) cbType_->addItem(QString::fromStdString(type.Caption));
  cbType_->setCurrentIndex(0);
  TypeChosen(0);
}

// Takes one folder or several separated by line breaks, tried in that order when the dialog is
// shown. It replaces the whole list, so it has to come before SetFileName, which puts a folder in
// front.
void TFileChooser::SetStartFolder(const std::string& folder) { startFolder_ = folder; }

// With the start folder "/c", the name "/a/b.txt" puts "b.txt" into the box and makes the start
// list "/a", then "/c". A name that does not begin with a slash goes into the box unchanged.
void TFileChooser::SetFileName(const std::string& name) {
  std::string shown = name;
  if (!name.empty() && name.front() == '/') {
    // The folder of an absolute name comes before the start folder, as the name's own place.
    const std::string folder = ParentOf(QDir::cleanPath(QString::fromStdString(name)).toStdString());
    if (!folder.empty()) startFolder_ = startFolder_.empty() ? folder : folder + "\n" + startFolder_;
    shown = name.back() == '/' ? "" : LastName(name);
  }
  edtFileName_->setText(QString::fromStdString(shown));
}

// "txt" and ".txt" mean the same and are kept without the dot. Forced means that a name with
// another extension gets the suffix as well; Resolved applies it.
void TFileChooser::SetDefaultSuffix(const std::string& suffix, bool forced) {
  suffix_ = !suffix.empty() && suffix.front() == '.' ? suffix.substr(1) : suffix;
  suffixForced_ = forced;
}

// Empty until a first folder has been reached, and again when the shown one is gone.
std::string TFileChooser::Folder() const {
  if (!shown_.isValid()) return "";
  return model_->FilePath(shown_);
}

std::vector<std::string> TFileChooser::TypeCaptions() const {
  std::vector<std::string> captions;
  for (const TFileType& type : types_) captions.push_back(type.Caption);
  return captions;
}

// Blocks until the dialog closes; cancelling gives an empty list.
std::vector<std::string> TFileChooser::Run() {
  if (exec() != QDialog::Accepted) return {};
  return files_;
}

void TFileChooser::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A spontaneous event comes from the window system, for example when a minimised window returns,
  // and must not throw the user back to the start folder.
  if (event->spontaneous()) return;
  // Whether each folder is there is found by the model's reading of the folders on the way, on
  // its workers; the first that is whole is opened.
  openAt_.clear();
  for (const std::string& folder : SplitOn(startFolder_, "\n"))
    if (!folder.empty() && folder.front() == '/') openAt_.push_back(folder);
  // The home folder and "/" follow the caller's folders, so there is something to fall back on
  // when none of those can be reached.
  openAt_.push_back(platform::HomeFolder());
  openAt_.push_back("/");
  OpenAtNext();
  edtFileName_->setFocus(Qt::OtherFocusReason);
  // The proposed name is selected so that typing replaces it.
  edtFileName_->selectAll();
}

// Starts the walk to the next candidate and returns at once; TreeReached calls it again if that
// folder is not there. The candidate leaves the list before it is tried, so a failure moves on to
// the following one. Entries that are not absolute paths are passed over, and an exhausted list
// leaves going_ empty.
void TFileChooser::OpenAtNext() {
  going_.clear();
  while (!openAt_.empty() && (openAt_.front().empty() || openAt_.front().front() != '/'))
    openAt_.erase(openAt_.begin());
  if (openAt_.empty()) return;
  going_ = openAt_.front();
  openAt_.erase(openAt_.begin());
  model_->GoTo(going_);
}

// A missing count above 0 means that the walk stopped short of the folder wanted. Exceptions end
// here in a message box, because Qt does not support them leaving a slot.
void TFileChooser::TreeReached(const QModelIndex& folder, int missing) {
  try {
    if (!folder.isValid() || missing > 0) {
      OpenAtNext();
      return;
    }
    going_.clear();
    openAt_.clear();
    ShowFolder(folder);
  } catch (const std::exception& e) {
    Message(e.what());
  }
}

// Makes a folder the current one in the list, the label and the tree. It does not touch the name
// box, so callers that want it emptied do that themselves.
void TFileChooser::ShowFolder(const QModelIndex& folder) {
  if (!folder.isValid()) return;
  if (model_->canFetchMore(folder)) model_->fetchMore(folder);
  shown_ = folder;
  keepInView_ = true;
  lblFolder_->setText(QString::fromStdString(model_->FilePath(folder)));
  // Hiding is relative to the view's root, so the row hidden in the constructor is shown again
  // before the root changes.
  list_->setRowHidden(0, false);
  list_->setRootIndex(entries_->mapFromSource(folder));
  // Names picked in the previous folder must not count as picks in this one.
  fromList_.clear();
  const QModelIndex row = folders_->mapFromSource(folder);
  if (tree_->currentIndex() != row) {
    // Tells FolderChosen that this change of row is the dialog's own and not a choice by the user.
    showing_ = true;
    tree_->selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect);
    showing_ = false;
  }
  KeepFolderInView();
}

// Unfolds the folders above the shown one, not the folder itself, and centres its row. It does
// nothing once the user has taken over the tree.
void TFileChooser::KeepFolderInView() {
  if (!keepInView_ || !shown_.isValid()) return;
  const QModelIndex row = folders_->mapFromSource(shown_);
  for (QModelIndex parent = row.parent(); parent.isValid(); parent = parent.parent()) tree_->expand(parent);
  tree_->scrollTo(row, QAbstractItemView::PositionAtCenter);
}

void TFileChooser::FolderChosen(const QModelIndex& proxyIndex) {
  try {
    const QModelIndex folder = folders_->mapToSource(proxyIndex);
    if (showing_ || !folder.isValid() || folder == shown_) return;
    // The user's choice ends the search for a start folder; otherwise a late answer would replace
    // the folder just chosen.
    going_.clear();
    openAt_.clear();
    model_->CancelGoTo();
    ShowFolder(folder);
    // This has to follow ShowFolder, which turns the flag on. Left on, each further listing would
    // scroll the tree back while the user looks around.
    keepInView_ = false;
  } catch (const std::exception& e) {
    Message(e.what());
  }
}

void TFileChooser::ListCurrentChanged(const QModelIndex& current) {
  // When several files may be picked, the selection fills the name box instead, in
  // ListSelectionChanged.
  if (mode_ == TMode::OpenSeveral) return;
  const QModelIndex source = entries_->mapToSource(current);
  if (!source.isValid() || model_->IsFolder(source)) return;
  fromList_ = source.data().toString();
  edtFileName_->setText(fromList_);
}

// One file puts its plain name into the box, several put each name in quotes: "a.txt" "b.txt".
// fromList_ keeps the same text, by which accept can tell that the user has not edited it. Folders
// in the selection are skipped, and a selection without files leaves the box alone.
void TFileChooser::ListSelectionChanged() {
  if (mode_ != TMode::OpenSeveral) return;
  QStringList names;
  for (const QModelIndex& index : list_->selectionModel()->selectedIndexes()) {
    const QModelIndex source = entries_->mapToSource(index);
    if (source.isValid() && !model_->IsFolder(source)) names.push_back(source.data().toString());
  }
  if (names.isEmpty()) return;
  if (names.size() == 1) {
    fromList_ = names.front();
  } else {
    fromList_.clear();
    for (const QString& name : names) fromList_ += (fromList_.isEmpty() ? "\"" : " \"") + name + "\"";
  }
  edtFileName_->setText(fromList_);
}

// Reached by a double click and, for folders, by Enter in the list. A folder is opened and the
// dialog stays; a file is handled as if its name had been typed and OK pressed.
void TFileChooser::ListActivated(const QModelIndex& proxyIndex) {
  try {
    const QModelIndex source = entries_->mapToSource(proxyIndex);
    if (!source.isValid()) return;
    if (model_->IsFolder(source)) {
      edtFileName_->clear();
      ShowFolder(source);
      return;
    }
    if (mode_ != TMode::OpenSeveral) edtFileName_->setText(source.data().toString());
    accept();
  } catch (const std::exception& e) {
    Message(e.what());
  }
}

void TFileChooser::TypeChosen(int index) {
  // A combo box reports -1 when it has no current entry.
  if (index < 0 || index >= static_cast<int>(types_.size())) return;
  static_cast<TEntryRows*>(entries_)->SetPatterns(types_[static_cast<size_t>(index)].Patterns);
}

bool TFileChooser::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == tree_ || watched == tree_->viewport()) &&
      (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress)) {
    // The press is seen before the tree handles it, and it is passed on afterwards, so the tree
    // still reacts to it.
    keepInView_ = false;
    if (!going_.empty()) {
      going_.clear();
      openAt_.clear();
      model_->CancelGoTo();
    }
  }
  if (watched == list_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() == Qt::NoModifier) {
      const QModelIndex current = list_->currentIndex();
      const QModelIndex source = entries_->mapToSource(current);
      // Several files picked: the name box holds them all and the dialog takes them.
      if (source.isValid() && model_->IsFolder(source))
        ListActivated(current);
      else
        accept();
      // Passed on, the key could also press the dialog's default button and accept a second time.
      return true;
    }
    if (key->key() == Qt::Key_Backspace && key->modifiers() == Qt::NoModifier && shown_.isValid()) {
      const QModelIndex up = shown_.parent();
      // At the topmost folder there is no parent and the key does nothing.
      if (up.isValid()) ShowFolder(up);
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

std::string TFileChooser::Typed() const { return edtFileName_->text().toStdString(); }

// Sorts out what the name box holds: quoted picks from the list close the dialog, a pattern
// filters the list, and anything else becomes an absolute path for Resolve. A blank box and a
// second OK during a check are ignored.
void TFileChooser::accept() {
  try {
    if (!resolving_.empty()) return;
    const std::string text = Trim(Typed());
    if (text.empty()) return;
    // Relative names start from the folder shown, or from the one still being opened.
    const std::string folder = shown_.isValid() ? model_->FilePath(shown_) : (going_.empty() ? "/" : going_);
    // Several files picked in the list: they were listed a moment ago, and whoever adds them
    // reports one that went meanwhile.
    if (mode_ == TMode::OpenSeveral && !fromList_.isEmpty() && edtFileName_->text() == fromList_ &&
        fromList_.startsWith('"')) {
      // The paths come from the selection rather than from the quoted text, so names with blanks
      // need no parsing. Once the text has been edited, this branch is not taken.
      files_.clear();
      for (const QModelIndex& index : list_->selectionModel()->selectedIndexes()) {
        const QModelIndex source = entries_->mapToSource(index);
        if (source.isValid() && !model_->IsFolder(source)) files_.push_back(model_->FilePath(source));
      }
      if (!files_.empty()) QDialog::accept();
      return;
    }
    // A pattern shows the files it matches.
    if (HasWildcard(text) && text.find('/') == std::string::npos) {
      // These patterns stand in for those of the chosen type until another type is chosen.
      static_cast<TEntryRows*>(entries_)->SetPatterns(PatternsOf(text));
      return;
    }
    std::string path = text;
    if (path == "~" || path.rfind("~/", 0) == 0)
      path = platform::HomeFolder() + path.substr(1);
    else if (path.front() != '/')
      path = platform::IncludeTrailingSlash(folder) + path;
    // In "/a/b", "../c.txt" becomes "/a/c.txt" and "docs/" becomes "/a/b/docs/". Cleaning drops
    // the last slash, so it is noted here and put back, as it tells Resolved that only a folder
    // will do.
    const bool folderOnly = path.back() == '/';
    path = QDir::cleanPath(QString::fromStdString(path)).toStdString();
    if (folderOnly && path != "/") path += "/";
    Resolve(path);
  } catch (const std::exception& e) {
    Message(e.what());
  }
}

// The search for a start folder is dropped first, so that the next answer belongs to this path. OK
// stays disabled until Resolved has it.
void TFileChooser::Resolve(const std::string& path) {
  going_.clear();
  openAt_.clear();
  resolving_ = path;
  btnOK_->setEnabled(false);
  // Every folder on the way is listed again, so that what is found is what the disk holds now.
  model_->GoTo(path, true);
}

// The folder is the deepest one reached and missing the number of names beyond it. For
// "/a/b/c.txt", 1 means that "/a/b" is there and "c.txt" is a file or a new name, while 2 means
// that "/a/b" itself was not found.
void TFileChooser::Resolved(const QModelIndex& folder, int missing) {
  try {
    const std::string path = resolving_;
    // Cleared before anything else, so that OK works again whichever way this method ends.
    resolving_.clear();
    btnOK_->setEnabled(true);
    const bool folderOnly = path.size() > 1 && path.back() == '/';
    if (folder.isValid() && missing == 0) {
      // A folder: the dialog opens it.
      edtFileName_->clear();
      ShowFolder(folder);
      keepInView_ = true;
      KeepFolderInView();
      return;
    }
    if (!folder.isValid() || missing > 1 || folderOnly) {
      Message(FormatText(TLang::Translate("The folder \"%s\" does not exist."),
                         folderOnly ? path.substr(0, path.size() - 1) : ParentOf(path)));
      return;
    }
    std::string name = LastName(path);
    const std::string base = model_->FilePath(folder);
    bool isFolder = false;
    bool exists = model_->Holds(folder, name, &isFolder);
    if (exists && isFolder) {
      ShowFolder(folder);
      return;
    }
    const std::string dotted = suffix_.empty() ? std::string() : "." + suffix_;
    // With the suffix "txt", "notes" becomes "notes.txt" and "notes.md" stays; forced, "notes.md"
    // becomes "notes.md.txt" while "NOTES.TXT" stays.
    const bool wantsSuffix = !dotted.empty() && (suffixForced_ ? !EndsWithNoCase(name, dotted) : !HasExtension(name));
    // When opening, a file that exists under the typed name wins. The longer name is tried only if
    // that one is not there and kept only if it exists, so that an error otherwise quotes what the
    // user typed.
    if (wantsSuffix && (mode_ == TMode::Save || !exists)) {
      bool withFolder = false;
      const bool withExists = model_->Holds(folder, name + dotted, &withFolder);
      if (mode_ == TMode::Save || withExists) {
        name += dotted;
        // The question about overwriting must concern the final name, not the typed one.
        exists = withExists && !withFolder;
        if (withExists && withFolder) {
          Message(FormatText(TLang::Translate("\"%s\" is a folder."), platform::IncludeTrailingSlash(base) + name));
          return;
        }
      }
    }
    Take(platform::IncludeTrailingSlash(base) + name, exists);
  } catch (const std::exception& e) {
    Message(e.what());
  }
}

// The last step for a single path. Opening needs an existing file, and saving over one needs the
// user's consent unless that question is turned off. A refusal returns without closing, so another
// name can be entered.
void TFileChooser::Take(const std::string& path, bool exists) {
  if (mode_ != TMode::Save && !exists) {
    Message(FormatText(TLang::Translate("The file \"%s\" does not exist."), path));
    return;
  }
  if (mode_ == TMode::Save && exists && confirmOverwrite_ &&
      !AskYesNo(this, FormatText(TLang::Translate("Overwrite file?\n\nYou are about to overwrite the file \"%s\". Do "
                                                  "you want to continue?"),
                                 path)))
    return;
  files_ = {path};
  // Calls the base class, since the dialog's own accept would start the check again.
  QDialog::accept();
}

// Accepting and rejecting both end here, so the walk is stopped and the placement stored either
// way. With both states cleared, the Reached handler ignores an answer that still arrives.
void TFileChooser::done(int result) {
  model_->CancelGoTo();
  going_.clear();
  resolving_.clear();
  TAppGuiHelper::SaveFormPlacement(this);
  QDialog::done(result);
}

void TFileChooser::Message(const std::string& text) { ShowErrorBox(this, text); }

namespace {

// The start folder is set before the file name, because the folder of an absolute name goes in
// front of it.
std::vector<std::string> RunChooser(QWidget* owner, TFileChooser::TMode mode, const TFileChoice& choice) {
  TFileChooser chooser(owner, mode, choice.Title);
  chooser.SetFilter(choice.Filter);
  chooser.SetStartFolder(choice.Folder);
  chooser.SetFileName(choice.FileName);
  chooser.SetDefaultSuffix(choice.Suffix, choice.ForceSuffix);
  chooser.SetConfirmOverwrite(choice.ConfirmOverwrite);
  return chooser.Run();
}

}  // namespace

// An empty string means that the user cancelled.
std::string ChooseFileToOpen(QWidget* owner, const TFileChoice& choice) {
  const std::vector<std::string> files = RunChooser(owner, TFileChooser::TMode::Open, choice);
  return files.empty() ? std::string() : files.front();
}

std::vector<std::string> ChooseFilesToOpen(QWidget* owner, const TFileChoice& choice) {
  return RunChooser(owner, TFileChooser::TMode::OpenSeveral, choice);
}

// Returns the chosen path, or an empty string on cancel. Nothing is written here, so the file need
// not exist yet.
std::string ChooseFileToSave(QWidget* owner, const TFileChoice& choice) {
  const std::vector<std::string> files = RunChooser(owner, TFileChooser::TMode::Save, choice);
  return files.empty() ? std::string() : files.front();
}

}  // namespace zelv
