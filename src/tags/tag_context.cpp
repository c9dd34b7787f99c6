/*
 * Keeps one process-wide batch record and answers how many checked items precede a given one, from
 * running counts built at the first question after the list is set.
 */
#include "tags/tag_context.h"

#include "items/ren_info.h"

namespace zelv {

TBatchContext& BatchContext() {
  static TBatchContext context;
  return context;
}

void TBatchContext::SetBatchItems(std::vector<TRenInfo*> items) {
  BatchItems = std::move(items);
  indexed_ = false;
  checkedBefore_.clear();
  byItem_.clear();
}

void TBatchContext::Index() const {
  checkedBefore_.assign(BatchItems.size(), 0);
  byItem_.clear();
  int32_t checked = 0;
  bool placed = true;  // every item's Index is its position
  for (size_t i = 0; i < BatchItems.size(); ++i) {
    const TRenInfo* item = BatchItems[i];
    // Stored before the item itself counts: checked, unchecked, checked gives 0, 1, 1.
    checkedBefore_[i] = checked;
    if (item->Checked) ++checked;
    placed = placed && item->Index == static_cast<int64_t>(i);
  }
  // An empty map tells CheckedItemsBefore that it can use Index directly as the position.
  if (!placed) {
    byItem_.reserve(BatchItems.size());
    for (size_t i = 0; i < BatchItems.size(); ++i) byItem_[BatchItems[i]] = i;
  }
  indexed_ = true;
}

void TBatchContext::Clear() {
  BatchItems.clear();
  indexed_ = false;
  checkedBefore_.clear();
  byItem_.clear();
  BatchItemCount = 0;
  StartTimeUsed = false;
  IncNrDirCounters.clear();
}

int32_t TBatchContext::CheckedItemsBefore(const TRenInfo* item) const {
  if (!item) return -1;
  if (!indexed_) Index();
  if (byItem_.empty()) {
    const auto at = static_cast<size_t>(item->Index);
    // The pointer comparison turns away an item outside the run whose Index happens to be in
    // range.
    return item->Index >= 0 && at < BatchItems.size() && BatchItems[at] == item ? checkedBefore_[at] : -1;
  }
  const auto it = byItem_.find(item);
  return it == byItem_.end() ? -1 : checkedBefore_[it->second];
}

}  // namespace zelv
