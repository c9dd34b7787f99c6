// The messages between the program and its script worker. A message is a 32-bit little-endian
// byte count, then that many bytes: one type byte and the fields of that type, each a fixed-size
// little-endian number or a text (a 32-bit byte count and the bytes). The program and the worker
// both use this file; whatever the worker sends is read as untrusted input.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zelv::script_wire {

enum class TMsg : uint8_t {
  // program -> worker
  Start = 1,  // i64 item count, u8 apply to, u8 strict, i64 log limit, i64 time-out ms,
              // i64 item bytes
  PreScript = 6,   // the pre-batch script: the whole message is its text
  ItemScript = 7,  // the item script, the same way
  Items = 2,  // u32 first index, u32 count, then each item's values (see below)
  Run = 3,    // every item has been sent
  Reply = 4,  // u8 stop, u8 kind (TReplyKind), text
  Probe = 5,  // u8 what (TProbe), text path: the fence tests ask the worker to try a forbidden call
  // worker -> program
  Log = 20,         // i32 item index (-1: none), text line
  LogDropped = 21,  // a line the log limit did not take
  Set = 22,         // i32 item index, text lower-case property name, text value
  Call = 23,        // u8 TCall, i32 item index, text, i64, i64, f64; answered by one Reply
  Done = 24,        // u8 failed, u8 interrupted, text error, text stack
  ProbeResult = 25, // u8 filter active, i32 errno of the attempt (0: it succeeded)
};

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
enum : uint8_t {
  kIsImage = 1,
  kIsVideo = 2,
  kIsAudio = 4,
  kIsDocument = 8,
  kGPSExists = 16,
  kChecked = 32,
};

// A message from the worker may not be longer: the largest thing it sends is a log line, which
// the log limit (64 MiB) bounds.
constexpr uint32_t kMaxWorkerMessage = uint32_t{72} << 20;
// From the program: a file read (at most 100 MiB) is the largest.
constexpr uint32_t kMaxProgramMessage = uint32_t{112} << 20;
// Items go this many to a message, and new messages are made while less than kItemChunkBytes
// waits to be sent.
constexpr size_t kItemsPerMessage = 1024;
constexpr size_t kItemChunkBytes = size_t{256} << 10;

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

// The file name of the worker program.
constexpr const char* kWorkerName = "zelvan-script-worker";

}  // namespace zelv::script_wire

namespace zelv {
// A script's number text to an integer: decimal digits with an optional sign; anything else, and
// a value outside 64 bits, gives 0.
int64_t ScriptTextToInt(const std::string& text);
}  // namespace zelv
