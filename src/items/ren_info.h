// TRenInfo: one file or folder of the item list with its old path and the parts derived from it,
// the new name and folder the methods compute, old and new dates, the status of the last batch
// and every value gathered about the item on demand (metadata, ExifTool values, GPS position and
// place names, digests, CSV values).
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/regex.h"
#include "core/text_pieces.h"
#include "items/compact_text.h"
#include "metadata/base/meta_data.h"
#include "platform/date_time.h"
#include "platform/file_times.h"

namespace zelv {

class TRenInfo;
struct TItemReadResult;
class TExifToolItemRead;
struct TItemCount;
class TBatchList;

using TItemCallback = std::function<void(TRenInfo&)>;

// The full Unicode lower case of another text of the same record, made the first time it is
// read: few items ever need it, and until then it costs two pointers instead of a second copy of
// the path.
class TLowerCaseText {
public:
  explicit TLowerCaseText(const std::string& source) : source_(&source) {}
  TLowerCaseText(const TLowerCaseText&) = delete;
  TLowerCaseText& operator=(const TLowerCaseText&) = delete;

  const std::string& str() const;
  operator const std::string&() const { return str(); }
  friend bool operator==(const TLowerCaseText& a, std::string_view b) { return a.str() == b; }
  friend std::ostream& operator<<(std::ostream& out, const TLowerCaseText& t) { return out << t.str(); }

private:
  const std::string* source_;
  mutable std::unique_ptr<std::string> text_;
};

// A text that is most often another text of the same record (a file's metadata path is the file
// itself, its new folder is its old one): it refers to that text, and holds a copy of its own
// only when it differs.
template <class Source>
class TSameOrOwn {
public:
  explicit TSameOrOwn(const Source& same) : same_(&same) {}
  TSameOrOwn(const TSameOrOwn&) = delete;
  TSameOrOwn& operator=(std::string_view text) {
    if (text == SourceText())
      own_.reset();
    else if (own_)
      own_->assign(text);
    else
      own_ = std::make_unique<std::string>(text);
    return *this;
  }
  TSameOrOwn& operator=(const std::string& text) { return *this = std::string_view(text); }
  TSameOrOwn& operator=(const char* text) { return *this = std::string_view(text); }
  // Takes the other's text, not what it refers to.
  TSameOrOwn& operator=(const TSameOrOwn& other) {
    if (this != &other) *this = std::string_view(other.str());
    return *this;
  }

  const std::string& str() const { return own_ ? *own_ : SourceText(); }
  operator const std::string&() const { return str(); }
  bool empty() const { return str().empty(); }
  size_t size() const { return str().size(); }
  friend bool operator==(const TSameOrOwn& a, const TSameOrOwn& b) { return a.str() == b.str(); }
  friend bool operator==(const TSameOrOwn& a, std::string_view b) { return a.str() == b; }
  friend std::ostream& operator<<(std::ostream& out, const TSameOrOwn& t) { return out << t.str(); }
  friend std::string operator+(const std::string& a, const TSameOrOwn& b) { return a + b.str(); }
  friend std::string operator+(const char* a, const TSameOrOwn& b) { return a + b.str(); }
  friend std::string operator+(const TSameOrOwn& a, const std::string& b) { return a.str() + b; }
  friend std::string operator+(const TSameOrOwn& a, const char* b) { return a.str() + b; }

private:
  const std::string& SourceText() const {
    if constexpr (std::is_same_v<Source, std::string>)
      return *same_;
    else
      return same_->str();
  }
  const Source* same_;
  std::unique_ptr<std::string> own_;
};
using TSameOrOwnText = TSameOrOwn<std::string>;

// The members of one pair group in group order; member 0 leads. Nearly every group has one
// member, held in place: a list of many files makes no allocation per group for it.
class TPairMembers {
public:
  TPairMembers() = default;
  TPairMembers(std::initializer_list<TRenInfo*> members) {
    for (TRenInfo* member : members) push_back(member);
  }
  TPairMembers(const TPairMembers&) = default;
  TPairMembers& operator=(const TPairMembers&) = default;
  TPairMembers(TPairMembers&& other) noexcept : one_(std::exchange(other.one_, nullptr)), many_(std::move(other.many_)) {}
  TPairMembers& operator=(TPairMembers&& other) noexcept {
    one_ = std::exchange(other.one_, nullptr);
    many_ = std::move(other.many_);
    return *this;
  }

  TRenInfo** begin() { return many_.empty() ? &one_ : many_.data(); }
  TRenInfo** end() { return begin() + size(); }
  TRenInfo* const* begin() const { return many_.empty() ? &one_ : many_.data(); }
  TRenInfo* const* end() const { return begin() + size(); }
  size_t size() const { return many_.empty() ? (one_ ? 1 : 0) : many_.size(); }
  bool empty() const { return size() == 0; }
  TRenInfo* front() const { return *begin(); }
  TRenInfo* back() const { return end()[-1]; }
  TRenInfo* operator[](size_t i) const { return begin()[i]; }
  friend bool operator==(const TPairMembers& a, const TPairMembers& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

  void push_back(TRenInfo* member) { insert(end(), member); }
  // Inserts before at, a position of this group.
  void insert(TRenInfo* const* at, TRenInfo* member) {
    const size_t pos = static_cast<size_t>(at - begin());
    if (many_.empty() && !one_) {
      one_ = member;
      return;
    }
    if (many_.empty()) {
      many_.reserve(2);
      many_.push_back(std::exchange(one_, nullptr));
    }
    many_.insert(many_.begin() + static_cast<std::ptrdiff_t>(pos), member);
  }
  // Removes [first, last), positions of this group.
  void erase(TRenInfo* const* first, TRenInfo* const* last) {
    if (first == last) return;
    if (many_.empty()) {
      one_ = nullptr;
      return;
    }
    many_.erase(many_.begin() + (first - begin()), many_.begin() + (last - begin()));
  }

private:
  TRenInfo* one_ = nullptr;       // the only member, while there is no second
  std::vector<TRenInfo*> many_;   // all members, from the second on
};

// Has room for count items made soon prepared on a thread of the item pool's own, so that the
// thread making them does not wait for fresh memory; EndPrepareItems stops it, and what was not
// used stays with the pool until memory is given back.
void PrepareItems(size_t count);
void EndPrepareItems();
// The item pool, for tests.
namespace platform {
class TBlockPool;
}
platform::TBlockPool& ItemPool();
// Tests learn of each item made, on the thread that makes it; set it while no item is being made.
// An empty function removes it.
void SetItemMadeHookForTesting(std::function<void()> hook);

// Item status codes. 100 is OK; IsStatusOK tells which others do not block the file operation.
enum : int32_t {
  stOK = 100,
  stUnknownError = 101,
  stInvalidChars = 102,
  stNameTooLong = 104,
  stFileExists = 105,
  stSourceNotFound = 107,
  stNoFileName = 108,
  stPossibleDuplicate = 109,
  stInvalidTimestamp = 114,
  stExtensionChanged = 115,
  stInvalidTag = 116,
  stInvalidRegex = 117,
  stPatternNotFound = 118,
  stNoGeoResult = 119,
  stInvalidGeoResult = 120,
  stNoGPSInfo = 122,
  stFolderToOtherDrive = 123,
  stInvalidScript = 124,
  stExifToolError = 125,
  stIgnoreOnDuplication = 127,
  stFilePair = 128,
  stNameOverride = 129,
  stCollisionRuleApplied = 130,
  stProjectValidationFailed = 132,
  // A search given up on the item's name (a limit, its time): the expression is fine, the name
  // made it too costly. Kept apart from 117, which is an expression that does not compile.
  stRegexGaveUp = 133,
};

// The values of an item that few items ever have.
struct TRenInfoRare {
  double GPSLatDeg = 0, GPSLatMin = 0, GPSLatSec = 0;
  double GPSLngDeg = 0, GPSLngMin = 0, GPSLngSec = 0;
  double GPSAltitude = 0;
  TCompactText GPSLatRef, GPSLngRef;
  TCompactText GPSCity, GPSState, GPSStateShort, GPSCountry, GPSCountryShort;
  std::unique_ptr<std::vector<std::string>> CsvValues;
  TCompactText MD5, SHA1, FileTypeName;
  // The lines a script logged for the item, in chunks: a line of megabytes is added, and the log
  // copied to a pair's other files, without copying what the log holds.
  TTextPieces ScriptLog;
  TCompactText FileContentCache, FileContentKey, FileLineCache, FileLineKey;
  std::unique_ptr<std::vector<std::string>> SubfolderNames;
  std::unique_ptr<TMetaDataDictionary> ExifToolValues;
  // Why the last ExifTool read or place-name look-up failed, kept until the values are read again
  // so that every later batch that asks shows the failure again.
  TCompactText ExifToolFailure;
  // The failure left the file without ExifTool's answer (the run timed out or ended, or the values
  // let go could not be read again): values asked of it are not known to be empty.
  bool ExifToolUnanswered = false;
  int32_t GPSFailureCode = 0;
  TCompactText GPSFailureDetail;
  // A folder whose first file could not be looked for (its listing failed for a passing reason):
  // the system's error number, until the next run looks again.
  int32_t FirstFileError = 0;
};

// The fields of TRenInfo that live in its TRenInfoRare block share one word: each is a struct
// whose only member is the pointer to the block, all of them members of one union, so each
// reads the pointer as the common first member of the union's structs. Reading never makes the
// block; writing makes it when missing. The item frees it. None is ever copied as a whole: a
// field assigned from another takes the other's value.
struct TRareBlock {
  TRenInfoRare* block;
  TRenInfoRare& Make() {
    if (!block) block = new TRenInfoRare;
    return *block;
  }
};

template <class T, T TRenInfoRare::*Member>
struct TRareValue {
  TRenInfoRare* block;
  operator T() const { return block ? block->*Member : T{}; }
  TRareValue& operator=(T value) {
    if (!block) block = new TRenInfoRare;
    block->*Member = value;
    return *this;
  }
  TRareValue& operator=(const TRareValue& other) { return *this = static_cast<T>(other); }
};

template <TCompactText TRenInfoRare::*Member>
struct TRareText {
  TRenInfoRare* block;
  const std::string& str() const { return block ? (block->*Member).str() : Empty(); }
  operator const std::string&() const { return str(); }
  bool empty() const { return !block || (block->*Member).empty(); }
  size_t size() const { return str().size(); }
  void clear() {
    if (block) (block->*Member).clear();
  }
  // An empty text is what a missing block reads as already.
  TRareText& operator=(const std::string& text) {
    if (block || !text.empty()) Text() = text;
    return *this;
  }
  TRareText& operator=(std::string&& text) {
    if (block || !text.empty()) Text() = std::move(text);
    return *this;
  }
  TRareText& operator=(const char* text) { return *this = std::string(text); }
  TRareText& operator=(const TCompactText& text) { return *this = text.str(); }
  TRareText& operator=(const TRareText& other) { return *this = other.str(); }
  TRareText& operator+=(std::string_view more) {
    if (!more.empty()) Text() += more;
    return *this;
  }
  friend bool operator==(const TRareText& a, std::string_view b) { return a.str() == b; }
  friend bool operator==(const TRareText& a, const std::string& b) { return a.str() == b; }
  friend bool operator==(const TRareText& a, const char* b) { return a.str() == b; }
  friend std::ostream& operator<<(std::ostream& out, const TRareText& t) { return out << t.str(); }
  friend std::string operator+(const std::string& a, const TRareText& b) { return a + b.str(); }
  friend std::string operator+(const char* a, const TRareText& b) { return a + b.str(); }
  friend std::string operator+(const TRareText& a, const std::string& b) { return a.str() + b; }
  friend std::string operator+(const TRareText& a, const char* b) { return a.str() + b; }

private:
  static const std::string& Empty() {
    static const std::string empty;
    return empty;
  }
  TCompactText& Text() {
    if (!block) block = new TRenInfoRare;
    return block->*Member;
  }
};

template <TTextPieces TRenInfoRare::*Member>
struct TRarePieces {
  TRenInfoRare* block;
  const TTextPieces& Pieces() const { return block ? block->*Member : Empty(); }
  // The whole text joined: for small logs and tests.
  std::string str() const { return Pieces().str(); }
  bool empty() const { return Pieces().empty(); }
  size_t size() const { return Pieces().size(); }
  void clear() {
    if (block) (block->*Member).clear();
  }
  TRarePieces& operator=(const TTextPieces& text) {
    if (block || !text.empty()) Text() = text;
    return *this;
  }
  TRarePieces& operator=(TTextPieces&& text) {
    if (block || !text.empty()) Text() = std::move(text);
    return *this;
  }
  TRarePieces& operator=(std::string_view text) { return *this = TTextPieces(text); }
  TRarePieces& operator=(const char* text) { return *this = std::string_view(text); }
  // Shares the other's chunks.
  TRarePieces& operator=(const TRarePieces& other) { return *this = other.Pieces(); }
  TRarePieces& operator+=(std::string_view more) {
    if (!more.empty()) Text().Append(more);
    return *this;
  }
  // text and more side by side in one chunk.
  void Append(std::string_view text, std::string_view more) {
    if (!text.empty() || !more.empty()) Text().Append(text, more);
  }
  friend bool operator==(const TRarePieces& a, std::string_view b) { return a.Pieces() == b; }
  friend bool operator==(const TRarePieces& a, const char* b) { return a.Pieces() == std::string_view(b); }
  friend std::ostream& operator<<(std::ostream& out, const TRarePieces& t) { return out << t.str(); }

private:
  static const TTextPieces& Empty() {
    static const TTextPieces empty;
    return empty;
  }
  TTextPieces& Text() {
    if (!block) block = new TRenInfoRare;
    return block->*Member;
  }
};

template <class T, std::unique_ptr<T> TRenInfoRare::*Member>
struct TRareOwned {
  TRenInfoRare* block;
  T* get() const { return block ? (block->*Member).get() : nullptr; }
  explicit operator bool() const { return get() != nullptr; }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  TRareOwned& operator=(std::unique_ptr<T> value) {
    if (!block && !value) return *this;
    if (!block) block = new TRenInfoRare;
    block->*Member = std::move(value);
    return *this;
  }
  TRareOwned& operator=(const TRareOwned&) = delete;
};

// A value that an item's result needs could not be had: it is not among the values read from its
// file and the file's reading was cut for its budget (the value may lie in the part not read), or
// ExifTool gave no answer for the file. The item gets no answer rather than a wrong one.
class EMetadataUnknownError : public Exception {
public:
  explicit EMetadataUnknownError(const std::string& message) : Exception(message) {}
  // "No <what> in the part of the file's metadata that was read: ..."
  static EMetadataUnknownError NotRead(const std::string& what);
};

class TRenInfo {
public:
  TRenInfo(const std::string& path, bool isFile);
  ~TRenInfo();
  TRenInfo(const TRenInfo&) = delete;
  TRenInfo& operator=(const TRenInfo&) = delete;
  // Items come from a pool of their own, whose room an add of many paths has prepared off the
  // adding thread (PrepareItems).
  static void* operator new(size_t bytes);
  static void operator delete(void* item, size_t bytes) noexcept;
  // An item made by a worker of an add, off the window's thread: it has no metadata reader and
  // the metadata store does not know it until Attach, which the list's own thread calls before
  // the item goes into a list. It may be freed anywhere before that.
  static std::unique_ptr<TRenInfo> MakeDetached(const std::string& path, bool isFile);
  // The same, taking the path's string as the item's FileName without a copy; when the item
  // cannot be made, the string is left as it was.
  static std::unique_ptr<TRenInfo> MakeDetached(std::string&& path, bool isFile);
  void Attach();
  // Never the same for two items made in one run, even when one is made in the memory of another
  // that was freed: work handed to another thread names its item by it, and an answer that comes
  // back is taken only by the item it names.
  uint64_t Serial() const { return serial_; }

  // ---- Dates (local time, 0 = none) ----
  TDateTime AccessedDate = 0;
  TDateTime NewAccessedDate = 0;
  TDateTime CreatedDate = 0;
  TDateTime NewCreatedDate = 0;
  TDateTime ModifiedDate = 0;
  TDateTime NewModifiedDate = 0;

  // ---- Metadata ----
  // Made by the reader factory for MetadataPath. Its values may have been let go to keep the
  // list within its metadata budget: read them through Metadata(), which reads them again.
  std::unique_ptr<TMetaData> MetaReader;
  TDateTime MediaDate = 0;
  uint32_t Width = 0;
  uint32_t Height = 0;
  int32_t Resolution = 0;
  uint32_t Track = 0;
  uint32_t TrackCount = 0;
  uint32_t Disc = 0;
  uint32_t DiscCount = 0;
  TCompactText MediaDateSubSec;
  TCompactText FrameRate;
  TCompactText Year;

  // ---- GPS position and place names, and the values on demand ----
  // Few items ever have them, so they live in one block made on the first write; until then
  // they cost the item one pointer. They read and write as plain fields.
  union {
    TRareBlock rare_ = {};
    TRareValue<double, &TRenInfoRare::GPSLatDeg> GPSLatDeg;
    TRareValue<double, &TRenInfoRare::GPSLatMin> GPSLatMin;
    TRareValue<double, &TRenInfoRare::GPSLatSec> GPSLatSec;
    TRareValue<double, &TRenInfoRare::GPSLngDeg> GPSLngDeg;
    TRareValue<double, &TRenInfoRare::GPSLngMin> GPSLngMin;
    TRareValue<double, &TRenInfoRare::GPSLngSec> GPSLngSec;
    TRareValue<double, &TRenInfoRare::GPSAltitude> GPSAltitude;
    TRareText<&TRenInfoRare::GPSLatRef> GPSLatRef;
    TRareText<&TRenInfoRare::GPSLngRef> GPSLngRef;
    TRareText<&TRenInfoRare::GPSCity> GPSCity;
    TRareText<&TRenInfoRare::GPSState> GPSState;
    TRareText<&TRenInfoRare::GPSStateShort> GPSStateShort;
    TRareText<&TRenInfoRare::GPSCountry> GPSCountry;
    TRareText<&TRenInfoRare::GPSCountryShort> GPSCountryShort;
    TRareText<&TRenInfoRare::ExifToolFailure> ExifToolFailure;
    TRareValue<bool, &TRenInfoRare::ExifToolUnanswered> ExifToolUnanswered;
    TRareValue<int32_t, &TRenInfoRare::GPSFailureCode> GPSFailureCode;
    TRareText<&TRenInfoRare::GPSFailureDetail> GPSFailureDetail;
    TRareOwned<std::vector<std::string>, &TRenInfoRare::CsvValues> CsvValues;
    TRareText<&TRenInfoRare::MD5> MD5;
    TRareText<&TRenInfoRare::SHA1> SHA1;
    TRareText<&TRenInfoRare::FileTypeName> FileTypeName;
    TRarePieces<&TRenInfoRare::ScriptLog> ScriptLog;
    TRareText<&TRenInfoRare::FileContentCache> FileContentCache;
    TRareText<&TRenInfoRare::FileContentKey> FileContentKey;
    TRareText<&TRenInfoRare::FileLineCache> FileLineCache;
    TRareText<&TRenInfoRare::FileLineKey> FileLineKey;
    TRareOwned<std::vector<std::string>, &TRenInfoRare::SubfolderNames> SubfolderNames;
  };

  // ---- Folder counts of the item's folder (files: the folder holding them) ----
  // Negative when the folder could not be listed: the system's error number, negated
  // (FolderCountError, FolderCountFailure).
  int32_t FileCount = 0;
  int32_t FolderCount = 0;
  // The folder those counts are of.
  std::string CountedFolder() const { return IsFile ? Path.str() : FileName; }
  // Counts the folder again when its count could not be made, for whoever needs the count now.
  void RecountFolder();

  // ---- Old path and its parts ----
  std::string FileName;       // full old path, no trailing "/"; never changed
  TLowerCaseText FileNameLower{FileName};  // FileName in full Unicode lower case (clash keys)
  std::string Name;           // files: name without the last extension; folders: the whole name
  // Folder holding the item, with a trailing "/". Items of one folder share one copy.
  TSharedText Path;
  std::string Ext;            // last extension with its dot ("" when none); folders too
  TSameOrOwnText ExtLower{Ext};  // Ext with A..Z lowered (most often Ext itself)
  TSameOrOwnText MetadataPath{FileName};  // the file read for metadata ("" for a folder without files)
  int64_t Size = -1;          // bytes; -1 = not read (and for folders)

  // ---- New values ----
  TSameOrOwn<TSharedText> NewPath{Path};  // the new folder (most often the old one)
  std::string NewName;  // the new name WITH extension: what every method edits
  TCompactText NameOverride;

  // ---- Status ----
  int32_t ErrorCode = 0;
  uint32_t OSErrorCode = 0;
  TCompactText ErrorMessage;

  // ---- Flags, side by side so that they share words ----
  bool IsFile = true;  // old path and its parts
  bool GPSExists = false;  // GPS position
  bool GPSLookedUp = false;
  bool GPSParsed = false;
  bool ExifToolLoaded = false;  // values on demand
  bool IsImage = false;  // media kind of the file
  bool IsAudio = false;
  bool IsVideo = false;
  bool IsDocument = false;
  bool Checked = true;  // list state
  bool AddedByWatchFolder = false;
  bool PairFollower = false;
  bool DuplicateTarget = false;
  // ErrorMessage stands on its own: GetErrorText leaves the status code's text out. SetError
  // clears it.
  bool OwnReason = false;

 private:
  // One byte for these, as a list holds 100,000 items; only the list's own thread writes them.
  bool infoKnown_ : 1 = false;  // size and dates were just read by SetKnownFileInfo
  bool metaCounted_ : 1 = false;  // the reader's values are counted in the metadata store
  bool metaLetGo_ : 1 = false;    // the store let the reader's values go: read them again when asked
  bool exifToolLetGo_ : 1 = false;  // the store let ExifTool's values go (while ExifToolLoaded is false)
  bool firstFileSought_ : 1 = false;  // a folder's first file (its MetadataPath) was looked for
  bool reading_ : 1 = false;          // a read job is reading the item's file
  bool detached_ : 1 = false;         // made by MakeDetached and not attached yet
  uint16_t metaHolds_ = 0;      // holds of the metadata store: never let go while above 0
  // The system's error number when the last look-up of the path for its size and dates failed
  // other than by the path being gone (FileInfoError), else 0. In the room after metaHolds_.
  uint8_t infoError_ = 0;

 public:
  // ---- List state ----
  int32_t Index = 0;
  int32_t IconIndex = -1;   // the views look icons up themselves
  int32_t ThumbnailId = 0;
  // What the item may still spend on regular-expression searches in the current batch run.
  TRegexAllowance RegexAllowance;
  const TPairMembers* PairGroup = nullptr;  // set by the batch runner on a group's first member
  TBatchList* OwnerItems = nullptr;         // the list the item was added to (not owned)

  // Installed by the batch runner for the length of a run; the runner owns the callbacks, so an
  // item carries two pointers instead of two function objects.
  const TItemCallback* OnGPSLookup = nullptr;
  const TItemCallback* OnLoadExifTool = nullptr;

  // ---- Loading ----
  // (Re)reads size, dates, folder counts and metadata. A vanished path gives size 0 and no dates;
  // a look-up that failed otherwise (an I/O error, no memory) leaves them unknown (FileInfoError);
  // a damaged file leaves whatever was read before the damage.
  void LoadFileInfo();
  // Why the size and dates are not known: the system's error number of the look-up of the path
  // that failed other than by the path being gone (size -1, no dates), else 0.
  int FileInfoError() const { return infoError_; }
  // The same in words, naming the path ("Cannot read the size and dates of \"...\". <the
  // system's message>"); "" when they are known.
  std::string FileInfoFailure() const;
  // Looks the paths of those items whose look-up failed (FileInfoError) up again, on a thread
  // aside while the calling one takes its work turns; what is learnt becomes their size and dates,
  // and their new dates too where nothing changed those yet. A stopped turn leaves the rest as
  // they were.
  static void LookUpAgainAfterFailure(const std::vector<TRenInfo*>& items);
  // LoadFileInfo of each item. On a thread that serves a wait hook (the window's) one read job
  // reads them all on workers meanwhile; a stopped wait leaves the items not read yet as they
  // were and stops the work that asked.
  static void LoadFilesInfo(const std::vector<TRenInfo*>& items);
  // Hands the next LoadFileInfo what a look-up on disk has just learnt, so that it need not ask
  // again; any later LoadFileInfo asks the disk itself.
  void SetKnownFileInfo(const platform::TFileStat& info);
  // Takes what a read job read of the item's file, as LoadFileInfo would have read it itself;
  // values the job leaves to this thread (ExifTool's) are read here.
  void AttachRead(TItemReadResult&& read);
  // Takes what a read job read again of the item's let-go values (TItemReadJob::ValuesOf) when
  // they are still let go and the reader is of the item's kind; false when nothing was taken (the
  // item is read again when next asked).
  bool AttachValues(TItemReadResult&& read);
  // Takes what ExifTool read off this thread of the let-go values of an item that only ExifTool
  // reads, when they are still let go; false when nothing was taken (the item is read again when
  // next asked).
  bool AttachExifToolRead(TExifToolItemRead& read);
  // Whether a read job reads the item's values (its own reader's, not ExifTool's).
  bool ReadsOwnValues() const;
  // A folder item whose first file, the one its values come from, was not looked for yet: made
  // items never list their folder; a read job or LoadFileInfo looks.
  bool FirstFileUnsought() const { return !IsFile && !firstFileSought_; }
  // A folder item whose first file could not be looked for: the system could not list the folder
  // for a passing reason (no descriptors or memory left, an I/O error). Its values are not known
  // to be missing; a folder the user may not list, or that is gone, has no file, as one without
  // files has none.
  bool FirstFileNotListed() const { return !IsFile && rare_.block && rare_.block->FirstFileError != 0; }
  // Why, naming the folder and the system's reason; "" when the first file was looked for.
  std::string FirstFileFailure() const;
  // Looks again for the first file of those items that could not be looked for (and reads its
  // values), for a run that asks for them: on a thread that serves a wait hook (the window's) a
  // read job looks on workers meanwhile; a stopped wait leaves the items not read as they were and
  // stops the work that asked. Items being read or whose values are held are left alone.
  static void SeekFirstFilesAgain(const std::vector<TRenInfo*>& items);
  // A read job is reading the item's file (or its values again): the list shows it as being read.
  // Whoever starts the job marks its items and unmarks each as it attaches or drops its read.
  bool BeingRead() const { return reading_; }
  void SetBeingRead(bool reading) { reading_ = reading; }
  // A fresh reader from the factory for MetadataPath (not loaded: call LoadFileInfo).
  void RecreateMetaReader();
  // The reader with its values, read again from the file first when the list's metadata budget
  // let them go; nullptr when the item has no reader. The item becomes the most recently used.
  TMetaData* Metadata() const;
  // Whether the values were let go and not read again yet.
  bool MetadataLetGo() const { return metaLetGo_; }
  // Whether ExifTool's values were let go and not read again yet: whoever asks has them read again.
  bool ExifToolLetGo() const { return exifToolLetGo_ && !ExifToolLoaded; }

  // ---- Status ----
  // Overwrites unconditionally; callers keep the first error by testing ErrorCode < 101 first.
  void SetError(int32_t code);
  // The code and a reason that says more than the code's text would, and says it alone (a search
  // given up, a stopped run).
  void SetOwnReason(int32_t code, std::string reason);
  // The status of a regular expression's failure e, with context (the rule) before the reason
  // when given: 117 and the engine's message after the code's text for an expression that does
  // not compile, 133 and a text that says the search was given up on this name for one that was.
  void SetRegexError(const std::exception& e, const std::string& context = {});
  // The status text of the code, ": " and ErrorMessage when there is one (ErrorMessage alone
  // with OwnReason); "" outside 100..133.
  std::string GetErrorText() const;

  // ---- New values ----
  std::string GetNewFileName() const;
  // The same into out, whose room a caller that asks for many items keeps.
  void GetNewFileName(std::string& out) const;
  std::string GetNewExt() const;
  std::string GetNewBaseName() const;
  bool IsChanged() const;

  // ---- Dates and sizes with their texts ----
  void SetCreatedDate(TDateTime value) { CreatedDate = value; }
  void SetNewCreatedDate(TDateTime value) { NewCreatedDate = value; }
  void SetModifiedDate(TDateTime value) { ModifiedDate = value; }
  void SetNewModifiedDate(TDateTime value) { NewModifiedDate = value; }
  void SetSize(int64_t value) { Size = value; }
  // Texts are made when asked instead of being kept beside each value.
  std::string SizeText() const;
  std::string CreatedDateText() const;
  std::string NewCreatedDateText() const;
  std::string ModifiedDateText() const;
  std::string NewModifiedDateText() const;
  // The form of the path handed to outside programs; Linux has no short names.
  const std::string& ShortFileName() const { return FileName; }

  // ---- Values on demand ----
  std::string GetMetadataValue(const std::string& name) const;
  std::string GetOwnMetadataValue(const std::string& name) const;
  int32_t GetMetadataIntValue(const std::string& name) const;
  // Whether the reading of the item's metadata (or of another file of its pair) was cut for the
  // file's budget, so that values not found may lie in the part not read.
  bool MetadataCut() const;
  // Why the reading of the item's metadata (or of another file of its pair) could not read its
  // file for a passing reason (TMetaData::ReadFailure); "" when it could.
  std::string MetadataReadFailure() const;
  // A reading stopped by such a passing reason is no verdict on the file: its values go, to be
  // read again by whoever asks next (the next batch or preview), as values the store let go are.
  // A damaged, missing or unreadable file keeps what it gave.
  void ReadAgainAfterFailure();
  // The same for ExifTool: a read that ended without ExifTool's answer (a run that timed out, was
  // killed, died or was cut, a cancelled wait) is no verdict on the file, so its failure goes and
  // ExifTool is asked again by whoever asks next. ExifTool's own answer that the file has no
  // values stands.
  void AskExifToolAgainAfterFailure();
  // For values that make the item's result (a name, a condition, a new time, a script's answer):
  // throws EMetadataUnknownError for a value (what names it) that the item does not have when its
  // reading was cut, or stopped by a failure to read the file, and for a folder item whose first
  // file could not be looked for (FirstFileNotListed). What such a reading did find is as good as
  // any.
  void CheckMetadataWhole(const std::string& what) const;
  // GetMetadataValue with CheckMetadataWhole for a value not found; a value that may have been
  // cut at the bound a value keeps (MetaValueMayBeCut) throws EMetadataUnknownError too.
  std::string NeedMetadataValue(const std::string& name) const;
  TMetaDataDictionary& GetExifToolValues();
  // The dictionary as it stands, without starting ExifTool.
  TMetaDataDictionary& ExifToolValues();
  std::string GetOwnExifToolValue(const std::string& name);
  std::string ExifToolValue(const std::string& name);
  // ExifToolValue; a value not found throws EMetadataUnknownError when ExifTool's values of the item
  // (or of another file of its pair) were not all kept, or ExifTool gave no answer for the file,
  // and so does a value that may have been cut (MetaValueMayBeCut).
  std::string NeedExifToolValue(const std::string& name);
  void ReloadExifToolValues();
  // Drops the ExifTool values and the reason of a failed read, so that they are read again.
  void ForgetExifToolValues();
  std::string GetGPSLatitudeText() const;
  std::string GetGPSLongitudeText() const;
  std::string GetGPSCity();
  std::string GetGPSState();
  std::string GetGPSStateShort();
  std::string GetGPSCountry();
  std::string GetGPSCountryShort();
  void DoGPSLookup();
  std::string GetMediaType() const;
  bool HasMediaKind() const { return IsImage || IsVideo || IsAudio; }
  std::string GetFileTypeName();
  std::string GetPathPart(int32_t index) const;
  // The names of the subfolders of the item's folder, sorted; nullptr (with the last error) when
  // the folder could not be listed.
  const std::vector<std::string>* GetSubfolderNames();
  std::string GetCsvValue(int32_t column) const;
  // Digests of the file content; "" for empty files and files that cannot be read.
  std::string GetMD5();
  std::string GetSHA1();

  // True when the reader reads nothing itself and ExifTool supplies the values.
  bool HasExifToolOnlyReader() const;
  // Counts what the reader and ExifTool's values hold in the list's store, or takes the item out
  // when they hold nothing; whoever stores values into the item calls it.
  void CountMetadata();

private:
  friend class TMetadataStore;
  struct TDetached {
    bool Value;
  };
  TRenInfo(std::string&& path, bool isFile, TDetached detached);
  // Reads the reader's values (or has ExifTool read them) and counts them in the store.
  void LoadMetadata();
  // Values let go read again on workers, the calling thread serving its wait hook meanwhile; false
  // when the values are not there (the wait was stopped: the work that asked is stopped too).
  bool ReadAgainServed();

  // Takes a reader a worker loaded for the item's MetadataPath.
  void TakeReader(std::unique_ptr<TMetaData> reader);
  // Looks for a folder's first file on this thread (no read job did).
  void SeekFirstFile();
  // Takes the first file a search found ("" when none) and the search's error, with a fresh
  // reader for the file (not loaded).
  void TakeFirstFile(const std::string& file, int error);
  // The size and dates of a look-up (found false: what info.Error tells of why not).
  void TakeFileInfo(const platform::TFileStat& info, bool found);
  // The new dates start as the old ones; the counts of the item's folder (counted: as a worker
  // counted them, else as kept or counted here).
  void FinishFileInfo(const TItemCount* counted = nullptr);
  // The keys every reader of a kind gets, then the item counted in the store.
  void FinishMetadata();
  // Called by the store: frees the values for a fresh reader, to be read again when asked.
  void LetGoMetadata();

  void AddCommonImageKeys();
  void AddCommonAudioKeys();
  void AddCommonVideoKeys();
  void AddCommonDocumentKeys();
  void AddChannelKeys();
  void ParseGPS();
  void SetMediaKinds();
  bool IsKindSwitchedOff() const;

  // The links of the metadata store's use order and what it counts for the item.
  TRenInfo* metaOlder_ = nullptr;
  TRenInfo* metaNewer_ = nullptr;
  int64_t metaBytes_ = 0;
  const uint64_t serial_;
};

// A follower of a pair group with the group's leader, whose result it copies.
struct TRenInfoPair {
  TRenInfo* Item = nullptr;
  TRenInfo* Leader = nullptr;
};

// Lower-cased new full path -> item, for flagging duplicate targets.
using TRenInfoDictionary = std::map<std::string, TRenInfo*>;

// Runs ExifTool once over a group of items and stores the values in each item's ExifToolValues.
// The ExifTool bridge installs it; without it ExifTool-only files stay without values.
using TExifToolLoader = std::function<void(const std::vector<TRenInfo*>& items)>;
void SetExifToolLoader(TExifToolLoader loader);
// Runs the installed loader over the items, as many at a time as the list's metadata store has
// room for (each group held in the store while its values are stored), and marks every one of
// them as read, so that no item starts ExifTool a second time. An item whose values could not be
// had (a failed run, values let go that could not be read again) is marked with the reason, which
// fails it in a batch. A missing ExifTool (EExifToolError) marks nothing and passes on, so
// installing it later works.
void LoadExifToolValuesOf(const std::vector<TRenInfo*>& items);
// The same for the first of items and as many of those after it as the store has room for; the
// rest are left to be read when they are asked for.
void LoadExifToolValuesAhead(const std::vector<TRenInfo*>& items);
// The item and the items of list (none when nullptr) that wanted picks, from the item on, as many
// as the list's metadata store has room for: those an ExifTool read of the item reads along.
std::vector<TRenInfo*> ItemsToReadAlong(TRenInfo& item, const TBatchList* list,
                                        const std::function<bool(const TRenInfo&)>& wanted);

// While one lives on a thread, an item asked there for values the list's store let go reads
// nothing: it is noted here, and answers with what it holds (nothing of those values). For
// whoever may not wait on a file (a view painting a cell), which has the noted items read on
// workers and asks again once they are in. Scopes nest; the innermost notes.
class TValuesNotRead {
public:
  TValuesNotRead();
  ~TValuesNotRead();
  TValuesNotRead(const TValuesNotRead&) = delete;
  TValuesNotRead& operator=(const TValuesNotRead&) = delete;
  // The items asked for values they did not have, in the order asked, each once.
  const std::vector<TRenInfo*>& Missed() const { return missed_; }
  // Called by an item of this thread; the innermost open scope or nullptr.
  static TValuesNotRead* Open();
  void Note(TRenInfo& item);

private:
  std::vector<TRenInfo*> missed_;
  TValuesNotRead* outer_;
};

// Tests slow or count the reading of items' metadata: the hook runs before each file's values are
// read (again included), on whichever thread reads them. An empty function removes it, once the
// calls of the one it replaces have ended (workers a command dropped may still be in one).
void SetMetadataReadHookForTesting(std::function<void(const std::string& path)> hook);
void RunMetadataReadHook(const std::string& path);

}  // namespace zelv
