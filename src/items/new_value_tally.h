// TNewValueTally: what the new names and output folders of one run's items hold together,
// bounded as a whole. Each name is bounded on its own (kMaxNewNameBytes), but a long folder
// template over tens of thousands of items would still take gigabytes; the tally counts each
// item's new values as the methods and the script make them, and past the bound it stops the run
// with a message that says so, at most one item's values later.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zelv {

class TRenInfo;

// Far above any real list: 30,000 items with names and folders of 16 KiB each.
inline constexpr int64_t kMaxListNewValueBytes = int64_t{512} << 20;

// What an item's new values hold: its new name, and its new folder when that is its own.
int64_t NewValueBytes(const TRenInfo& item);

class TNewValueTally {
public:
  // Opens the tally of one run over items as they stand, on the calling thread (the one open
  // before it comes back at its end).
  explicit TNewValueTally(const std::vector<TRenInfo*>& items);
  ~TNewValueTally();
  TNewValueTally(const TNewValueTally&) = delete;
  TNewValueTally& operator=(const TNewValueTally&) = delete;

  // The step that works on the items from now on, as the message names it ("the method New Name").
  void BeginStep(std::string step);
  // The step is about to work on item: the item begun before it is counted as it stands now.
  // False once the bound was passed.
  bool BeginItem(const TRenInfo& item);
  // Counts the item begun last; the step is over.
  void EndStep();
  // Counts a change of item's new values made in one go, bytesBefore being NewValueBytes before it.
  bool Note(const TRenInfo& item, int64_t bytesBefore);

  int64_t Bytes() const { return bytes_; }
  bool Over() const { return over_; }
  // What stopped the run, when it was stopped.
  const std::string& Message() const { return message_; }

  // The bound in force: kMaxListNewValueBytes unless a test set its own (negative: the default).
  static int64_t Bound();
  static void SetBoundForTesting(int64_t bytes);

private:
  bool Add(int64_t delta);

  int64_t bytes_ = 0;
  const TRenInfo* begun_ = nullptr;
  int64_t begunBytes_ = 0;
  std::string step_;
  std::string message_;
  bool over_ = false;
  TNewValueTally* outer_;
};

// The calling thread's open tally, or nullptr.
TNewValueTally* CurrentNewValueTally();

}  // namespace zelv
