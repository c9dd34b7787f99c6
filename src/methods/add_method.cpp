#include "methods/add_method.h"

#include "core/lang.h"
#include "core/text_utils.h"
#include "core/utf8.h"
#include "items/ren_info.h"
#include "methods/work_text.h"
#include "tags/prepared_tags.h"
#include "tags/tag_sort.h"

namespace zelv {

std::string TBatchMethodAdd::GetCaption() const { return Lang(TLangId::methodname_add); }

void TBatchMethodAdd::Apply(const TRenInfoList& items, bool /*testMode*/) {
  const TPreparedTagsPtr addTags = GetPreparedTags(AddText);
  const bool compiled = addTags && GetPreparedTags(Position);

  for (size_t i = 0; i < items.size(); ++i) {
    TRenInfo& item = *items[i];
    if (!PassesAndCompiled(item, compiled)) continue;
    const auto index = static_cast<int32_t>(i);
    const std::string original = GetWorkText(item, ApplyTo);
    std::string work = original;
    try {
      const int32_t p = ResolvePosition(work, Position, index, 1, item, false, Backwards, RegularExpressions);
      const std::string text = addTags->Apply(item, index);
      // Expression positions count bytes, the others characters.
      const int64_t length = RegularExpressions ? static_cast<int64_t>(work.size()) : Utf8Length(work);
      if (p > length) {
        work += text;
      } else if (p < 0) {
        work = Backwards ? text + work : work + text;
      } else if (!RegularExpressions) {
        if (p > 0) work.insert(Utf8ByteOffset(work, p), text);
      } else {
        // A byte count can point into a character: insert before the character holding it.
        const size_t byte = p > 0 ? static_cast<size_t>(p) - 1 : 0;
        work.insert(Utf8ByteOffset(work, Utf8PositionOfByte(work, byte)), text);
      }
    } catch (const Exception& e) {
      item.SetRegexError(e);
      work = original;
    }
    if (work == original) continue;
    // The extension part is written back with its own dot in front, so text that begins with a
    // dot keeps it.
    if (ApplyTo == atExtension && item.IsFile)
      SetWorkText(item, ApplyTo, "." + work);
    else
      SetWorkText(item, ApplyTo, work);
  }
}

namespace {

// The settings, in key order; an empty position reads as "1".
const TMethodSetting kSettings[] = {
    TextSetting("position", &TBatchMethodAdd::Position, "1"),
    TextSetting("add", &TBatchMethodAdd::AddText),
    BoolSetting("backwards", &TBatchMethodAdd::Backwards),
    ApplyToSetting(&TBatchMethodAdd::ApplyTo),
    BoolSetting("regularexpressions", &TBatchMethodAdd::RegularExpressions),
};

}  // namespace

TMethodSettings TBatchMethodAdd::Settings() const { return kSettings; }

}  // namespace zelv
