#include "script/script_engine.h"

#include <algorithm>
#include <cfenv>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include "core/config.h"
#include "core/date_format.h"
#include "core/file_utils.h"
#include "core/lang.h"
#include "core/utf8.h"
#include "core/wait_hook.h"
#include "items/ren_info.h"
#include "platform/date_time.h"
#include "platform/system.h"
#include "script/batch_file_store.h"
#include "script/script_interface.h"
#include "tags/name_tags.h"
#include "tags/prepared_tags.h"

#include <quickjs.h>

namespace zelv {

namespace {

constexpr int64_t kLogLimit = 64 * 1024 * 1024;
constexpr size_t kMemoryLimit = size_t{1} << 30;
constexpr size_t kStackLimit = size_t{1} << 20;
constexpr size_t kMaxKeptFileTexts = 100000;
// The item objects of a large list are alive for the whole run: collecting cycles each time the
// heap grows by half would walk them again and again. Cycles are rare in scripts; the memory
// limit still holds, and what is left goes with the runtime.
constexpr size_t kGCThreshold = size_t{64} << 20;
// While a script runs the window is given its turn this often (painting, timers, Cancel).
constexpr uint64_t kWaitPollMs = 50;

// The names the engine gives the sources: its messages and stacks count lines per source, so the
// user's two scripts get their own and a place in them is a place in the user's text.
constexpr const char* kGeneratedSource = "main";
constexpr const char* kPreScriptSource = "prebatch";
constexpr const char* kItemScriptSource = "script";

// What a run keeps besides the public run state.
struct TRunInternals {
  TBatchMethod_Script_QuickJS* Engine = nullptr;
  bool Failed = false;
  bool TimeoutLogged = false;
  bool Cancelled = false;
  uint64_t LastWaitTick = 0;
  bool ExifToolLoadExcluded = false;
  uint64_t StartTick = 0;
  int64_t TimeoutMs = 0;
  int64_t LogBytes = 0;
  int64_t DroppedLines = 0;
  // The same JavaScript string for the same read request within a run: a file read for every
  // item is converted once. Freed before the context.
  std::unordered_map<std::string, JSValue> FileTexts;
  // For the native item traps: the names they test and the Date class the prelude saw.
  JSAtom IndexAtom = 0, MetadataAtom = 0, CsvAtom = 0;
  JSValue DateClass = JS_UNDEFINED;
};

TRunInternals& Run() {
  static TRunInternals run;
  return run;
}

uint64_t (*gTickSource)() = nullptr;
int64_t gTimeoutOverride = 0;

uint64_t Tick() { return gTickSource ? gTickSource() : platform::GetTickCount(); }
bool gFailEngineStart = false;
int64_t gLogLimit = kLogLimit;

// Log lines are kept outside the engine's memory limit, so they have their own.
bool AcceptLog(int64_t bytes) {
  TRunInternals& run = Run();
  if (run.LogBytes + bytes > gLogLimit) {
    ++run.DroppedLines;
    return false;
  }
  run.LogBytes += bytes;
  return true;
}

void AddConsoleLine(const std::string& line) {
  if (AcceptLog(static_cast<int64_t>(line.size()))) ScriptRunState().ScriptConsoleLog.push_back(line);
}

// ---- Conversions ----

// A conversion that fails gives "", and its exception is taken so none stays pending.
std::string ToText(JSContext* ctx, JSValueConst value) {
  size_t length = 0;
  const char* text = JS_ToCStringLen2(ctx, &length, value, 0);
  if (!text) {
    JS_FreeValue(ctx, JS_GetException(ctx));
    return {};
  }
  std::string out = ScriptTextToUtf8(std::string_view(text, length));
  JS_FreeCString(ctx, text);
  return out;
}

// A property name, A-Z lowered. Item property names are short: they are lowered into a buffer
// of the object, so reading a property makes no heap copy of its name.
class TLowerName {
public:
  TLowerName(JSContext* ctx, JSValueConst value) {
    size_t length = 0;
    const char* text = JS_ToCStringLen2(ctx, &length, value, 0);
    if (!text) {
      JS_FreeValue(ctx, JS_GetException(ctx));
      return;
    }
    const std::string_view raw(text, ::strnlen(text, length));
    if (raw.size() <= sizeof buffer_ && raw.find('\xED') == std::string_view::npos) {
      for (size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        buffer_[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
      }
      view_ = std::string_view(buffer_, raw.size());
    } else {
      own_ = LowerCaseAscii(ScriptTextToUtf8(raw));
      view_ = own_;
    }
    JS_FreeCString(ctx, text);
  }
  TLowerName(const TLowerName&) = delete;
  TLowerName& operator=(const TLowerName&) = delete;
  std::string_view View() const { return view_; }

private:
  char buffer_[48];
  std::string own_;
  std::string_view view_;
};

int32_t ToIndex(JSContext* ctx, JSValueConst value) {
  int32_t index = -1;
  if (JS_ToInt32(ctx, &index, value) < 0) {
    JS_FreeValue(ctx, JS_GetException(ctx));
    return -1;
  }
  return index;
}

TRenInfo* ItemAt(JSContext* ctx, JSValueConst value) {
  TRunInternals& run = Run();
  if (!run.Engine) return nullptr;
  const int32_t index = ToIndex(ctx, value);
  if (index < 0 || static_cast<size_t>(index) >= run.Engine->Items.size()) return nullptr;
  return run.Engine->Items[static_cast<size_t>(index)];
}

// The text of an exception: an Error's name and message are read as data, so converting the
// interruption that ends a timed-out run runs no script code (which would be interrupted again).
std::string ExceptionText(JSContext* ctx, JSValueConst exception) {
  if (!JS_IsError(ctx, exception)) return ToText(ctx, exception);
  auto part = [&](const char* key) -> std::pair<bool, std::string> {
    JSValue value = JS_GetPropertyStr(ctx, exception, key);
    if (JS_IsException(value)) {
      JS_FreeValue(ctx, JS_GetException(ctx));
      return {false, {}};
    }
    const bool present = !JS_IsUndefined(value);
    std::string text = present ? ToText(ctx, value) : std::string();
    JS_FreeValue(ctx, value);
    return {present, text};
  };
  auto [hasName, name] = part("name");
  if (!hasName) name = "Error";
  const std::string message = part("message").second;
  if (name.empty()) return message;
  if (message.empty()) return name;
  return name + ": " + message;
}

// ---- Natives ----

using TNative = JSValue (*)(JSContext*, int, JSValueConst*);

// Nothing may unwind through the engine's frames: a failure of our own code becomes an Error.
template <TNative F>
JSValue Guarded(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
  std::string message;
  try {
    return F(ctx, argc, argv);
  } catch (const std::exception& e) {
    message = ScriptTextToUtf8(e.what());
    if (!IsValidUtf8(message)) message = "Internal error";
  } catch (...) {
    message = "Internal error";
  }
  JSValue error = JS_NewError(ctx);
  if (JS_IsException(error)) return JS_EXCEPTION;
  JSValue text = NewScriptText(ctx, message);
  if (JS_IsException(text)) {
    JS_FreeValue(ctx, error);
    return JS_EXCEPTION;
  }
  JS_SetPropertyStr(ctx, error, "message", text);
  return JS_Throw(ctx, error);
}

JSValue AppLog(JSContext* ctx, int argc, JSValueConst* argv) {
  if (argc < 2) return JS_UNDEFINED;
  TRenInfo* item = ItemAt(ctx, argv[0]);
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ", ";
    line += ToText(ctx, argv[i]);
  }
  const int64_t bytes = static_cast<int64_t>(line.size()) * (item ? 2 : 1) + (item ? 2 : 0);
  if (!AcceptLog(bytes)) return JS_UNDEFINED;
  if (item) {
    item->ScriptLog += line;
    item->ScriptLog += "\r\n";
  }
  ScriptRunState().ScriptConsoleLog.push_back(std::move(line));
  return JS_UNDEFINED;
}

JSValue ParseTags(JSContext* ctx, int argc, JSValueConst* argv) {
  if (argc < 2) return JS_UNDEFINED;
  TRenInfo* item = ItemAt(ctx, argv[0]);
  if (!item) return JS_UNDEFINED;
  const std::string templateText = ToText(ctx, argv[1]);
  std::string result;
  ApplyTags(result, templateText, *item, ToIndex(ctx, argv[0]));
  return NewScriptText(ctx, result);
}

JSValue ExifToolValueNative(JSContext* ctx, int argc, JSValueConst* argv) {
  if (argc < 2) return JS_UNDEFINED;
  TRenInfo* item = ItemAt(ctx, argv[0]);
  if (!item) return JS_UNDEFINED;
  const std::string tag = ToText(ctx, argv[1]);
  TRunInternals& run = Run();
  // The first call of a run may run ExifTool over the whole list; that time is not the script's.
  const bool exclude = !run.ExifToolLoadExcluded && !item->ExifToolLoaded;
  const uint64_t before = Tick();
  const std::string value = item->ExifToolValue(tag);
  if (exclude) {
    run.ExifToolLoadExcluded = true;
    run.StartTick += Tick() - before;
  }
  return NewScriptText(ctx, value);
}

JSValue Metadata(JSContext* ctx, int argc, JSValueConst* argv) {
  if (argc < 2) return JS_UNDEFINED;
  TRenInfo* item = ItemAt(ctx, argv[0]);
  if (!item) return JS_UNDEFINED;
  return NewScriptText(ctx, item->GetMetadataValue(ToText(ctx, argv[1])));
}

JSValue Csv(JSContext* ctx, int argc, JSValueConst* argv) {
  if (argc < 2) return JS_UNDEFINED;
  TRenInfo* item = ItemAt(ctx, argv[0]);
  if (!item) return JS_UNDEFINED;
  const int64_t column = ScriptTextToInt(ToText(ctx, argv[1]));
  const int32_t col = column >= INT32_MIN && column <= INT32_MAX ? static_cast<int32_t>(column) : 0;
  return NewScriptText(ctx, item->GetCsvValue(col));
}

JSValue RenInfoProperty(JSContext* ctx, int argc, JSValueConst* argv) {
  if (argc < 2) return JS_UNDEFINED;
  TRenInfo* item = ItemAt(ctx, argv[0]);
  if (!item) return JS_UNDEFINED;
  const TLowerName name(ctx, argv[1]);
  if (TScriptPropertyGetter getter = FindScriptPropertyGetter(name.View())) return getter(ctx, *item);
  return NewScriptText(ctx, item->GetMetadataValue(std::string(name.View())));
}

JSValue SetRenInfoProperty(JSContext* ctx, int argc, JSValueConst* argv) {
  if (argc < 3) return JS_UNDEFINED;
  TRenInfo* item = ItemAt(ctx, argv[0]);
  if (!item) return JS_UNDEFINED;
  const TLowerName lowered(ctx, argv[1]);
  const std::string_view name = lowered.View();
  const std::string value = ToText(ctx, argv[2]);
  if (name == "newname") {
    item->NewName = value;
  } else if (name == "newpath") {
    // Like the output folder: empty is the item's own folder, a relative one is taken from it
    // with its ".." steps resolved (so it may lie anywhere), an absolute one is used as it is.
    if (value.empty())
      item->NewPath = item->Path.str();
    else if (value.front() == '/')
      item->NewPath = NormalizeFolder(value);
    else
      item->NewPath = NormalizeFolder(item->Path.str() + value);
  } else if (name == "newmodifieddate" || name == "newcreateddate") {
    const double date = ParseScriptDateTime(value);
    if (date > 0) {
      if (name == "newmodifieddate")
        item->SetNewModifiedDate(date);
      else
        item->SetNewCreatedDate(date);
    }
  }
  return JS_TRUE;
}

// A script's offset or count: its text read as an integer (0 when it is none), negative ones as 0.
// Numbers and undefined, the usual arguments, take the same value without making their text.
int64_t ToCount(JSContext* ctx, JSValueConst value) {
  int64_t number = 0;
  const int32_t tag = JS_VALUE_GET_TAG(value);
  if (tag == JS_TAG_INT) {
    number = JS_VALUE_GET_INT(value);
  } else if (tag == JS_TAG_FLOAT64) {
    // The text of a whole number below 1e21 is its decimal digits; any other has "." or "e".
    const double d = JS_VALUE_GET_FLOAT64(value);
    if (std::isfinite(d) && d == std::trunc(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
      number = static_cast<int64_t>(d);
  } else if (tag != JS_TAG_UNDEFINED) {
    number = ScriptTextToInt(ToText(ctx, value));
  }
  return number < 0 ? 0 : number;
}

JSValue ReadFileText(JSContext* ctx, int argc, JSValueConst* argv) {
  if (argc < 1) return JS_UNDEFINED;
  const std::string name = ToText(ctx, argv[0]);
  int64_t offset = 0, count = 0;
  if (argc >= 3) {
    offset = ToCount(ctx, argv[1]);
    count = ToCount(ctx, argv[2]);
  }
  // Within a run the store answers the same request with the same text (its entries change only
  // between batches), so a request seen before skips the store and the conversion.
  std::string request = name;
  request += '\0';
  request += std::to_string(offset);
  request += '\0';
  request += std::to_string(count);
  auto& cache = Run().FileTexts;
  auto it = cache.find(request);
  if (it != cache.end()) return JS_DupValue(ctx, it->second);
  const std::string* text = nullptr;
  try {
    text = &TBatchFileStore::ReadText(name, offset, count);
  } catch (const std::exception& e) {
    std::string line = "readFileText: " + std::string(e.what()) + ": " + name;
    if (count > 0) line += ", " + std::to_string(offset) + ", " + std::to_string(count);
    AddConsoleLine(line);
    return JS_UNDEFINED;
  }
  JSValue value = NewScriptText(ctx, *text);
  if (JS_IsException(value)) return value;
  // The requests kept are bounded: their keys live outside the engine's memory limit.
  if (cache.size() < kMaxKeptFileTexts) cache.emplace(std::move(request), JS_DupValue(ctx, value));
  return value;
}

// The file tags of a template the script evaluates read by the store's rules too: the script
// cannot reach through a tag what it cannot read itself.
bool ReadForTags(const std::string& path, int64_t offset, int64_t count, std::string& text) {
  try {
    text = TBatchFileStore::ReadText(path, offset, count);
  } catch (const EFileStoreNotFound&) {
    return false;
  }
  return true;
}

JSValue ReadFilePdf(JSContext* ctx, int argc, JSValueConst* argv) {
  if (argc < 1) return JS_UNDEFINED;
  const std::string name = ToText(ctx, argv[0]);
  const int64_t page = argc >= 2 ? ToCount(ctx, argv[1]) : 0;
  std::string text;
  try {
    text = TBatchFileStore::ReadPdfPage(name, page > INT32_MAX ? INT32_MAX : static_cast<int32_t>(page));
  } catch (const std::exception& e) {
    AddConsoleLine("readFilePdf: " + std::string(e.what()) + ": " + name);
    return JS_UNDEFINED;
  }
  return NewScriptText(ctx, text);
}

JSValue FormatDate(JSContext* ctx, int argc, JSValueConst* argv) {
  if (argc < 2) return JS_UNDEFINED;
  double ms = 0;
  if (JS_ToFloat64(ctx, &ms, argv[0]) < 0) {
    JS_FreeValue(ctx, JS_GetException(ctx));
    return JS_UNDEFINED;
  }
  if (!(ms > 0)) return JS_UNDEFINED;
  // Seconds up to the end of year 9999; anything later is no date either.
  constexpr double kLastSecond = (2958466.0 - 25569.0) * 86400.0;
  const double seconds = std::round(ms / 1000.0);
  if (!(seconds < kLastSecond)) return JS_UNDEFINED;
  const TDateTime value = 25569.0 + static_cast<double>(static_cast<int64_t>(seconds)) / 86400.0;
  const std::string format = ToText(ctx, argv[1]);
  return NewScriptText(ctx, FormatDateTimePattern(format, value));
}

// The item proxy's traps, as the prelude's handler defines them, in C: they run for every
// property of every item. Symbol keys use the target as any object would.
JSValue ItemGet(JSContext* ctx, int argc, JSValueConst* argv) {
  if (argc < 2) return JS_UNDEFINED;
  TRunInternals& run = Run();
  JSValueConst target = argv[0];
  JSValueConst prop = argv[1];
  if (!JS_IsString(prop)) {
    const JSAtom atom = JS_ValueToAtom(ctx, prop);
    if (atom == 0) return JS_EXCEPTION;
    JSValue value = JS_GetProperty(ctx, target, atom);
    JS_FreeAtom(ctx, atom);
    return value;
  }
  const JSAtom atom = JS_ValueToAtom(ctx, prop);
  if (atom == 0) return JS_EXCEPTION;
  if (atom == run.IndexAtom) {
    JS_FreeAtom(ctx, atom);
    return JS_GetProperty(ctx, target, run.IndexAtom);
  }
  if (atom == run.MetadataAtom || atom == run.CsvAtom) {
    JSValue function = JS_GetProperty(ctx, target, atom);
    JS_FreeAtom(ctx, atom);
    if (JS_IsException(function)) return function;
    JSValue bind = JS_GetPropertyStr(ctx, function, "bind");
    if (JS_IsException(bind)) {
      JS_FreeValue(ctx, function);
      return bind;
    }
    JSValue bound = JS_Call(ctx, bind, function, 1, &target);
    JS_FreeValue(ctx, bind);
    JS_FreeValue(ctx, function);
    return bound;
  }
  JS_FreeAtom(ctx, atom);
  JSValue index = JS_GetProperty(ctx, target, run.IndexAtom);
  if (JS_IsException(index)) return index;
  JSValueConst args[2] = {index, prop};
  JSValue value = RenInfoProperty(ctx, 2, args);
  JS_FreeValue(ctx, index);
  return value;
}

JSValue ItemSet(JSContext* ctx, int argc, JSValueConst* argv) {
  if (argc < 3) return JS_UNDEFINED;
  TRunInternals& run = Run();
  JSValueConst target = argv[0];
  JSValueConst prop = argv[1];
  if (!JS_IsString(prop)) {
    const JSAtom atom = JS_ValueToAtom(ctx, prop);
    if (atom == 0) return JS_EXCEPTION;
    const int done = JS_SetPropertyInternal(ctx, target, atom, JS_DupValue(ctx, argv[2]), 0);
    JS_FreeAtom(ctx, atom);
    return done < 0 ? JS_EXCEPTION : JS_NewBool(ctx, done);
  }
  JSValue value = JS_DupValue(ctx, argv[2]);
  const int isDate = JS_IsObject(value) && JS_IsObject(run.DateClass) ? JS_IsInstanceOf(ctx, value, run.DateClass) : 0;
  if (isDate < 0) {
    JS_FreeValue(ctx, value);
    return JS_EXCEPTION;
  }
  if (isDate) {
    JSValue toISOString = JS_GetPropertyStr(ctx, value, "toISOString");
    JSValue text = JS_IsException(toISOString) ? JS_EXCEPTION : JS_Call(ctx, toISOString, value, 0, nullptr);
    JS_FreeValue(ctx, toISOString);
    JS_FreeValue(ctx, value);
    if (JS_IsException(text)) return text;
    value = text;
  }
  JSValue index = JS_GetProperty(ctx, target, run.IndexAtom);
  if (JS_IsException(index)) {
    JS_FreeValue(ctx, value);
    return index;
  }
  JSValueConst args[3] = {index, prop, value};
  JSValue result = SetRenInfoProperty(ctx, 3, args);
  JS_FreeValue(ctx, index);
  JS_FreeValue(ctx, value);
  return result;
}

// Puts the C traps into the handler the prelude made (when the prelude ran).
void InstallItemTraps(JSContext* ctx) {
  TRunInternals& run = Run();
  JSValue global = JS_GetGlobalObject(ctx);
  JSValue handler = JS_GetPropertyStr(ctx, global, "renInfoHandler");
  if (JS_IsObject(handler)) {
    run.DateClass = JS_GetPropertyStr(ctx, global, "Date");
    if (JS_IsException(run.DateClass)) {
      JS_FreeValue(ctx, JS_GetException(ctx));
      run.DateClass = JS_UNDEFINED;
    }
    run.IndexAtom = JS_NewAtom(ctx, "index");
    run.MetadataAtom = JS_NewAtom(ctx, "metadata");
    run.CsvAtom = JS_NewAtom(ctx, "csv");
    JS_SetPropertyStr(ctx, handler, "get", JS_NewCFunction2(ctx, &Guarded<&ItemGet>, "get", 2, JS_CFUNC_generic, 0));
    JS_SetPropertyStr(ctx, handler, "set", JS_NewCFunction2(ctx, &Guarded<&ItemSet>, "set", 3, JS_CFUNC_generic, 0));
  } else if (JS_IsException(handler)) {
    JS_FreeValue(ctx, JS_GetException(ctx));
  }
  JS_FreeValue(ctx, handler);
  JS_FreeValue(ctx, global);
}

void FreeItemTraps(JSContext* ctx) {
  TRunInternals& run = Run();
  JS_FreeValue(ctx, run.DateClass);
  run.DateClass = JS_UNDEFINED;
  for (JSAtom* atom : {&run.IndexAtom, &run.MetadataAtom, &run.CsvAtom}) {
    if (*atom != 0) JS_FreeAtom(ctx, *atom);
    *atom = 0;
  }
}

struct TNativeRow {
  const char* Name;
  int Length;
  JSCFunction* Function;
};

const TNativeRow kNatives[] = {
    {"appLog", 1, &Guarded<&AppLog>},
    {"parseTags", 1, &Guarded<&ParseTags>},
    {"exifToolValue", 1, &Guarded<&ExifToolValueNative>},
    {"_Zelv_metadata", 1, &Guarded<&Metadata>},
    {"_Zelv_csv", 1, &Guarded<&Csv>},
    {"RenInfoProperty", 1, &Guarded<&RenInfoProperty>},
    {"SetRenInfoProperty", 1, &Guarded<&SetRenInfoProperty>},
    {"_Zelv_readFileText", 3, &Guarded<&ReadFileText>},
    {"_Zelv_readFilePdf", 2, &Guarded<&ReadFilePdf>},
    {"_Zelv_formatDate", 2, &Guarded<&FormatDate>},
};

// "3 s", "3.5 s", "3.01 s".
std::string SecondsText(int64_t ms) {
  std::string text = std::to_string(ms / 1000);
  if (ms % 1000 != 0) {
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%03d", static_cast<int>(ms % 1000));
    std::string digits(fraction);
    while (digits.back() == '0') digits.pop_back();
    text += digits;
  }
  return text + " s";
}

int InterruptHandler(JSRuntime*, void*) {
  try {
    TRunInternals& run = Run();
    // Polled again while the interruption unwinds.
    if (run.Cancelled || run.TimeoutLogged) return 1;
    const uint64_t now = Tick();
    const int64_t elapsed = static_cast<int64_t>(now - run.StartTick);
    TScriptRunState& state = ScriptRunState();
    if (elapsed < run.TimeoutMs) {
      if (now - run.LastWaitTick < kWaitPollMs) return 0;
      run.LastWaitTick = now;
      // The window keeps serving while the script runs, and its Cancel ends the run at once.
      if (CallWaitHook(elapsed, run.TimeoutMs)) return 0;
      run.Cancelled = true;
      run.Failed = true;
      state.ScriptErrorText = "Cancelled";
      state.ScriptConsoleLog.push_back("Script cancelled: Running time: " + std::to_string(elapsed) + "ms");
      return 1;
    }
    run.TimeoutLogged = true;
    run.Failed = true;
    state.ScriptErrorText = "Script timed out after " + SecondsText(run.TimeoutMs);
    state.ScriptConsoleLog.push_back("Script timeout: Running time: " + std::to_string(elapsed) + "ms");
    return 1;
  } catch (...) {
    return 1;
  }
}

size_t LineCount(const std::string& text) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}

// The line of the one declaration "function name(" in a script, or 0 when there is not exactly one.
size_t DeclarationLine(const std::string& text, std::string_view name) {
  size_t found = 0, line = 1, at = 0;
  const std::string head = "function " + std::string(name);
  for (size_t pos = text.find(head); pos != std::string::npos; pos = text.find(head, pos + 1)) {
    size_t next = pos + head.size();
    while (next < text.size() && text[next] == ' ') ++next;
    if (next >= text.size() || text[next] != '(') continue;
    if (found != 0) return 0;
    line += static_cast<size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(at),
                                           text.begin() + static_cast<std::ptrdiff_t>(pos), '\n'));
    at = pos;
    found = line;
  }
  return found;
}

// The place in the user's scripts where an exception arose, from the innermost frame of its stack
// that lies in one of them. Frames read "    at f (script:3)", and a syntax error's "    at
// script:3". The engine leaves the number out for code on the first line of a function: that
// is line 1 for the item function and the top level, the declaration's line for a function the
// user named; when that is not clear, the next frame (the call) names the place. Empty when no
// frame lies in the user's scripts.
std::string ScriptPlace(const std::string& stack, const TBatchMethod_Script_QuickJS& engine) {
  size_t start = 0;
  while (start < stack.size()) {
    size_t end = stack.find('\n', start);
    if (end == std::string::npos) end = stack.size();
    std::string_view line(stack.data() + start, end - start);
    start = end + 1;
    const size_t at = line.find("at ");
    if (at == std::string_view::npos) continue;
    line.remove_prefix(at + 3);
    std::string_view function, where = line;
    if (!line.empty() && line.back() == ')') {
      const size_t open = line.rfind(" (");
      if (open == std::string_view::npos) continue;
      function = line.substr(0, open);
      where = line.substr(open + 2, line.size() - open - 3);
    }
    std::string_view file = where;
    size_t number = 0;
    const size_t colon = where.rfind(':');
    if (colon != std::string_view::npos) {
      file = where.substr(0, colon);
      const auto [ptr, ec] = std::from_chars(where.data() + colon + 1, where.data() + where.size(), number);
      if (ec != std::errc() || ptr != where.data() + where.size()) continue;
    }
    const bool item = file == kItemScriptSource;
    if (!item && file != kPreScriptSource) continue;
    const std::string& text = item ? engine.Script : engine.PreScript;
    if (number == 0) {
      if (function == "_itemFunc" || function == "<eval>")
        number = 1;
      else if (!function.empty())
        number = DeclarationLine(text, function);
      if (number == 0) continue;
    }
    number = std::clamp<size_t>(number, 1, LineCount(text));
    return item ? "line " + std::to_string(number) : "pre-batch script, line " + std::to_string(number);
  }
  return {};
}

void EvalSource(JSContext* ctx, const std::string& source, const char* sourceName) {
  TRunInternals& run = Run();
  TScriptRunState& state = ScriptRunState();
  // After the first failure the remaining sources are skipped (a time-out included).
  if (run.Failed) return;
  const size_t length = ::strnlen(source.c_str(), source.size());
  int flags = JS_EVAL_TYPE_GLOBAL;
  if (Config.ScriptStrict) flags |= JS_EVAL_FLAG_STRICT;
  JSValue result = JS_Eval(ctx, source.c_str(), length, sourceName, flags);
  if (!JS_IsException(result)) {
    JS_FreeValue(ctx, result);
    return;
  }
  JSValue exception = JS_GetException(ctx);
  std::string text = ExceptionText(ctx, exception);
  std::string stack;
  if (JS_IsObject(exception)) {
    JSValue value = JS_GetPropertyStr(ctx, exception, "stack");
    if (JS_IsException(value))
      JS_FreeValue(ctx, JS_GetException(ctx));
    else if (!JS_IsUndefined(value))
      stack = ToText(ctx, value);
    JS_FreeValue(ctx, value);
  }
  JS_FreeValue(ctx, exception);
  run.Failed = true;
  state.ScriptStackText = stack;
  // A run that was stopped says so; the engine's own text for the interruption tells nothing.
  if (run.TimeoutLogged || run.Cancelled) return;
  // A failure is a failure even when its text is empty (throw "", throw Symbol()).
  if (text.empty()) text = "Uncaught exception";
  const std::string place = run.Engine ? ScriptPlace(stack, *run.Engine) : std::string();
  if (!place.empty()) text += " (" + place + ")";
  state.ScriptErrorText = text;
}

// The engine computes with NaN and infinities: no floating-point trap may be armed during a run.
class TFloatTrapsOff {
public:
  TFloatTrapsOff() : saved_(fegetexcept()) {
    if (saved_ != 0) fedisableexcept(FE_ALL_EXCEPT);
  }
  ~TFloatTrapsOff() {
    if (saved_ != 0) {
      feclearexcept(FE_ALL_EXCEPT);
      feenableexcept(saved_);
    }
  }
  TFloatTrapsOff(const TFloatTrapsOff&) = delete;
  TFloatTrapsOff& operator=(const TFloatTrapsOff&) = delete;

private:
  int saved_;
};

}  // namespace

TScriptRunState& ScriptRunState() {
  static TScriptRunState state;
  return state;
}

int64_t TBatchMethod_Script_QuickJS::TimeoutMs(size_t itemCount) {
  return 3000 + 10 * static_cast<int64_t>(itemCount);
}

std::string ScriptMainLoop(uint8_t applyTo) {
  const char* expression = "newName+item.ext";
  if (applyTo == 1)
    expression = "item.newBasename+((newName!='' && newName[0]=='.')?'':'.')+newName";
  else if (applyTo == 2)
    expression = "newName";
  return std::string("for (var index=0; index<app.itemCount; index++ ) {\r\n") +
         "var item = items[index];\r\n"
         "app.currentIndex = index;\r\n"
         "app.currentItem = item;\r\n"
         "var newName = _itemFunc.call(item, index, item);\r\n"
         "item.newName = (newName == undefined) ? item.newName : " +
         expression + ";\r\napp.prevItem = item;\r\n}\r\n";
}

void TBatchMethod_Script_QuickJS::Execute() {
  TRunInternals& run = Run();
  TScriptRunState& state = ScriptRunState();
  // The window serves events while a script runs; nothing it does may start a second run.
  if (run.Engine) throw std::logic_error("A script is already running");
  run.FileTexts.clear();
  run.Engine = this;
  run.Failed = false;
  run.TimeoutLogged = false;
  run.Cancelled = false;
  run.ExifToolLoadExcluded = false;
  run.LogBytes = 0;
  run.DroppedLines = 0;
  run.StartTick = Tick();
  run.LastWaitTick = run.StartTick;
  run.TimeoutMs = gTimeoutOverride > 0 ? gTimeoutOverride : TimeoutMs(Items.size());
  state.HasRun = true;
  state.ScriptErrorText.clear();
  state.ScriptStackText.clear();
  state.ScriptConsoleLog.clear();

  struct TEngineReset {
    ~TEngineReset() { Run().Engine = nullptr; }
  } engineReset;
  TFloatTrapsOff traps;
  const TTagFileReaderScope tagFiles(&ReadForTags);

  const std::string prelude = ScriptPrelude(Items.size());
  const std::string itemFunction = "var _itemFunc = function(index, item) { " + Script + "}";
  const std::string mainLoop = ScriptMainLoop(ApplyTo);

  JSRuntime* rt = gFailEngineStart ? nullptr : JS_NewRuntime();
  JSContext* ctx = rt ? JS_NewContext(rt) : nullptr;
  if (!ctx) {
    if (rt) JS_FreeRuntime(rt);
    // A method that could not run must not let a real batch go on as if it had.
    run.Failed = true;
    state.ScriptErrorText = "Could not start the script engine";
    return;
  }
  JS_SetMemoryLimit(rt, kMemoryLimit);
  JS_SetMaxStackSize(rt, kStackLimit);
  JS_SetGCThreshold(rt, kGCThreshold);
  JS_SetInterruptHandler(rt, &InterruptHandler, nullptr);
  JSValue global = JS_GetGlobalObject(ctx);
  for (const TNativeRow& row : kNatives)
    JS_SetPropertyStr(ctx, global, row.Name, JS_NewCFunction2(ctx, row.Function, row.Name, row.Length,
                                                              JS_CFUNC_generic, 0));
  JS_FreeValue(ctx, global);

  TWaitScope wait(TLang::Translate("Running script..."));
  EvalSource(ctx, prelude, kGeneratedSource);
  if (!run.Failed) InstallItemTraps(ctx);
  EvalSource(ctx, PreScript, kPreScriptSource);
  EvalSource(ctx, itemFunction, kItemScriptSource);
  EvalSource(ctx, mainLoop, kGeneratedSource);

  for (auto& [key, value] : run.FileTexts) JS_FreeValue(ctx, value);
  run.FileTexts.clear();
  FreeItemTraps(ctx);
  JS_FreeContext(ctx);
  JS_FreeRuntime(rt);
  if (run.DroppedLines > 0)
    state.ScriptConsoleLog.push_back("Log limit reached: " + std::to_string(run.DroppedLines) + " lines not kept");
}

double ParseScriptDateTime(const std::string& text) {
  if (text.size() < 19) return 0;
  auto number = [&](size_t pos, size_t length, int& out) {
    const char* first = text.data() + pos;
    const char* last = first + length;
    for (const char* p = first; p < last; ++p)
      if (*p < '0' || *p > '9') return false;
    return std::from_chars(first, last, out).ec == std::errc();
  };
  TDateParts parts;
  if (!number(0, 4, parts.Year) || !number(5, 2, parts.Month) || !number(8, 2, parts.Day) ||
      !number(11, 2, parts.Hour) || !number(14, 2, parts.Minute) || !number(17, 2, parts.Second))
    return 0;
  TDateTime value = 0;
  if (!TryEncodeDateTime(parts, value)) return 0;
  if (text.find_first_of("Zz") != std::string::npos) value = UTCToLocal(value);
  return value;
}

int64_t ScriptTextToInt(const std::string& text) {
  size_t start = 0;
  if (!text.empty() && text[0] == '+') start = 1;
  if (start >= text.size()) return 0;
  int64_t value = 0;
  const char* first = text.data() + start;
  const char* last = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(first, last, value);
  if (ec != std::errc() || ptr != last) return 0;
  if (start == 1 && text.size() > 1 && text[1] == '-') return 0;
  return value;
}

namespace script_test_hooks {
void SetTimeoutMs(int64_t ms) { gTimeoutOverride = ms; }
void SetFailEngineStart(bool fail) { gFailEngineStart = fail; }
void SetLogLimit(int64_t bytes) { gLogLimit = bytes > 0 ? bytes : kLogLimit; }
void SetTickSource(uint64_t (*tick)()) { gTickSource = tick; }
}  // namespace script_test_hooks

}  // namespace zelv
