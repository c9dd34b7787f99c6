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
  for (size_t i = 0; i < items.size(); ++i) {
    TRenInfo& item = *items[i];
    if (!PassesAndCompiled(item, static_cast<bool>(tags))) continue;
    if (Mask.empty()) continue;
    const std::string result = tags->Apply(item, static_cast<int32_t>(i));
    if (ApplyTo == atExtension && item.IsFile)
      item.NewName = ReplaceExtension(item.NewName, result);
    else if (ApplyTo == atName && item.IsFile)
      item.NewName = result + platform::ExtractFileExt(item.NewName);
    else
      item.NewName = result;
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
