// The reading of one file: one budget, shared by every reader of the file (the format's reader
// and the child readers of its embedded blocks), for the work done and for what the item keeps.
//
// Work is counted in units that weigh about as much as parsing one byte of XML: each stream read
// costs a unit plus one for every 16 bytes it returns (copying is cheap), each byte unpacked a
// unit (a stream that packs a thousand to one unpacks no faster than XML parses), each byte of
// XML parsed a unit, each value an XML reader stores kMetaValueCost units
// plus its bytes. The budget is sized so that one
// file's reading ends well within a second; past it the reading stops with EMetaReadBudgetError.
// What the item keeps is bounded in values and bytes: a value past the bound is not kept, and the
// reading goes on only as far as its work budget allows. Either way the file's values read so far
// stay, and the reading is marked cut (TMetaData::LoadFromFile tells it in the item's values).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/exception.h"

namespace zelv {

// The reading of a file passed its work budget; the values read before stay.
class EMetaReadBudgetError : public Exception {
public:
  EMetaReadBudgetError() : Exception("The metadata of the file is too large to read whole") {}
};

struct TMetaReadLimits {
  uint64_t Work = uint64_t{32} << 20;  // units of work (see above)
  size_t Values = 2000;                // values one file's readers keep
  size_t Bytes = size_t{2} << 20;      // and their bytes, names and kMetaValueOverhead included
};

// What storing one value costs in work beyond its bytes: a dictionary entry, its key and a
// registry lookup weigh about as much as parsing a kilobyte.
constexpr uint64_t kMetaValueCost = 1024;
// What one kept value costs beyond its name and text: the hash node with its two strings.
constexpr size_t kMetaValueOverhead = 64;
// The longest value kept; a longer one is cut at a character boundary.
constexpr size_t kMaxMetaValueBytes = size_t{1} << 20;
// The largest block a reader gathers whole for a child reader (an XMP packet, an EXIF block, an
// archive member), packed or unpacked. Real ones are a few KB to a few MB; anything larger is not
// metadata worth holding in memory.
constexpr uint64_t kMaxMetaBlockBytes = uint64_t{64} << 20;

// The limits in force; tests and fuzz targets set small ones. Returns those in force before.
const TMetaReadLimits& MetaReadLimits();
TMetaReadLimits SetMetaReadLimits(const TMetaReadLimits& limits);

// Cuts text to kMaxMetaValueBytes at a character boundary.
void CapMetaValue(std::string& text);
// Whether a value as kept may be one cut at kMaxMetaValueBytes: a cut ends within a character of
// the bound. Whoever uses a value whole (a condition, a script) refuses such a one.
inline bool MetaValueMayBeCut(std::string_view value) { return value.size() + 3 >= kMaxMetaValueBytes; }

// One file's reading while it lasts: the names it adds to the field-name registry, the work its
// readers do and the values they keep are counted here. A reading opened inside another is
// another file's (the values of each item of a group that ExifTool read together). Readers used
// with no reading open spend nothing and keep without bound, except that each XML reading
// (TXmlWork) then has a work budget of its own. One per thread at a time.
class TMetaFileRead {
public:
  TMetaFileRead();
  ~TMetaFileRead();
  TMetaFileRead(const TMetaFileRead&) = delete;
  TMetaFileRead& operator=(const TMetaFileRead&) = delete;

  // The reading open on this thread, or nullptr.
  static TMetaFileRead* Current();

  // Spends units of work; throws EMetaReadBudgetError, and marks the reading cut, once the
  // budget would be passed.
  void Spend(uint64_t units);
  // Throws as Spend would, spending nothing: a block about to be gathered whose work alone
  // passes what is left is refused before it is read.
  void Check(uint64_t units);
  // Whether units of work are still left.
  bool CanSpend(uint64_t units) const;
  // Counts a value of that many bytes (name and text) as kept; false (and the reading marked
  // cut) when the item's bounds refuse it. Never throws, so stores that open a reading
  // (ExifTool's output) can use it.
  bool Keep(size_t bytes);
  // Whether a value of that many bytes would be kept; nothing is counted.
  bool CanKeep(size_t bytes) const;
  // A value grew by that many bytes (a reader completing a value it stored); false as Keep.
  bool Grow(size_t bytes);

  void MarkCut() { cut_ = true; }
  // Something of the file was not read or not kept for the budget.
  bool Cut() const { return cut_; }
  uint64_t Work() const { return work_; }
  size_t KeptValues() const { return values_; }
  size_t KeptBytes() const { return bytes_; }

  size_t Keys = 0;      // names this file added to the registry
  size_t KeyBytes = 0;  // and their cost

private:
  uint64_t work_ = 0;
  size_t values_ = 0;
  size_t bytes_ = 0;
  bool cut_ = false;
  TMetaFileRead* outer_;
};

// Spends on the reading open on this thread; nothing when none is open.
void SpendMetaRead(uint64_t units);
// Checks a block of work against the reading open on this thread (TMetaFileRead::Check).
void CheckMetaRead(uint64_t units);
// Whether a block of that many units of work still fits the reading open on this thread (true
// when none is open); when it does not, the reading is marked cut. Readers ask before they gather
// a block for a child reader, and pass over a block that does not fit, so that the blocks after
// it are still read.
bool AffordMetaRead(uint64_t units);
// A reader leaves bytes of the file for one of its own limits (a block too large to hold, a text
// cut at its longest length, a count or depth past its bound): the item keeps less than the file
// holds, so the reading open on this thread is marked cut. Nothing when none is open.
void MarkMetaReadCut();
// How often a reader on this thread left bytes for one of its limits (MarkMetaReadCut), whether
// a reading was open or not. A caller that takes a reader's whole text outside one file's
// reading (the page texts of a PDF) compares it before and after, so that a text one of the
// limits left short never passes for the whole.
uint64_t MetaCutMarks();
// Whether size is within limit; when it is not, the reading is marked cut (MarkMetaReadCut).
bool WithinMetaLimit(uint64_t size, uint64_t limit);
// Whether a block of that many bytes, about to be gathered whole for a child reader, is within
// limit and fits the work left (AffordMetaRead); either way a block passed over marks the reading
// cut.
bool AffordMetaBlock(uint64_t bytes, uint64_t limit = kMaxMetaBlockBytes);

}  // namespace zelv
