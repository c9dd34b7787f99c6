#include "tags/tag_context.h"

#include "items/ren_info.h"

namespace zelv {

TBatchContext& BatchContext() {
  static TBatchContext context;
  return context;
}

void TBatchContext::SetBatchItems(std::vector<TRenInfo*> items) {
  BatchItems = std::move(items);
  checkedBefore_.clear();
  checkedBefore_.reserve(BatchItems.size());
  int32_t checked = 0;
  for (const TRenInfo* item : BatchItems) {
    checkedBefore_[item] = checked;
    if (item->Checked) ++checked;
  }
}

void TBatchContext::Clear() {
  BatchItems.clear();
  checkedBefore_.clear();
  BatchItemCount = 0;
  StartTimeUsed = false;
  IncNrDirCounters.clear();
}

int32_t TBatchContext::CheckedItemsBefore(const TRenInfo* item) const {
  const auto it = checkedBefore_.find(item);
  return it == checkedBefore_.end() ? -1 : it->second;
}

}  // namespace zelv
