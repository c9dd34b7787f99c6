#include "methods/swap_method.h"

#include "core/lang.h"
#include "core/text_utils.h"
#include "core/utf8.h"
#include "items/ren_info.h"
#include "methods/work_text.h"

namespace zelv {

namespace {

int32_t ValidOccurrence(int32_t value) { return value >= 1 && value <= 10 ? value : 1; }

}  // namespace

std::string TBatchMethodSwap::GetCaption() const { return Lang(TLangId::methodname_swap); }

void TBatchMethodSwap::Apply(const TRenInfoList& items, bool /*testMode*/) {
  // A separator that is no valid text could be found inside a character and cut it in two.
  if (Separator.empty() || !IsValidUtf8(Separator)) return;
  if (Occurrence < 1) Occurrence = 1;
  for (TRenInfo* itemPtr : items) {
    TRenInfo& item = *itemPtr;
    // Only untouched items: an item with a note or an error keeps the name it has.
    if (item.ErrorCode != stOK || !Passes(item)) continue;
    const std::string work = GetWorkText(item, ApplyTo);
    size_t at = work.find(Separator);
    for (int32_t n = 1; n < Occurrence && at != std::string::npos; ++n) at = work.find(Separator, at + Separator.size());
    if (at == std::string::npos) continue;
    SetWorkText(item, ApplyTo, work.substr(at + Separator.size()) + Separator + work.substr(0, at));
  }
}

namespace {

// The settings, in key order; an occurrence outside 1 to 10 reads as 1.
const TMethodSetting kSettings[] = {
    TextSetting("separator", &TBatchMethodSwap::Separator),
    ApplyToSetting(&TBatchMethodSwap::ApplyTo),
    Int32Setting("occurrence", &TBatchMethodSwap::Occurrence, 1, ValidOccurrence),
};

}  // namespace

TMethodSettings TBatchMethodSwap::Settings() const { return kSettings; }

}  // namespace zelv
