/*
 * Keeps the preview's rows as a table and finds out lazily which originals exist. A row asked
 * about for the first time is marked -2 and its index goes to asked_; one queued call sends the
 * collected indexes as a batch, whose answers are written to Found and announced with dataChanged
 * before the next batch leaves. One batch is out at a time, its indexes in sent_. Painting uses
 * const methods, so Found, asked_ and sendPosted_ are mutable.
 */
#include "ui/dialogs/csv_import_model.h"

#include <QColor>
#include <algorithm>
#include <memory>

#include "core/lang.h"
#include "ui/base/app_gui_helper.h"
#include "ui/base/path_look_up.h"

namespace zelv {

TCsvImportModel::TCsvImportModel(QObject* parent) : QAbstractTableModel(parent), lookUp_(new TPathLookUp(this)) {}

void TCsvImportModel::SetRows(std::vector<TCsvImportRow> rows, std::function<bool(const std::string&)> exists) {
  beginResetModel();
  // asked_ and sent_ hold indexes into the old rows, so both are emptied and the look-up is
  // cancelled before rows_ changes; a late answer would mark the wrong row. A send already posted
  // then serves the new rows, or finds asked_ empty and returns.
  lookUp_->Cancel();
  asked_.clear();
  sent_.clear();
  rows_ = std::move(rows);
  exists_ = std::move(exists);
  endResetModel();
}

bool TCsvImportModel::IsFound(const TCsvImportRow& row) const {
  // A row with nothing to look up settles at 0 at once; the others turn -2 in Ask, so repeated
  // paints do not ask again.
  if (row.Found == -1) {
    if (exists_ && !row.Original.empty() && row.Problem.empty())
      Ask(row);
    else
      row.Found = 0;
  }
  return row.Found > 0;
}

void TCsvImportModel::Ask(const TCsvImportRow& row) const {
  row.Found = -2;
  // The index is the distance from the start of rows_, so a copy of a row must not come here.
  asked_.push_back(static_cast<size_t>(&row - rows_.data()));
  // A paint asks about every row it shows before the look-up goes.
  if (sendPosted_ || lookUp_->Running()) return;
  // One posted call serves the rows asked about before it runs: 30 rows painted together make one
  // batch of 30.
  sendPosted_ = true;
  QMetaObject::invokeMethod(
      const_cast<TCsvImportModel*>(this),
      [this] {
        sendPosted_ = false;
        const_cast<TCsvImportModel*>(this)->SendAsked();
      },
      Qt::QueuedConnection);
}

void TCsvImportModel::SendAsked() {
  if (asked_.empty() || lookUp_->Running()) return;
  sent_ = std::move(asked_);
  asked_.clear();
  auto originals = std::make_shared<std::vector<std::string>>();
  originals->reserve(sent_.size());
  // The thread gets copies of the names, as rows_ may be replaced while it runs.
  for (size_t i : sent_) originals->push_back(rows_[i].Original);
  // What the thread could not look up counts as not found.
  auto found = std::make_shared<std::vector<uint8_t>>(sent_.size(), 0);
  lookUp_->Run(
      [exists = exists_, originals, found] {
        for (size_t i = 0; i < originals->size(); ++i) (*found)[i] = exists((*originals)[i]) ? 1 : 0;
      },
      [this, found] {
        const std::vector<size_t> answered = std::move(sent_);
        sent_.clear();
        // Starts as an empty range that the first answer replaces: rows 7, 3 and 12 give one
        // signal for 3 to 12.
        size_t first = rows_.size(), last = 0;
        for (size_t k = 0; k < answered.size(); ++k) {
          rows_[answered[k]].Found = static_cast<int8_t>((*found)[k]);
          first = std::min(first, answered[k]);
          last = std::max(last, answered[k]);
        }
        if (!answered.empty())
          emit dataChanged(index(static_cast<int>(first), 0), index(static_cast<int>(last), 2));
        // Rows asked about while this batch was out posted no call in Ask; without this they would
        // stay at -2.
        SendAsked();
      });
}

void TCsvImportModel::SetStatusTexts(std::string ok, std::string notFound) {
  okText_ = std::move(ok);
  notFoundText_ = std::move(notFound);
}

int64_t TCsvImportModel::CheckedCount() const {
  return std::count_if(rows_.begin(), rows_.end(), [](const TCsvImportRow& row) { return row.Checked; });
}

std::string TCsvImportModel::StatusText(const TCsvImportRow& row) const {
  if (!row.Problem.empty()) return row.Problem;
  if (row.Original.empty()) return {};
  // Must come before Found is read, as it may turn -1 into -2 or 0.
  const bool found = IsFound(row);
  if (row.Found < 0) return {};
  return found ? okText_ : notFoundText_;
}

int TCsvImportModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TCsvImportModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 3; }

QVariant TCsvImportModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  const TCsvImportRow& row = rows_[static_cast<size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
      switch (index.column()) {
        case 0: return QString::fromStdString(row.Original);
        case 1: return QString::fromStdString(row.NewName);
        default: return QString::fromStdString(StatusText(row));
      }
    case Qt::CheckStateRole:
      if (index.column() == 0) return row.Checked ? Qt::Checked : Qt::Unchecked;
      return {};
    // The first match wins, so a problem shows in the error colour even though its row is
    // unchecked. A new name turns to that colour only at Found 0, not while the answer is pending.
    case Qt::ForegroundRole:
      if (!row.Problem.empty() && index.column() == 2) return ThemeColorError;
      if (!row.Checked || row.Original.empty()) return QColor(128, 128, 128);
      // An invalid text colour means the palette's own.
      if (index.column() == 1 && !IsFound(row) && row.Found == 0) return ThemeColorError;
      if (index.column() == 1 && ThemeColorText.isValid()) return ThemeColorText;
      return {};
    default: return {};
  }
}

bool TCsvImportModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::CheckStateRole || index.column() != 0 || index.row() >= static_cast<int>(rows_.size())) return false;
  TCsvImportRow& row = rows_[static_cast<size_t>(index.row())];
  if (row.Original.empty() || !row.Problem.empty()) return false;
  row.Checked = value.toInt() == Qt::Checked;
  // Checking a row changes the text colour in its other columns too, so the whole row is
  // repainted.
  emit dataChanged(this->index(index.row(), 0), this->index(index.row(), 2));
  return true;
}

Qt::ItemFlags TCsvImportModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  const TCsvImportRow& row = rows_[static_cast<size_t>(index.row())];
  if (index.column() == 0 && !row.Original.empty() && row.Problem.empty()) flags |= Qt::ItemIsUserCheckable;
  return flags;
}

QVariant TCsvImportModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  static const char* const kCaptions[] = {"Original filename", "New filename", "Status"};
  if (section < 0 || section > 2) return {};
  return QString::fromStdString(TLang::Translate(kCaptions[section]));
}

}  // namespace zelv
