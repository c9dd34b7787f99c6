#include "methods/new_name_method.h"

#include "core/lang.h"
#include "core/text_utils.h"
#include "items/ren_info.h"
#include "tags/prepared_tags.h"

namespace zelv {

namespace {

// The last extension of a name with its dot; a leading dot starts no extension, so ".hidden"
// is a name without one.
std::string_view ExtensionOf(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot);
}

}  // namespace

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
      item.NewName = result + std::string(ExtensionOf(item.NewName));
    else
      item.NewName = result;
  }
}

void TBatchMethodNewName::LoadFromStrings(const TStringList& values) {
  Mask = StringsValue(values, "mask");
  int32_t page = 0;
  TagPage = TryStrToInt32(StringsValue(values, "tagpage"), page) ? page : 0;
  ApplyTo = StrToApplyTo(StringsValue(values, "applyto"));
}

void TBatchMethodNewName::SaveToStrings(TStringList& values) const {
  StringsSetValue(values, "mask", Mask);
  StringsSetValue(values, "tagpage", std::to_string(TagPage));
  StringsSetValue(values, "applyto", ApplyToToStr(ApplyTo));
}

void TBatchMethodNewName::LoadFromJSON(const TJSONObject& object) {
  TBatchMethod::LoadFromJSON(object);
  Mask = JSONString(object, "mask");
  TagPage = JSONInt32(object, "tagpage", 0);
  ApplyTo = StrToApplyTo(JSONString(object, "applyto"));
}

TJSONObject TBatchMethodNewName::SaveToJSON() const {
  TJSONObject object = TBatchMethod::SaveToJSON();
  object["mask"] = Mask;
  object["tagpage"] = TagPage;
  object["applyto"] = ApplyToToStr(ApplyTo);
  return object;
}

}  // namespace zelv
