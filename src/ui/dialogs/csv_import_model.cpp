#include "ui/dialogs/csv_import_model.h"

#include <QColor>
#include <algorithm>

#include "core/lang.h"
#include "ui/base/app_gui_helper.h"

namespace zelv {

void TCsvImportModel::SetRows(std::vector<TCsvImportRow> rows, std::function<bool(const std::string&)> exists) {
  beginResetModel();
  rows_ = std::move(rows);
  exists_ = std::move(exists);
  endResetModel();
}

bool TCsvImportModel::IsFound(const TCsvImportRow& row) const {
  if (row.Found < 0) row.Found = exists_ && !row.Original.empty() && row.Problem.empty() && exists_(row.Original) ? 1 : 0;
  return row.Found > 0;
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
  return IsFound(row) ? okText_ : notFoundText_;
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
    case Qt::ForegroundRole:
      if (!row.Problem.empty() && index.column() == 2) return ThemeColorError;
      if (!row.Checked || row.Original.empty()) return QColor(128, 128, 128);
      // An invalid text colour means the palette's own.
      if (index.column() == 1 && !IsFound(row)) return ThemeColorError;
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
