// TBoundedCache: values kept by a text key, bounded both by a number of entries and by what the
// entries hold. Each entry counts its whole cost (its key, the value's own estimate and a fixed
// part for the list and index nodes), so that many small values under long keys fill it as
// surely as a few large ones. The least recently used entries go first, each one whole; an entry
// that alone costs more than the bound is not kept at all. Not thread-safe: callers lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace zelv {

template <class Value>
class TBoundedCache {
public:
  // The fixed part of an entry: its list node, its index node and bucket, the key's own head.
  static constexpr int64_t kEntryOverheadBytes = 128;

  TBoundedCache(size_t maxEntries, int64_t maxBytes) : maxEntries_(maxEntries), maxBytes_(maxBytes) {}
  TBoundedCache(const TBoundedCache&) = delete;
  TBoundedCache& operator=(const TBoundedCache&) = delete;

  // The value kept for key, now the most recently used; nullptr when absent. The pointer stays
  // valid until the cache next changes.
  Value* Find(std::string_view key) {
    auto it = index_.find(key);
    if (it == index_.end()) return nullptr;
    order_.splice(order_.begin(), order_, it->second);
    return &it->second->Data;
  }

  // Keeps value under key (replacing what was kept there), valueBytes being the value's own
  // estimate; older entries go until both bounds hold again. Returns the kept value, or nullptr
  // when the entry alone is past the bound and so was not kept.
  Value* Put(std::string key, Value value, int64_t valueBytes) {
    Erase(key);
    const int64_t cost = EntryCost(key, valueBytes);
    if (cost > maxBytes_ || maxEntries_ == 0) return nullptr;
    order_.push_front(TEntry{std::move(key), std::move(value), cost});
    index_.emplace(std::string_view(order_.front().Key), order_.begin());
    bytes_ += cost;
    Trim();
    return &order_.front().Data;
  }

  void Erase(std::string_view key) {
    auto it = index_.find(key);
    if (it == index_.end()) return;
    auto entry = it->second;
    index_.erase(it);
    bytes_ -= entry->Cost;
    order_.erase(entry);
  }

  void Clear() {
    index_.clear();
    order_.clear();
    bytes_ = 0;
  }

  void SetLimits(size_t maxEntries, int64_t maxBytes) {
    maxEntries_ = maxEntries;
    maxBytes_ = maxBytes;
    Trim();
  }

  size_t Count() const { return order_.size(); }
  int64_t Bytes() const { return bytes_; }  // every entry's whole cost
  size_t MaxEntries() const { return maxEntries_; }
  int64_t MaxBytes() const { return maxBytes_; }

  static int64_t EntryCost(const std::string& key, int64_t valueBytes) {
    return kEntryOverheadBytes + static_cast<int64_t>(key.capacity()) + (valueBytes > 0 ? valueBytes : 0);
  }

private:
  struct TEntry {
    std::string Key;
    Value Data;
    int64_t Cost = 0;
  };

  void Trim() {
    while (!order_.empty() && (order_.size() > maxEntries_ || bytes_ > maxBytes_)) {
      index_.erase(std::string_view(order_.back().Key));
      bytes_ -= order_.back().Cost;
      order_.pop_back();
    }
  }

  size_t maxEntries_;
  int64_t maxBytes_;
  int64_t bytes_ = 0;
  std::list<TEntry> order_;  // most recently used first
  // Views of the keys held in order_ (list nodes never move), so that a key is kept once.
  std::unordered_map<std::string_view, typename std::list<TEntry>::iterator> index_;
};

}  // namespace zelv
