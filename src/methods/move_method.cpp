#include "methods/move_method.h"

#include <algorithm>

#include "core/lang.h"
#include "core/text_utils.h"
#include "core/utf8.h"
#include "items/ren_info.h"
#include "methods/work_text.h"
#include "tags/prepared_tags.h"
#include "tags/tag_sort.h"

namespace zelv {

namespace {

// The text measured in the unit positions count in: bytes for expressions, else characters.
int64_t UnitCount(const std::string& text, bool bytes) {
  return bytes ? static_cast<int64_t>(text.size()) : Utf8Length(text);
}

// The byte offset of unit index (from 0, clamped to the text). A byte offset inside a character
// moves to that character's start, or with roundUp past its end, so a cut never splits one.
size_t UnitToByte(const std::string& text, int64_t index, bool bytes, bool roundUp) {
  const int64_t units = UnitCount(text, bytes);
  index = std::clamp<int64_t>(index, 0, units);
  if (!bytes) return Utf8ByteOffset(text, static_cast<int32_t>(index) + 1);
  const auto byte = static_cast<size_t>(index);
  if (byte >= text.size()) return text.size();
  const size_t start = Utf8ByteOffset(text, Utf8PositionOfByte(text, byte));
  return (start == byte || !roundUp) ? start : start + CodePointSize(text, start);
}

// Moves count units from position from to before position to; every position counts from 1.
std::string MoveBlock(const std::string& text, int64_t from, int64_t count, int64_t to, bool backwards, bool bytes) {
  if (backwards && to < 2) to = 1;
  if (from <= 0 || count <= 0 || to <= 0) return text;
  if (backwards) from = from - count + 1;
  // A block reaching before the start is cut at the start; moving units that were never cut out
  // would duplicate them.
  if (from < 1) {
    count += from - 1;
    from = 1;
    if (count <= 0) return text;
  }
  const size_t first = UnitToByte(text, from - 1, bytes, false);
  const size_t last = UnitToByte(text, from - 1 + count, bytes, true);
  if (last <= first) return text;
  const std::string block = text.substr(first, last - first);
  if (backwards) to = to - count + 1;
  if (from + count < to) to = to - UnitCount(block, bytes) + 1;
  std::string rest = text;
  rest.erase(first, last - first);
  if (to >= UnitCount(rest, bytes)) return rest + block;
  if (to < 1) return block + rest;
  rest.insert(UnitToByte(rest, to - 1, bytes, false), block);
  return rest;
}

}  // namespace

std::string TBatchMethodMove::GetCaption() const { return Lang(TLangId::methodname_move); }

void TBatchMethodMove::Apply(const TRenInfoList& items, bool /*testMode*/) {
  const bool compiled = GetPreparedTags(MoveFrom) && GetPreparedTags(MoveTo) && GetPreparedTags(MoveCount);

  for (size_t i = 0; i < items.size(); ++i) {
    TRenInfo& item = *items[i];
    if (!PassesAndCompiled(item, compiled)) continue;
    const auto index = static_cast<int32_t>(i);
    const std::string original = GetWorkText(item, ApplyTo);
    std::string work = original;
    try {
      const int32_t from = ResolvePosition(work, MoveFrom, index, 1, item, false, Backwards, RegularExpressions);
      const int32_t to = ResolvePosition(work, MoveTo, index, Relative && !RegularExpressions ? from : 1, item,
                                         false, Backwards, RegularExpressions);
      const int32_t count = ResolvePosition(work, MoveCount, index, from, item, true, Backwards, RegularExpressions);
      work = MoveBlock(work, from, count, to, Backwards, RegularExpressions);
    } catch (const Exception& e) {
      item.SetRegexError(e);
    }
    // Writing back an unchanged extension part would give a name without one a trailing dot.
    if (work != original) SetWorkText(item, ApplyTo, work);
  }
}

namespace {

// The settings, in key order; an empty position reads as "1".
const TMethodSetting kSettings[] = {
    TextSetting("movefrom", &TBatchMethodMove::MoveFrom, "1"),
    TextSetting("movecount", &TBatchMethodMove::MoveCount, "1"),
    TextSetting("moveto", &TBatchMethodMove::MoveTo, "1"),
    BoolSetting("relative", &TBatchMethodMove::Relative),
    BoolSetting("backwards", &TBatchMethodMove::Backwards),
    ApplyToSetting(&TBatchMethodMove::ApplyTo),
    BoolSetting("regularexpressions", &TBatchMethodMove::RegularExpressions),
};

}  // namespace

TMethodSettings TBatchMethodMove::Settings() const { return kSettings; }

}  // namespace zelv
