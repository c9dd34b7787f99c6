#include "metadata/pdf_reader.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "metadata/base/meta_file_read.h"
#include "metadata/inflate.h"
#include "metadata/pdf_syntax.h"
#include "metadata/xmp_reader.h"

namespace zelv {

namespace {

constexpr std::string_view kHeader = "%PDF-";
constexpr size_t kHeaderWindow = 1024;
constexpr size_t kMaxVersionBytes = 16;
// The scan reads the file in pieces of this size...
constexpr size_t kScanChunk = 1u << 20;
// ...and keeps this much before the unscanned part, for the digits before " obj" and the bytes
// before "endobj". A header with a longer run of white space before "obj" is not one.
constexpr size_t kLookback = 512;
constexpr int64_t kMaxHeaderBack = 256;
// Room after a match for the key of a reference and its numbers.
constexpr size_t kTail = 4096;
// The first read of an object's dictionary; most are far smaller.
constexpr size_t kFirstDictRead = 4096;

using pdf_syntax::IsDelimiter;
using pdf_syntax::IsWhite;
using pdf_syntax::SkipLiteral;

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

int HexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

uint8_t At(std::string_view text, size_t pos) { return static_cast<uint8_t>(text[pos]); }

uint64_t Key(int32_t num, int32_t gen) { return pdf_syntax::ObjectKey(num, gen); }

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Windows-1252 0x80-0x9F; 0 marks the undefined positions.
constexpr uint16_t kWin1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// After "<" at pos: the position after the next ">" (or the end).
size_t SkipHex(std::string_view text, size_t pos) {
  const size_t close = text.find('>', pos + 1);
  return close == std::string_view::npos ? text.size() : close + 1;
}

size_t SkipComment(std::string_view text, size_t pos) {
  while (pos < text.size() && text[pos] != '\r' && text[pos] != '\n') ++pos;
  return pos;
}

// After "[" at pos: the position after its balancing "]" (strings and hex strings skipped).
size_t SkipArray(std::string_view text, size_t pos) {
  int64_t depth = 0;
  while (pos < text.size()) {
    const char c = text[pos];
    if (c == '(') {
      pos = SkipLiteral(text, pos);
    } else if (c == '<' && !(pos + 1 < text.size() && text[pos + 1] == '<')) {
      pos = SkipHex(text, pos);
    } else {
      ++pos;
      if (c == '[') {
        ++depth;
      } else if (c == ']') {
        if (--depth == 0) return pos;
      }
    }
  }
  return text.size();
}

size_t SkipToDelimiter(std::string_view text, size_t pos) {
  while (pos < text.size() && !IsDelimiter(At(text, pos))) ++pos;
  return pos;
}

size_t SkipWhite(std::string_view text, size_t pos) {
  while (pos < text.size() && IsWhite(At(text, pos))) ++pos;
  return pos;
}

// A run of 1 to 10 digits at pos that fits a signed 32-bit integer.
bool ReadInt32(std::string_view text, size_t& pos, int32_t& value) {
  size_t end = pos;
  int64_t v = 0;
  while (end < text.size() && IsDigit(At(text, end))) {
    if (end - pos >= 10) return false;
    v = v * 10 + (text[end] - '0');
    ++end;
  }
  if (end == pos || v > std::numeric_limits<int32_t>::max()) return false;
  value = static_cast<int32_t>(v);
  pos = end;
  return true;
}

// "num gen R" at pos (white space allowed before each part).
bool ReadRef(std::string_view text, size_t pos, TPdfMeta::TRef& ref, size_t* end = nullptr) {
  pos = SkipWhite(text, pos);
  if (!ReadInt32(text, pos, ref.Num)) return false;
  pos = SkipWhite(text, pos);
  if (!ReadInt32(text, pos, ref.Gen)) return false;
  pos = SkipWhite(text, pos);
  if (pos >= text.size() || text[pos] != 'R') return false;
  if (end) *end = pos + 1;
  return true;
}

std::string_view Trim(std::string_view text) {
  size_t a = 0;
  size_t b = text.size();
  while (a < b && At(text, a) < 33) ++a;
  while (b > a && At(text, b - 1) < 33) --b;
  return text.substr(a, b - a);
}

// The data between "stream" and "endstream" of an object's text.
std::string_view StreamPart(std::string_view text) {
  size_t start = text.find("stream");
  if (start == std::string_view::npos) return {};
  start += 6;
  if (start < text.size() && text[start] == '\r') ++start;
  if (start < text.size() && text[start] == '\n') ++start;
  const size_t end = text.find("endstream", start);
  return end == std::string_view::npos ? text.substr(start) : text.substr(start, end - start);
}

// An integer token at pos ("-12", "+3", "7"), for the offsets of object streams.
bool ReadInteger(std::string_view text, size_t& pos, int64_t& value) {
  pos = SkipWhite(text, pos);
  size_t p = pos;
  bool negative = false;
  if (p < text.size() && (text[p] == '-' || text[p] == '+')) negative = text[p++] == '-';
  const size_t digits = p;
  int64_t v = 0;
  while (p < text.size() && IsDigit(At(text, p))) {
    if (v > (std::numeric_limits<int64_t>::max() - 9) / 10) return false;
    v = v * 10 + (text[p] - '0');
    ++p;
  }
  if (p == digits) return false;
  value = negative ? -v : v;
  pos = p;
  return true;
}

}  // namespace

TPdfMeta::TPdfMeta() = default;
TPdfMeta::~TPdfMeta() = default;

// ---- Text-level operations ----

std::string_view TPdfMeta::FirstDict(std::string_view text) {
  const size_t start = text.find("<<");
  if (start == std::string_view::npos) return {};
  int64_t depth = 0;
  size_t pos = start;
  while (pos < text.size()) {
    const char c = text[pos];
    if (c == '<' && pos + 1 < text.size() && text[pos + 1] == '<') {
      ++depth;
      pos += 2;
    } else if (c == '>' && pos + 1 < text.size() && text[pos + 1] == '>') {
      pos += 2;
      if (--depth == 0) return text.substr(start, pos - start);
    } else if (c == '(') {
      pos = SkipLiteral(text, pos);
    } else if (c == '<') {
      pos = SkipHex(text, pos);
    } else if (c == '%') {
      pos = SkipComment(text, pos);
    } else {
      ++pos;
    }
  }
  return {};
}

size_t TPdfMeta::FindKey(std::string_view dict, std::string_view key) {
  if (key.empty()) return std::string_view::npos;
  size_t from = 0;
  for (;;) {
    const size_t slash = dict.find('/', from);
    if (slash == std::string_view::npos) return std::string_view::npos;
    const size_t after = slash + 1 + key.size();
    if (dict.compare(slash + 1, key.size(), key) == 0 && (after >= dict.size() || IsDelimiter(At(dict, after))))
      return slash;
    from = slash + 1;
  }
}

std::string_view TPdfMeta::GetValueText(std::string_view dict, std::string_view key) {
  const size_t at = FindKey(dict, key);
  if (at == std::string_view::npos) return {};
  const size_t start = SkipWhite(dict, at + 1 + key.size());
  if (start >= dict.size()) return {};
  const char c = dict[start];
  size_t end;
  if (c == '(') {
    end = SkipLiteral(dict, start);
  } else if (c == '<' && start + 1 < dict.size() && dict[start + 1] == '<') {
    const std::string_view inner = FirstDict(dict.substr(start));
    end = inner.empty() ? dict.size() : start + inner.size();
  } else if (c == '<') {
    end = SkipHex(dict, start);
  } else if (c == '[') {
    end = SkipArray(dict, start);
  } else if (c == '/') {
    end = SkipToDelimiter(dict, start + 1);
  } else if (IsDigit(static_cast<uint8_t>(c))) {
    TRef ref;
    size_t refEnd = 0;
    if (ReadRef(dict, start, ref, &refEnd)) {
      end = refEnd;
    } else {
      end = SkipToDelimiter(dict, start);
    }
  } else {
    end = SkipToDelimiter(dict, start);
  }
  return dict.substr(start, end - start);
}

int64_t TPdfMeta::GetIntValue(std::string_view dict, std::string_view key) {
  const std::string_view raw = GetValueText(dict, key);
  if (raw.empty()) return 0;
  size_t pos = 0;
  int64_t value = 0;
  if (!ReadInteger(raw, pos, value) || pos != raw.size()) return 0;
  return value;
}

std::optional<TPdfMeta::TRef> TPdfMeta::FindRef(std::string_view text, std::string_view key) {
  const size_t at = FindKey(text, key);
  if (at == std::string_view::npos) return std::nullopt;
  TRef ref;
  if (!ReadRef(text, at + 1 + key.size(), ref)) return std::nullopt;
  return ref;
}

void TPdfMeta::AppendUTF16BE(std::string& out, std::string_view bytes) {
  const size_t units = bytes.size() / 2;
  for (size_t i = 0; i < units; ++i) {
    const uint32_t unit = (uint32_t{At(bytes, 2 * i)} << 8) | At(bytes, 2 * i + 1);
    if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < units) {
      const uint32_t next = (uint32_t{At(bytes, 2 * i + 2)} << 8) | At(bytes, 2 * i + 3);
      if (next >= 0xDC00 && next < 0xE000) {
        AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
        ++i;
        continue;
      }
    }
    // A surrogate without its partner is no character: it stands as the replacement character,
    // so the text stays valid UTF-8 for file names and scripts.
    AppendUtf8(out, unit >= 0xD800 && unit < 0xE000 ? 0xFFFD : unit);
  }
}

void TPdfMeta::AppendWin1252(std::string& out, uint8_t byte) {
  if (byte == 0) {
    out.push_back('?');
  } else if (byte >= 0x80 && byte < 0xA0) {
    const uint16_t cp = kWin1252High[byte - 0x80];
    if (cp == 0) out.push_back('?');
    else AppendUtf8(out, cp);
  } else {
    AppendUtf8(out, byte);
  }
}

std::string TPdfMeta::DecodeTextString(std::string_view bytes) {
  std::string out;
  if (bytes.size() >= 2 && At(bytes, 0) == 0xFE && At(bytes, 1) == 0xFF) {
    AppendUTF16BE(out, bytes.substr(2));
    return out;
  }
  if (bytes.size() >= 2 && At(bytes, 0) == 0xFF && At(bytes, 1) == 0xFE) {
    // Little-endian: swap each pair and read it as big-endian.
    std::string swapped(bytes.substr(2, (bytes.size() - 2) & ~size_t{1}));
    for (size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
    AppendUTF16BE(out, swapped);
    return out;
  }
  if (bytes.size() >= 2 && bytes.size() % 2 == 0) {
    // Unmarked UTF-16 shows as zero high bytes; a string with none ("AB") is 8-bit text.
    size_t zeros = 0;
    for (size_t i = 0; i < bytes.size(); i += 2) zeros += At(bytes, i) == 0;
    if (zeros > 0 && zeros >= bytes.size() / 4) {
      AppendUTF16BE(out, bytes);
      return out;
    }
  }
  for (const char c : bytes) AppendWin1252(out, static_cast<uint8_t>(c));
  return out;
}

std::string TPdfMeta::LiteralBytes(std::string_view token) {
  std::string out;
  size_t pos = token.empty() || token[0] != '(' ? 0 : 1;
  int depth = 1;
  while (pos < token.size()) {
    const char c = token[pos++];
    if (c == '\\') {
      if (pos >= token.size()) break;
      const char e = token[pos++];
      switch (e) {
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case '\r':
          if (pos < token.size() && token[pos] == '\n') ++pos;
          break;
        case '\n': break;
        default:
          if (e >= '0' && e <= '7') {
            int value = e - '0';
            for (int i = 0; i < 2 && pos < token.size() && token[pos] >= '0' && token[pos] <= '7'; ++i)
              value = value * 8 + (token[pos++] - '0');
            out.push_back(static_cast<char>(value & 0xFF));
          } else {
            out.push_back(e);
          }
      }
      continue;
    }
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (--depth == 0) break;
    }
    out.push_back(c);
  }
  return out;
}

std::string TPdfMeta::HexBytes(std::string_view token) {
  std::string out;
  int high = -1;
  for (const char c : token) {
    const int v = HexValue(static_cast<uint8_t>(c));
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<char>(high << 4 | v));
      high = -1;
    }
  }
  if (high >= 0) out.push_back(static_cast<char>(high << 4));
  return out;
}

std::string TPdfMeta::DecodeValue(std::string_view raw) {
  if (raw.empty()) return {};
  if (raw[0] == '(') return DecodeTextString(LiteralBytes(raw));
  if (raw[0] == '<' && !(raw.size() > 1 && raw[1] == '<')) return DecodeTextString(HexBytes(raw));
  if (raw[0] == '/') {
    std::string out;
    for (size_t i = 1; i < raw.size(); ++i) {
      if (raw[i] == '#' && i + 2 < raw.size() && HexValue(At(raw, i + 1)) >= 0 && HexValue(At(raw, i + 2)) >= 0) {
        out.push_back(static_cast<char>(HexValue(At(raw, i + 1)) << 4 | HexValue(At(raw, i + 2))));
        i += 2;
      } else {
        out.push_back(raw[i]);
      }
    }
    return out;
  }
  return std::string(raw);
}

std::string TPdfMeta::ConvertDate(const std::string& value) {
  std::string text = value.compare(0, 2, "D:") == 0 ? value.substr(2) : value;
  if (text.size() < 4) return value;
  while (text.size() < 14) text += text.size() == 4 || text.size() == 6 ? "01" : "00";
  std::string out = text.substr(0, 4) + "-" + text.substr(4, 2) + "-" + text.substr(6, 2) + "T" +
                    text.substr(8, 2) + ":" + text.substr(10, 2) + ":" + text.substr(12, 2);
  size_t p = text.find('+');
  if (p == std::string::npos) p = text.find('-');
  if (p != std::string::npos) {
    out += text.substr(p, 3) + ":" + (p + 4 < text.size() ? text.substr(p + 4, 2) : std::string());
  } else if (text.find('Z') != std::string::npos) {
    out += "Z";
  }
  return out;
}

// ---- The object index ----

void TPdfMeta::Reset() {
  stream_ = nullptr;
  version_.clear();
  encrypted_ = false;
  info_.reset();
  root_.reset();
  objects_.clear();
  index_.clear();
  packed_.clear();
  inflated_ = 0;
}

bool TPdfMeta::Load(TStream& stream) {
  Reset();
  if (stream.Remaining() <= 0) return false;
  stream_ = &stream;
  base_ = stream.Position();
  size_ = stream.Size();
  // The header must lie inside the window; its version may run past it.
  char head[kHeaderWindow + kMaxVersionBytes];
  const size_t got = stream.Read(head, sizeof head);
  const std::string_view bytes(head, got);
  const size_t at = bytes.substr(0, kHeaderWindow).find(kHeader);
  if (at == std::string_view::npos) {
    stream_ = nullptr;
    return false;
  }
  // The version stops at any delimiter: a file without white space after it must not make
  // the rest of the window a version.
  size_t end = at + kHeader.size();
  while (end < bytes.size() && end - at - kHeader.size() < kMaxVersionBytes && !IsDelimiter(At(bytes, end))) ++end;
  version_ = std::string(bytes.substr(at + kHeader.size(), end - at - kHeader.size()));

  ScanObjects();
  AddObjectStreams();
  return true;
}

// One pass over the file in pieces: finds the object headers with their "endobj", whether
// "/Encrypt" occurs, and the last "/Info" and "/Root" references. Each " obj" opens an object
// when none is open; the next "endobj" closes it. Headers inside an open object are part of its
// text, and once no "endobj" follows, no later header can be closed either.
void TPdfMeta::ScanObjects() {
  struct TOpen {
    int32_t Num = 0;
    int32_t Gen = 0;
    int64_t TextStart = 0;
    int64_t FirstSolid = -1;  // the first byte of the text above 32, once seen
    int64_t SearchedTo = 0;   // where the search for it goes on
  };
  std::optional<TOpen> open;

  auto* memory = dynamic_cast<TMemoryStream*>(stream_);
  std::vector<uint8_t> buffer;
  const uint8_t* data = nullptr;
  int64_t bufStart = base_;  // stream position of data[0]
  int64_t bufEnd = base_;
  int64_t scanFrom = base_;  // matches starting before this were handled
  const int64_t streamEnd = std::max(size_, base_);

  auto byteAt = [&](int64_t pos) { return data[pos - bufStart]; };
  auto findSolid = [&](int64_t limit) {
    if (!open || open->FirstSolid >= 0) return;
    int64_t p = std::max(open->SearchedTo, bufStart);
    while (p < limit && byteAt(p) < 33) ++p;
    if (p < limit) open->FirstSolid = p;
    open->SearchedTo = p;
  };

  for (;;) {
    bool atEnd;
    if (memory) {
      data = memory->Data().data();
      bufStart = 0;
      bufEnd = streamEnd;
      atEnd = true;
    } else {
      // Keep the lookback before the unscanned part at the front of the one buffer, then fill up.
      const int64_t keepFrom = std::max(bufStart, scanFrom - static_cast<int64_t>(kLookback));
      const size_t kept = static_cast<size_t>(bufEnd - keepFrom);
      if (buffer.empty()) buffer.resize(kLookback + kTail + kScanChunk);
      if (kept > 0) std::memmove(buffer.data(), buffer.data() + (keepFrom - bufStart), kept);
      const size_t want = buffer.size() - kept;
      stream_->Seek(bufEnd);
      const size_t got = stream_->Read(buffer.data() + kept, want);
      data = buffer.data();
      bufStart = keepFrom;
      bufEnd += static_cast<int64_t>(got);
      atEnd = got < want || bufEnd >= streamEnd;
    }
    const std::string_view view(reinterpret_cast<const char*>(data), static_cast<size_t>(bufEnd - bufStart));
    // Matches must start before limit, so that what follows them is in the buffer.
    const int64_t limit = atEnd ? bufEnd : std::max(scanFrom, bufEnd - static_cast<int64_t>(kTail));
    const auto rel = [&](int64_t pos) { return static_cast<size_t>(pos - bufStart); };
    const int64_t lowest = std::max(bufStart, base_);

    // Objects.
    for (size_t q = view.find("obj", rel(scanFrom)); q != std::string_view::npos && static_cast<int64_t>(q) + bufStart < limit;
         q = view.find("obj", q + 3)) {
      const int64_t pos = static_cast<int64_t>(q) + bufStart;
      if (q >= 3 && view.compare(q - 3, 3, "end") == 0 && pos - 3 >= lowest) {
        if (!open || pos - 3 < open->TextStart) continue;
        findSolid(pos - 3);
        if (open->FirstSolid >= 0 && open->FirstSolid < pos - 3) {
          int64_t end = pos - 3;
          while (end > open->FirstSolid + 1 && end - 1 >= bufStart && byteAt(end - 1) < 33) --end;
          TPdfIndirectObject object;
          object.Num = open->Num;
          object.Gen = open->Gen;
          object.Start = open->FirstSolid;
          object.End = end;
          object.Order = open->FirstSolid;
          // Each object found is held until the reading ends: a file of tiny objects pays for them.
          SpendMetaRead(sizeof object);
          objects_.push_back(object);
        }
        open.reset();
        continue;
      }
      if (open || pos - 1 < lowest || view[q - 1] != ' ') continue;
      // Backwards from the blank: white space, the generation, white space, the number. The
      // window ends at the start of the data or kMaxHeaderBack bytes back; a run that reaches
      // a window edge other than the data's start might go on beyond it and is no header.
      const int64_t floor = std::max(lowest, pos - 1 - kMaxHeaderBack);
      const bool cut = floor > base_;
      int64_t p = pos - 2;
      auto skipWhite = [&] {
        while (p >= floor && IsWhite(byteAt(p))) --p;
      };
      auto digits = [&](int32_t& value) {
        const int64_t last = p;
        while (p >= floor && IsDigit(byteAt(p))) --p;
        const int64_t count = last - p;
        if (count < 1 || count > 10 || (p < floor && cut)) return false;
        int64_t v = 0;
        for (int64_t i = p + 1; i <= last; ++i) v = v * 10 + (byteAt(i) - '0');
        if (v > std::numeric_limits<int32_t>::max()) return false;
        value = static_cast<int32_t>(v);
        return true;
      };
      TOpen candidate;
      skipWhite();
      if (!digits(candidate.Gen)) continue;
      skipWhite();
      if (!digits(candidate.Num)) continue;
      candidate.TextStart = pos + 3;
      candidate.SearchedTo = pos + 3;
      open = candidate;
    }
    findSolid(limit);

    // Encryption and the trailer's references (the last ones count: an incremental save
    // appends its trailer).
    if (!encrypted_ && view.find("/Encrypt", rel(scanFrom)) != std::string_view::npos) encrypted_ = true;
    for (const auto& [key, target] : {std::pair{std::string_view("/Info"), &info_}, std::pair{std::string_view("/Root"), &root_}}) {
      for (size_t k = view.find(key, rel(scanFrom)); k != std::string_view::npos && static_cast<int64_t>(k) + bufStart < limit;
           k = view.find(key, k + 1)) {
        const size_t after = k + key.size();
        if (after < view.size() && !IsDelimiter(At(view, after))) continue;
        TRef ref;
        if (ReadRef(view, after, ref)) *target = ref;
      }
    }

    scanFrom = limit;
    if (atEnd) break;
  }

  // Index: the definition that stands last wins.
  for (size_t i = 0; i < objects_.size(); ++i) {
    auto [it, inserted] = index_.try_emplace(Key(objects_[i].Num, objects_[i].Gen), i);
    if (!inserted) it->second = i;
  }
  for (const auto& [key, i] : index_) objects_[i].Live = true;
}

bool TPdfMeta::InflateCapped(std::string_view packed, std::string& out) {
  out.clear();
  if (inflated_ >= kMaxInflatedPerDocument) {
    MarkMetaReadCut();
    return false;
  }
  const size_t limit = static_cast<size_t>(std::min<uint64_t>(kMaxStreamBytes, kMaxInflatedPerDocument - inflated_));
  std::vector<uint8_t> bytes;
  const bool ok = Inflate(reinterpret_cast<const uint8_t*>(packed.data()), packed.size(), limit, bytes);
  inflated_ += bytes.size();
  if (!ok) return false;
  out.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return true;
}

std::string TPdfMeta::ObjectText(const TPdfIndirectObject& object, size_t maxBytes) const {
  const size_t length = static_cast<size_t>(object.End - object.Start);
  const size_t count = std::min(length, maxBytes);
  std::string text;
  if (object.Packed >= 0) {
    text = packed_[static_cast<size_t>(object.Packed)].substr(static_cast<size_t>(object.Start), count);
  } else if (stream_) {
    text.resize(count);
    stream_->Seek(object.Start);
    text.resize(stream_->Read(text.data(), count));
  }
  if (count == length) {
    while (!text.empty() && static_cast<uint8_t>(text.back()) < 33) text.pop_back();
  }
  return text;
}

std::string TPdfMeta::ObjectDict(const TPdfIndirectObject& object) const {
  const size_t length = static_cast<size_t>(object.End - object.Start);
  std::string text = ObjectText(object, std::min(length, kFirstDictRead));
  std::string_view dict = FirstDict(text);
  if (dict.empty() && length > kFirstDictRead) {
    text = ObjectText(object, kMaxDictBytes);
    dict = FirstDict(text);
    // A dictionary that goes on past the bound is left unread, and what it holds with it.
    if (dict.empty() && length > kMaxDictBytes && text.find("<<") != std::string::npos) MarkMetaReadCut();
  }
  return std::string(dict);
}

const TPdfIndirectObject* TPdfMeta::FindObject(int32_t num, int32_t gen) const {
  const auto it = index_.find(Key(num, gen));
  return it == index_.end() ? nullptr : &objects_[it->second];
}

std::string TPdfMeta::GetStreamData(const TPdfIndirectObject& object) {
  const size_t length = static_cast<size_t>(object.End - object.Start);
  // The stream keyword comes after the dictionary, which may take up to its own cap.
  const std::string text = ObjectText(object, kMaxStreamBytes + kMaxDictBytes);
  const std::string_view dict = FirstDict(text);
  const std::string_view data = StreamPart(text);
  if (text.size() < length && text.find("endstream") == std::string::npos) {
    // Longer than a stream is read: its data is left.
    MarkMetaReadCut();
    return {};
  }
  if (dict.find("FlateDecode") != std::string_view::npos) {
    std::string out;
    if (!InflateCapped(data, out)) return {};
    return out;
  }
  if (!WithinMetaLimit(data.size(), kMaxStreamBytes)) return {};
  return std::string(data);
}

// Objects packed in object streams join the index; a definition in a stream stands where the
// stream stands in the file.
void TPdfMeta::AddObjectStreams() {
  const size_t directCount = objects_.size();
  for (size_t i = 0; i < directCount; ++i) {
    const TPdfIndirectObject stm = objects_[i];
    const std::string dict = ObjectDict(stm);
    if (FindKey(dict, "ObjStm") == std::string_view::npos || dict.find("FlateDecode") == std::string::npos) continue;
    std::string data = GetStreamData(stm);
    const int64_t n = GetIntValue(dict, "N");
    const int64_t first = GetIntValue(dict, "First");
    if (n <= 0 || first <= 0 || first >= static_cast<int64_t>(data.size())) continue;
    // A pair takes at least four bytes before First; the count comes from the file.
    const int64_t room = first / 4 + 1;
    const int64_t wanted = std::min(n, room);
    std::vector<std::pair<int64_t, int64_t>> pairs;
    size_t pos = 0;
    while (static_cast<int64_t>(pairs.size()) < wanted) {
      int64_t num = 0;
      int64_t offset = 0;
      if (!ReadInteger(data, pos, num) || !ReadInteger(data, pos, offset)) break;
      pairs.emplace_back(num, offset);
    }
    if (pairs.empty()) continue;
    const int64_t available = static_cast<int64_t>(data.size()) - first;
    const int32_t packedIndex = static_cast<int32_t>(packed_.size());
    bool any = false;
    // Where the last object taken ends: an entry that starts before it would share its bytes,
    // and offsets going back and forth could make every entry the whole stream, to be read
    // again for each.
    int64_t taken = 0;
    for (size_t j = 0; j < pairs.size(); ++j) {
      const auto [num, offset] = pairs[j];
      if (num == 0 || num < 0 || num > std::numeric_limits<int32_t>::max()) continue;
      // Entries the stream promised but did not hold count as offset 0.
      int64_t end = j + 1 < pairs.size() ? pairs[j + 1].second : (static_cast<int64_t>(pairs.size()) < n ? 0 : available);
      end = std::min(end, available);
      if (offset < taken || offset >= end) continue;
      taken = end;
      const std::string_view text = Trim(std::string_view(data).substr(static_cast<size_t>(first + offset), static_cast<size_t>(end - offset)));
      if (text.empty()) continue;
      TPdfIndirectObject object;
      object.Num = static_cast<int32_t>(num);
      object.Gen = 0;
      object.Start = text.data() - data.data();
      object.End = object.Start + static_cast<int64_t>(text.size());
      object.Packed = packedIndex;
      object.Order = stm.Order;
      SpendMetaRead(sizeof object);
      objects_.push_back(object);
      any = true;
    }
    if (any) packed_.push_back(std::move(data));
  }
  // Reindex: the later in file order wins; within one object stream the first entry does.
  for (size_t i = directCount; i < objects_.size(); ++i) {
    const uint64_t key = Key(objects_[i].Num, objects_[i].Gen);
    auto [it, inserted] = index_.try_emplace(key, i);
    if (!inserted && objects_[i].Order > objects_[it->second].Order) {
      objects_[it->second].Live = false;
      it->second = i;
    }
    objects_[it->second].Live = true;
  }
}

// ---- Reading the document ----

void TPdfMeta::ReadXmp(const std::string& packet) {
  if (packet.empty()) return;
  try {
    TMemoryStream stream(packet);
    Children.GetOrCreateChild<TXmp>(kXmpPriority)->LoadFromStream(stream);
  } catch (const Exception&) {
    if (!childError_) childError_ = std::current_exception();
  }
}

void TPdfMeta::LoadFromStream(TStream& stream) {
  BeginParse();
  childError_ = nullptr;
  struct TReset {
    TPdfMeta* Meta;
    ~TReset() { Meta->Reset(); }
  } reset{this};
  if (!Load(stream)) return;
  AddValue("PDFVersion", version_);
  if (encrypted_) AddValue("Encrypted", "Yes");

  if (info_) {
    if (const TPdfIndirectObject* info = FindObject(info_->Num, info_->Gen)) {
      const std::string dict = ObjectDict(*info);
      if (!encrypted_) {
        for (const char* key : {"Title", "Author", "Subject", "Keywords", "Creator", "Producer"})
          AddValue(key, DecodeValue(GetValueText(dict, key)));
        for (const char* key : {"CreationDate", "ModDate"}) {
          const std::string value = DecodeValue(GetValueText(dict, key));
          if (!value.empty()) AddValue(key, ConvertDate(value));
        }
      }
      // A name is plain text even in an encrypted file; strings there are ciphertext.
      const std::string_view trapped = GetValueText(dict, "Trapped");
      if (!encrypted_ || (!trapped.empty() && trapped[0] == '/')) AddValue("Trapped", DecodeValue(trapped));
    }
  }

  int64_t count = 0;
  if (root_) {
    if (const TPdfIndirectObject* catalog = FindObject(root_->Num, root_->Gen)) {
      const std::string dict = ObjectDict(*catalog);
      if (const auto pagesRef = FindRef(dict, "Pages")) {
        if (const TPdfIndirectObject* pages = FindObject(pagesRef->Num, pagesRef->Gen))
          count = GetIntValue(ObjectDict(*pages), "Count");
      }
      if (const auto metaRef = FindRef(dict, "Metadata"); metaRef && !encrypted_) {
        if (const TPdfIndirectObject* meta = FindObject(metaRef->Num, metaRef->Gen)) ReadXmp(GetStreamData(*meta));
      }
    }
  }
  // A count below 1 is no count: the page objects are counted instead.
  if (count < 1) {
    count = 0;
    for (const TPdfIndirectObject& object : objects_) {
      if (!object.Live) continue;
      const std::string dict = ObjectDict(object);
      if (FindKey(dict, "Page") != std::string_view::npos && FindKey(dict, "Pages") == std::string_view::npos) ++count;
    }
  }
  AddIntValue("PageCount", static_cast<int32_t>(std::min<int64_t>(count, std::numeric_limits<int32_t>::max())));

  if (!encrypted_) {
    for (const TPdfIndirectObject& object : objects_) {
      if (!object.Live) continue;
      const std::string dict = ObjectDict(object);
      if (FindKey(dict, "Metadata") != std::string_view::npos && FindKey(dict, "XML") != std::string_view::npos)
        ReadXmp(GetStreamData(object));
    }
  }
  if (childError_) std::rethrow_exception(std::exchange(childError_, nullptr));
}

}  // namespace zelv
