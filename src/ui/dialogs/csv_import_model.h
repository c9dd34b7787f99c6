// The preview of the CSV import of files: one row per line of the file, with a check box,
// the original, the new name and a status. A model, so a file of 100,000 lines costs no more
// than its rows.
#pragma once

#include <QAbstractTableModel>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zelv {

struct TCsvImportRow {
  std::string Original;
  std::string NewName;
  bool Checked = false;  // only a row with an original can be checked
  // Whether the original exists: 1 yes, 0 no, -1 not looked up yet. A row is looked up when it is
  // first shown or asked about, so a file of 100,000 lines is not checked on disk line by line.
  mutable int8_t Found = -1;
  // Why the row cannot be imported (a name holding a NUL byte); such a row cannot be checked.
  std::string Problem;
};

class TCsvImportModel : public QAbstractTableModel {
  Q_OBJECT

public:
  using QAbstractTableModel::QAbstractTableModel;

  // exists tells whether the original of a row stands on disk; the rows take it with them.
  void SetRows(std::vector<TCsvImportRow> rows, std::function<bool(const std::string& original)> exists = {});
  void SetStatusTexts(std::string ok, std::string notFound);
  const std::vector<TCsvImportRow>& Rows() const { return rows_; }
  int64_t CheckedCount() const;
  // Whether the row's original exists, looked up on the first ask.
  bool IsFound(const TCsvImportRow& row) const;
  // The status text of a row ("" for a row without original); the problem of a refused one.
  std::string StatusText(const TCsvImportRow& row) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
  std::vector<TCsvImportRow> rows_;
  std::function<bool(const std::string&)> exists_;
  std::string okText_;
  std::string notFoundText_;
};

}  // namespace zelv
