// TCustomizeCols: the "Columns" dialog. The available columns (the standard ones and, for files,
// one per metadata key met so far) and the chosen ones in display order; entries move between
// the two lists, the chosen ones are ordered and sized, and OK rewrites the column set given.
#pragma once

#include <QDialog>
#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace zelv {

class TColumn;
class TColumnList;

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

  QListWidget* Available() const { return lstUnselected_; }
  QListWidget* Chosen() const { return lstColumns_; }
  QLineEdit* WidthEdit() const { return edtColumnWidth_; }
  TColumn& ColumnOf(QListWidgetItem* entry) const;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  QListWidgetItem* NewEntry(std::unique_ptr<TColumn> column);
  void MoveEntries(QListWidget* from, QListWidget* to);
  QListWidgetItem* FindAvailable(int columnType, const std::string& field) const;
  void UpdateButtons();

  TColumnList* columns_ = nullptr;
  bool fileMode_ = true;
  std::vector<std::unique_ptr<TColumn>> owned_;
  QListWidget* lstUnselected_ = nullptr;
  QListWidget* lstColumns_ = nullptr;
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
