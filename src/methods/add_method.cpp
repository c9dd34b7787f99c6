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
      item.SetError(stInvalidRegex);
      item.ErrorMessage = StripRegexErrorPrefix(e.what());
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

void TBatchMethodAdd::LoadFromStrings(const TStringList& values) {
  Position = StringsValue(values, "position");
  if (Position.empty()) Position = "1";
  AddText = StringsValue(values, "add");
  Backwards = StringsValue(values, "backwards") == "1";
  ApplyTo = StrToApplyTo(StringsValue(values, "applyto"));
  RegularExpressions = StringsValue(values, "regularexpressions") == "1";
}

void TBatchMethodAdd::SaveToStrings(TStringList& values) const {
  StringsSetValue(values, "position", Position);
  StringsSetValue(values, "add", AddText);
  StringsSetValue(values, "backwards", Backwards ? "1" : "0");
  StringsSetValue(values, "applyto", ApplyToToStr(ApplyTo));
  StringsSetValue(values, "regularexpressions", RegularExpressions ? "1" : "0");
}

void TBatchMethodAdd::LoadFromJSON(const TJSONObject& object) {
  TBatchMethod::LoadFromJSON(object);
  Position = JSONString(object, "position");
  AddText = JSONString(object, "add");
  Backwards = JSONBool(object, "backwards", false);
  ApplyTo = StrToApplyTo(JSONString(object, "applyto"));
  RegularExpressions = JSONBool(object, "regularexpressions", false);
  if (Position.empty()) Position = "1";
}

TJSONObject TBatchMethodAdd::SaveToJSON() const {
  TJSONObject object = TBatchMethod::SaveToJSON();
  object["position"] = Position;
  object["add"] = AddText;
  object["backwards"] = Backwards;
  object["applyto"] = ApplyToToStr(ApplyTo);
  object["regularexpressions"] = RegularExpressions;
  return object;
}

}  // namespace zelv
