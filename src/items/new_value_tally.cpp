/*
 * Keeps a running total of the new values' bytes by adding differences, so the list is summed only
 * once, at the start. BeginItem records an item's size, and the next BeginItem, BeginStep or
 * EndStep adds what changed since. Changes meet the bound in Add, where the first to pass it sets
 * over_ for good, writes the message and stops the work.
 */
#include "items/new_value_tally.h"

#include "core/work_turn.h"
#include "items/ren_info.h"

namespace zelv {
namespace {

thread_local TNewValueTally* currentTally = nullptr;
int64_t boundForTesting = -1;

std::string BoundText(int64_t bytes) {
  constexpr int64_t kMiB = int64_t{1} << 20;
  return bytes >= kMiB && bytes % kMiB == 0 ? std::to_string(bytes / kMiB) + " MiB" : std::to_string(bytes) + " bytes";
}

}  // namespace

int64_t NewValueBytes(const TRenInfo& item) {
  // Compares addresses, not text: a folder sharing its string with Path adds nothing, while an
  // equal text in a string of its own is counted.
  const bool ownFolder = &item.NewPath.str() != &item.Path.str();
  return static_cast<int64_t>(item.NewName.size()) + (ownFolder ? static_cast<int64_t>(item.NewPath.size()) : 0);
}

TNewValueTally* CurrentNewValueTally() { return currentTally; }

int64_t TNewValueTally::Bound() { return boundForTesting >= 0 ? boundForTesting : kMaxListNewValueBytes; }

void TNewValueTally::SetBoundForTesting(int64_t bytes) { boundForTesting = bytes; }

TNewValueTally::TNewValueTally(const std::vector<TRenInfo*>& items) : outer_(currentTally) {
  for (const TRenInfo* item : items) bytes_ += NewValueBytes(*item);
  currentTally = this;
  // Stops a run whose items are past the bound before its first step.
  Add(0);
}

TNewValueTally::~TNewValueTally() { currentTally = outer_; }

void TNewValueTally::BeginStep(std::string step) {
  EndStep();
  step_ = std::move(step);
}

bool TNewValueTally::BeginItem(const TRenInfo& item) {
  EndStep();
  begun_ = &item;
  begunBytes_ = NewValueBytes(item);
  return !over_;
}

void TNewValueTally::EndStep() {
  if (!begun_) return;
  const TRenInfo* item = begun_;
  begun_ = nullptr;
  // The item must still exist here: begun at 20 bytes and now at 50, it adds 30.
  Add(NewValueBytes(*item) - begunBytes_);
}

bool TNewValueTally::Note(const TRenInfo& item, int64_t bytesBefore) { return Add(NewValueBytes(item) - bytesBefore); }

bool TNewValueTally::Add(int64_t delta) {
  bytes_ += delta;
  if (over_ || bytes_ <= Bound()) return !over_;
  over_ = true;
  message_ = "The new names and folders of the list grew past " + BoundText(Bound()) + " together" +
             (step_.empty() ? std::string() : " in " + step_) +
             ": the run was stopped before they took more memory";
  // The run's items go on no further: the window's next turn ends it.
  StopWork();
  return false;
}

}  // namespace zelv
