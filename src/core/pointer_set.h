// TPointerSet: a set of pointers in one flat table (open addressing, linear probing). Asking
// whether each of 100,000 items is in a selection is a pass over the list, not 100,000 walks
// through hash buckets.
#pragma once

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace zelv {

class TPointerSet {
public:
  bool count(const void* p) const {
    if (size_ == 0 || !p) return false;
    for (size_t i = Slot(p);; i = (i + 1) & mask_) {
      if (slots_[i] == p) return true;
      if (slots_[i] == nullptr) return false;
    }
  }
  // True when p was not in the set yet.
  bool insert(const void* p) {
    if (!p) return false;
    if ((used_ + 1) * 4 > slots_.size() * 3) Grow(std::max<size_t>(16, (size_ + 1) * 2));
    size_t free = SIZE_MAX;
    size_t i = Slot(p);
    for (;; i = (i + 1) & mask_) {
      if (slots_[i] == p) return false;
      if (slots_[i] == Tomb() && free == SIZE_MAX) free = i;
      if (slots_[i] == nullptr) break;
    }
    if (free == SIZE_MAX) {
      free = i;
      ++used_;
    }
    slots_[free] = p;
    ++size_;
    return true;
  }
  size_t erase(const void* p) {
    if (size_ == 0 || !p) return 0;
    for (size_t i = Slot(p);; i = (i + 1) & mask_) {
      if (slots_[i] == p) {
        slots_[i] = Tomb();
        --size_;
        return 1;
      }
      if (slots_[i] == nullptr) return 0;
    }
  }
  void clear() {
    slots_.clear();
    mask_ = 0;
    size_ = used_ = 0;
  }
  void reserve(size_t n) {
    if (n * 4 > slots_.size() * 3) Grow(n);
  }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Any member (the only one when size() is 1); nullptr when empty.
  const void* Any() const {
    for (const void* p : slots_)
      if (p && p != Tomb()) return p;
    return nullptr;
  }
  void swap(TPointerSet& other) noexcept {
    slots_.swap(other.slots_);
    std::swap(mask_, other.mask_);
    std::swap(size_, other.size_);
    std::swap(used_, other.used_);
  }

private:
  static const void* Tomb() { return reinterpret_cast<const void*>(uintptr_t{1}); }
  size_t Slot(const void* p) const {
    uint64_t h = reinterpret_cast<uintptr_t>(p);
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    return static_cast<size_t>(h) & mask_;
  }
  void Grow(size_t atLeast) {
    size_t capacity = 16;
    while (capacity * 3 < atLeast * 4) capacity *= 2;
    std::vector<const void*> old;
    old.swap(slots_);
    slots_.assign(capacity, nullptr);
    mask_ = capacity - 1;
    size_ = used_ = 0;
    for (const void* p : old)
      if (p && p != Tomb()) insert(p);
  }

  std::vector<const void*> slots_;
  size_t mask_ = 0;
  size_t size_ = 0;
  size_t used_ = 0;  // members and tombstones
};

}  // namespace zelv
