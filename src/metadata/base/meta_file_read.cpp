/*
 * Counts what one file's reading costs and keeps, against limits shared by the whole process.
 * Constructing a TMetaFileRead makes it the thread's current reading and destroying it brings back
 * the one before, so readings must end in the reverse order they began. The free functions reach
 * that reading through the thread-local pointer, so readers need not pass it along. Work past its
 * budget throws, while a value past its bounds is refused with false.
 */
#include "metadata/base/meta_file_read.h"

#include <algorithm>

namespace zelv {

namespace {

thread_local TMetaFileRead* currentRead = nullptr;
thread_local uint64_t cutMarks = 0;

TMetaReadLimits& Limits() {
  static TMetaReadLimits limits;
  return limits;
}

}  // namespace

const TMetaReadLimits& MetaReadLimits() { return Limits(); }

TMetaReadLimits SetMetaReadLimits(const TMetaReadLimits& limits) {
  const TMetaReadLimits before = Limits();
  Limits() = limits;
  return before;
}

void CapMetaValue(std::string& text) {
  if (text.size() <= kMaxMetaValueBytes) return;
  // text[cut] is the first byte dropped. If a three-byte character starts at 1048575, byte 1048576
  // is a continuation, so cut steps back to 1048575 and the whole character goes.
  size_t cut = kMaxMetaValueBytes;
  // Step back over continuation bytes so no character is split.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  // The item keeps less than the file holds: its metadata says so.
  MarkMetaReadCut();
}

TMetaFileRead::TMetaFileRead() : outer_(currentRead) { currentRead = this; }

TMetaFileRead::~TMetaFileRead() { currentRead = outer_; }

TMetaFileRead* TMetaFileRead::Current() { return currentRead; }

bool TMetaFileRead::CanSpend(uint64_t units) const {
  const uint64_t limit = Limits().Work;
  // Compared by subtraction because work_ + units could wrap around; the first test keeps limit -
  // units from doing so. With a limit of 100 and 90 spent, 10 fits and 11 does not.
  return units <= limit && work_ <= limit - units;
}

void TMetaFileRead::Check(uint64_t units) {
  if (CanSpend(units)) return;
  // Set before the throw, so the mark outlasts the exception.
  cut_ = true;
  throw EMetaReadBudgetError();
}

void TMetaFileRead::Spend(uint64_t units) {
  Check(units);
  work_ += units;
}

bool TMetaFileRead::CanKeep(size_t bytes) const {
  const TMetaReadLimits& limits = Limits();
  return values_ < limits.Values && bytes + kMetaValueOverhead <= limits.Bytes - std::min(limits.Bytes, bytes_);
}

bool TMetaFileRead::Keep(size_t bytes) {
  const TMetaReadLimits& limits = Limits();
  const size_t cost = bytes + kMetaValueOverhead;
  // The min turns the room left into 0 when bytes_ is already above a limit lowered meanwhile. A
  // refusal counts nothing, so a smaller value may still fit later.
  if (values_ >= limits.Values || cost > limits.Bytes - std::min(limits.Bytes, bytes_)) {
    cut_ = true;
    return false;
  }
  ++values_;
  bytes_ += cost;
  return true;
}

bool TMetaFileRead::Grow(size_t bytes) {
  const TMetaReadLimits& limits = Limits();
  if (bytes > limits.Bytes - std::min(limits.Bytes, bytes_)) {
    cut_ = true;
    return false;
  }
  // No overhead and no new value: Keep counted both when the value was first stored.
  bytes_ += bytes;
  return true;
}

void SpendMetaRead(uint64_t units) {
  if (TMetaFileRead* read = currentRead) read->Spend(units);
}

void CheckMetaRead(uint64_t units) {
  if (TMetaFileRead* read = currentRead) read->Check(units);
}

bool AffordMetaRead(uint64_t units) {
  TMetaFileRead* read = currentRead;
  if (!read || read->CanSpend(units)) return true;
  read->MarkCut();
  return false;
}

void MarkMetaReadCut() {
  ++cutMarks;
  if (TMetaFileRead* read = currentRead) read->MarkCut();
}

uint64_t MetaCutMarks() { return cutMarks; }

bool WithinMetaLimit(uint64_t size, uint64_t limit) {
  if (size <= limit) return true;
  MarkMetaReadCut();
  return false;
}

bool AffordMetaBlock(uint64_t bytes, uint64_t limit) { return WithinMetaLimit(bytes, limit) && AffordMetaRead(bytes); }

}  // namespace zelv
