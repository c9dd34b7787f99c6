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

class TPathLookUp;

struct TCsvImportRow {
  std::string Original;
  std::string NewName;
  bool Checked = false;  // only a row with an original can be checked
  // Whether the original exists: 1 yes, 0 no, -1 not looked up yet, -2 being looked up. A row is
  // looked up when it is first shown or asked about, so a file of 100,000 lines is not checked on
  // disk line by line.
  mutable int8_t Found = -1;
  // Why the row cannot be imported (a name holding a NUL byte); such a row cannot be checked.
  std::string Problem;
};

class TCsvImportModel : public QAbstractTableModel {
  Q_OBJECT

public:
  explicit TCsvImportModel(QObject* parent = nullptr);

  // exists tells whether the original of a row stands on disk; the rows take it with them. It is
  // called on a thread of its own, never the window's: the rows asked about while it runs (those
  // a paint shows) go together to the next look-up, and their status comes when it answers.
  // Rows set anew drop the answers still to come for the old ones.
  void SetRows(std::vector<TCsvImportRow> rows, std::function<bool(const std::string& original)> exists = {});
  void SetStatusTexts(std::string ok, std::string notFound);
  const std::vector<TCsvImportRow>& Rows() const { return rows_; }
  int64_t CheckedCount() const;
  // Whether the row's original is known to exist; the first ask starts its look-up, and until it
  // answers the row counts as not found.
  bool IsFound(const TCsvImportRow& row) const;
  // The status text of a row ("" for a row without original, and while it is looked up); the
  // problem of a refused one.
  std::string StatusText(const TCsvImportRow& row) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
  // Starts the look-up of a row not yet looked up (row belongs to rows_).
  void Ask(const TCsvImportRow& row) const;
  // Sends the rows asked about to a look-up, unless one runs.
  void SendAsked();

  std::vector<TCsvImportRow> rows_;
  std::function<bool(const std::string&)> exists_;
  TPathLookUp* lookUp_ = nullptr;
  mutable std::vector<size_t> asked_;  // rows asked about, not yet sent
  std::vector<size_t> sent_;            // rows the running look-up answers for
  mutable bool sendPosted_ = false;
  std::string okText_;
  std::string notFoundText_;
};

}  // namespace zelv
