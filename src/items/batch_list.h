// TBatchList: the ordered list of items a batch works on, with the index of pair groups (items
// whose paths are equal apart from the last extension: a photo and its raw file, a video and its
// subtitles), the duplicate check, marking by mask, and sorting by a list column.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "items/ren_info.h"
#include "platform/block_pool.h"
#include "platform/exception.h"
#include "platform/file_times.h"

namespace zelv {

class TColumn;

// A path that is already in the list; Item is the item holding it.
class EAlreadyInListException : public Exception {
public:
  explicit EAlreadyInListException(TRenInfo* item) : Exception("File already in list"), Item(item) {}
  TRenInfo* Item;
};

// A path whose name is not valid UTF-8: renaming it could only produce another name by accident.
class EInvalidPathException : public Exception {
public:
  using Exception::Exception;
};

// The pair groups' nodes come from a pool of their own, one block each: an add of 100,000 files
// makes as many, and their room is prepared off the adding thread with the items'.
template <size_t Bytes>
platform::TBlockPool& GroupNodePool() {
  static auto* pool = new platform::TBlockPool(Bytes);  // never deleted: see TBlockPool
  return *pool;
}

template <class T>
struct TGroupNodeAllocator {
  using value_type = T;
  TGroupNodeAllocator() = default;
  template <class U>
  TGroupNodeAllocator(const TGroupNodeAllocator<U>&) noexcept {}
  T* allocate(size_t n) {
    if (n == 1) return static_cast<T*>(GroupNodePool<sizeof(T)>().Allocate());
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T* p, size_t n) noexcept {
    if (n == 1)
      GroupNodePool<sizeof(T)>().Free(p);
    else
      std::allocator<T>().deallocate(p, n);
  }
  template <class U>
  bool operator==(const TGroupNodeAllocator<U>&) const noexcept {
    return true;
  }
};

class TBatchList {
public:
  TBatchList();
  ~TBatchList();
  TBatchList(const TBatchList&) = delete;
  TBatchList& operator=(const TBatchList&) = delete;

  // The items in list order; the list owns them.
  std::vector<std::unique_ptr<TRenInfo>> Items;
  // Orders group keys as their texts with A..Z lowered would be ordered, without making them.
  struct TGroupKeyLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
  };
  // Group key (the path without its last extension, compared with A..Z lowered) -> members,
  // leader first. A key is a view of the path of one of its members, so a group costs no copy
  // of its path. A pair is one picture in several formats, so two files whose extensions differ
  // only in case (Beach.jpg, beach.jpg) never share a group: the later one starts another group
  // under the same key.
  using TGroups = std::multimap<std::string_view, TPairMembers, TGroupKeyLess,
                                TGroupNodeAllocator<std::pair<const std::string_view, TPairMembers>>>;
  TGroups Groups;
  // The pool the groups' nodes come from.
  static platform::TBlockPool& GroupNodes();
  // How many groups have more than one member (a list without pairs needs no walk of Groups).
  size_t PairedGroupCount() const { return pairedGroups_; }

  // Appends an item. Refuses, with EAlreadyInListException, a path that is exactly one already in
  // the list (a.JPG and a.jpg are two files), and with EInvalidPathException a path that is not
  // valid UTF-8. A refused item is freed.
  TRenInfo* Add(std::unique_ptr<TRenInfo> item);
  // Takes an item out of the list and its group without freeing it.
  std::unique_ptr<TRenInfo> Extract(TRenInfo* item);
  void Remove(TRenInfo* item);
  // Takes many items out in one pass over the list (items not in the list are ignored).
  std::vector<std::unique_ptr<TRenInfo>> ExtractItems(const std::vector<TRenInfo*>& items);
  void RemoveItems(const std::vector<TRenInfo*>& items);
  void Clear();
  // Exchanges every item, with its groups, with other's, in constant time: a list set aside
  // whole comes back exactly as it was.
  void Swap(TBatchList& other) noexcept;

  int32_t Count() const { return static_cast<int32_t>(Items.size()); }
  TRenInfo* GetItem(int32_t index) const { return Items.at(static_cast<size_t>(index)).get(); }
  int32_t CheckedCount() const;
  // Moves an item to another position; nothing unless both indexes are valid and differ.
  void Move(int32_t from, int32_t to);

  // Checks or unchecks items by matching their names (with extension) against a wildcard mask
  // (a mask without "*" means "contains") or a case-sensitive regular expression. Without
  // uncheckMatching, unchecked matching items become checked and nothing is unchecked; with it,
  // matching items are unchecked and all others checked. invert flips the match. An invalid
  // expression raises before any item changes. The names are searched on one allowance (a
  // TRegexOperation): the first name the expression is given up on ends the command with
  // ERegExprGivenUp, and no mark changes. The window gets its turns (WorkTurn) between items;
  // false when it stopped the command, which then changed nothing either.
  bool CheckByMask(bool uncheckMatching, bool invert, const std::string& mask, bool isRegex);

  static std::string GroupKey(const std::string& fileName);
  // The part of fileName that GroupKey lowers: the path without its last extension.
  static std::string_view GroupKeyOf(const std::string& fileName);

private:
  void RemoveFromGroup(TRenInfo* item);
  size_t pairedGroups_ = 0;
};

// What became of one path handed to AddPathToList.
enum TAddResult : uint8_t {
  arAdded,         // a new item
  arSkipped,       // an empty path or a shortcut file: nothing to add
  arNotFound,      // nothing at the path (a dangling link counts as something)
  arAlreadyInList, // item is the one already holding the path
  arInvalidUtf8,   // the name is not valid UTF-8
};
// Adds one path the way every add command does: the path is made absolute without its trailing
// "/", looked up on disk once (what the look-up learnt spares the item's LoadFileInfo its own)
// and added as a file (isFile) or folder item owned by list. path receives the absolute path,
// item the new item or, for arAlreadyInList, the one already there.
TAddResult AddPathToList(TBatchList& list, const std::string& given, bool isFile, std::string& path, TRenInfo*& item);
// Told of each path of AddPathsToList in turn: its position in the given list, what became of
// it, and path and item as AddPathToList gives them. False stops the command there.
using TAddPathHandler =
    std::function<bool(size_t index, TAddResult result, const std::string& path, TRenInfo* item)>;
// Adds the paths of one add command in order, each as AddPathToList would, with the disk
// look-ups made together (platform::StatPaths) on a worker thread: the calling thread only
// attaches what the worker looked up, a piece at a time, and takes its turns (WorkTurn) while it
// waits for the next piece; a stop there ends the add as the handler's stop does. A path after
// the one whose handler said stop is not added (nor looked at, beyond the worker's last piece).
void AddPathsToList(TBatchList& list, const std::vector<std::string>& given, bool isFile, const TAddPathHandler& onPath);
// The same, taking the caller's strings over: the items keep them as their paths, with no copy.
void AddPathsToList(TBatchList& list, std::vector<std::string>&& given, bool isFile, const TAddPathHandler& onPath);

// A change made on disk outside the list: what stood at From (a file or a folder, with or
// without its trailing "/") now stands at To, or is gone when To is empty.
struct TPathChange {
  std::string From;
  std::string To;
};
// Brings the list in line with changes made on disk, applied in their order: an item at From, or
// inside the folder From, follows to To (as a new item in the same place, keeping its mark);
// with To empty it leaves the list, as does one whose new path another item already holds or
// that cannot be added. Returns the new items, in list order (their file information is read).
std::vector<TRenInfo*> FollowPathChanges(TBatchList& list, const std::vector<TPathChange>& changes);
// FollowPathChanges in three steps, for a caller whose thread may not wait on the disk: the
// list's items and paths are taken (TakeFollowedPaths), followed through the changes and looked up
// on another thread (LookUpFollowedPaths, which touches no item), and then, back on the list's
// thread, the items still in the list under the paths taken follow (ApplyFollowedPaths); items
// added or removed meanwhile are left as they are. The new items carry what the look-up learnt.
struct TFollowedPaths {
  struct TEntry {
    const TRenInfo* Item = nullptr;  // compared only, never read off the list's thread
    std::string From;
    std::string To;  // empty: the item leaves the list
    bool IsFile = true;
    bool Known = false;   // the look-up told Info
    bool Exists = false;  // anything stands at To (a dangling link included)
    platform::TFileStat Info;
  };
  std::vector<TEntry> Entries;  // every item when taken; those the changes moved once looked up
};
TFollowedPaths TakeFollowedPaths(const TBatchList& list);
void LookUpFollowedPaths(TFollowedPaths& paths, const std::vector<TPathChange>& changes);
// Returns the new items, in list order.
std::vector<TRenInfo*> ApplyFollowedPaths(TBatchList& list, const TFollowedPaths& paths);
// The same for a list of paths: a path at From, or inside the folder From, becomes the path it
// has under To; with To empty it leaves the list. The others keep their order.
void FollowPaths(std::vector<std::string>& paths, const std::vector<TPathChange>& changes);

// The state of the last sort, which the views read to show the sort mark.
struct TListSortState {
  std::unique_ptr<TColumn> SortColumn;
  bool SortDescending = false;
};
TListSortState& ListSortState();

// Sorts items by a column's sort texts in natural order (date columns by date, ties broken by the
// sub-second values). Returns the column's Sortable flag and does nothing when it is false, nor
// when the keys' values let go by the metadata store were being read again and the calling
// thread's work was stopped meanwhile (false then too). Each item's key is computed once; the
// merge sort is stable.
bool SortItemsByColumn(std::vector<std::unique_ptr<TRenInfo>>& items, const TColumn& column, bool descending);

// Called for every item that leaves a list through Extract or Remove (the thumbnails drop theirs).
using TItemExtractedHook = std::function<void(TRenInfo& item)>;
void SetItemExtractedHook(TItemExtractedHook hook);
// Tests slow or count the freeing of items a list lets go (cleared or removed): the hook runs
// before each is freed. An empty function removes it.
void SetItemFreeHookForTesting(std::function<void(const TRenInfo& item)> hook);

}  // namespace zelv
