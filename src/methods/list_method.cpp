#include "methods/list_method.h"

#include <algorithm>

#include "core/lang.h"
#include "items/ren_info.h"
#include "metadata/base/stream_helpers.h"
#include "methods/work_text.h"
#include "tags/prepared_tags.h"

namespace zelv {

TStringList ListTextToLines(std::string_view text) {
  TStringList lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t brk = text.find_first_of("\r\n", start);
    if (brk == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, brk - start));
    start = brk + (text[brk] == '\r' && brk + 1 < text.size() && text[brk + 1] == '\n' ? 2 : 1);
  }
  return lines;
}

std::string LinesToListText(const TStringList& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

std::string TBatchMethodList::GetCaption() const { return Lang(TLangId::methodname_list); }

void TBatchMethodList::Apply(const TRenInfoList& items, bool /*testMode*/) {
  // One line with a tag makes every line a template; a line without tags compiles to its own
  // text, so the others lose nothing by it.
  const bool tagMode = std::any_of(NewNames.begin(), NewNames.end(),
                                   [](const std::string& line) { return line.find('<') != std::string::npos; });
  const size_t count = std::min(items.size(), NewNames.size());
  for (size_t i = 0; i < count; ++i) {
    TRenInfo& item = *items[i];
    if (!BeginItem(item)) continue;
    const std::string& line = NewNames[i];
    TPreparedTagsPtr tags;
    if (tagMode) {
      tags = GetPreparedTags(line);
      if (!tags) {
        if (item.ErrorCode < stUnknownError) item.SetError(stInvalidTag);
        continue;
      }
    }
    // An item that already failed, or only passed with a note, keeps the name it has.
    if (item.ErrorCode != stOK) continue;
    const std::string result = tags ? tags->Apply(item, static_cast<int32_t>(i)) : line;
    // Lines from older settings files may hold bytes that are not UTF-8; a name never does.
    SetWorkText(item, ApplyTo, DecodeUTF8(result));
  }
}

namespace {

const TMethodSetting kSettings[] = {
    ApplyToSetting(&TBatchMethodList::ApplyTo),
};

}  // namespace

TMethodSettings TBatchMethodList::Settings() const { return kSettings; }

// The names follow the table: one text with escaped line breaks in the older form.
void TBatchMethodList::LoadFromStrings(const TStringList& values) {
  TBatchMethod::LoadFromStrings(values);
  NewNames = ListTextToLines(UnescapeLineBreaks(StringsValue(values, "newnames")));
}

void TBatchMethodList::SaveToStrings(TStringList& values) const {
  TBatchMethod::SaveToStrings(values);
  StringsSetValue(values, "newnames", EscapeLineBreaks(LinesToListText(NewNames)));
}

void TBatchMethodList::LoadFromJSON(const TJSONObject& object) {
  TBatchMethod::LoadFromJSON(object);
  NewNames = ListTextToLines(JSONString(object, "newnames"));
}

TJSONObject TBatchMethodList::SaveToJSON() const {
  TJSONObject object = TBatchMethod::SaveToJSON();
  object["newnames"] = LinesToListText(NewNames);
  return object;
}

}  // namespace zelv
