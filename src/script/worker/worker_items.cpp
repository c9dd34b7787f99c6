/*
 * Turns the items the program sent into the values a script reads. ReadScriptItem fills an item
 * from the message, its texts being views into that message, which must therefore outlive the
 * items. FindScriptPropertyGetter then picks a function by property name from one shared table,
 * and that function builds a new JavaScript value from the item at each call, so a read after
 * SetNewName sees the new text. A failure comes back as JS_EXCEPTION with the error pending in the
 * context.
 */
#include "script/worker/worker_items.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <unordered_map>

#include "platform/date_time.h"
#include "platform/paths.h"

namespace zelv::worker {


// The search for a zero byte is bounded by the view's size, since a view need not end in one: the
// three bytes 'a', 0, 'b' give "a".
JSValue NewScriptText(JSContext* ctx, std::string_view text) {
  const size_t length = ::strnlen(text.data(), text.size());
  return JS_NewStringLen(ctx, text.data(), length);
}

// The result starts at the dot and points into newName, so it must not outlive that text. With the
// dot at 5, "photo.jpg" gives ".jpg".
std::string_view NewExtension(std::string_view newName) {
  const size_t dot = platform::ExtensionDot(newName);
  return dot == std::string_view::npos ? std::string_view() : newName.substr(dot);
}

JSValue ThrowText(JSContext* ctx, std::string_view message) {
  JSValue error = JS_NewError(ctx);
  if (JS_IsException(error)) return JS_EXCEPTION;
  JSValue text = NewScriptText(ctx, message);
  if (JS_IsException(text)) {
    // Nothing has taken over the error object yet, so it is released here.
    JS_FreeValue(ctx, error);
    return JS_EXCEPTION;
  }
  // JS_SetPropertyStr takes over text and JS_Throw takes over error, so neither is freed
  // afterwards.
  JS_SetPropertyStr(ctx, error, "message", text);
  return JS_Throw(ctx, error);
}

namespace {

JSValue DateValue(JSContext* ctx, double value) {
  // Written as a negated test so that NaN also becomes null, like zero and negative values.
  if (!(value > 0)) return JS_NULL;
  return NewScriptText(ctx, DateTimeToText(value));
}

// The size and dates of an item whose path could not be looked up are the script's error, not
// -1 or no date: a name made of them would be wrong.
JSValue ThrowFileInfoUnknown(JSContext* ctx, const TScriptItem& item) {
  // When the lookup failed, Size can carry a negated errno: -13 gives code 13. Values outside
  // -4095 to -1 are reported as EIO.
  const int code = item.Size < 0 && item.Size >= -4095 ? static_cast<int>(-item.Size) : EIO;
  const char* reason = ::strerrordesc_np(code);
  std::string message = "Cannot read the size and dates of \"";
  // Cut at a zero byte here, because ThrowText cuts the whole message at the first one and the
  // reason after the name would be lost.
  message.append(item.FileName.data(), ::strnlen(item.FileName.data(), item.FileName.size()));
  message += "\". ";
  message += reason ? reason : "Unknown error";
  return ThrowText(ctx, message);
}

// A size or date of the item: its file's, when it could be looked up.
template <JSValue (*Value)(JSContext*, const TScriptItem&)>
JSValue FileInfoValue(JSContext* ctx, const TScriptItem& item) {
  // Tested before Value runs, since Size may then hold an error number instead of a size.
  if (item.Flags & script_wire::kFileInfoUnknown) return ThrowFileInfoUnknown(ctx, item);
  return Value(ctx, item);
}

JSValue SizeValue(JSContext* ctx, const TScriptItem& item) { return JS_NewInt64(ctx, item.Size); }
JSValue ModifiedValue(JSContext* ctx, const TScriptItem& item) { return DateValue(ctx, item.ModifiedDate); }
JSValue CreatedValue(JSContext* ctx, const TScriptItem& item) { return DateValue(ctx, item.CreatedDate); }

JSValue Flag(JSContext* ctx, const TScriptItem& item, uint8_t flag) { return JS_NewBool(ctx, (item.Flags & flag) != 0); }

// The order decides when several flags are set: video and image together give "video".
const char* MediaType(const TScriptItem& item) {
  if (item.Flags & script_wire::kIsVideo) return "video";
  if (item.Flags & script_wire::kIsImage) return "image";
  if (item.Flags & script_wire::kIsAudio) return "audio";
  if (item.Flags & script_wire::kIsDocument) return "document";
  return "other";
}

// Looked up with the name as the script gave it, without making a string of it.
struct TNameHash {
  using is_transparent = void;
  // The standard gives equal std::string and std::string_view texts the same hash, so a view finds
  // a key stored as a string.
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
};
using TGetterMap = std::unordered_map<std::string, TScriptPropertyGetter, TNameHash, std::equal_to<>>;

const TGetterMap& Getters() {
  using I = const TScriptItem&;
  // Built on the first call and then shared. Keys must be lower case, as the lookup compares them
  // exactly.
  static const TGetterMap getters = {
      {"name", [](JSContext* c, I i) { return NewScriptText(c, i.Name); }},
      {"newname", [](JSContext* c, I i) { return NewScriptText(c, i.NewName); }},
      {"path", [](JSContext* c, I i) { return NewScriptText(c, i.Path); }},
      {"newpath", [](JSContext* c, I i) { return NewScriptText(c, i.NewPath); }},
      {"ext", [](JSContext* c, I i) { return NewScriptText(c, i.Ext); }},
      {"extension", [](JSContext* c, I i) { return NewScriptText(c, i.Ext); }},
      {"newext", [](JSContext* c, I i) { return NewScriptText(c, NewExtension(i.NewName)); }},
      {"newbasename",
       [](JSContext* c, I i) {
         const std::string_view name(i.NewName);
         // Removes the extension by its length: "photo.jpg" keeps 9 - 4 = 5 characters, "photo".
         // Without an extension nothing is cut.
         return NewScriptText(c, name.substr(0, name.size() - NewExtension(name).size()));
       }},
      {"filename", [](JSContext* c, I i) { return NewScriptText(c, i.FileName); }},
      {"errormessage", [](JSContext* c, I i) { return NewScriptText(c, i.ErrorMessage); }},
      {"errorcode", [](JSContext* c, I i) { return JS_NewInt32(c, i.ErrorCode); }},
      {"size", FileInfoValue<SizeValue>},
      {"isimage", [](JSContext* c, I i) { return Flag(c, i, script_wire::kIsImage); }},
      {"isvideo", [](JSContext* c, I i) { return Flag(c, i, script_wire::kIsVideo); }},
      {"isaudio", [](JSContext* c, I i) { return Flag(c, i, script_wire::kIsAudio); }},
      {"isdocument", [](JSContext* c, I i) { return Flag(c, i, script_wire::kIsDocument); }},
      {"gpsexists", [](JSContext* c, I i) { return Flag(c, i, script_wire::kGPSExists); }},
      {"mediatype", [](JSContext* c, I i) { return JS_NewString(c, MediaType(i)); }},
      {"checked", [](JSContext* c, I i) { return Flag(c, i, script_wire::kChecked); }},
      {"mediadate", [](JSContext* c, I i) { return DateValue(c, i.MediaDate); }},
      {"modifieddate", FileInfoValue<ModifiedValue>},
      {"createddate", FileInfoValue<CreatedValue>},
  };
  return getters;
}

}  // namespace

bool ReadScriptItem(script_wire::TReader& reader, TScriptItem& item) {
  // The order of this list and of the reads below is the order in the message, so it must change
  // together with the sender's.
  for (std::string_view* text : {&item.Name, &item.NewName, &item.Path, &item.NewPath, &item.Ext, &item.FileName,
                                 &item.ErrorMessage})
    *text = reader.Text();
  item.MediaDate = reader.F64();
  item.ModifiedDate = reader.F64();
  item.CreatedDate = reader.F64();
  item.ErrorCode = reader.I32();
  item.Size = reader.I64();
  item.Flags = reader.U8();
  // Checked once after all reads, so on false the item may be only partly filled and must not be
  // used.
  return reader.Ok();
}

TScriptPropertyGetter FindScriptPropertyGetter(std::string_view lowerName) {
  const auto& getters = Getters();
  auto it = getters.find(lowerName);
  return it == getters.end() ? nullptr : it->second;
}

}  // namespace zelv::worker
