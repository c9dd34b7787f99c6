// TCustomizeCols: the "Columns" dialog. The available columns (the standard ones and, for files,
// one per metadata key met so far) and the chosen ones in display order; entries move between
// the two lists, the chosen ones are ordered and sized, and OK rewrites the column set given.
// Both lists are views over a list of entry numbers: the key names stay in the registry's
// snapshot and a column object is made only for an entry that is chosen or sized, so the dialog
// opens as quickly with 50,000 keys as with ten.
#pragma once

#include <QAbstractListModel>
#include <QDialog>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "metadata/base/meta_key_registry.h"

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;

namespace zelv {

class TColumn;
class TColumnList;
class TCustomizeCols;

// The entries of one of the dialog's lists, by number; captions come from the dialog.
class TColumnEntryList : public QAbstractListModel {
public:
  TColumnEntryList(TCustomizeCols& owner, bool reorderable);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  Qt::DropActions supportedDragActions() const override;
  Qt::DropActions supportedDropActions() const override;

  // Runs at each row asked for (any role, either list), to count what the views and searches
  // read (none: removed).
  static void SetDataHookForTesting(std::function<void()> hook);

  int Count() const { return static_cast<int>(ids_.size()); }
  int32_t IdAt(int row) const { return ids_.at(static_cast<size_t>(row)); }
  int RowOf(int32_t id) const;
  void Assign(std::vector<int32_t> ids);
  // Takes out the entries at rows (ascending, each once) and gives them in that order.
  std::vector<int32_t> Take(const std::vector<int>& rows);
  void Insert(int row, const std::vector<int32_t>& ids);

private:
  TCustomizeCols& owner_;
  bool reorderable_;
  std::vector<int32_t> ids_;
};

class TCustomizeCols : public QDialog {
  Q_OBJECT

public:
  enum TMove { mvTop, mvUp, mvDown, mvBottom };

  explicit TCustomizeCols(QWidget* owner = nullptr);
  ~TCustomizeCols() override;

  // Shows the dialog for columns; true after OK (columns then hold the new set).
  static bool Execute(TColumnList& columns, bool fileMode);
  using TExecHook = std::function<bool(TCustomizeCols& dialog)>;
  static void SetExecHookForTesting(TExecHook hook);

  // Fills both lists from the column set (FormShow).
  void LoadColumns(TColumnList& columns, bool fileMode);

  void btnAddClick();
  void btnRemoveClick();
  void btnRemoveAllClick();
  void btnDefaultClick();
  void MoveButtonClick(TMove move);
  void lstColumnsSelectItem();
  void edtColumnWidthKeyUp();
  void btnOKClick();
  // A drag of the one selected chosen entry dropped on the entry at row; false when refused.
  bool DropSelectedOnto(int row);

  QListView* Available() const { return lstUnselected_; }
  QListView* Chosen() const { return lstColumns_; }
  QLineEdit* WidthEdit() const { return edtColumnWidth_; }
  // The column of a row of either list (made when first asked for).
  TColumn& ColumnOf(const QModelIndex& index);
  TColumn& ColumnOfEntry(int32_t id);
  // How many column objects the dialog holds: the standard ones, and those chosen or sized.
  size_t MadeColumnCount() const;
  std::string CaptionOf(int32_t id) const;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  int32_t NewEntry(std::unique_ptr<TColumn> column);
  bool IsKeyEntry(int32_t id) const;
  int EntryType(int32_t id) const;
  const std::string& EntryField(int32_t id) const;
  void MoveEntries(QListView* from, QListView* to);
  // The row in the available list of the first entry of that type (and field, when given).
  int FindAvailable(int columnType, const std::string& field);
  void UpdateButtons();

  TColumnList* columns_ = nullptr;
  bool fileMode_ = true;
  // Entry ids: the standard columns, then one per key of keys_, then the stored columns of keys
  // not met. made_ holds a column object per id once it is needed (the standard ones at once).
  TMetaKeyNames keys_;
  int32_t firstKey_ = 0;
  std::vector<std::unique_ptr<TColumn>> made_;
  // The first key per lower-cased name, made at the first look-up by name.
  std::vector<std::pair<std::string, int32_t>> keysByLower_;
  bool keysByLowerMade_ = false;
  TColumnEntryList* available_ = nullptr;
  TColumnEntryList* chosen_ = nullptr;
  QListView* lstUnselected_ = nullptr;
  QListView* lstColumns_ = nullptr;
  QPushButton* btnAdd_ = nullptr;
  QPushButton* btnRemove_ = nullptr;
  QPushButton* btnRemoveAll_ = nullptr;
  QPushButton* btnDefault_ = nullptr;
  QPushButton* btnTop_ = nullptr;
  QPushButton* btnUp_ = nullptr;
  QPushButton* btnDown_ = nullptr;
  QPushButton* btnBottom_ = nullptr;
  QLabel* lblColumnWidth_ = nullptr;
  QLineEdit* edtColumnWidth_ = nullptr;
  QPushButton* btnOK_ = nullptr;
  QPushButton* btnCancel_ = nullptr;
};

}  // namespace zelv
