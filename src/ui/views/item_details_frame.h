// TfrmItemDetails: the focused item's file name, folder and type at the top and, below them, a
// table of its values in groups: all metadata merged, each reader on its own, the imported CSV
// values, the file's own facts and the values ExifTool reads. A filter narrows the rows; a row's
// tag text is ready to copy; an ExifTool value can be written back and is verified.
//
// The shown item is not owned: the frame forgets it when it leaves its list (ForgetItem).
//
// An item may hold a hundred thousand values: the table is a view over the values where they
// lie (the item's readers, its ExifTool values, its CSV values) that makes the text of only the
// rows in sight, and gathering, ordering, filtering and copying the rows go in pieces with the
// window's turn between, the filter showing what it found so far.
#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableView;
class QTimer;

namespace zelv {

class TItemReadJob;

class TDetailsRows;
class TDetailsRowsModel;
class TExifToolAccess;
class TMetaData;
class TRenInfo;

class TfrmItemDetails : public QWidget {
  Q_OBJECT

public:
  enum class TGroupKind { Merged, Reader, Csv, File, ExifTool };
  struct TGroup {
    std::string Text;
    TGroupKind Kind = TGroupKind::Merged;
    const TMetaData* Reader = nullptr;
  };

  explicit TfrmItemDetails(QWidget* parent = nullptr);
  ~TfrmItemDetails() override;

  void SetItem(TRenInfo* item);
  TRenInfo* ShownItem() const { return item_; }
  // The item leaves its list: the frame shows nothing instead of keeping a freed item.
  void ForgetItem(const TRenInfo& item);

  const std::vector<TGroup>& Groups() const { return groups_; }
  // The rows of the chosen group before filtering, as "name=value", made all at once (tests):
  // the panel itself keeps none of these texts. None while the rows are gathered or ordered.
  std::vector<std::string> Rows() const;
  void SelectGroup(const std::string& text);
  std::string CurrentGroup() const;
  void SetFilterText(const std::string& text);
  // Selecting a table row shows its tag text.
  void SelectRow(int row);
  std::string TagText() const;
  // The tag text of a row of the chosen group with this name and value.
  std::string TagTextFor(const std::string& name, const std::string& value) const;
  // The whole name and value of a table row ("" for none).
  std::string RowName(int row) const;
  std::string RowValue(int row) const;
  // Runs the next piece of what goes in pieces (gathering the rows, putting them in order, the
  // copy of the table, then the filter); false once the table shows all it will. A timer runs it.
  bool WorkStep();
  bool Working() const;
  // The text "Copy table" puts on the clipboard, made at once (tests); the command makes it in
  // pieces.
  std::string TableText() const;
  // Runs each time the text of a row is made (a cell drawn, a row filtered or copied); tests
  // slow it down.
  static void SetRowHookForTesting(std::function<void()> hook);
  // Waits for the ExifTool read of the shown item and shows its rows (tests).
  void FinishPendingRead();
  // Waits until no read of any panel runs on a worker any more; their results are then waiting
  // in the event queue (tests).
  static void WaitForBackgroundReads();

  // Errors of the ExifTool group ("ExifTool: " and the message); the main window shows them.
  std::function<void(const std::string& message)> OnError;
  // The input box of "Change Exiftool value..."; tests replace it.
  std::function<bool(const std::string& title, const std::string& prompt, std::string& value)> InputQuery;
  // The message box for a write that cannot be confirmed; tests replace it.
  std::function<void(const std::string& message)> ShowMessage;
  // Called after an item's file changed on disk (its thumbnail is stale).
  std::function<void(TRenInfo& item)> OnItemFileChanged;
  // Called when the panel starts or ends reading an item's file on a worker: the item shows as
  // being read (TRenInfo::BeingRead) meanwhile, in the list too.
  std::function<void(TRenInfo& item)> OnItemReading;

  // Event handlers.
  void cbGroupSelect();
  void FilterTimerTimer();
  void btnCopyTagClick();
  void mniCopyClick();
  void mniCopyTagClick();
  void mniCopyTableClick();
  void mniChangeValueClick();
  void PopupListPopup();
  void FileInfoFilenameClick();
  void FileInfoDirectoryClick();
  void FileInfoFiletypeClick();

  QTableView* Table() const { return lstMetadata_; }
  // Whether the shown item's file is being read.
  bool ItemReading() const { return itemRead_ != nullptr; }
  // Whether a file written into is being read again.
  bool Rereading() const { return !rereads_.empty(); }
  // Whether a value is being written (and read back) on a worker.
  bool Writing() const { return write_ != nullptr; }
  QAction* ChangeValueAction() const { return mniChangeValue_; }

private:
  void ShowNoItem();
  // No groups and no rows, the work on them stopped.
  void ClearGroups();
  // The table's note that the values are being read.
  void ShowReading();
  void ShowItem();
  void BuildGroups();
  void FillMetadata();
  void ApplyFilter();
  bool FilterStep();
  bool CopyStep();
  void StopWork();
  // The rows point into values that were made afresh or dropped since: the item is shown again.
  void ShowAgainIfStale();
  bool GroupsStale() const;
  void ReadExifTool();
  struct TBackgroundRead;
  // Starts reading the shown item off the main thread; false when the access cannot.
  bool StartBackgroundRead();
  void BackgroundReadFinished(std::shared_ptr<TBackgroundRead> read);
  void DropBackgroundRead();
  // The item's read on a worker ended (attached or dropped).
  void EndItemReading(TRenInfo& item);
  // Reads the shown item's file on a worker when its values are not read yet (or were let go);
  // false when there is nothing to read there.
  bool StartItemRead();
  void ItemReadFinished();
  // Reads an item's file again after a value was written into it: on a worker, the window turning
  // with its gate open. What was read is attached to the item once no batch or wait holds the
  // window, whichever item is shown by then; the table shows it in place when the item is on show.
  struct TReread;
  void StartReread(TRenInfo& item);
  void AttachRereads();
  // A value written and read back on a worker: the window turns with its gate open meanwhile, and
  // what was read back goes to its own item, whichever is shown when it comes.
  struct TValueWrite;
  void WriteFinished();
  void ShowNoExifToolRows();
  std::vector<std::pair<std::string, std::string>> FileRows();
  bool ExifToolAvailable();
  // The lists of what ExifTool reads came after the groups were made without them.
  void ExifToolListsLoaded();
  TExifToolAccess* Access();

  TRenInfo* item_ = nullptr;
  std::vector<TGroup> groups_;
  uint64_t groupsChanges_ = 0;  // the item's changes in the store when groups_ was made
  std::unique_ptr<TDetailsRows> rows_;
  bool readPending_ = false;
  uint64_t readGeneration_ = 0;
  // Shared with a write that runs on a worker: the write may outlive the frame.
  std::shared_ptr<TExifToolAccess> access_;
  std::shared_ptr<TValueWrite> write_;  // while it runs
  std::shared_ptr<TBackgroundRead> backgroundRead_;  // of item_, while it runs
  std::unique_ptr<TItemReadJob> itemRead_;           // of item_'s file, while it runs
  std::vector<std::unique_ptr<TReread>> rereads_;    // of files written into, while they run
  std::string groupWhileReading_;                    // the group chosen when that read began
  struct TFrameHandle;
  std::shared_ptr<TFrameHandle> frameHandle_;
  bool accessTried_ = false;
  bool listsAwaited_ = false;  // told when ExifTool's lists are in

  QLabel* FileInfoFilename_ = nullptr;
  QLabel* FileInfoDirectory_ = nullptr;
  QLabel* FileInfoFiletype_ = nullptr;
  QLabel* Image2_ = nullptr;
  QWidget* pnlMetadata_ = nullptr;
  QComboBox* cbGroup_ = nullptr;
  QLineEdit* edtFilter_ = nullptr;
  QTableView* lstMetadata_ = nullptr;
  TDetailsRowsModel* model_ = nullptr;
  struct TRowCollect;
  std::unique_ptr<TRowCollect> collect_;  // while the rows are gathered
  struct TRowSort;
  std::unique_ptr<TRowSort> sort_;  // while the rows are put in order
  struct TTableCopy;
  std::unique_ptr<TTableCopy> copy_;  // while "Copy table" makes its text
  std::string filter_;  // folded
  size_t filterNext_ = 0;  // the next row the filter looks at
  QTimer* filterWork_ = nullptr;
  QWidget* pnlMsg_ = nullptr;
  QLabel* lblMsg_ = nullptr;
  QWidget* pnlTag_ = nullptr;
  QLineEdit* edtTag_ = nullptr;
  QPushButton* btnCopyTag_ = nullptr;
  QWidget* pnlExifTool_ = nullptr;
  QLabel* lblExifToolWebsite_ = nullptr;
  QTimer* FilterTimer_ = nullptr;
  QMenu* PopupList_ = nullptr;
  QAction* mniCopy_ = nullptr;
  QAction* mniCopyTag_ = nullptr;
  QAction* mniCopyTable_ = nullptr;
  QAction* mniChangeValue_ = nullptr;
  bool filling_ = false;
  bool showAgainQueued_ = false;
};

}  // namespace zelv
