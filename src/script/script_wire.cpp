/*
 * Builds and takes apart the messages between the program and the worker. Each starts with a
 * four-byte count, then a type byte and the payload; the count covers the type byte and the
 * payload, not itself. A writer appends to the caller's buffer and fills in the count when it is
 * destroyed. SplitMessage finds a payload in received bytes, and a reader takes its fields in the
 * order they were written. Fields carry no tags, so both ends must agree on order and width.
 */
#include "script/script_wire.h"

#include <charconv>
#include <cstring>

namespace zelv::script_wire {

namespace {

template <typename T>
void Put(std::string& out, T value) {
  // The width of T is the width on the wire, so sizes are cast to uint32_t before they come here.
  char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));  // the machine is little-endian (x86-64, arm64)
  out.append(bytes, sizeof(T));
}

}  // namespace

// Keeps the place of the count as an offset, because appending can move the string's memory. The
// buffer must outlive the writer.
TWriter::TWriter(std::string& out, TMsg type) : out_(out), start_(out.size()) {
  Put<uint32_t>(out_, 0);
  Put<uint8_t>(out_, static_cast<uint8_t>(type));
}

// Whatever was appended since the constructor is counted, so a message must be finished before the
// next one starts in the same buffer. A type byte and two U8 fields give 7 bytes in all and a
// count of 3.
TWriter::~TWriter() {
  const uint32_t size = static_cast<uint32_t>(out_.size() - start_ - 4);
  std::memcpy(&out_[start_], &size, 4);
}

TWriter& TWriter::U8(uint8_t value) {
  Put(out_, value);
  return *this;
}
TWriter& TWriter::I32(int32_t value) {
  Put(out_, value);
  return *this;
}
TWriter& TWriter::U32(uint32_t value) {
  Put(out_, value);
  return *this;
}
TWriter& TWriter::I64(int64_t value) {
  Put(out_, value);
  return *this;
}
TWriter& TWriter::F64(double value) {
  Put(out_, value);
  return *this;
}
TWriter& TWriter::Text(std::string_view value) {
  Put<uint32_t>(out_, static_cast<uint32_t>(value.size()));
  out_.append(value);
  return *this;
}
// A failure sticks: later reads give zero or empty, so a caller can read all the fields and check
// once at the end. Subtracting pos_ rather than adding count avoids an overflow.
bool TReader::Take(size_t count, const char*& at) {
  if (!ok_ || data_.size() - pos_ < count) {
    ok_ = false;
    return false;
  }
  at = data_.data() + pos_;
  pos_ += count;
  return true;
}

namespace {
template <typename T>
T Get(const char* at) {
  T value;
  // Fields follow each other without padding, so the address may be unaligned; memcpy allows that.
  std::memcpy(&value, at, sizeof(T));
  return value;
}
}  // namespace

uint8_t TReader::U8() {
  const char* at = nullptr;
  return Take(1, at) ? Get<uint8_t>(at) : 0;
}
int32_t TReader::I32() {
  const char* at = nullptr;
  return Take(4, at) ? Get<int32_t>(at) : 0;
}
uint32_t TReader::U32() {
  const char* at = nullptr;
  return Take(4, at) ? Get<uint32_t>(at) : 0;
}
int64_t TReader::I64() {
  const char* at = nullptr;
  return Take(8, at) ? Get<int64_t>(at) : 0;
}
double TReader::F64() {
  const char* at = nullptr;
  return Take(8, at) ? Get<double>(at) : 0;
}
// The view points into the payload and is valid only as long as those bytes are.
std::string_view TReader::Text() {
  const uint32_t size = U32();
  const char* at = nullptr;
  if (!Take(size, at)) return {};
  return std::string_view(at, size);
}
std::string TextMessageHead(TMsg type, size_t textSize) {
  std::string head;
  // The extra 1 is the type byte: a text of 10 bytes gives a count of 11. The text follows as the
  // whole payload, without a byte count of its own.
  Put<uint32_t>(head, static_cast<uint32_t>(textSize + 1));
  Put<uint8_t>(head, static_cast<uint8_t>(type));
  return head;
}

size_t MaxSetValueBytes(std::string_view property) {
  if (property == "newname") return kMaxNewNameBytes;
  if (property == "newpath") return kMaxNewPathBytes;
  if (property == "newmodifieddate" || property == "newcreateddate") return kMaxDateTextBytes;
  return 0;
}

// Limits the payload, without the type byte; 0 marks a type the worker does not send.
uint32_t WorkerMessageLimit(TMsg type) {
  // A text's byte count and the fixed fields beside it.
  constexpr uint32_t kHead = 64;
  switch (type) {
    case TMsg::Log:
      return static_cast<uint32_t>(kMaxLogLineBytes) + kHead;
    case TMsg::Set:
      return static_cast<uint32_t>(kMaxNewNameBytes) + kHead;
    case TMsg::Call:
      return static_cast<uint32_t>(kMaxCallTextBytes) + kHead;
    case TMsg::Done:
      // Two texts travel in this message, the error and the stack.
      return 2 * static_cast<uint32_t>(kMaxReportTextBytes) + kHead;
    case TMsg::LogDropped:
    case TMsg::ProbeResult:
    case TMsg::Stage:
    case TMsg::Refused:
    case TMsg::Progress:
      return kHead;
    default:
      return 0;
  }
}

uint32_t ProgramMessageLimit(TMsg type) {
  switch (type) {
    case TMsg::Items:
      return kMaxItemMessage;
    case TMsg::Reply:
    case TMsg::PreScript:
    case TMsg::ItemScript:
      return kMaxProgramMessage;
    case TMsg::Start:
    case TMsg::Run:
      return 64;
    case TMsg::Probe:
      return 4096;
    default:
      return 0;
  }
}

std::string MessageWhat(TMsg type) {
  switch (type) {
    case TMsg::Start:
      return "a start of the run";
    case TMsg::PreScript:
      return "a pre-batch script";
    case TMsg::ItemScript:
      return "an item script";
    case TMsg::Items:
      return "an item message";
    case TMsg::Run:
      return "a start of the loop";
    case TMsg::Reply:
      return "an answer";
    case TMsg::Probe:
      return "a probe";
    case TMsg::Log:
      return "a log line";
    case TMsg::LogDropped:
      return "a count of dropped lines";
    case TMsg::Set:
      return "an item change";
    case TMsg::Call:
      return "a request";
    case TMsg::Done:
      return "an end of the run";
    case TMsg::ProbeResult:
      return "a probe result";
    case TMsg::Stage:
      return "a stage of the run";
    case TMsg::Refused:
      return "a refusal";
    case TMsg::Progress:
      return "a progress report";
  }
  return "a message of an unknown kind";
}

std::string ByteSizeText(uint64_t bytes) {
  // The shifts round down: 1536 gives "1 KB".
  if (bytes >= (uint64_t{1} << 20)) return std::to_string(bytes >> 20) + " MB";
  if (bytes >= (uint64_t{1} << 10)) return std::to_string(bytes >> 10) + " KB";
  return std::to_string(bytes) + " bytes";
}

std::string OverLimitText(TMsg type, uint32_t limit) {
  if (limit == 0) return "a message of an unknown kind";
  return MessageWhat(type) + " over " + ByteSizeText(limit);
}

// Bytes are left in the buffer, so after Partial the caller tries again with more. payload and
// size are set only for Whole: a count of 3 gives a payload of 2 bytes and a size of 7.
TSplit SplitMessage(std::string_view buffer, uint32_t (*limitOf)(TMsg), TMsg& type, std::string_view& payload,
                    size_t& size, uint32_t& limit) {
  if (buffer.empty()) return TSplit::Empty;
  if (buffer.size() < 4) return TSplit::Partial;
  const uint32_t count = Get<uint32_t>(buffer.data());
  // Without a type byte there is nothing to look up, and count - 1 would wrap around.
  if (count == 0) {
    limit = 0;
    return TSplit::TooLarge;
  }
  if (buffer.size() < 5) return TSplit::Partial;
  type = static_cast<TMsg>(static_cast<uint8_t>(buffer[4]));
  limit = limitOf(type);
  // Checked before the body has arrived, so an oversized message is refused from its first five
  // bytes. A type with limit 0 still passes when its payload is empty, and its handler must refuse
  // it.
  if (count - 1 > limit) return TSplit::TooLarge;
  if (buffer.size() - 4 < count) return TSplit::Partial;
  payload = buffer.substr(5, count - 1);
  size = size_t{4} + count;
  return TSplit::Whole;
}

TSplit SplitMessage(std::string_view buffer, uint32_t limit, TMsg& type, std::string_view& payload, size_t& size) {
  if (buffer.empty()) return TSplit::Empty;
  if (buffer.size() < 4) return TSplit::Partial;
  const uint32_t count = Get<uint32_t>(buffer.data());
  // Here the limit includes the type byte: 100 admits a payload of 99 bytes.
  if (count == 0 || count > limit) return TSplit::TooLarge;
  if (buffer.size() - 4 < count) return TSplit::Partial;
  type = static_cast<TMsg>(static_cast<uint8_t>(buffer[4]));
  payload = buffer.substr(5, count - 1);
  size = size_t{4} + count;
  return TSplit::Whole;
}

}  // namespace zelv::script_wire

namespace zelv {

// The whole text must be a decimal number that fits: "12a", " 5", an empty text and an overflow
// give 0, the same as "0".
int64_t ScriptTextToInt(const std::string& text) {
  size_t start = 0;
  if (!text.empty() && text[0] == '+') start = 1;
  if (start >= text.size()) return 0;
  int64_t value = 0;
  const char* first = text.data() + start;
  const char* last = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(first, last, value);
  if (ec != std::errc() || ptr != last) return 0;
  // from_chars takes no plus sign, so it was skipped above; without this test "+-5" would read as
  // -5.
  if (start == 1 && text.size() > 1 && text[1] == '-') return 0;
  return value;
}

}  // namespace zelv
