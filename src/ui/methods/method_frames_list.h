// The editor frames of the two list methods: List (new names one per line, in a code editor with
// line numbers) and List Replace (a two-column table of search texts and replacements). Both can
// open the same editor in a larger window, working on a copy that OK takes over.
#pragma once

#include <functional>
#include <QTableWidget>
#include <string>
#include <vector>

#include "ui/methods/method_frame.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTimer;
class QToolButton;
class QWidget;
class QsciScintilla;

namespace zelv {

using TStringList = std::vector<std::string>;
class TBatchMethodList;
class TBatchMethodListReplace;
class TPathLookUp;
class TRenInfo;

// A search text or replacement as a cell may hold it: the table pairs its two columns by line, so
// a line break or a tab inside a cell would shift every later pair; each becomes a blank.
std::string CleanListCellText(std::string text);

// The name Populate list gives an item for an apply-to value (0 name, 1 extension, 2 both).
std::string PopulateName(const TRenInfo& item, uint8_t applyTo);

// A list file's line as a new name: the part after the last "/" (the rest of a full path).
std::string ListFileLineName(const std::string& line);

class TMethodFrameList : public TMethodFrameOf<TMethodFrameList> {
  Q_OBJECT
public:
  explicit TMethodFrameList(QWidget* parent);
  void Load(TBatchMethod& method) override;
  std::string GetSummary() const override { return {}; }
  std::string HelpKeyword() const override { return "method_list"; }
  std::string MethodId() const override { return "list"; }
  void RefreshState() override;
  void UpdateThemeImages() override;

  void SetWindowMode(bool on);
  bool WindowMode() const { return windowMode_; }
  // The editor's lines and apply-to into the method, then OnChange.
  void WriteList();
  // The file is read off the window's thread: the names come later, from the window's event loop.
  void btnLoadClick();
  // The file chosen is looked up and written off the window's thread.
  void btnSaveClick();
  void btnPopulateClick();
  void btnWindowClick();
  void mniFindClick();
  void btnFindNextClick();

  QsciScintilla* Editor() const { return NewNames; }
  static std::string GetListFilter();
  // A list file is being read; its names have not come yet.
  bool LoadingList() const;
  void DetachMethod() override;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  TBatchMethodList* ListMethod() const;

  QsciScintilla* NewNames = nullptr;
  QComboBox* cbApplyTo = nullptr;
  QPushButton* btnLoad = nullptr;
  QPushButton* btnSave = nullptr;
  QPushButton* btnPopulate = nullptr;
  QToolButton* btnWindow = nullptr;
  QLabel* pnlMsg = nullptr;
  QWidget* pnlFind = nullptr;
  QLineEdit* edtFind = nullptr;
  QPushButton* btnFindNext = nullptr;
  QAction* mniFind = nullptr;
  TPathLookUp* saveLookUp_ = nullptr;  // whether the file to save to is there
  TPathLookUp* loadRead_ = nullptr;    // the list file being read
  bool windowMode_ = false;
};

// The grid of List Replace: an editable two-column table whose header is the title row. A cell's
// open editor can be committed from outside (a batch about to read the table).
class TValueGrid : public QTableWidget {
  Q_OBJECT
public:
  using QTableWidget::QTableWidget;
  // Writes an open cell editor into its cell and closes it; false when none was open.
  bool CommitEditor();
  bool Editing() const { return state() == QAbstractItemView::EditingState; }
  // Down on the last row adds a row below it when that row holds something.
  std::function<void()> OnAppendRow;

protected:
  void keyPressEvent(QKeyEvent* event) override;
};

class TMethodFrameListReplace : public TMethodFrameOf<TMethodFrameListReplace> {
  Q_OBJECT
public:
  explicit TMethodFrameListReplace(QWidget* parent);
  ~TMethodFrameListReplace() override;
  void Load(TBatchMethod& method) override;
  std::string GetSummary() const override { return {}; }
  std::string HelpKeyword() const override { return "method_listreplace"; }
  std::string MethodId() const override { return "listreplace"; }
  void UpdateThemeImages() override;
  void CommitPendingEdits() override;

  void SetWindowMode(bool on);
  bool WindowMode() const { return windowMode_; }
  void LoadGrid();
  // The whole table and the options into the method, then OnChange.
  void WriteTable();
  bool WriteBackPending() const;

  void btnAddClick();
  void mniRemoveRowClick();
  void mniClearClick();
  void mniAddCSVClick();
  void MoveRowTo(int target);
  void mniListTopClick();
  void mniListUpClick();
  void mniListDownClick();
  void mniListBottomClick();
  void mniFindClick();
  void btnFindNextClick();
  void btnWindowClick();

  TValueGrid* Grid() const { return edtReplaceValues; }
  QTimer* ValuesTimer() const { return valuesTimer_; }
  // Tests only: called for each row a piece of the filling puts in the table (empty: none).
  static void SetFillRowHookForTesting(std::function<void()> hook);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  TBatchMethodListReplace* ListReplaceMethod() const;
  void edtReplaceValuesStringsChange();

  TValueGrid* edtReplaceValues = nullptr;
  QCheckBox* chkRegularExpressions = nullptr;
  QCheckBox* chkCaseSensitive = nullptr;
  QComboBox* cbApplyTo = nullptr;
  QPushButton* btnAdd = nullptr;
  QPushButton* btnRemove = nullptr;
  QToolButton* btnWindow = nullptr;
  QWidget* pnlMoveControls = nullptr;
  QWidget* pnlFind = nullptr;
  QLineEdit* edtFind = nullptr;
  QPushButton* btnFindNext = nullptr;
  QMenu* pmReplaceValues = nullptr;
  QAction* mniAddCSV = nullptr;
  QAction* mniFind = nullptr;
  QTimer* valuesTimer_ = nullptr;
  bool windowMode_ = false;
  // The table's two columns as the method keeps them, kept in step with each cell edit so that a
  // keystroke does not convert every cell again; rows that come or go make it stale.
  TStringList mirror_[2];
  bool mirrorValid_ = false;
  // A long table is filled in pieces with the window's turn between them: the cells of rows from
  // filled_ on are still to come, from fill_ (the texts as loaded). A change of rows, a search or
  // a write that reads the table fills the rest first.
  void FillPiece();
  void FinishFill();
  QTimer* fillTimer_ = nullptr;
  TStringList fill_[2];
  size_t filled_ = 0;
};

}  // namespace zelv
