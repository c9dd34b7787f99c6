// The batch context the tags read: set by the batch runner at the start of every run so that
// every item of one batch sees the same item list, count and clock.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/date_time.h"

namespace zelv {

class TRenInfo;

struct TBatchContext {
  // The items of the running batch in list order; empty outside a batch.
  std::vector<TRenInfo*> BatchItems;
  // The number of items the run works on (its checked items when counters skip unchecked ones).
  // Not limited to 16 bits: counters and padding stay right above 65,535 items.
  uint32_t BatchItemCount = 0;
  TDateTime BatchStartTime = 0;
  // BatchStartTime went into a name or a date of the run: another run gives other ones.
  bool StartTimeUsed = false;
  TDateTime StartTimeForNames() {
    StartTimeUsed = true;
    return BatchStartTime;
  }
  // Per-folder numbers of <inc nrdir>: folder key (exact path) -> last number given.
  std::unordered_map<std::string, int64_t> IncNrDirCounters;

  // Sets the items of a run. They are indexed once, when a count is first asked (few runs ask),
  // so that position lookups are not a search per item.
  void SetBatchItems(std::vector<TRenInfo*> items);
  // Forgets the run (items, count, per-folder numbers).
  void Clear();
  // How many checked items stand before item in BatchItems; -1 when the item is not in the run.
  // Asked on the run's thread.
  int32_t CheckedItemsBefore(const TRenInfo* item) const;

private:
  void Index() const;
  // By position in BatchItems. A run's items know their positions (Index); items that do not are
  // found through byItem_, made only for them.
  mutable bool indexed_ = false;
  mutable std::vector<int32_t> checkedBefore_;
  mutable std::unordered_map<const TRenInfo*, size_t> byItem_;
};

// The program-wide batch context.
TBatchContext& BatchContext();

}  // namespace zelv
