/*
 * Strings the counted items into a doubly linked list, oldest to newest, through links held in the
 * items themselves, so a used item moves to the newest end without a search. Keep counts an item,
 * puts it there and trims from the oldest end. An item is in the list exactly while its
 * metaCounted_ is set, and bytes_ and count_ cover just those items.
 */
#include "items/metadata_store.h"

#include <algorithm>

#include "core/config.h"
#include "items/ren_info.h"

namespace zelv {

TMetadataStore& MetadataStore() {
  static auto* store = new TMetadataStore;
  return *store;
}

int64_t TMetadataStore::MaxBytes() const {
  return maxBytes_ >= 0 ? maxBytes_ : static_cast<int64_t>(Config.MetadataListCacheMB) << 20;
}

void TMetadataStore::SetMaxBytes(int64_t bytes) { maxBytes_ = bytes; }

// A missing neighbour means the item is at that end, so the store's own end pointer moves instead.
// Call it only for a listed item: one with both links null would empty the whole list.
void TMetadataStore::Unlink(TRenInfo& item) {
  (item.metaOlder_ ? item.metaOlder_->metaNewer_ : oldest_) = item.metaNewer_;
  (item.metaNewer_ ? item.metaNewer_->metaOlder_ : newest_) = item.metaOlder_;
  item.metaOlder_ = item.metaNewer_ = nullptr;
}

void TMetadataStore::PushNewest(TRenInfo& item) {
  item.metaOlder_ = newest_;
  item.metaNewer_ = nullptr;
  (newest_ ? newest_->metaNewer_ : oldest_) = &item;
  newest_ = &item;
}

void TMetadataStore::Keep(TRenInfo& item, int64_t bytes) {
  // Takes the old count off first: an item kept at 1000 bytes and now at 3000 goes from 1064 to
  // 3064, not to their sum.
  Forget(item);
  item.metaBytes_ = bytes + kEntryOverheadBytes;
  item.metaCounted_ = true;
  bytes_ += item.metaBytes_;
  ++count_;
  PushNewest(item);
  Trim(item);
}

void TMetadataStore::Touch(TRenInfo& item) {
  if (!item.metaCounted_ || newest_ == &item) return;
  Unlink(item);
  PushNewest(item);
}

void TMetadataStore::Leave(TRenInfo& item) {
  if (pinned_ == &item) pinned_ = nullptr;
  Forget(item);
}

void TMetadataStore::LeaveBeforeFreeing(TRenInfo& item) {
  Leave(item);
  item.detached_ = true;
}

void TMetadataStore::Forget(TRenInfo& item) {
  if (!item.metaCounted_) return;
  Unlink(item);
  bytes_ -= item.metaBytes_;
  --count_;
  item.metaBytes_ = 0;
  item.metaCounted_ = false;
}

void TMetadataStore::Trim(const TRenInfo& keep) {
  const int64_t bound = MaxBytes();
  TRenInfo* next = oldest_;
  while (bytes_ > bound && next) {
    TRenInfo* item = next;
    // Read before Forget clears the item's links.
    next = item->metaNewer_;
    // Skipped items stay counted, so the walk can end with the store still past its bound.
    if (item == &keep || item == pinned_ || item->metaHolds_ > 0) continue;
    // Taken out of the count first: letting go makes a fresh reader, which is not counted.
    Forget(*item);
    item->LetGoMetadata();
    ++letGo_;
  }
}

void TMetadataStore::Hold(TRenInfo& item) { ++item.metaHolds_; }

void TMetadataStore::Release(TRenInfo& item) {
  if (item.metaHolds_ > 0) --item.metaHolds_;
}

// With a 64 MiB bound and nothing kept, 32 MiB over 32 KiB gives 1024 items.
size_t TMetadataStore::ItemsThatFit() const {
  // Before anything is kept, a photo's worth of values is a fair guess.
  const int64_t each = count_ > 0 ? std::max<int64_t>(bytes_ / static_cast<int64_t>(count_), 1) : 32 << 10;
  // More would let the first of them go again before whoever asked could use them.
  return std::max<size_t>(1, static_cast<size_t>(MaxBytes() / 2 / each));
}

TMetadataHold::TMetadataHold(TRenInfo& item) : items_{&item} { MetadataStore().Hold(item); }

TMetadataHold::TMetadataHold(std::vector<TRenInfo*> items) : items_(std::move(items)) {
  for (TRenInfo* item : items_) MetadataStore().Hold(*item);
}

TMetadataHold::~TMetadataHold() {
  for (TRenInfo* item : items_) MetadataStore().Release(*item);
}

}  // namespace zelv
