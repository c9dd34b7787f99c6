/*
 * Builds each outgoing message in a string and checks received bytes before their values are used.
 * An encoder opens a message with Begin, appends its fields in the order its reader takes them,
 * and closes it with Finish. On the way in, SplitMessage cuts the first message from the caller's
 * buffer, and the reader for its type then checks the payload. The functions keep no state between
 * calls, so a partial message is simply split again once more bytes have arrived.
 */
#include "thumbnails/thumbnail_wire.h"

#include <QString>
#include <algorithm>
#include <cstdint>
#include <cstring>

namespace zelv::thumbnail_wire {

namespace {

// Callers name T outright because it sets the width on the wire: filtered ? 1 : 0 is an int, and
// deduction would write four bytes where the reader expects one.
template <typename T>
void Put(std::string& out, T value) {
  char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));  // the machine is little-endian (x86-64, arm64)
  out.append(bytes, sizeof(T));
}

// Starts a message; Finish writes its byte count.
size_t Begin(std::string& out, TMsg type) {
  // An offset, not a pointer, since appending fields may move the string's storage.
  const size_t start = out.size();
  Put<uint32_t>(out, 0);
  Put<uint8_t>(out, static_cast<uint8_t>(type));
  return start;
}

void Finish(std::string& out, size_t start) {
  // The count covers the type byte but not its own four bytes: a Ready message is 6 bytes long and
  // counts 2.
  const auto count = static_cast<uint32_t>(out.size() - start - 4);
  std::memcpy(&out[start], &count, 4);
}

void PutText(std::string& out, std::string_view text) {
  Put<uint32_t>(out, static_cast<uint32_t>(text.size()));
  out.append(text);
}

// Reads fields; a read past the end fails it, and every later read gives zero.
class TFields {
public:
  explicit TFields(std::string_view data) : data_(data) {}
  template <typename T>
  T Get() {
    T value{};
    // pos_ never passes the end, so the subtraction cannot wrap.
    if (ok_ && data_.size() - pos_ >= sizeof(T)) {
      std::memcpy(&value, data_.data() + pos_, sizeof(T));
      pos_ += sizeof(T);
    } else {
      ok_ = false;
    }
    return value;
  }
  // The result points into the payload, so a caller that keeps the text has to copy it. A count
  // above limit fails the read even when the bytes are there.
  std::string_view Text(size_t limit) {
    const auto count = Get<uint32_t>();
    if (!ok_ || count > limit || data_.size() - pos_ < count) {
      ok_ = false;
      return {};
    }
    const std::string_view text = data_.substr(pos_, count);
    pos_ += count;
    return text;
  }
  // Takes whatever is left, so Finished then tells only whether the earlier reads succeeded; the
  // caller has to check the length itself.
  std::string_view Rest() {
    const std::string_view rest = ok_ ? data_.substr(pos_) : std::string_view();
    pos_ = data_.size();
    return rest;
  }
  bool Finished() const { return ok_ && pos_ == data_.size(); }

private:
  std::string_view data_;
  size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace

std::string EncodeStart(const TStart& start) {
  std::string out;
  const size_t at = Begin(out, TMsg::Start);
  Put<int64_t>(out, start.MemoryBytes);
  Put<int64_t>(out, start.CpuSeconds);
  Finish(out, at);
  return out;
}

std::string EncodeDraw(const TDraw& draw) {
  std::string out;
  const size_t at = Begin(out, TMsg::Draw);
  Put<int32_t>(out, draw.BoxWidth);
  Put<int32_t>(out, draw.BoxHeight);
  Put<int64_t>(out, draw.Offset);
  Put<int64_t>(out, draw.Length);
  Put<uint8_t>(out, draw.Hooks);
  PutText(out, draw.Format);
  Finish(out, at);
  return out;
}

std::string EncodePicture(const QImage& image) {
  std::string out;
  const auto width = static_cast<size_t>(image.width());
  // 14 is the head (4 + 1) and the fields before the pixels (4 + 4 + 1); a 2 x 2 picture takes 14
  // + 16 = 30 bytes.
  out.reserve(14 + width * static_cast<size_t>(image.height()) * 4);
  const size_t at = Begin(out, TMsg::Picture);
  Put<int32_t>(out, image.width());
  Put<int32_t>(out, image.height());
  Put<uint8_t>(out, image.format() == QImage::Format_ARGB32_Premultiplied ? 1 : 0);
  // Row by row with exactly width * 4 bytes, which gives the length ReadPicture insists on.
  for (int y = 0; y < image.height(); ++y) out.append(reinterpret_cast<const char*>(image.constScanLine(y)), width * 4);
  Finish(out, at);
  return out;
}

std::string EncodeFailed(TFailure failure, std::string_view why) {
  std::string out;
  const size_t at = Begin(out, TMsg::Failed);
  Put<uint8_t>(out, static_cast<uint8_t>(failure));
  // The cut is by bytes and may split a UTF-8 character; ReadFailed repairs the broken end.
  PutText(out, why.substr(0, kMaxWhyBytes));
  Finish(out, at);
  return out;
}

std::string EncodeReady(bool filtered) {
  std::string out;
  const size_t at = Begin(out, TMsg::Ready);
  Put<uint8_t>(out, filtered ? 1 : 0);
  Finish(out, at);
  return out;
}

uint32_t ProgramMessageLimit(TMsg type) {
  switch (type) {
    case TMsg::Start:
    case TMsg::Draw:
      return kMaxProgramMessage;
    default:
      return 0;
  }
}

uint32_t WorkerMessageLimit(TMsg type) {
  switch (type) {
    case TMsg::Picture:
      return kMaxPictureMessage;
    case TMsg::Failed:
      // The failure code, the text's byte count and the text; the type byte is not part of a
      // payload's bound.
      return 1 + 4 + kMaxWhyBytes;
    case TMsg::Ready:
      return 1;
    default:
      return 0;
  }
}

// The payload is a view into buffer, valid only until the buffer changes. The type may be written
// even when the result is Partial or Refused, so use it only after Whole.
TSplit SplitMessage(std::string_view buffer, uint32_t (*limitOf)(TMsg), TMsg& type, std::string_view& payload,
                    size_t& size) {
  if (buffer.empty()) return TSplit::Empty;
  if (buffer.size() < 5) return TSplit::Partial;
  uint32_t count = 0;
  std::memcpy(&count, buffer.data(), 4);
  // Has to come before count - 1 below, which would wrap for zero.
  if (count == 0) return TSplit::Refused;
  type = static_cast<TMsg>(static_cast<uint8_t>(buffer[4]));
  const uint32_t limit = limitOf(type);
  // Tested before the length, so an oversized message is refused without waiting for its body.
  if (limit == 0 || count - 1 > limit) return TSplit::Refused;
  if (buffer.size() - 4 < count) return TSplit::Partial;
  payload = buffer.substr(5, count - 1);
  size = size_t{4} + count;
  return TSplit::Whole;
}

// The fields are filled in even when the result is false; use them only after true. ReadDraw does
// the same.
bool ReadStart(std::string_view payload, TStart& start) {
  TFields fields(payload);
  start.MemoryBytes = fields.Get<int64_t>();
  start.CpuSeconds = fields.Get<int64_t>();
  return fields.Finished() && start.MemoryBytes > 0 && start.MemoryBytes <= (int64_t{1} << 40) &&
         start.CpuSeconds > 0 && start.CpuSeconds <= 24 * 3600;
}

bool ReadDraw(std::string_view payload, TDraw& draw) {
  TFields fields(payload);
  draw.BoxWidth = fields.Get<int32_t>();
  draw.BoxHeight = fields.Get<int32_t>();
  draw.Offset = fields.Get<int64_t>();
  draw.Length = fields.Get<int64_t>();
  draw.Hooks = fields.Get<uint8_t>();
  draw.Format = std::string(fields.Text(kMaxFormatBytes));
  // With both numbers known to be non-negative, the last test cannot overflow itself and ensures
  // that Offset + Length fits in 64 bits.
  return fields.Finished() && draw.BoxWidth > 0 && draw.BoxWidth <= kMaxBoxSide && draw.BoxHeight > 0 &&
         draw.BoxHeight <= kMaxBoxSide && draw.Offset >= 0 && draw.Length >= 0 &&
         draw.Offset <= INT64_MAX - draw.Length;
}

QImage ReadPicture(std::string_view payload, QSize box) {
  TFields fields(payload);
  const auto width = fields.Get<int32_t>();
  const auto height = fields.Get<int32_t>();
  const auto alpha = fields.Get<uint8_t>();
  const std::string_view pixels = fields.Rest();
  if (!fields.Finished() || width <= 0 || height <= 0 || alpha > 1) return {};
  if (box.width() <= 0 || box.height() <= 0 || box.width() > kMaxBoxSide || box.height() > kMaxBoxSide) return {};
  if (width > box.width() || height > box.height()) return {};
  // An exact match, so the row copies below stay inside the payload: 3 x 2 needs 24 bytes. The box
  // checks above keep the product small.
  if (pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 4) return {};
  QImage image(width, height, alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
  if (image.isNull()) return {};
  for (int y = 0; y < height; ++y)
    std::memcpy(image.scanLine(y), pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 4,
                static_cast<size_t>(width) * 4);
  if (alpha) {
    // Premultiplied pixels never hold a colour above their alpha; the painter's fast paths take
    // that for granted, so a worker's word for it is not enough.
    for (int y = 0; y < height; ++y) {
      auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < width; ++x) {
        const QRgb p = line[x];
        const int a = qAlpha(p);
        // With alpha 128, a red of 200 becomes 128 and a red of 90 stays.
        line[x] = qRgba(std::min(qRed(p), a), std::min(qGreen(p), a), std::min(qBlue(p), a), a);
      }
    }
  }
  return image;
}

bool ReadFailed(std::string_view payload, TFailure& failure, std::string& why) {
  TFields fields(payload);
  const auto code = fields.Get<uint8_t>();
  const std::string_view text = fields.Text(kMaxWhyBytes);
  // The codes are the values of TFailure; the outputs are left alone on failure.
  if (!fields.Finished() || code < 1 || code > 2) return false;
  failure = static_cast<TFailure>(code);
  // Decoding replaces invalid bytes with the Unicode replacement character, so why is valid UTF-8.
  why = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toStdString();
  return true;
}

}  // namespace zelv::thumbnail_wire

namespace zelv::thumbnail_wire {

bool ReadReady(std::string_view payload, bool& filtered) {
  // The cast matters where char is signed: 0xFF would be -1 and pass the test.
  if (payload.size() != 1 || static_cast<uint8_t>(payload[0]) > 1) return false;
  filtered = payload[0] == 1;
  return true;
}

}  // namespace zelv::thumbnail_wire
