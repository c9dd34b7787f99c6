#include "ui/views/customize_cols_dialog.h"

#include <QDragMoveEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "core/columns.h"
#include "core/utf8.h"
#include "metadata/base/meta_data.h"
#include "ui/base/app_gui_helper.h"

namespace zelv {

namespace {

TCustomizeCols::TExecHook gExecHook;
constexpr int kColumnRole = Qt::UserRole + 1;

std::vector<int> SelectedRows(QListWidget* list) {
  std::vector<int> rows;
  for (int r = 0; r < list->count(); ++r)
    if (list->item(r)->isSelected()) rows.push_back(r);
  return rows;
}

}  // namespace

TCustomizeCols::TCustomizeCols(QWidget* owner) : QDialog(owner) {
  setObjectName("CustomizeCols");
  setWindowTitle(tr("Columns"));
  auto* layout = new QVBoxLayout(this);
  auto* lists = new QGridLayout();
  auto* availableCaption = new QLabel(tr("Available columns:"), this);
  auto* chosenCaption = new QLabel(tr("Selected columns:"), this);
  lstUnselected_ = new QListWidget(this);
  lstUnselected_->setObjectName("lstUnselected");
  lstColumns_ = new QListWidget(this);
  lstColumns_->setObjectName("lstColumns");
  for (QListWidget* list : {lstUnselected_, lstColumns_}) {
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setUniformItemSizes(true);
  }
  lstColumns_->setDragDropMode(QAbstractItemView::InternalMove);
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
  connect(lstColumns_, &QListWidget::itemSelectionChanged, this, [this] { lstColumnsSelectItem(); });
  connect(edtColumnWidth_, &QLineEdit::textEdited, this, [this] { edtColumnWidthKeyUp(); });
  connect(btnOK_, &QPushButton::clicked, this, [this] { btnOKClick(); });
  connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);
  TAppGuiHelper::RestoreFormPlacement(this);
}

TCustomizeCols::~TCustomizeCols() { TAppGuiHelper::SaveFormPlacement(this); }

void TCustomizeCols::SetExecHookForTesting(TExecHook hook) { gExecHook = std::move(hook); }

bool TCustomizeCols::Execute(TColumnList& columns, bool fileMode) {
  TCustomizeCols dialog(TAppGuiHelper::MainForm());
  dialog.LoadColumns(columns, fileMode);
  TAppGuiHelper::ArrangeDialogButtons(dialog.btnOK_, dialog.btnCancel_);
  return gExecHook ? gExecHook(dialog) : dialog.exec() == QDialog::Accepted;
}

TColumn& TCustomizeCols::ColumnOf(QListWidgetItem* entry) const {
  return *owned_.at(static_cast<size_t>(entry->data(kColumnRole).toInt()));
}

QListWidgetItem* TCustomizeCols::NewEntry(std::unique_ptr<TColumn> column) {
  auto* entry = new QListWidgetItem(QString::fromStdString(column->Caption));
  entry->setData(kColumnRole, static_cast<int>(owned_.size()));
  owned_.push_back(std::move(column));
  return entry;
}

void TCustomizeCols::LoadColumns(TColumnList& columns, bool fileMode) {
  columns_ = &columns;
  fileMode_ = fileMode;
  lstUnselected_->clear();
  lstColumns_->clear();
  owned_.clear();
  const std::unique_ptr<TColumnList> standard = TColumnList::CreateStandardColumns(!fileMode);
  std::vector<QListWidgetItem*> entries;
  for (int32_t i = 0; i < standard->Count(); ++i) entries.push_back(NewEntry(TColumn::CreateCopy((*standard)[i])));
  if (fileMode)
    for (const std::string& key : TMetaDataDictionary::GetAllKeyNames())
      entries.push_back(NewEntry(TColumn::CreateTyped(ctMetadata, key)));
  lstUnselected_->setUpdatesEnabled(false);
  for (QListWidgetItem* entry : entries) lstUnselected_->addItem(entry);
  for (int32_t i = 0; i < columns.Count(); ++i) {
    const TColumn& given = columns[i];
    if (QListWidgetItem* match = FindAvailable(given.ColumnType, given.Field)) {
      ColumnOf(match).Width = given.Width;
      lstColumns_->addItem(lstUnselected_->takeItem(lstUnselected_->row(match)));
    } else {
      // A metadata column whose key no file of this session has stays chosen.
      lstColumns_->addItem(NewEntry(TColumn::CreateCopy(given)));
    }
  }
  lstUnselected_->setUpdatesEnabled(true);
  UpdateButtons();
}

QListWidgetItem* TCustomizeCols::FindAvailable(int columnType, const std::string& field) const {
  const std::string lower = LowerCaseAscii(field);
  for (int r = 0; r < lstUnselected_->count(); ++r) {
    QListWidgetItem* entry = lstUnselected_->item(r);
    const TColumn& column = ColumnOf(entry);
    if (column.ColumnType == columnType && (field.empty() || LowerCaseAscii(column.Field) == lower)) return entry;
  }
  return nullptr;
}

void TCustomizeCols::MoveEntries(QListWidget* from, QListWidget* to) {
  const std::vector<int> rows = SelectedRows(from);
  if (rows.empty()) return;
  to->clearSelection();
  std::vector<QListWidgetItem*> moving;
  for (int r : rows) moving.push_back(from->item(r));
  for (QListWidgetItem* entry : moving) {
    from->takeItem(from->row(entry));
    entry->setSelected(false);
    to->addItem(entry);
    entry->setSelected(false);
  }
  from->clearSelection();
  // The entry now at the place of the last moved one is selected.
  const int next = std::min(rows.back() - static_cast<int>(rows.size()) + 1, from->count() - 1);
  if (next >= 0) {
    from->item(next)->setSelected(true);
    from->setCurrentRow(next, QItemSelectionModel::NoUpdate);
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
  while (lstColumns_->count() > 0) {
    QListWidgetItem* entry = lstColumns_->takeItem(0);
    entry->setSelected(false);
    lstUnselected_->addItem(entry);
  }
  UpdateButtons();
}

void TCustomizeCols::btnDefaultClick() {
  btnRemoveAllClick();
  const std::unique_ptr<TColumnList> defaults = TColumnList::CreateDefaultColumns();
  for (int32_t i = 0; i < defaults->Count(); ++i)
    if (QListWidgetItem* match = FindAvailable((*defaults)[i].ColumnType, (*defaults)[i].Field))
      lstColumns_->addItem(lstUnselected_->takeItem(lstUnselected_->row(match)));
  UpdateButtons();
}

void TCustomizeCols::MoveButtonClick(TMove move) {
  const std::vector<int> rows = SelectedRows(lstColumns_);
  if (rows.empty()) return;
  if (move == mvUp || move == mvDown) {
    if (rows.size() != 1) return;
    const int row = rows.front();
    const int target = move == mvUp ? row - 1 : row + 1;
    if (target < 0 || target >= lstColumns_->count()) return;
    QListWidgetItem* entry = lstColumns_->takeItem(row);
    lstColumns_->insertItem(target, entry);
    lstColumns_->clearSelection();
    entry->setSelected(true);
    lstColumns_->setCurrentItem(entry, QItemSelectionModel::NoUpdate);
  } else {
    std::vector<QListWidgetItem*> moving;
    for (int r : rows) moving.push_back(lstColumns_->item(r));
    for (QListWidgetItem* entry : moving) lstColumns_->takeItem(lstColumns_->row(entry));
    int at = move == mvTop ? 0 : lstColumns_->count();
    for (QListWidgetItem* entry : moving) lstColumns_->insertItem(at++, entry);
    lstColumns_->clearSelection();
    for (QListWidgetItem* entry : moving) entry->setSelected(true);
  }
  UpdateButtons();
}

bool TCustomizeCols::DropSelectedOnto(int row) {
  const std::vector<int> rows = SelectedRows(lstColumns_);
  if (rows.size() != 1 || row < 0 || row >= lstColumns_->count() || row == rows.front()) return false;
  QListWidgetItem* entry = lstColumns_->takeItem(rows.front());
  lstColumns_->insertItem(row, entry);
  lstColumns_->clearSelection();
  entry->setSelected(true);
  UpdateButtons();
  return true;
}

bool TCustomizeCols::eventFilter(QObject* watched, QEvent* event) {
  if (watched == lstColumns_->viewport()) {
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
      auto* drag = static_cast<QDropEvent*>(event);
      QListWidgetItem* target = lstColumns_->itemAt(drag->position().toPoint());
      const bool ok = drag->source() == lstColumns_ && SelectedRows(lstColumns_).size() == 1 && target &&
                      !target->isSelected();
      if (!ok) {
        drag->ignore();
        return true;
      }
    } else if (event->type() == QEvent::Drop) {
      auto* drop = static_cast<QDropEvent*>(event);
      QListWidgetItem* target = lstColumns_->itemAt(drop->position().toPoint());
      if (target) DropSelectedOnto(lstColumns_->row(target));
      drop->setDropAction(Qt::IgnoreAction);
      drop->accept();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TCustomizeCols::UpdateButtons() {
  const size_t selected = SelectedRows(lstColumns_).size();
  for (QWidget* control : std::initializer_list<QWidget*>{lblColumnWidth_, edtColumnWidth_, btnTop_, btnBottom_})
    control->setEnabled(selected >= 1);
  btnUp_->setEnabled(selected == 1);
  btnDown_->setEnabled(selected == 1);
}

void TCustomizeCols::lstColumnsSelectItem() {
  const std::vector<int> rows = SelectedRows(lstColumns_);
  if (!rows.empty()) {
    QListWidgetItem* entry = lstColumns_->currentItem() && lstColumns_->currentItem()->isSelected()
                                 ? lstColumns_->currentItem()
                                 : lstColumns_->item(rows.front());
    edtColumnWidth_->setText(QString::number(ColumnOf(entry).Width));
  }
  UpdateButtons();
}

void TCustomizeCols::edtColumnWidthKeyUp() {
  bool ok = false;
  const int width = edtColumnWidth_->text().trimmed().toInt(&ok);
  // A text that is no number (an emptied edit while typing) changes nothing and says nothing.
  if (!ok) return;
  for (int r : SelectedRows(lstColumns_)) ColumnOf(lstColumns_->item(r)).SetWidth(width);
}

void TCustomizeCols::btnOKClick() {
  if (!columns_) return;
  columns_->Clear();
  bool hasFilename = false;
  for (int r = 0; r < lstColumns_->count(); ++r)
    if (ColumnOf(lstColumns_->item(r)).ColumnType == ctFileName) hasFilename = true;
  if (!hasFilename) columns_->Add(TColumn::CreateTyped(ctFileName));
  for (int r = 0; r < lstColumns_->count(); ++r) columns_->Add(TColumn::CreateCopy(ColumnOf(lstColumns_->item(r))));
  if (columns_->Count() == 0) columns_->Reset();
  accept();
}

}  // namespace zelv
