// The undo store: the pairs of full paths (before, after) of every completed rename, move or copy
// of one real batch, kept in a JSON file in the data folder's "UndoLists" folder.
//
// A real batch writes its undo file ahead of the work: the file is created (never replacing
// another) before the first operation, each operation is recorded before it starts and confirmed
// or withdrawn when it ends, the records of renames and moves on disk before they start. A batch
// that is killed therefore leaves a journal that reverts exactly what was done. A batch that ends
// keeps its journal as its undo file: it already holds every pair, and writing them all again
// would cost as much as the journal itself. Only a journal that lost a record is replaced by the
// complete JSON form. Both forms load; an undo that leaves pairs behind writes the JSON form.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/date_time.h"
#include "platform/exception.h"

namespace zelv {

struct TUndoItem {
  TUndoItem(std::string oldFileName, std::string newFileName);  // throws for empty names
  std::string NewFileName;
  std::string OldFileName;
  // The operation was recorded but the batch ended before it confirmed it (journal of a killed
  // batch); undo checks the disk before it acts on such a pair.
  bool Unconfirmed = false;
};

// Where the record of one pair stands in its undo file: the object of its "files" element, or the
// "begin" line of a journal.
struct TUndoRecordPlace {
  uint64_t Offset = 0;
  uint64_t Length = 0;
};

class TUndoList {
public:
  TUndoList();
  ~TUndoList();
  TUndoList(const TUndoList&) = delete;
  TUndoList& operator=(const TUndoList&) = delete;

  std::vector<std::unique_ptr<TUndoItem>> Items;
  uint8_t UndoType = 0;  // 0 files, 1 folders
  std::string FileName;
  uint8_t BatchMode = 0;  // 0 Rename, 1 Move, 2 Copy
  // The batch's date and time: set when the batch starts or the file is loaded, and written by
  // SaveToFile (the moment of writing when it is 0).
  TDateTime DateTime = 0;
  // The folders the batch made for its new paths ("createdfolders"), outermost first in the
  // order they were made. Undo removes those it leaves empty.
  std::vector<std::string> CreatedFolders;

  void Add(std::string oldFileName, std::string newFileName);
  TUndoItem& GetItem(int32_t index) const { return *Items.at(static_cast<size_t>(index)); }
  int32_t GetCount() const { return static_cast<int32_t>(Items.size()); }
  void Delete(int32_t index);
  // Forgets the pairs, the made folders and the file name (undo type and batch mode stay).
  void Clear();

  // Writes the JSON form (safely: temporary file and durable rename) with DateTime as its
  // "datetime" (DateTime := now first when it is 0); an unconfirmed pair carries
  // "unconfirmed": true so that it stays checked on disk. FileName := fileName.
  void SaveToFile(const std::string& fileName);
  // Reads the JSON form, or the journal a killed batch left (confirmed operations become pairs,
  // failed ones are dropped, one without an outcome becomes an unconfirmed pair, a torn last
  // line is ignored); DateTime comes from the file. Throws EInOutError for an unreadable file,
  // EJSONError for text that is neither form, and the messages of the keyword conversions.
  void LoadFromFile(const std::string& fileName);
  // The same, handing the pairs read so far to arrived after each one (in their final order; the
  // vector becomes Items at the end, each pair staying where it is in memory), so that a window
  // shows the first pairs at once and the rest as they come. Pairs handed over may still be
  // dropped when a later "files" replaces the earlier one (the vector then shrinks) or the load
  // fails. What arrived throws goes to the caller with nothing loaded.
  using TPairsArrived = std::function<void(const std::vector<std::unique_ptr<TUndoItem>>& pairs)>;
  void LoadFromFile(const std::string& fileName, const TPairsArrived& arrived);
  // The same without keeping the pairs, for a window that shows a job of any size: each pair goes
  // to placed once it is final, in the list's order, with the place of its record in the file; a
  // null pair says that those handed over so far are void (a later "files" replaced them). Items
  // stays empty; the header members are read as by LoadFromFile, and so are the errors. The file
  // read is the one heldFd has open (from its start; the descriptor stays the caller's), so that
  // ReadRecord finds the records there whatever becomes of the name.
  using TPairPlaced = std::function<void(const TUndoItem* pair, const TUndoRecordPlace& place)>;
  void IndexFromFile(int heldFd, const std::string& fileName, const TPairPlaced& placed);
  // The names of a record that IndexFromFile placed, read back from fd; false when the bytes there
  // are no pair with both names or more than maxBytes. A file changed in place may hold another
  // pair there: the caller checks that it is the one it placed.
  static bool ReadRecord(int fd, const TUndoRecordPlace& place, uint64_t maxBytes, std::string& oldFileName,
                         std::string& newFileName);
  // The batch date of an undo file or journal (its "datetime"), read from the file's first 4 KiB
  // when the header stands there; 0 when missing or malformed, and for an empty file or a JSON
  // value that is no object. Throws EJSONError / EInOutError for a
  // file that cannot be read as either form.
  static TDateTime ReadDateTime(const std::string& fileName);

  static std::string UndoTypeToStr(uint8_t type);
  static uint8_t StrToUndoType(const std::string& text);

  // Limits nothing: the only removal the program relies on is the 30-day rule of TUndoJobList.
  static void PruneFolder(const std::string& folder);

private:
  void Read(const std::string& fileName, int heldFd, const TPairsArrived& arrived, const TPairPlaced& placed);
};

// The write-ahead journal of a running real batch. It is line-based: a header line (the list's
// "type", "datetime", "program", "version", "undotype", "batchmode" and "journal": 1), then per
// operation a "begin" record (written before the operation) and an "end" record (written with
// the next begin). Operations may be announced as a block: the "begin" records of all of them go
// out in one write(2) and one fdatasync(2) before the first starts, and their ends ride along
// with the next block. Each write holds whole lines, so a kill leaves at most a torn last line;
// an operation whose end is missing is unconfirmed, and undo checks the disk before it acts on it.
class TUndoJournal {
public:
  TUndoJournal();
  ~TUndoJournal();
  TUndoJournal(const TUndoJournal&) = delete;
  TUndoJournal& operator=(const TUndoJournal&) = delete;

  // Creates a new undo file in folder (created when missing) named after the batch time
  // (list.DateTime, now when 0) in local seconds since 1970 ("<n>.json", else "<n>2.json",
  // "<n>3.json", ...), never replacing an existing file, and writes the journal header with the
  // list's undo type and batch mode. Throws EInOutError when no file can be created.
  void Open(const std::string& folder, const TUndoList& list);
  // Open on a thread of the journal's own: the file is made and its header brought to the disk
  // while the caller goes on with the run's checks. The header is formatted here, and what it
  // fails with is thrown here. Until WaitOpen the journal may only be closed or discarded.
  void OpenAhead(const std::string& folder, const TUndoList& list);
  // Waits for OpenAhead (nothing when none is under way) and throws what Open would have thrown.
  void WaitOpen();
  // Ends a journal of a run that ended before its first operation: a file holding the header
  // alone is removed. One that announced an operation is closed, as Close does.
  void Discard();
  bool IsOpen() const { return fd_ >= 0; }
  const std::string& FileName() const { return fileName_; }
  // Records an operation about to start (a copy: the original stays whatever happens to the
  // record) and brings the disk up to date at most every few milliseconds. Throws EInOutError
  // when the record cannot be written (the operation must then not be performed).
  void Begin(const std::string& oldFileName, const std::string& newFileName);
  // Old names (where they stand) and new names of operations, in the order they will run.
  using TOperations = std::vector<std::pair<const std::string*, std::string>>;
  // Records several operations about to start with one write, and waits until the records are on
  // disk: a rename that a crash keeps is always in the journal. Throws EInOutError when the
  // records cannot be written or synced; then none of the operations may be performed.
  void BeginBlock(const TOperations& operations);
  // BeginBlock on a thread of the journal's own, for the block after the one about to run: its
  // records are written and waited for on the disk while the renames of the running block go
  // on. The journal keeps the operations meanwhile; the old names they point to must stay as they
  // are until WaitBlockAhead. Until then the journal writes nothing else; an End of a failure
  // waits for it first. A block announced ahead that is never performed leaves its operations
  // unconfirmed, which undo checks on disk.
  void BeginBlockAhead(TOperations operations);
  // Waits for the block announced ahead and gives its operations back (none when none was
  // announced). Throws EInOutError when its records could not be written or synced: then none of
  // its operations may be performed.
  TOperations WaitBlockAhead();
  // Records the outcome of the earliest begun operation that has none yet (operations end in the
  // order they were begun), with the folders a successful one made. Never throws: an outcome that
  // cannot be written leaves the operation unconfirmed, and undo checks the disk before it acts on
  // it (its folders then stay).
  void End(bool succeeded, const std::vector<std::string>& createdFolders = {});
  // Writes what is pending, brings the file onto the disk and closes it.
  void Close();
  // Every operation begun has its outcome in the file and no write failed: the journal is a
  // whole undo file. False after a failed write (an outcome lost, a torn line that could not be
  // cut away); the caller then replaces it with list.SaveToFile(FileName()).
  bool IsWhole() const { return !lostRecord_ && !broken_; }

private:
  enum class TSync { None, Due, Now, NowUnreported };
  struct TAhead;
  struct TOpening;
  // Makes the file in folder, named after seconds, and writes the header there.
  void Create(const std::string& folder, const std::string& seconds, const std::string& headerLine, TSync sync);
  // Waits for the block announced ahead (if any) and keeps what became of it for WaitBlockAhead.
  void JoinAhead();
  // Waits for the file being made ahead (if any); what became of it stays for WaitOpen.
  void JoinOpening();
  void WritePendingEnd();
  // Writes the "begin" records of operations, numbered from first, after ends.
  void WriteBlock(const std::string& ends, int64_t first, const TOperations& operations, TSync sync);
  // Appends whole lines; on failure cuts the file back to its last whole record and throws.
  void WriteRecord(const std::string& line, TSync sync, int64_t begunAfter);
  void Synced(int64_t begun);
  int fd_ = -1;
  std::string fileName_;
  int64_t size_ = 0;          // bytes of whole records written
  int64_t nextIndex_ = 0;     // number of the next "begin" record
  int64_t nextEnd_ = 0;       // the earliest "begin" awaiting its "end" (== nextIndex_: none)
  bool broken_ = false;       // a failed write could not be cut back: no further record is safe
  bool lostRecord_ = false;   // a record could not be written
  uint64_t lastSync_ = 0;     // tick of the last flush to disk
  std::string pendingEnd_;    // a confirmation not written yet (it goes with the next record)
  std::unique_ptr<TAhead> ahead_;  // the block being announced on the journal's thread
  std::unique_ptr<TOpening> opening_;  // the file being made on the journal's thread
};

// One undo file of the undo window.
struct TUndoJob {
  std::string FileName;
  TDateTime DateTime = 0;
};

class TUndoJobList {
public:
  std::vector<std::unique_ptr<TUndoJob>> Jobs;
  void Clear() { Jobs.clear(); }
  // Lists the regular "*.json" files of the undo folder newest first (by their batch date; names
  // walked backwards in natural order among equal dates); files older than 30 days (or without a
  // readable date) are deleted; files that cannot be read or parsed at all are skipped and kept.
  // A ".tmp" file that a killed batch left there (unwritten for a minute, held by no writer) is
  // removed.
  void Load();
  int32_t Count() const { return static_cast<int32_t>(Jobs.size()); }

private:
  void LoadHere();
};

// The outcome of undoing one pair.
struct TUndoOutcome {
  int32_t Index = -1;  // the pair's position in the list before the undo
  std::string OldFileName;
  std::string NewFileName;
  bool Reverted = false;
  std::string ErrorMessage;
};

// Why a pair of an undo file cannot be acted on ("" when it can): both names must be absolute
// paths without empty, "." or ".." parts and without a NUL byte. The file is outside text; a
// name that is anything else would act on a file the batch never touched.
std::string UndoPairProblem(const TUndoItem& item);

// Reverts the list in reverse order of execution, never overwriting: a pair that UndoPairProblem
// refuses fails with its message and the others go on; renames and moves go back
// to their old names, copies go to the Trash (only while the original exists and is another
// file; a partial copy left by a killed batch is deleted).
// An unconfirmed pair is first checked on disk: a rename or move is reverted only when its new
// path exists and its old one does not, a copy is deleted only when its bytes are a prefix of the
// original's; otherwise nothing of the batch is there and the pair counts as reverted untouched.
// Reverted pairs are removed from the list, and the folders the batch made (CreatedFolders) that
// are empty now are removed, deepest first; then the file (FileName, when set) is saved again
// with the remaining pairs, or deleted when none is left. Returns one outcome per pair, in the
// order they were tried; a failure carries the system's message.
std::vector<TUndoOutcome> UndoBatch(TUndoList& list);
// The same for the pairs whose entry in chosen is true (by position in the list); the others
// stay in the list and in its file, untouched.
std::vector<TUndoOutcome> UndoBatch(TUndoList& list, const std::vector<bool>& chosen);
// The same, handing each outcome to report as it comes (nothing is kept per pair), and the
// reverted pairs, taken out of the list, to reverted (when given) instead of freeing them: a
// window that shows a large batch keeps pointing at them.
void UndoBatch(TUndoList& list, const std::vector<bool>& chosen, const std::function<void(const TUndoOutcome&)>& report,
               std::vector<std::unique_ptr<TUndoItem>>* reverted);

// Tests watch the journal reach the disk: the hook runs after each fdatasync of a journal with
// the number of operations whose "begin" records it holds.
void SetJournalSyncHookForTesting(std::function<void(int64_t begun)> hook);
// Tests hold or fail the announcing of a block ahead: the hook runs on the journal's thread
// before the block's records are written; false fails the write as a full disk does.
void SetJournalAheadHookForTesting(std::function<bool()> hook);
// Tests hold the making of a journal's file: the hook runs where the file is made, before it is.
void SetJournalOpenHookForTesting(std::function<void()> hook);

// Tests slow the reading of an undo file: the hook runs as each pair is read.
void SetUndoReadHookForTesting(std::function<void()> hook);

// Tests watch or slow an undo: the hook runs just before each pair is acted on.
void SetUndoPairHookForTesting(std::function<void(const TUndoItem&)> hook);

}  // namespace zelv
