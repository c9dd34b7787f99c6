// Where the writes of the settings file go. By default TConfig::Save writes the file at once, on
// the calling thread. The window hands them to a writer of its own that makes them off its thread
// one after the other: Save then takes what the settings hold at that moment, and the write reads
// the file's other members and writes the whole file (atomically, as always) on that thread.
#pragma once

#include <functional>
#include <utility>

namespace zelv {

struct TConfigWrites {
  // Takes a write of the settings file to make after those taken before; a write still waiting
  // for its turn may be dropped for this one, which holds the later state.
  std::function<void(std::function<void()> write)> Hand;
  // Returns once every write taken so far has been made; may be called on any thread.
  std::function<void()> Wait;
  // Who set them.
  const void* Owner = nullptr;
};

// Sets where the writes go (an empty Hand: made at once) and returns what was set before.
TConfigWrites SetConfigWrites(TConfigWrites writes);
// The writes are made at once again, when owner set where they go now.
void ClearConfigWrites(const void* owner);
// Waits for the writes handed over so far: before the file is read, copied or written otherwise.
// On the window's thread the wait is made as its other calls to the disk are.
void WaitForConfigWrites();

// While this lives, Save writes the file at once on the calling thread, after the writes handed
// over so far: for work that holds the window anyway and gives back right after what the settings
// held (a write handed over would keep a copy of it until the writer has made it).
class TConfigWritesHere {
public:
  TConfigWritesHere() {
    WaitForConfigWrites();
    outer_ = SetConfigWrites({});
  }
  ~TConfigWritesHere() { SetConfigWrites(std::move(outer_)); }
  TConfigWritesHere(const TConfigWritesHere&) = delete;
  TConfigWritesHere& operator=(const TConfigWritesHere&) = delete;

private:
  TConfigWrites outer_;
};

}  // namespace zelv
