/*
 * Moves column entries between two list models, orders and sizes the chosen ones, and writes the
 * result into the caller's column set on OK. Each entry is an integer id that indexes made_; the
 * models hold only ids and ask the dialog for captions. LoadColumns deals out the ids and must run
 * before any button handler has something to work on. The handlers then read the selected rows,
 * pass ids through Take and Insert, and finish with UpdateButtons. Until btnOKClick the caller's
 * set is only read, so Cancel has nothing to undo.
 */
#include "ui/views/customize_cols_dialog.h"

#include <QDragMoveEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "core/columns.h"
#include "core/utf8.h"
#include "metadata/base/meta_data.h"
#include "platform/test_hook.h"
#include "ui/base/app_gui_helper.h"

namespace zelv {

namespace {

// When set, Execute calls this with the filled dialog in place of exec(), and what it returns
// becomes Execute's result.
TCustomizeCols::TExecHook gExecHook;

// Above this many separate runs of rows, a move tells the view the list is new rather than
// where each run went.
constexpr size_t kMostRunsToReport = 32;

platform::TTestHook<>& DataHook() {
  static platform::TTestHook<> hook;
  return hook;
}

// The cast holds only because both lists get a TColumnEntryList straight from setModel; a proxy
// model put in between would break it.
TColumnEntryList& Entries(QListView* list) { return *static_cast<TColumnEntryList*>(list->model()); }

// Walks the selection's ranges, not every row: a list of 50,000 with all selected is one range.
std::vector<int> SelectedRows(QListView* list) {
  std::vector<int> rows;
  for (const QItemSelectionRange& range : list->selectionModel()->selection())
    for (int r = range.top(); r <= range.bottom(); ++r) rows.push_back(r);
  // The ranges come in no promised order. Take needs ascending rows without repeats, and callers
  // read front() and back() as the lowest and highest row.
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

// Adds the row to the selection without clearing what is selected already, so callers that want it
// alone clear first.
void SelectRow(QListView* list, int row) {
  list->selectionModel()->select(list->model()->index(row, 0), QItemSelectionModel::Select);
}

bool IsRowSelected(QListView* list, int row) {
  return list->selectionModel()->isSelected(list->model()->index(row, 0));
}

}  // namespace

// The dialog is the Qt parent and deletes the model. Captions are fetched through owner_, so the
// model cannot be used without its dialog.
TColumnEntryList::TColumnEntryList(TCustomizeCols& owner, bool reorderable)
    : QAbstractListModel(&owner), owner_(owner), reorderable_(reorderable) {}

int TColumnEntryList::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : Count(); }

void TColumnEntryList::SetDataHookForTesting(std::function<void()> hook) { DataHook().Set(std::move(hook)); }

QVariant TColumnEntryList::data(const QModelIndex& index, int role) const {
  DataHook()();
  if (!index.isValid() || index.row() >= Count() || role != Qt::DisplayRole) return {};
  // Goes through CaptionOf, which can caption a key entry from its name alone; painting or
  // scrolling therefore makes no column objects.
  return QString::fromStdString(owner_.CaptionOf(IdAt(index.row())));
}

Qt::ItemFlags TColumnEntryList::flags(const QModelIndex& index) const {
  Qt::ItemFlags flags = QAbstractListModel::flags(index);
  // A row can be dragged but is no drop target itself; drops belong to the list's root, which is
  // the invalid index. What a drop then does is settled in TCustomizeCols::eventFilter.
  if (reorderable_) flags |= index.isValid() ? Qt::ItemIsDragEnabled : Qt::ItemIsDropEnabled;
  return flags;
}

Qt::DropActions TColumnEntryList::supportedDragActions() const { return Qt::MoveAction; }
Qt::DropActions TColumnEntryList::supportedDropActions() const { return Qt::MoveAction; }

// A linear search giving -1 for an id this list does not hold, which is how FindAvailable learns
// that an entry is already chosen.
int TColumnEntryList::RowOf(int32_t id) const {
  const auto found = std::find(ids_.begin(), ids_.end(), id);
  return found == ids_.end() ? -1 : static_cast<int>(found - ids_.begin());
}

// A model reset makes an attached view drop its selection without a selectionChanged signal, so
// callers have to refresh the buttons themselves.
void TColumnEntryList::Assign(std::vector<int32_t> ids) {
  beginResetModel();
  ids_ = std::move(ids);
  endResetModel();
}

std::vector<int32_t> TColumnEntryList::Take(const std::vector<int>& rows) {
  std::vector<int32_t> taken;
  if (rows.empty()) return taken;
  taken.reserve(rows.size());
  // The ids are read before anything is erased, while the row numbers still fit.
  for (int r : rows) taken.push_back(IdAt(r));
  // Neighbouring rows are joined into inclusive runs, each reported to the view as one removal:
  // rows 2, 3, 7 give (2,3) and (7,7).
  std::vector<std::pair<int, int>> runs;
  for (int r : rows) {
    if (!runs.empty() && runs.back().second + 1 == r)
      runs.back().second = r;
    else
      runs.emplace_back(r, r);
  }
  if (runs.size() > kMostRunsToReport) {
    beginResetModel();
    std::vector<int32_t> kept;
    kept.reserve(ids_.size() - rows.size());
    // Steps through rows in parallel with r, which makes this a single pass. It relies on
    // ascending rows without repeats: a repeated row would never match again, and every row after
    // it would be kept.
    size_t next = 0;
    for (int r = 0; r < Count(); ++r) {
      if (next < rows.size() && rows[next] == r) {
        ++next;
        continue;
      }
      kept.push_back(ids_[static_cast<size_t>(r)]);
    }
    ids_ = std::move(kept);
    endResetModel();
    return taken;
  }
  // From the last run to the first, so that erasing one does not shift those still to go: with
  // (2,3) and (7,7), row 7 goes first and 2 to 3 keep their numbers.
  for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
    beginRemoveRows(QModelIndex(), run->first, run->second);
    ids_.erase(ids_.begin() + run->first, ids_.begin() + run->second + 1);
    endRemoveRows();
  }
  return taken;
}

void TColumnEntryList::Insert(int row, const std::vector<int32_t>& ids) {
  if (ids.empty()) return;
  // A row out of range lands at the nearest end. The last row reported below is inclusive, so
  // three ids put in at row 5 are announced as 5 to 7; an empty list returned earlier because it
  // has no such range.
  row = std::clamp(row, 0, Count());
  beginInsertRows(QModelIndex(), row, row + static_cast<int>(ids.size()) - 1);
  ids_.insert(ids_.begin() + row, ids.begin(), ids.end());
  endInsertRows();
}

TCustomizeCols::TCustomizeCols(QWidget* owner) : QDialog(owner) {
  setObjectName("CustomizeCols");
  setWindowTitle(tr("Columns"));
  auto* layout = new QVBoxLayout(this);
  auto* lists = new QGridLayout();
  auto* availableCaption = new QLabel(tr("Available columns:"), this);
  auto* chosenCaption = new QLabel(tr("Selected columns:"), this);
  available_ = new TColumnEntryList(*this, false);
  chosen_ = new TColumnEntryList(*this, true);
  lstUnselected_ = new QListView(this);
  lstUnselected_->setObjectName("lstUnselected");
  lstUnselected_->setModel(available_);
  lstColumns_ = new QListView(this);
  lstColumns_->setObjectName("lstColumns");
  lstColumns_->setModel(chosen_);
  for (QListView* list : {lstUnselected_, lstColumns_}) {
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Lets the view measure one row and use that size for the rest, which matters with very long
    // key lists.
    list->setUniformItemSizes(true);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  }
  lstColumns_->setDragDropMode(QAbstractItemView::InternalMove);
  // Drag and drop events of an item view arrive at its viewport, so a filter on the list itself
  // would not see them.
  lstColumns_->viewport()->installEventFilter(this);

  auto* middle = new QVBoxLayout();
  btnAdd_ = new QPushButton(">", this);
  btnAdd_->setObjectName("btnAdd");
  btnRemove_ = new QPushButton("<", this);
  btnRemove_->setObjectName("btnRemove");
  btnRemoveAll_ = new QPushButton("<<", this);
  btnRemoveAll_->setObjectName("btnRemoveAll");
  btnDefault_ = new QPushButton(tr("Default"), this);
  btnDefault_->setObjectName("btnDefault");
  middle->addStretch(1);
  for (QPushButton* button : {btnAdd_, btnRemove_, btnRemoveAll_}) middle->addWidget(button);
  middle->addSpacing(12);
  middle->addWidget(btnDefault_);
  middle->addStretch(1);

  auto* right = new QVBoxLayout();
  btnTop_ = new QPushButton(tr("&Top"), this);
  btnTop_->setObjectName("btnTop");
  btnUp_ = new QPushButton(tr("&Up"), this);
  btnUp_->setObjectName("btnUp");
  btnDown_ = new QPushButton(tr("&Down"), this);
  btnDown_->setObjectName("btnDown");
  btnBottom_ = new QPushButton(tr("&Bottom"), this);
  btnBottom_->setObjectName("btnBottom");
  for (QPushButton* button : {btnTop_, btnUp_, btnDown_, btnBottom_}) right->addWidget(button);
  right->addSpacing(12);
  lblColumnWidth_ = new QLabel(tr("Column width:"), this);
  lblColumnWidth_->setObjectName("lblColumnWidth");
  edtColumnWidth_ = new QLineEdit(this);
  edtColumnWidth_->setObjectName("edtColumnWidth");
  edtColumnWidth_->setMaxLength(3);
  edtColumnWidth_->setContextMenuPolicy(Qt::NoContextMenu);
  right->addWidget(lblColumnWidth_);
  right->addWidget(edtColumnWidth_);
  right->addStretch(1);

  lists->addWidget(availableCaption, 0, 0);
  lists->addWidget(chosenCaption, 0, 2);
  lists->addWidget(lstUnselected_, 1, 0);
  lists->addLayout(middle, 1, 1);
  lists->addWidget(lstColumns_, 1, 2);
  lists->addLayout(right, 1, 3);
  layout->addLayout(lists, 1);
  auto* note = new QLabel(tr("Available columns depend on the metadata content of the files in the item list."), this);
  note->setWordWrap(true);
  layout->addWidget(note);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  btnOK_ = new QPushButton(tr("OK"), this);
  btnOK_->setObjectName("btnOK");
  btnOK_->setDefault(true);
  btnCancel_ = new QPushButton(tr("Cancel"), this);
  btnCancel_->setObjectName("btnCancel");
  buttons->addWidget(btnOK_);
  buttons->addSpacing(10);
  buttons->addWidget(btnCancel_);
  layout->addLayout(buttons);
  setFixedSize(TAppGuiHelper::ScaleToMainMonitor(620), TAppGuiHelper::ScaleToMainMonitor(440));

  connect(btnAdd_, &QPushButton::clicked, this, [this] { btnAddClick(); });
  connect(btnRemove_, &QPushButton::clicked, this, [this] { btnRemoveClick(); });
  connect(btnRemoveAll_, &QPushButton::clicked, this, [this] { btnRemoveAllClick(); });
  connect(btnDefault_, &QPushButton::clicked, this, [this] { btnDefaultClick(); });
  connect(btnTop_, &QPushButton::clicked, this, [this] { MoveButtonClick(mvTop); });
  connect(btnUp_, &QPushButton::clicked, this, [this] { MoveButtonClick(mvUp); });
  connect(btnDown_, &QPushButton::clicked, this, [this] { MoveButtonClick(mvDown); });
  connect(btnBottom_, &QPushButton::clicked, this, [this] { MoveButtonClick(mvBottom); });
  // Connected after setModel, because setModel gives the view a new selection model and a
  // connection to an earlier one would be lost.
  connect(lstColumns_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { lstColumnsSelectItem(); });
  // textEdited fires for the user's typing only. The setText in lstColumnsSelectItem thus does not
  // write the shown width back into every selected column.
  connect(edtColumnWidth_, &QLineEdit::textEdited, this, [this] { edtColumnWidthKeyUp(); });
  connect(btnOK_, &QPushButton::clicked, this, [this] { btnOKClick(); });
  connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);
  TAppGuiHelper::RestoreFormPlacement(this);
}

// Runs however the dialog was closed, so the placement is saved after Cancel too.
TCustomizeCols::~TCustomizeCols() { TAppGuiHelper::SaveFormPlacement(this); }

void TCustomizeCols::SetExecHookForTesting(TExecHook hook) { gExecHook = std::move(hook); }

bool TCustomizeCols::Execute(TColumnList& columns, bool fileMode) {
  TCustomizeCols dialog(TAppGuiHelper::MainForm());
  // The dialog keeps a pointer to columns for btnOKClick; the caller's set has to outlive it,
  // which holds here as the dialog ends with this call.
  dialog.LoadColumns(columns, fileMode);
  TAppGuiHelper::ArrangeDialogButtons(dialog.btnOK_, dialog.btnCancel_);
  return gExecHook ? gExecHook(dialog) : dialog.exec() == QDialog::Accepted;
}

// The index must come from one of the two entry models, since its model is cast unchecked.
TColumn& TCustomizeCols::ColumnOf(const QModelIndex& index) {
  const auto* list = static_cast<const TColumnEntryList*>(index.model());
  return ColumnOfEntry(list->IdAt(index.row()));
}

// Fills an empty place in made_ on first use. Only key entries can be empty, hence the fixed
// metadata type. The reference survives later growth of made_, because the objects are held by
// pointer, but not another LoadColumns. An id out of range throws from at().
TColumn& TCustomizeCols::ColumnOfEntry(int32_t id) {
  std::unique_ptr<TColumn>& column = made_.at(static_cast<size_t>(id));
  if (!column) column = TColumn::CreateTyped(ctMetadata, EntryField(id));
  return *column;
}

size_t TCustomizeCols::MadeColumnCount() const {
  return static_cast<size_t>(std::count_if(made_.begin(), made_.end(), [](const auto& c) { return c != nullptr; }));
}

// Key ids form one block: with 12 standard columns and 3 keys they are 12, 13 and 14, and any
// later id is a stored column whose key was not found.
bool TCustomizeCols::IsKeyEntry(int32_t id) const {
  return id >= firstKey_ && static_cast<size_t>(id - firstKey_) < keys_.size();
}

std::string TCustomizeCols::CaptionOf(int32_t id) const {
  const std::unique_ptr<TColumn>& column = made_.at(static_cast<size_t>(id));
  return column ? column->Caption : ColumnCaption(ctMetadata, EntryField(id));
}

// An entry without an object is a key entry, so its type is known to be metadata without making
// the column.
int TCustomizeCols::EntryType(int32_t id) const {
  const std::unique_ptr<TColumn>& column = made_.at(static_cast<size_t>(id));
  return column ? static_cast<int>(column->ColumnType) : static_cast<int>(ctMetadata);
}

// Reading keys_ without a range check relies on the rule that only ids of the key block have an
// empty place in made_.
const std::string& TCustomizeCols::EntryField(int32_t id) const {
  const std::unique_ptr<TColumn>& column = made_.at(static_cast<size_t>(id));
  return column ? column->Field : keys_[static_cast<size_t>(id - firstKey_)];
}

// The id is the place in made_. Nothing is removed from made_ between two loads, so ids stay good
// while entries change lists.
int32_t TCustomizeCols::NewEntry(std::unique_ptr<TColumn> column) {
  made_.push_back(std::move(column));
  return static_cast<int32_t>(made_.size() - 1);
}

void TCustomizeCols::LoadColumns(TColumnList& columns, bool fileMode) {
  columns_ = &columns;
  fileMode_ = fileMode;
  // Both lists are emptied before made_ is: a view asking for the caption of an old id would
  // otherwise run into made_.at with nothing there.
  available_->Assign({});
  chosen_->Assign({});
  made_.clear();
  keys_ = fileMode ? TMetaDataDictionary::GetAllKeyNames() : TMetaKeyNames();
  keysByLower_.clear();
  keysByLowerMade_ = false;
  const std::unique_ptr<TColumnList> standard = TColumnList::CreateStandardColumns(!fileMode);
  for (int32_t i = 0; i < standard->Count(); ++i) NewEntry(TColumn::CreateCopy((*standard)[i]));
  firstKey_ = static_cast<int32_t>(made_.size());
  // The keys' columns are made when needed; their places are held empty.
  made_.resize(made_.size() + keys_.size());
  // At first every id, standard and key alike, is available; the loop below then takes out those
  // the given set names, in its order.
  std::vector<int32_t> ids(made_.size());
  for (size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<int32_t>(i);
  available_->Assign(std::move(ids));
  std::vector<int32_t> chosen;
  for (int32_t i = 0; i < columns.Count(); ++i) {
    const TColumn& given = columns[i];
    const int row = FindAvailable(given.ColumnType, given.Field);
    if (row >= 0) {
      const int32_t id = available_->Take({row}).front();
      // Only the width is taken over from the given column; the rest stays as the entry's own
      // column has it.
      ColumnOfEntry(id).Width = given.Width;
      chosen.push_back(id);
    } else {
      // A metadata column whose key no file of this session has stays chosen.
      chosen.push_back(NewEntry(TColumn::CreateCopy(given)));
    }
  }
  chosen_->Assign(std::move(chosen));
  UpdateButtons();
}

// Names are compared in ASCII lower case, and an empty field matches any entry of the type. The
// result is a row, good only until the available list changes, so callers take the entry at once.
int TCustomizeCols::FindAvailable(int columnType, const std::string& field) {
  const std::string lower = LowerCaseAscii(field);
  if (columnType == ctMetadata && !field.empty()) {
    // Built once per load and kept, as keys_ and firstKey_ do not change until the next one. Later
    // moves do not matter, because RowOf checks each hit against the current list.
    if (!keysByLowerMade_) {
      keysByLower_.reserve(keys_.size());
      for (size_t i = 0; i < keys_.size(); ++i)
        keysByLower_.emplace_back(LowerCaseAscii(keys_[i]), firstKey_ + static_cast<int32_t>(i));
      std::sort(keysByLower_.begin(), keysByLower_.end());
      keysByLowerMade_ = true;
    }
    // INT32_MIN sorts before every id, so the search starts at the first key of that name. Keys
    // differing only in case follow each other: if "Title" is already chosen, "title" is still
    // found.
    for (auto at = std::lower_bound(keysByLower_.begin(), keysByLower_.end(), std::make_pair(lower, INT32_MIN));
         at != keysByLower_.end() && at->first == lower; ++at)
      if (const int row = available_->RowOf(at->second); row >= 0) return row;
  }
  // Reached by standard columns, by metadata without a field, and by names not found above, which
  // may still be stored columns moved back to the available list.
  for (int r = 0; r < available_->Count(); ++r) {
    const int32_t id = available_->IdAt(r);
    // The keys were looked up by name above.
    if (columnType == ctMetadata && !field.empty() && IsKeyEntry(id)) continue;
    if (EntryType(id) == columnType && (field.empty() || LowerCaseAscii(EntryField(id)) == lower)) return r;
  }
  return -1;
}

void TCustomizeCols::MoveEntries(QListView* from, QListView* to) {
  // Read before anything moves, since the removal changes the selection.
  const std::vector<int> rows = SelectedRows(from);
  if (rows.empty()) return;
  to->clearSelection();
  TColumnEntryList& source = Entries(from);
  TColumnEntryList& target = Entries(to);
  target.Insert(target.Count(), source.Take(rows));
  from->clearSelection();
  // The entry now at the place of the last moved one is selected.
  const int next = std::min(rows.back() - static_cast<int>(rows.size()) + 1, source.Count() - 1);
  // Rows 2, 4 and 5 taken from eight leave 5 - 3 + 1 = 3, the entry that stood at row 6. Past the
  // end the last entry is taken, and an emptied list gives -1 and no selection.
  if (next >= 0) {
    SelectRow(from, next);
    // NoUpdate moves the keyboard position along without touching the selection just made.
    from->selectionModel()->setCurrentIndex(source.index(next, 0), QItemSelectionModel::NoUpdate);
  }
  UpdateButtons();
}

void TCustomizeCols::btnAddClick() {
  MoveEntries(lstUnselected_, lstColumns_);
  lstColumns_->clearSelection();
  UpdateButtons();
}

void TCustomizeCols::btnRemoveClick() { MoveEntries(lstColumns_, lstUnselected_); }

void TCustomizeCols::btnRemoveAllClick() {
  lstColumns_->clearSelection();
  // All rows together form one run, so Take reports a single removal however long the list is.
  std::vector<int> rows(static_cast<size_t>(chosen_->Count()));
  for (size_t r = 0; r < rows.size(); ++r) rows[r] = static_cast<int>(r);
  available_->Insert(available_->Count(), chosen_->Take(rows));
  UpdateButtons();
}

void TCustomizeCols::btnDefaultClick() {
  // Everything goes back first, so that each default can be found among the available entries and
  // the chosen list ends up in the defaults' order. A default that is not found is left out.
  btnRemoveAllClick();
  const std::unique_ptr<TColumnList> defaults = TColumnList::CreateDefaultColumns();
  for (int32_t i = 0; i < defaults->Count(); ++i)
    if (const int row = FindAvailable((*defaults)[i].ColumnType, (*defaults)[i].Field); row >= 0)
      chosen_->Insert(chosen_->Count(), available_->Take({row}));
  UpdateButtons();
}

void TCustomizeCols::MoveButtonClick(TMove move) {
  const std::vector<int> rows = SelectedRows(lstColumns_);
  if (rows.empty()) return;
  if (move == mvUp || move == mvDown) {
    if (rows.size() != 1) return;
    const int row = rows.front();
    const int target = move == mvUp ? row - 1 : row + 1;
    if (target < 0 || target >= chosen_->Count()) return;
    // The target counts rows after the removal. Moving A down in A, B, C takes it out and puts it
    // in at row 1, giving B, A, C.
    chosen_->Insert(target, chosen_->Take({row}));
    lstColumns_->clearSelection();
    SelectRow(lstColumns_, target);
    lstColumns_->selectionModel()->setCurrentIndex(chosen_->index(target, 0), QItemSelectionModel::NoUpdate);
  } else {
    const std::vector<int32_t> moving = chosen_->Take(rows);
    // The count is read after Take, so it is the end of the shortened list. Sending B and D of A
    // to E to the bottom gives A, C, E, B, D: at is 3, and the moved entries keep their order and
    // are selected as one range.
    const int at = move == mvTop ? 0 : chosen_->Count();
    chosen_->Insert(at, moving);
    lstColumns_->clearSelection();
    lstColumns_->selectionModel()->select(
        QItemSelection(chosen_->index(at, 0), chosen_->index(at + static_cast<int>(moving.size()) - 1, 0)),
        QItemSelectionModel::Select);
  }
  UpdateButtons();
}

// The entry takes over the row number it was dropped on. In A, B, C, D, dropping A on row 2 gives
// B, C, A, D, behind the target; dropping D on row 1 gives A, D, B, C, before it.
bool TCustomizeCols::DropSelectedOnto(int row) {
  const std::vector<int> rows = SelectedRows(lstColumns_);
  if (rows.size() != 1 || row < 0 || row >= chosen_->Count() || row == rows.front()) return false;
  chosen_->Insert(row, chosen_->Take(rows));
  lstColumns_->clearSelection();
  SelectRow(lstColumns_, row);
  UpdateButtons();
  return true;
}

bool TCustomizeCols::eventFilter(QObject* watched, QEvent* event) {
  if (watched == lstColumns_->viewport()) {
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
      auto* drag = static_cast<QDropEvent*>(event);
      const QModelIndex target = lstColumns_->indexAt(drag->position().toPoint());
      // Accepts only this list's own drag, with one entry selected and another entry under the
      // pointer. Returning true after ignore() keeps the view from accepting the event after all.
      const bool ok = drag->source() == lstColumns_ && SelectedRows(lstColumns_).size() == 1 && target.isValid() &&
                      !IsRowSelected(lstColumns_, target.row());
      if (!ok) {
        drag->ignore();
        return true;
      }
    } else if (event->type() == QEvent::Drop) {
      auto* drop = static_cast<QDropEvent*>(event);
      const QModelIndex target = lstColumns_->indexAt(drop->position().toPoint());
      if (target.isValid()) DropSelectedOnto(target.row());
      // The entry has been moved by now. Reporting no action tells the view, which clears away
      // dragged rows after a move, that nothing is left to do.
      drop->setDropAction(Qt::IgnoreAction);
      drop->accept();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TCustomizeCols::UpdateButtons() {
  // Up and Down need exactly one row, matching the check in MoveButtonClick; at the first or last
  // row they stay enabled and the click does nothing.
  const size_t selected = SelectedRows(lstColumns_).size();
  for (QWidget* control : std::initializer_list<QWidget*>{lblColumnWidth_, edtColumnWidth_, btnTop_, btnBottom_})
    control->setEnabled(selected >= 1);
  btnUp_->setEnabled(selected == 1);
  btnDown_->setEnabled(selected == 1);
}

void TCustomizeCols::lstColumnsSelectItem() {
  const std::vector<int> rows = SelectedRows(lstColumns_);
  if (!rows.empty()) {
    const QModelIndex current = lstColumns_->currentIndex();
    // With several rows selected the edit shows the current one's width if it is among them,
    // otherwise that of the topmost. With none selected the old text stays, in a disabled edit.
    const int row = current.isValid() && IsRowSelected(lstColumns_, current.row()) ? current.row() : rows.front();
    edtColumnWidth_->setText(QString::number(ColumnOfEntry(chosen_->IdAt(row)).Width));
  }
  UpdateButtons();
}

void TCustomizeCols::edtColumnWidthKeyUp() {
  bool ok = false;
  const int width = edtColumnWidth_->text().trimmed().toInt(&ok);
  // A text that is no number (an emptied edit while typing) changes nothing and says nothing.
  if (!ok) return;
  // The width goes to every selected column, as held by the dialog; the caller's set sees it on
  // OK.
  for (int r : SelectedRows(lstColumns_)) ColumnOfEntry(chosen_->IdAt(r)).SetWidth(width);
}

void TCustomizeCols::btnOKClick() {
  if (!columns_) return;
  // The entries are the dialog's own objects, not the caller's, so the set can be emptied before
  // it is filled again.
  columns_->Clear();
  bool hasFilename = false;
  for (int r = 0; r < chosen_->Count(); ++r)
    if (EntryType(chosen_->IdAt(r)) == ctFileName) hasFilename = true;
  // The set always gets a file name column: if none is chosen, one is put in front of the chosen
  // ones.
  if (!hasFilename) columns_->Add(TColumn::CreateTyped(ctFileName));
  // Copies are handed over because made_ keeps its objects until the dialog goes. Key entries that
  // had no object yet get one here.
  for (int r = 0; r < chosen_->Count(); ++r) columns_->Add(TColumn::CreateCopy(ColumnOfEntry(chosen_->IdAt(r))));
  if (columns_->Count() == 0) columns_->Reset();
  accept();
}

}  // namespace zelv
