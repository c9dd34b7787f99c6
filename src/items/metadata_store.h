// TMetadataStore: what the items keep of their files' metadata, counted together against one
// bound ("metadata.listcachemb"). Each item whose values are loaded is one entry, counted at what
// its reader really holds plus a fixed part; when the entries pass the bound, the values of the
// least recently used items are let go (their readers made afresh, empty) and read again from the
// file when a tag, a column, a condition or a dialog next asks for them. One store serves every
// list of the program, so a list set aside and the one in view share the bound. Window thread
// only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zelv {

class TRenInfo;

class TMetadataStore {
public:
  // The fixed part of an entry beyond its reader: the item's links and the reader's pointer.
  static constexpr int64_t kEntryOverheadBytes = 64;

  TMetadataStore() = default;
  TMetadataStore(const TMetadataStore&) = delete;
  TMetadataStore& operator=(const TMetadataStore&) = delete;

  // The bound in bytes: the setting's, unless a test set its own (a negative value gives the
  // setting back).
  int64_t MaxBytes() const;
  void SetMaxBytes(int64_t bytes);

  int64_t Bytes() const { return bytes_; }
  size_t Count() const { return count_; }
  // How many times values were let go, and read again, since the program started.
  uint64_t LetGoCount() const { return letGo_; }
  uint64_t ReadAgainCount() const { return readAgain_; }

  // The item's values were just read: it is counted at bytes as the most recently used, and the
  // least recently used others let theirs go until the store is within its bound again. The item
  // itself stays even when it alone is past the bound: it is the one being asked for.
  void Keep(TRenInfo& item, int64_t bytes);
  // The item's values were used: it becomes the most recently used.
  void Touch(TRenInfo& item);
  // The item no longer holds counted values (its reader was made afresh).
  void Forget(TRenInfo& item);
  // The item is freed: forgotten, and no longer pinned.
  void Leave(TRenInfo& item);
  // Leave, made now for an item that is freed later on another thread: its freeing touches the
  // store no more.
  void LeaveBeforeFreeing(TRenInfo& item);
  // An item whose values are on show (the details panel holds pointers into them) keeps them
  // whatever the bound; one at a time, nullptr for none.
  void Pin(const TRenInfo* item) { pinned_ = item; }
  const TRenInfo* Pinned() const { return pinned_; }
  // The item's readers or ExifTool values were made afresh, read again or dropped: what points
  // into them is stale. Counted for the pinned item only, so that whoever shows it can tell.
  void Changed(const TRenInfo& item) {
    if (&item == pinned_) ++pinnedChanges_;
  }
  uint64_t PinnedChanges() const { return pinnedChanges_; }
  // Called by an item when it reads its let-go values again.
  void NoteReadAgain() { ++readAgain_; }
  // An item held is never let go, whatever the bound: a read is storing its values, or a batch is
  // using them. Holds nest; the store trims again at the next Keep after the last is released.
  void Hold(TRenInfo& item);
  void Release(TRenInfo& item);
  // How many items of the size of those kept now fit in half the bound (at least one): what one
  // read of many items may hold at once.
  size_t ItemsThatFit() const;

private:
  void Unlink(TRenInfo& item);
  void PushNewest(TRenInfo& item);
  void Trim(const TRenInfo& keep);

  TRenInfo* oldest_ = nullptr;
  TRenInfo* newest_ = nullptr;
  const TRenInfo* pinned_ = nullptr;
  uint64_t pinnedChanges_ = 0;
  int64_t bytes_ = 0;
  size_t count_ = 0;
  int64_t maxBytes_ = -1;
  uint64_t letGo_ = 0;
  uint64_t readAgain_ = 0;
};

// The program's one store (never destroyed: items may outlive static objects).
TMetadataStore& MetadataStore();

// Holds items in the program's store for the length of a scope.
class TMetadataHold {
public:
  explicit TMetadataHold(TRenInfo& item);
  explicit TMetadataHold(std::vector<TRenInfo*> items);
  ~TMetadataHold();
  TMetadataHold(const TMetadataHold&) = delete;
  TMetadataHold& operator=(const TMetadataHold&) = delete;

private:
  std::vector<TRenInfo*> items_;
};

}  // namespace zelv
