#include "script/worker/worker_engine.h"

#include <signal.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <exception>
#include <string_view>
#include <unordered_map>

#include "core/folder_text.h"
#include "core/utf8.h"
#include "script/script_wire.h"
#include "script/worker/worker_items.h"

#include <quickjs.h>

namespace zelv::worker {

using script_wire::TCall;
using script_wire::TMsg;
using script_wire::TReader;
using script_wire::TReplyKind;
using script_wire::TWriter;

namespace {

constexpr size_t kMemoryLimit = size_t{1} << 30;
constexpr size_t kStackLimit = size_t{1} << 20;
// The reads a run keeps take at most this share of the engine's memory limit, counted in all they
// hold: the request (outside the engine), the text as the engine stores it, and a fixed part for
// the dictionary's node and the string's head.
constexpr int64_t kKeptFileTextsShare = 4;
constexpr int64_t kKeptFileTextOverhead = 128;
// How often a quick loop looks how far it is: the window shows it a few times a second.
constexpr int64_t kProgressLookNs = 20 * 1000 * 1000;
// The item objects of a large list are alive for the whole run: collecting cycles each time the
// heap grows by half would walk them again and again. Cycles are rare in scripts; the memory
// limit still holds, and what is left goes with the runtime.
constexpr size_t kGCThreshold = size_t{64} << 20;
using script_wire::kMaxCallTextBytes;
using script_wire::kMaxReportTextBytes;

// The names the engine gives the sources: its messages and stacks count lines per source, so the
// user's two scripts get their own and a place in them is a place in the user's text.
constexpr const char* kGeneratedSource = "main";
constexpr const char* kPreScriptSource = "prebatch";
constexpr const char* kItemScriptSource = "script";

volatile sig_atomic_t gStopRequested = 0;

// One run: the worker makes one and ends.
struct TRun {
  TWorkerChannel* Channel = nullptr;
  const TRunOptions* Options = nullptr;
  TScriptItems* Items = nullptr;
  bool Failed = false;
  bool Interrupted = false;
  int64_t LogBytes = 0;
  int64_t DroppedLines = 0;  // not yet told to the program
  std::string ErrorText, StackText;
  // The same JavaScript string for the same read request within a run: a file read for every
  // item is sent and converted once. The worker ends with the run, so nothing here is freed.
  std::unordered_map<std::string, JSValue> FileTexts;
  int64_t FileTextBytes = 0;  // what FileTexts holds, by KeptFileTextCost
  // For the native item traps: the names they test and the Date class the prelude saw.
  JSAtom IndexAtom = 0, MetadataAtom = 0, CsvAtom = 0, LengthAtom = 0;
  JSValue DateClass = JS_UNDEFINED;
  // How far the loop over the items is, for the program's progress: the loop runs, the name of
  // its variable, the thousandths of the items last told, and when an item change may look again.
  bool InLoop = false;
  JSAtom LoopIndexAtom = 0;
  int64_t ToldPerMille = 0;
  int64_t NextProgressLookNs = 0;
};

TRun& Run() {
  static TRun run;
  return run;
}

// The program is gone or answered nonsense: nothing more can be done for it.
[[noreturn]] void ChannelLost() { ::_exit(4); }

void Send() {
  if (!Run().Channel->FlushIfFull()) ChannelLost();
}

// The lines dropped since the program was last told; sent before the worker waits for an answer
// and with its account, so a flood of dropped lines costs one message, not one a line.
void SendDroppedLines() {
  TRun& run = Run();
  if (run.DroppedLines == 0) return;
  TWriter(run.Channel->Out(), TMsg::LogDropped).I64(run.DroppedLines);
  run.DroppedLines = 0;
}

// Tells the program how many items the loop has done: the loop's own variable (the index of the
// item it works on) is read as data, so no script code runs for it. A report goes only when the
// thousandths of the list done have grown, so a run sends at most a thousand of them. True when
// a report was written.
bool TellProgress(JSContext* ctx) {
  TRun& run = Run();
  if (!run.InLoop || gStopRequested || run.Items->empty()) return false;
  if (run.LoopIndexAtom == 0) {
    run.LoopIndexAtom = JS_NewAtom(ctx, "index");
    if (run.LoopIndexAtom == 0) {
      JS_FreeValue(ctx, JS_GetException(ctx));
      run.InLoop = false;
      return false;
    }
  }
  JSValue global = JS_GetGlobalObject(ctx);
  JSPropertyDescriptor desc;
  const int found = JS_GetOwnProperty(ctx, &desc, global, run.LoopIndexAtom);
  JS_FreeValue(ctx, global);
  if (found < 0) {
    JS_FreeValue(ctx, JS_GetException(ctx));
    return false;
  }
  if (found == 0) return false;
  double index = -1;
  if (JS_VALUE_GET_TAG(desc.value) == JS_TAG_INT)
    index = JS_VALUE_GET_INT(desc.value);
  else if (JS_VALUE_GET_TAG(desc.value) == JS_TAG_FLOAT64)
    index = JS_VALUE_GET_FLOAT64(desc.value);
  JS_FreeValue(ctx, desc.value);
  JS_FreeValue(ctx, desc.getter);
  JS_FreeValue(ctx, desc.setter);
  // A script may have written anything there: what is no count is not told, and the count stays
  // within the list.
  if (!(index >= 0)) return false;
  const auto total = static_cast<int64_t>(run.Items->size());
  const int64_t done = index >= static_cast<double>(total) ? total : static_cast<int64_t>(index);
  const int64_t perMille = done * 1000 / total;
  if (perMille <= run.ToldPerMille) return false;
  run.ToldPerMille = perMille;
  TWriter(run.Channel->Out(), TMsg::Progress).I64(done);
  return true;
}

// The same from an item change, which the loop makes for every item, whatever the script asks of
// the program: the variable is looked at once in a while, so a quick loop pays a clock reading
// per item. A report goes out at once, with what was written before it: left for the buffer to
// fill, it would reach the window only at the end of a script that asks nothing.
void TellProgressAtTimes(JSContext* ctx) {
  TRun& run = Run();
  if (!run.InLoop) return;
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  const int64_t ns = static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
  if (ns < run.NextProgressLookNs) return;
  run.NextProgressLookNs = ns + kProgressLookNs;
  if (TellProgress(ctx) && !run.Channel->Flush()) ChannelLost();
}

// The log limit is the program's; the worker keeps the same count so that it never sends a line
// the program would drop.
bool AcceptLog(int64_t bytes) {
  TRun& run = Run();
  if (run.LogBytes + bytes > run.Options->LogLimit) {
    ++run.DroppedLines;
    return false;
  }
  run.LogBytes += bytes;
  return true;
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

// ToText for a value whose text the program is asked about: a conversion that the time-out ended
// leaves the interruption pending (false), so no request is made of a text that was never made.
bool ToRequestText(JSContext* ctx, JSValueConst value, std::string& out) {
  size_t length = 0;
  const char* text = JS_ToCStringLen2(ctx, &length, value, 0);
  if (!text) {
    JSValue exception = JS_GetException(ctx);
    if (Run().Interrupted) {
      JS_Throw(ctx, exception);
      return false;
    }
    JS_FreeValue(ctx, exception);
    out.clear();
    return true;
  }
  out = ScriptTextToUtf8(std::string_view(text, length));
  JS_FreeCString(ctx, text);
  return true;
}

int32_t ToIndex(JSContext* ctx, JSValueConst value) {
  int32_t index = -1;
  if (JS_ToInt32(ctx, &index, value) < 0) {
    JS_FreeValue(ctx, JS_GetException(ctx));
    return -1;
  }
  return index;
}

// The index of an item of the list, or -1.
int32_t ItemIndex(JSContext* ctx, JSValueConst value) {
  const int32_t index = ToIndex(ctx, value);
  if (index < 0 || static_cast<size_t>(index) >= Run().Items->size()) return -1;
  return index;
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

// ---- The program's calls ----

struct TAnswer {
  TReplyKind Kind = TReplyKind::Undefined;
  std::string_view Text;  // valid until the next call
};

// Asks the program and waits for its answer. Log lines and item changes sent before it reach the
// program first, so what the program answers sees them.
TAnswer Call(JSContext* ctx, TCall call, int32_t index, std::string_view text, int64_t b = 0, int64_t c = 0,
             double d = 0) {
  TRun& run = Run();
  SendDroppedLines();
  // The worker waits now, maybe long: the program learns first how far the loop is.
  TellProgress(ctx);
  TWriter(run.Channel->Out(), TMsg::Call)
      .U8(static_cast<uint8_t>(call))
      .I32(index)
      .Text(text)
      .I64(b)
      .I64(c)
      .F64(d);
  if (!run.Channel->Flush()) ChannelLost();
  TMsg type{};
  std::string_view payload;
  if (!run.Channel->Read(type, payload) || type != TMsg::Reply) ChannelLost();
  TReader reader(payload);
  const uint8_t stop = reader.U8();
  const uint8_t kind = reader.U8();
  TAnswer answer;
  answer.Text = reader.Text();
  if (!reader.Finished() || kind > static_cast<uint8_t>(TReplyKind::Error)) ChannelLost();
  answer.Kind = static_cast<TReplyKind>(kind);
  // The time-out came while the program worked on the answer.
  if (stop) gStopRequested = 1;
  return answer;
}

// A text the program is asked about; one over the bound is the script's error.
bool CallTextFits(JSContext* ctx, const std::string& text, const char* what) {
  if (text.size() <= kMaxCallTextBytes) return true;
  JS_ThrowRangeError(ctx, "%s: text too long (more than %zu bytes)", what, kMaxCallTextBytes);
  return false;
}

JSValue AnswerValue(JSContext* ctx, const TAnswer& answer) {
  switch (answer.Kind) {
    case TReplyKind::Text:
      return NewScriptText(ctx, answer.Text);
    case TReplyKind::Error:
      return ThrowText(ctx, answer.Text);
    case TReplyKind::Undefined:
      break;
  }
  return JS_UNDEFINED;
}

// ---- Natives ----

using TNative = JSValue (*)(JSContext*, int, JSValueConst*);

// Nothing may unwind through the engine's frames: a failure of our own code becomes an Error.
template <TNative F>
JSValue Guarded(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
  const char* message = "Internal error";
  try {
    return F(ctx, argc, argv);
  } catch (const std::bad_alloc&) {
    message = "out of memory";
  } catch (...) {
  }
  return ThrowText(ctx, message);
}

JSValue AppLog(JSContext* ctx, int argc, JSValueConst* argv) {
  if (argc < 2) return JS_UNDEFINED;
  const int32_t item = ItemIndex(ctx, argv[0]);
  std::string line, part;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ", ";
    if (!ToRequestText(ctx, argv[i], part)) return JS_EXCEPTION;
    line += part;
    if (line.size() > script_wire::kMaxLogLineBytes) {
      JS_ThrowRangeError(ctx, "log: line too long (more than %zu bytes)", script_wire::kMaxLogLineBytes);
      return JS_EXCEPTION;
    }
  }
  if (!AcceptLog(script_wire::LogLineCost(line.size(), item >= 0))) return JS_UNDEFINED;
  TWriter(Run().Channel->Out(), TMsg::Log).I32(item).Text(line);
  Send();
  return JS_UNDEFINED;
}

// The natives that name an item and a text for the program: parseTags, exifToolValue, metadata.
template <TCall C, const char* Name>
JSValue ItemTextCall(JSContext* ctx, int argc, JSValueConst* argv) {
  if (argc < 2) return JS_UNDEFINED;
  const int32_t item = ItemIndex(ctx, argv[0]);
  if (item < 0) return JS_UNDEFINED;
  std::string text;
  if (!ToRequestText(ctx, argv[1], text)) return JS_EXCEPTION;
  if (!CallTextFits(ctx, text, Name)) return JS_EXCEPTION;
  return AnswerValue(ctx, Call(ctx, C, item, text));
}
constexpr char kParseTags[] = "parseTags";
constexpr char kExifToolValue[] = "exifToolValue";
constexpr char kMetadata[] = "metadata";

JSValue Csv(JSContext* ctx, int argc, JSValueConst* argv) {
  if (argc < 2) return JS_UNDEFINED;
  const int32_t item = ItemIndex(ctx, argv[0]);
  if (item < 0) return JS_UNDEFINED;
  std::string text;
  if (!ToRequestText(ctx, argv[1], text)) return JS_EXCEPTION;
  const int64_t column = ScriptTextToInt(text);
  const int32_t col = column >= INT32_MIN && column <= INT32_MAX ? static_cast<int32_t>(column) : 0;
  return AnswerValue(ctx, Call(ctx, TCall::Csv, item, {}, col));
}

JSValue RenInfoProperty(JSContext* ctx, int argc, JSValueConst* argv) {
  if (argc < 2) return JS_UNDEFINED;
  const int32_t item = ItemIndex(ctx, argv[0]);
  if (item < 0) return JS_UNDEFINED;
  const TLowerName name(ctx, argv[1]);
  if (TScriptPropertyGetter getter = FindScriptPropertyGetter(name.View()))
    return getter(ctx, (*Run().Items)[static_cast<size_t>(item)]);
  if (name.View().size() > kMaxCallTextBytes) return NewScriptText(ctx, "");
  return AnswerValue(ctx, Call(ctx, TCall::Metadata, item, name.View()));
}

// The property as scripts usually spell it, for the error over its bound.
const char* SettableName(std::string_view lowerName) {
  if (lowerName == "newname") return "newName";
  if (lowerName == "newpath") return "newPath";
  if (lowerName == "newmodifieddate") return "newModifiedDate";
  return "newCreatedDate";
}

// The worker keeps the new name and folder for the script to read back; the program applies
// every write itself, by its own rules.
JSValue SetRenInfoProperty(JSContext* ctx, int argc, JSValueConst* argv) {
  if (argc < 3) return JS_UNDEFINED;
  const int32_t index = ItemIndex(ctx, argv[0]);
  if (index < 0) return JS_UNDEFINED;
  const TLowerName lowered(ctx, argv[1]);
  const std::string_view name = lowered.View();
  const size_t bound = script_wire::MaxSetValueBytes(name);
  if (bound == 0) return JS_TRUE;
  // Checked before it crosses: the program would refuse the change and end the run. A string
  // longer in characters than the bound is longer in bytes too, and is not converted first.
  bool over = false;
  if (JS_IsString(argv[2])) {
    int64_t length = 0;
    TRun& run = Run();
    if (run.LengthAtom == 0) run.LengthAtom = JS_NewAtom(ctx, "length");
    JSValue value = run.LengthAtom == 0 ? JS_EXCEPTION : JS_GetProperty(ctx, argv[2], run.LengthAtom);
    if (JS_IsException(value) || JS_ToInt64(ctx, &length, value) < 0) {
      JS_FreeValue(ctx, value);
      return JS_EXCEPTION;
    }
    JS_FreeValue(ctx, value);
    over = length > static_cast<int64_t>(bound);
  }
  std::string value;
  if (!over && !ToRequestText(ctx, argv[2], value)) return JS_EXCEPTION;
  const bool isName = name == "newname", isPath = name == "newpath";
  if (over || value.size() > bound) {
    JS_ThrowRangeError(ctx, "%s: value too long (more than %zu bytes)", SettableName(name), bound);
    return JS_EXCEPTION;
  }
  TScriptItem& item = (*Run().Items)[static_cast<size_t>(index)];
  TWriter(Run().Channel->Out(), TMsg::Set).I32(index).Text(name).Text(value);
  TellProgressAtTimes(ctx);
  Send();
  if (isName) {
    item.SetNewName(std::move(value));
  } else if (isPath) {
    item.SetNewPath(ResolveFolderFrom(item.Path, value));
  }
  return JS_TRUE;
}

// A script's offset or count: its text read as an integer (0 when it is none), negative ones as 0.
// Numbers and undefined, the usual arguments, take the same value without making their text.
// False when the time-out ended the conversion (the interruption stays pending).
bool ToCount(JSContext* ctx, JSValueConst value, int64_t& out) {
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
    std::string text;
    if (!ToRequestText(ctx, value, text)) return false;
    number = ScriptTextToInt(text);
  }
  out = number < 0 ? 0 : number;
  return true;
}

int64_t KeptFileTextsLimit() {
  const int64_t engine = Run().Options->MemoryLimit;
  return (engine > 0 ? engine : static_cast<int64_t>(kMemoryLimit)) / kKeptFileTextsShare;
}

// The engine holds a text of ASCII in a byte a character and any other in two bytes a UTF-16
// unit, which is at most twice its UTF-8 bytes.
int64_t KeptFileTextCost(const std::string& request, std::string_view text) {
  const bool ascii =
      std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  return kKeptFileTextOverhead + static_cast<int64_t>(request.capacity()) +
         static_cast<int64_t>(ascii ? text.size() : 2 * text.size());
}

JSValue ReadFileText(JSContext* ctx, int argc, JSValueConst* argv) {
  if (argc < 1) return JS_UNDEFINED;
  std::string name;
  if (!ToRequestText(ctx, argv[0], name)) return JS_EXCEPTION;
  int64_t offset = 0, count = 0;
  if (argc >= 3) {
    if (!ToCount(ctx, argv[1], offset) || !ToCount(ctx, argv[2], count)) return JS_EXCEPTION;
  }
  // Within a run the program answers the same request with the same text (its file store changes
  // only between batches), so a request seen before is not sent again.
  const std::string offsetText = std::to_string(offset), countText = std::to_string(count);
  std::string request;
  request.reserve(name.size() + offsetText.size() + countText.size() + 2);  // kept as it is made
  request += name;
  request += '\0';
  request += offsetText;
  request += '\0';
  request += countText;
  TRun& run = Run();
  auto& cache = run.FileTexts;
  auto it = cache.find(request);
  if (it != cache.end()) return JS_DupValue(ctx, it->second);
  if (!CallTextFits(ctx, name, "readFileText")) return JS_EXCEPTION;
  const TAnswer answer = Call(ctx, TCall::ReadFileText, -1, name, offset, count);
  if (answer.Kind != TReplyKind::Text) return AnswerValue(ctx, answer);
  JSValue value = NewScriptText(ctx, answer.Text);
  if (JS_IsException(value)) return value;
  // Past the bound a read is answered but not kept: a script asking for many tiny ranges of a
  // long-named file fills the bound with its requests, not the worker's memory.
  const int64_t cost = KeptFileTextCost(request, answer.Text);
  if (run.FileTextBytes + cost <= KeptFileTextsLimit()) {
    cache.emplace(std::move(request), JS_DupValue(ctx, value));
    run.FileTextBytes += cost;
  }
  return value;
}

JSValue ReadFilePdf(JSContext* ctx, int argc, JSValueConst* argv) {
  if (argc < 1) return JS_UNDEFINED;
  std::string name;
  if (!ToRequestText(ctx, argv[0], name)) return JS_EXCEPTION;
  int64_t page = 0;
  if (argc >= 2 && !ToCount(ctx, argv[1], page)) return JS_EXCEPTION;
  if (!CallTextFits(ctx, name, "readFilePdf")) return JS_EXCEPTION;
  return AnswerValue(ctx, Call(ctx, TCall::ReadFilePdf, -1, name, page > INT32_MAX ? INT32_MAX : page));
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
  const double value = 25569.0 + static_cast<double>(static_cast<int64_t>(seconds)) / 86400.0;
  std::string format;
  if (!ToRequestText(ctx, argv[1], format)) return JS_EXCEPTION;
  if (!CallTextFits(ctx, format, "formatDate")) return JS_EXCEPTION;
  return AnswerValue(ctx, Call(ctx, TCall::FormatDate, -1, format, 0, 0, value));
}

// The item proxy's traps, as the prelude's handler defines them, in C: they run for every
// property of every item. Symbol keys use the target as any object would.
JSValue ItemGet(JSContext* ctx, int argc, JSValueConst* argv) {
  if (argc < 2) return JS_UNDEFINED;
  TRun& run = Run();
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
  TRun& run = Run();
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
  TRun& run = Run();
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

struct TNativeRow {
  const char* Name;
  int Length;
  JSCFunction* Function;
};

const TNativeRow kNatives[] = {
    {"appLog", 1, &Guarded<&AppLog>},
    {"parseTags", 1, &Guarded<&ItemTextCall<TCall::ParseTags, kParseTags>>},
    {"exifToolValue", 1, &Guarded<&ItemTextCall<TCall::ExifToolValue, kExifToolValue>>},
    {"_Zelv_metadata", 1, &Guarded<&ItemTextCall<TCall::Metadata, kMetadata>>},
    {"_Zelv_csv", 1, &Guarded<&Csv>},
    {"RenInfoProperty", 1, &Guarded<&RenInfoProperty>},
    {"SetRenInfoProperty", 1, &Guarded<&SetRenInfoProperty>},
    {"_Zelv_readFileText", 3, &Guarded<&ReadFileText>},
    {"_Zelv_readFilePdf", 2, &Guarded<&ReadFilePdf>},
    {"_Zelv_formatDate", 2, &Guarded<&FormatDate>},
};

int InterruptHandler(JSRuntime*, void*) {
  // Asked again while the interruption unwinds: it stays asked.
  if (!gStopRequested) return 0;
  Run().Interrupted = true;
  return 1;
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
std::string ScriptPlace(const std::string& stack, const TRunOptions& engine) {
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
  TRun& run = Run();
  // After the first failure the remaining sources are skipped (a time-out included).
  if (run.Failed) return;
  // The time-out came in an answer just as a source ended: the run stops there all the same.
  if (gStopRequested) {
    run.Failed = true;
    run.Interrupted = true;
    return;
  }
  const size_t length = ::strnlen(source.c_str(), source.size());
  int flags = JS_EVAL_TYPE_GLOBAL;
  if (run.Options->Strict) flags |= JS_EVAL_FLAG_STRICT;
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
  run.StackText = stack;
  // A run that was stopped says so in the program; the engine's text for it tells nothing.
  if (run.Interrupted) return;
  // A failure is a failure even when its text is empty (throw "", throw Symbol()).
  if (text.empty()) text = "Uncaught exception";
  const std::string place = ScriptPlace(stack, *run.Options);
  if (!place.empty()) text += " (" + place + ")";
  run.ErrorText = text;
}

}  // namespace

void RequestStop() { gStopRequested = 1; }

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

bool RunScripts(TWorkerChannel& channel, const TRunOptions& options, TScriptItems& items) {
  TRun& run = Run();
  run.Channel = &channel;
  run.Options = &options;
  run.Items = &items;

  const std::string prelude = ScriptPrelude(items.size());
  const std::string itemFunction = "var _itemFunc = function(index, item) { " + options.Script + "}";
  const std::string mainLoop = ScriptMainLoop(options.ApplyTo);

  JSRuntime* rt = JS_NewRuntime();
  JSContext* ctx = rt ? JS_NewContext(rt) : nullptr;
  if (!ctx) {
    if (rt) JS_FreeRuntime(rt);
    run.Failed = true;
    run.ErrorText = "Could not start the script engine";
  } else {
    JS_SetMemoryLimit(rt, options.MemoryLimit > 0 ? static_cast<size_t>(options.MemoryLimit) : kMemoryLimit);
    JS_SetMaxStackSize(rt, kStackLimit);
    JS_SetGCThreshold(rt, kGCThreshold);
    JS_SetInterruptHandler(rt, &InterruptHandler, nullptr);
    JSValue global = JS_GetGlobalObject(ctx);
    for (const TNativeRow& row : kNatives)
      JS_SetPropertyStr(ctx, global, row.Name,
                        JS_NewCFunction2(ctx, row.Function, row.Name, row.Length, JS_CFUNC_generic, 0));
    JS_FreeValue(ctx, global);

    // The program is told which script runs, so that a time-out names it even when the worker
    // has to be killed.
    auto stage = [&](script_wire::TStage which) {
      if (run.Failed || gStopRequested) return;
      TWriter(channel.Out(), TMsg::Stage).U8(static_cast<uint8_t>(which));
      if (!channel.Flush()) ChannelLost();
    };
    EvalSource(ctx, prelude, kGeneratedSource);
    if (!run.Failed) InstallItemTraps(ctx);
    stage(script_wire::TStage::PreScript);
    EvalSource(ctx, options.PreScript, kPreScriptSource);
    stage(script_wire::TStage::ItemScript);
    EvalSource(ctx, itemFunction, kItemScriptSource);
    run.InLoop = true;
    EvalSource(ctx, mainLoop, kGeneratedSource);
    run.InLoop = false;
    if (gStopRequested && !run.Failed) {
      run.Failed = true;
      run.Interrupted = true;
    }
    // An error's text goes whole to the items; beyond this it is cut (a message has a bound).
    for (std::string* text : {&run.ErrorText, &run.StackText}) {
      if (text->size() <= kMaxReportTextBytes) continue;
      text->resize(kMaxReportTextBytes);
      DropIncompleteUtf8Tail(*text);
    }
    SendDroppedLines();
    // The worker ends after this: its memory goes with it, and the program waits for no
    // teardown of the engine.
    TWriter(channel.Out(), TMsg::Done)
        .U8(run.Failed ? 1 : 0)
        .U8(run.Interrupted ? 1 : 0)
        .Text(run.ErrorText)
        .Text(run.StackText);
    return channel.Flush();
  }
  TWriter(channel.Out(), TMsg::Done).U8(1).U8(0).Text(run.ErrorText).Text("");
  return channel.Flush();
}

}  // namespace zelv::worker
