#include "methods/new_name_method.h"

#include "core/lang.h"
#include "core/text_utils.h"
#include "items/ren_info.h"
#include "platform/paths.h"
#include "tags/prepared_tags.h"

namespace zelv {

std::string TBatchMethodNewName::GetCaption() const { return Lang(TLangId::methodname_newname); }

void TBatchMethodNewName::Apply(const TRenInfoList& items, bool /*testMode*/) {
  const TPreparedTagsPtr tags = GetPreparedTags(Mask);
  // One text for every item's result: a list of many items makes no text of its own per item.
  std::string result;
  for (size_t i = 0; i < items.size(); ++i) {
    TRenInfo& item = *items[i];
    if (!PassesAndCompiled(item, static_cast<bool>(tags))) continue;
    if (Mask.empty()) continue;
    tags->Apply(result, item, static_cast<int32_t>(i));
    if (ApplyTo == atExtension && item.IsFile) {
      item.NewName = ReplaceExtension(item.NewName, result);
      continue;
    }
    if (ApplyTo == atName && item.IsFile) {
      const size_t dot = platform::ExtensionDot(item.NewName);
      if (dot != std::string::npos) result.append(item.NewName, dot, std::string::npos);
    }
    item.NewName.swap(result);
  }
}

namespace {

// The settings, in key order.
const TMethodSetting kSettings[] = {
    TextSetting("mask", &TBatchMethodNewName::Mask),
    Int32Setting("tagpage", &TBatchMethodNewName::TagPage, 0),
    ApplyToSetting(&TBatchMethodNewName::ApplyTo),
};

}  // namespace

TMethodSettings TBatchMethodNewName::Settings() const { return kSettings; }

}  // namespace zelv
