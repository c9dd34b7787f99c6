// The messages between the program and its script worker. A message is a 32-bit little-endian
// byte count, then that many bytes: one type byte and the fields of that type, each a fixed-size
// little-endian number or a text (a 32-bit byte count and the bytes). The program and the worker
// both use this file; whatever the worker sends is read as untrusted input.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/name_bounds.h"

namespace zelv::script_wire {

enum class TMsg : uint8_t {
  // program -> worker
  Start = 1,  // i64 item count, u8 apply to, u8 strict, i64 log limit, i64 time-out ms,
              // i64 item bytes, i64 engine memory limit (0: the worker's own)
  PreScript = 6,   // the pre-batch script: the whole message is its text
  ItemScript = 7,  // the item script, the same way
  Items = 2,  // u32 first index, u32 count, then each item's values (see below)
  Run = 3,    // every item has been sent
  Reply = 4,  // u8 stop, u8 kind (TReplyKind), text
  Probe = 5,  // u8 what (TProbe), text path: the fence tests ask the worker to try a forbidden call
  // worker -> program
  Log = 20,         // i32 item index (-1: none), text line
  LogDropped = 21,  // i64 lines the log limit did not take
  Set = 22,         // i32 item index, text lower-case property name, text value
  Call = 23,        // u8 TCall, i32 item index, text, i64, i64, f64; answered by one Reply
  Done = 24,        // u8 failed, u8 interrupted, text error, text stack
  ProbeResult = 25, // u8 filter active, i32 errno of the attempt (0: it succeeded)
  Stage = 26,       // u8 TStage: the source the engine starts on
  Refused = 27,     // u8 TMsg of a message from the program, u8 TRefusal; the worker then ends
  Progress = 28,    // i64 items the loop has done: 0 to the item count, never less than the last
};

enum class TStage : uint8_t { PreScript = 1, ItemScript = 2 };
enum class TRefusal : uint8_t { TooLarge = 1, Unreadable = 2 };

enum class TCall : uint8_t {
  ParseTags = 1,     // index, template
  ExifToolValue = 2, // index, tag
  Metadata = 3,      // index, field name
  Csv = 4,           // index, column (the first number)
  ReadFileText = 5,  // file name, offset, count
  ReadFilePdf = 6,   // file name, page
  FormatDate = 7,    // format, date-time (the real number)
};

enum class TReplyKind : uint8_t { Undefined = 0, Text = 1, Error = 2 };

enum class TProbe : uint8_t { OpenFile = 1, StartProgram = 2, OpenSocket = 3 };

// What the worker learns of each item, in an Items message: the texts Name, NewName, Path,
// NewPath, Ext, FileName and ErrorMessage, the real numbers MediaDate, ModifiedDate and
// CreatedDate (days since 1899-12-30, 0 for none), i32 ErrorCode, i64 Size and u8 flags.
// kFileInfoUnknown: the size and dates could not be looked up; Size is then the system's error
// number, negated, and the dates are 0.
enum : uint8_t {
  kIsImage = 1,
  kIsVideo = 2,
  kIsAudio = 4,
  kIsDocument = 8,
  kGPSExists = 16,
  kChecked = 32,
  kFileInfoUnknown = 64,
};

// Bounds of what a script hands the program. No real use comes near them: a new name (the bound
// every method keeps, kMaxNewNameBytes) or folder of 64 KiB is already 256 times what a file
// system takes in one name, and the tag language caps its values at 64 KiB too; the longest text a Date gives (toISOString) has 27 characters;
// a log line of 1 MiB is more than a console shows; a request's text (a tag template, a field
// or tag name, a file name, a date format) of 64 KiB as well.
constexpr size_t kMaxNewPathBytes = size_t{64} << 10;
constexpr size_t kMaxDateTextBytes = 256;
constexpr size_t kMaxLogLineBytes = size_t{1} << 20;
constexpr size_t kMaxCallTextBytes = size_t{64} << 10;
// The error and stack texts of the worker's account are cut to this.
constexpr size_t kMaxReportTextBytes = size_t{1} << 20;
// The bound of a changed value, by its lower-case property name (0: the name cannot be set).
size_t MaxSetValueBytes(std::string_view property);

// What a log line costs against the log limit besides its text: the program keeps it in the
// console and, for an item's line, once more with a line break in the item's log; and every line
// has a fixed cost of its own, so the limit bounds the number of lines as well.
constexpr int64_t kLogLineCost = 32;
constexpr int64_t LogLineCost(size_t textBytes, bool item) {
  return static_cast<int64_t>(textBytes) * (item ? 2 : 1) + (item ? 2 : 0) + kLogLineCost;
}

// Messages are bounded by their kind, before anything of them is read: the payload of a message
// of that kind from the worker (0: the kind is not one the worker sends) or from the program.
uint32_t WorkerMessageLimit(TMsg type);
uint32_t ProgramMessageLimit(TMsg type);
// The longest message either side accepts at all.
constexpr uint32_t kMaxWorkerMessage = uint32_t{2} << 20 | 4096;
// From the program: a file read (at most 100 MiB) is the largest.
constexpr uint32_t kMaxProgramMessage = uint32_t{100} << 20 | 4096;
// Items go to the worker in messages of at most this many bytes (one item alone may not be
// larger) and at most kItemsPerMessage items; new messages are made while less than
// kItemChunkBytes waits to be sent.
constexpr uint32_t kMaxItemMessage = uint32_t{4} << 20;
constexpr size_t kItemsPerMessage = 1024;
constexpr size_t kItemChunkBytes = size_t{256} << 10;

// What a message of that kind is, for the texts that say what was refused ("a log line").
std::string MessageWhat(TMsg type);
// "a log line over 1 MB": a message over its bound.
std::string OverLimitText(TMsg type, uint32_t limit);
// "64 KB", "1 MB", "100 MB".
std::string ByteSizeText(uint64_t bytes);

// Appends one message to a buffer.
class TWriter {
public:
  TWriter(std::string& out, TMsg type);
  TWriter(const TWriter&) = delete;
  TWriter& operator=(const TWriter&) = delete;
  ~TWriter();  // writes the byte count

  TWriter& U8(uint8_t value);
  TWriter& I32(int32_t value);
  TWriter& U32(uint32_t value);
  TWriter& I64(int64_t value);
  TWriter& F64(double value);
  TWriter& Text(std::string_view value);

private:
  std::string& out_;
  size_t start_;
};

// Reads the fields of one message. A read past the end, or a text longer than what is left,
// fails the reader: every later read gives zero or empty, and Ok() tells.
class TReader {
public:
  explicit TReader(std::string_view payload) : data_(payload) {}
  uint8_t U8();
  int32_t I32();
  uint32_t U32();
  int64_t I64();
  double F64();
  std::string_view Text();
  bool Ok() const { return ok_; }
  // True when every byte was read and nothing failed.
  bool Finished() const { return ok_ && pos_ == data_.size(); }

private:
  bool Take(size_t count, const char*& at);
  std::string_view data_;
  size_t pos_ = 0;
  bool ok_ = true;
};

// The head of a message whose whole payload is one text sent from where it lies (a script of
// megabytes is not copied into a message first).
std::string TextMessageHead(TMsg type, size_t textSize);

enum class TSplit { Whole, Partial, TooLarge, Empty };
// The first message of a buffer: Whole sets type, payload and the bytes it takes. A byte count
// of zero or above limit is TooLarge; the rest of a message not yet there is Partial.
TSplit SplitMessage(std::string_view buffer, uint32_t limit, TMsg& type, std::string_view& payload, size_t& size);
// The same with a bound per kind: TooLarge sets type (and limit to the kind's bound) once the
// head is there; a kind whose bound is 0 is TooLarge too.
TSplit SplitMessage(std::string_view buffer, uint32_t (*limitOf)(TMsg), TMsg& type, std::string_view& payload,
                    size_t& size, uint32_t& limit);

// The file name of the worker program.
constexpr const char* kWorkerName = "zelvan-script-worker";

}  // namespace zelv::script_wire

namespace zelv {
// A script's number text to an integer: decimal digits with an optional sign; anything else, and
// a value outside 64 bits, gives 0.
int64_t ScriptTextToInt(const std::string& text);
}  // namespace zelv
