/*
 * Turns an item's fields into JavaScript values and lists the names offered while a script is
 * typed. A property is looked up by lower-case name in a table built on first use, and the caller
 * runs the getter it gets back on a context and an item. Texts, and dates once they are text, pass
 * through one conversion. The completion lists are kept by hand apart from that table, so a new
 * property needs an entry in both; only the metadata keys come from their dictionary.
 */
#include "script/script_interface.h"

#include <cstring>
#include <unordered_map>

#include "core/date_utils.h"
#include "items/ren_info.h"
#include "metadata/base/meta_data.h"
#include "script/script_engine.h"

namespace zelv {

// The search for a zero byte stops at text.size(), so a text without one is kept whole, while
// "ab", a zero byte and "cd" give "ab". The caller owns the returned value.
JSValue NewScriptText(JSContext* ctx, const std::string& text) {
  const size_t length = ::strnlen(text.data(), text.size());
  return JS_NewStringLen(ctx, text.data(), length);
}

namespace {

// The test is !(value > 0) rather than value <= 0, so NaN becomes null as well as zero and
// negative dates.
JSValue DateValue(JSContext* ctx, TDateTime value) {
  if (!(value > 0)) return JS_NULL;
  return NewScriptText(ctx, DateTimeToText(value));
}

// Looked up with the name as the script gave it, without making a string of it.
struct TNameHash {
  using is_transparent = void;
  // Stored keys and looked-up names hash through this one function. find accepts a view only
  // because both this type and std::equal_to<> are transparent.
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
};
using TGetterMap = std::unordered_map<std::string, TScriptPropertyGetter, TNameHash, std::equal_to<>>;

// Keys must be lower-case, since the match is exact. The lambdas capture nothing, which is what
// lets them convert to plain function pointers.
const TGetterMap& Getters() {
  static const TGetterMap getters = {
      {"name", [](JSContext* c, TRenInfo& i) { return NewScriptText(c, i.Name); }},
      {"newname", [](JSContext* c, TRenInfo& i) { return NewScriptText(c, i.NewName); }},
      {"path", [](JSContext* c, TRenInfo& i) { return NewScriptText(c, i.Path.str()); }},
      {"newpath", [](JSContext* c, TRenInfo& i) { return NewScriptText(c, i.NewPath.str()); }},
      {"ext", [](JSContext* c, TRenInfo& i) { return NewScriptText(c, i.Ext); }},
      {"extension", [](JSContext* c, TRenInfo& i) { return NewScriptText(c, i.Ext); }},
      {"newext", [](JSContext* c, TRenInfo& i) { return NewScriptText(c, i.GetNewExt()); }},
      {"newbasename", [](JSContext* c, TRenInfo& i) { return NewScriptText(c, i.GetNewBaseName()); }},
      {"filename", [](JSContext* c, TRenInfo& i) { return NewScriptText(c, i.FileName); }},
      {"errormessage", [](JSContext* c, TRenInfo& i) { return NewScriptText(c, i.ErrorMessage.str()); }},
      {"errorcode", [](JSContext* c, TRenInfo& i) { return JS_NewInt32(c, i.ErrorCode); }},
      {"size", [](JSContext* c, TRenInfo& i) { return JS_NewInt64(c, i.Size); }},
      {"isimage", [](JSContext* c, TRenInfo& i) { return JS_NewBool(c, i.IsImage); }},
      {"isvideo", [](JSContext* c, TRenInfo& i) { return JS_NewBool(c, i.IsVideo); }},
      {"isaudio", [](JSContext* c, TRenInfo& i) { return JS_NewBool(c, i.IsAudio); }},
      {"isdocument", [](JSContext* c, TRenInfo& i) { return JS_NewBool(c, i.IsDocument); }},
      {"gpsexists", [](JSContext* c, TRenInfo& i) { return JS_NewBool(c, i.GPSExists); }},
      {"mediatype", [](JSContext* c, TRenInfo& i) { return NewScriptText(c, i.GetMediaType()); }},
      {"checked", [](JSContext* c, TRenInfo& i) { return JS_NewBool(c, i.Checked); }},
      {"mediadate", [](JSContext* c, TRenInfo& i) { return DateValue(c, i.MediaDate); }},
      {"modifieddate", [](JSContext* c, TRenInfo& i) { return DateValue(c, i.ModifiedDate); }},
      {"createddate", [](JSContext* c, TRenInfo& i) { return DateValue(c, i.CreatedDate); }},
  };
  return getters;
}

// A metadata key that can be written as a property name.
bool IsScriptIdentifier(const std::string& key) {
  if (key.empty()) return false;
  for (size_t i = 0; i < key.size(); ++i) {
    const char c = key[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    // The first character must be an ASCII letter; later ones may also be digits or underscores.
    // "Iso_2" passes, while "2nd", "_x" and "a-b" do not. This is stricter than JavaScript's own
    // rule.
    if (i == 0 ? !letter : !(letter || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

}  // namespace

TScriptPropertyGetter FindScriptPropertyGetter(std::string_view lowerName) {
  const auto& getters = Getters();
  auto it = getters.find(lowerName);
  return it == getters.end() ? nullptr : it->second;
}

// Words are matched exactly, case included, and an unknown word leaves the list empty.
void TBatchMethod_Script_QuickJS::GetCompletions(const std::string& word, std::vector<std::string>& list) {
  list.clear();
  if (word == "app" || word == "document" || word == "window") {
    list = {"currentIndex: integer [readonly]",
            "currentItem: object [readonly]",
            "exifToolValue(tag): string",
            "formatDate(date, format): string",
            "getItem(index): object",
            "itemCount: integer [readonly]",
            "log(str)",
            "parseTags(tags): string",
            "prevItem: object [readonly]",
            "readFileLines(filename): array",
            "readFileText(filename): string",
            "readFileText(filename, index, count): string",
            "readFilePdf(filename, page): string"};
  } else if (word == "item") {
    list = {"createdDate: string", "checked: boolean",  "errorcode: integer",  "errorMessage: string",
            "ext: string",         "filename: string",  "isAudio: boolean",    "isDocument: boolean",
            "isImage: boolean",    "isVideo: boolean",  "GPSExists: boolean",  "mediaDate: string",
            "mediaType: string",   "modifiedDate: string", "name: string",     "newBasename: string",
            "newExt: string",      "newName: string",   "newPath: string",     "path: string",
            "size: integer",       "csv(columnIndex): string", "metadata(fieldName): string"};
    // A key "Iso" is listed as "Iso: string", a key "a-b" as "metadata('a-b'): string", because
    // a-b would read as a subtraction in a script.
    for (const std::string& key : TMetaDataDictionary::GetAllKeyNames())
      list.push_back(IsScriptIdentifier(key) ? key + ": string" : "metadata('" + key + "'): string");
  } else if (word.empty()) {
    list = {"app: object", "item: object"};
  }
}

}  // namespace zelv
