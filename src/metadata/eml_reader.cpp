#include "metadata/base/meta_file_read.h"
#include "metadata/eml_reader.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <vector>

#include "core/text_utils.h"
#include "metadata/base/stream_helpers.h"
#include "platform/date_time.h"

namespace zelv {

namespace {

enum class THeaderKind { Plain, Email, DateTime };

struct THeaderRow {
  const char* name;
  THeaderKind kind;
};

constexpr std::array<THeaderRow, 8> kHeaders = {{
    {"from", THeaderKind::Email},
    {"to", THeaderKind::Email},
    {"cc", THeaderKind::Email},
    {"bcc", THeaderKind::Email},
    {"subject", THeaderKind::Plain},
    {"thread-topic", THeaderKind::Plain},
    {"date", THeaderKind::DateTime},
    {"x-mailer", THeaderKind::Plain},
}};

const THeaderRow* FindHeader(std::string_view lowerName) {
  for (const auto& row : kHeaders)
    if (lowerName == row.name) return &row;
  return nullptr;
}

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

std::string_view TrimView(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) < 33) s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) < 33) s.remove_suffix(1);
  return s;
}

// Where the header text ends in buffer: just past the terminator of the first empty line.
// npos while that cannot be told yet (more data may follow and change a CR into CR LF).
size_t FindHeaderEnd(std::string_view buffer, size_t& scanFrom, bool atEnd) {
  size_t i = scanFrom;
  // An empty first line ends the header at once.
  if (i == 0 && !buffer.empty() && IsLineEnd(buffer[0])) {
    if (buffer[0] == '\r' && buffer.size() < 2 && !atEnd) return std::string_view::npos;
    return buffer[0] == '\r' && buffer.size() > 1 && buffer[1] == '\n' ? 2 : 1;
  }
  while (i < buffer.size()) {
    if (!IsLineEnd(buffer[i])) {
      ++i;
      continue;
    }
    // Need up to three more bytes to know the terminator and whether the next line is empty.
    if (!atEnd && i + 3 >= buffer.size()) break;
    size_t next = i + (buffer[i] == '\r' && i + 1 < buffer.size() && buffer[i + 1] == '\n' ? 2 : 1);
    if (next < buffer.size() && IsLineEnd(buffer[next])) {
      return next + (buffer[next] == '\r' && next + 1 < buffer.size() && buffer[next + 1] == '\n' ? 2 : 1);
    }
    i = next;
  }
  scanFrom = i;
  return std::string_view::npos;
}

// Lines of text; a terminator at the very end makes no extra empty line.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  size_t i = 0;
  while (i < text.size()) {
    if (!IsLineEnd(text[i])) {
      ++i;
      continue;
    }
    lines.push_back(text.substr(start, i - start));
    i += text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
    start = i;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The end (just past "?=") of the encoded word that starts at pos ("=?"), or npos.
size_t EncodedWordEnd(std::string_view value, size_t pos) {
  const size_t q1 = value.find('?', pos + 2);
  if (q1 == std::string_view::npos) return std::string_view::npos;
  const size_t q2 = value.find('?', q1 + 1);
  if (q2 == std::string_view::npos) return std::string_view::npos;
  const size_t end = value.find("?=", q2 + 1);
  return end == std::string_view::npos ? end : end + 2;
}

// One word "=?charset?encoding?text?=" decoded; nothing when it is not a word this reader
// decodes (it then stays as written).
std::optional<std::string> DecodeWord(std::string_view word) {
  const std::string_view inner = word.substr(2, word.size() - 4);
  const size_t a = inner.find('?');
  const size_t b = a == std::string_view::npos ? a : inner.find('?', a + 1);
  if (b == std::string_view::npos || inner.find('?', b + 1) != std::string_view::npos) return std::nullopt;
  const std::string_view charset = inner.substr(0, a);
  const std::string encoding = AsciiLower(inner.substr(a + 1, b - a - 1));
  const std::string_view text = inner.substr(b + 1);
  std::string bytes;
  if (encoding == "q") {
    bytes.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      if (c == '_') {
        bytes.push_back(' ');
      } else if (c == '=' && i + 2 < text.size()) {
        const int hi = HexDigit(text[i + 1]), lo = HexDigit(text[i + 2]);
        bytes.push_back(hi < 0 || lo < 0 ? '?' : static_cast<char>(hi * 16 + lo));
        i += 2;
      } else {
        bytes.push_back(c);
      }
    }
  } else if (encoding == "b") {
    bytes = DecodeBase64Lenient(text);
  } else {
    return std::nullopt;
  }
  if (AsciiLower(charset) == "utf-8") return bytes;
  return DecodeCharset(charset, bytes);
}

bool ReadInt(std::string_view text, int& value) {
  int32_t v = 0;
  if (!TryStrToInt32(text, v)) return false;
  value = v;
  return true;
}

std::vector<std::string_view> SplitAt(std::string_view text, char sep, bool skipEmpty) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    const bool cut = i == text.size() || (sep == ' ' ? IsBlank(text[i]) : text[i] == sep);
    if (!cut) continue;
    if (!skipEmpty || i > start) parts.push_back(text.substr(start, i - start));
    start = i + 1;
  }
  return parts;
}

// The parts of an address list, split at commas that stand neither inside double quotes nor
// inside an encoded word, so a display name holding a comma stays whole.
std::vector<std::string_view> SplitAddressList(std::string_view value) {
  std::vector<std::string_view> parts;
  bool quoted = false;
  // Once a word finds no end, no later one can: the rest is not searched again for each "=?".
  bool wordsCanClose = true;
  size_t start = 0;
  size_t i = 0;
  while (i < value.size()) {
    const char c = value[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && wordsCanClose && c == '=' && i + 1 < value.size() && value[i + 1] == '?') {
      const size_t end = EncodedWordEnd(value, i);
      if (end != std::string_view::npos) {
        i = end;
        continue;
      }
      wordsCanClose = false;
    } else if (!quoted && c == ',') {
      parts.push_back(value.substr(start, i - start));
      start = i + 1;
    }
    ++i;
  }
  parts.push_back(value.substr(start));
  return parts;
}

}  // namespace

std::string TEmlMeta::DecodeHeader(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  size_t i = 0;
  bool afterWord = false;  // the last thing appended was a decoded encoded word
  while (i < value.size()) {
    const size_t pos = value.find("=?", i);
    const size_t end = pos == std::string_view::npos ? pos : EncodedWordEnd(value, pos);
    if (end == std::string_view::npos) {
      out.append(value.substr(i));
      break;
    }
    const std::string_view between = value.substr(i, pos - i);
    const std::optional<std::string> decoded = DecodeWord(value.substr(pos, end - pos));
    const bool onlyBlanks = between.find_first_not_of(" \t") == std::string_view::npos;
    if (!(afterWord && decoded && onlyBlanks)) out.append(between);
    if (decoded) {
      out.append(*decoded);
    } else {
      out.append(value.substr(pos, end - pos));
    }
    afterWord = decoded.has_value();
    i = end;
  }
  return out;
}

std::string TEmlMeta::ConvertDate(const std::string& value) {
  std::string_view text = value;
  const size_t comma = text.find(',');
  if (comma != std::string_view::npos) text = TrimView(text.substr(comma + 1));
  const std::vector<std::string_view> parts = SplitAt(text, ' ', true);
  if (parts.size() < 5) return value;
  static const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                        "jul", "aug", "sep", "oct", "nov", "dec"};
  TDateParts d;
  const std::string month = AsciiLower(parts[1]);
  for (int m = 0; m < 12; ++m)
    if (month == kMonths[m]) d.Month = m + 1;
  if (d.Month == 0) return value;
  if (!ReadInt(parts[0], d.Day)) d.Day = 0;
  if (!ReadInt(parts[2], d.Year)) d.Year = 0;
  const std::vector<std::string_view> hms = SplitAt(parts[3], ':', false);
  if (hms.size() != 3) return value;
  if (!ReadInt(hms[0], d.Hour) || !ReadInt(hms[1], d.Minute) || !ReadInt(hms[2], d.Second)) return value;
  TDateTime check = 0;
  // A day that does not exist (31 April, year 0, 25 o'clock) leaves the text as written.
  if (d.Year > 9999 || !TryEncodeDateTime(d, check)) return value;
  const std::string_view zone = parts[4];
  const char* sign = !zone.empty() && zone[0] == '-' ? "-" : "+";
  int zh = 0, zm = 0;
  if (zone.size() >= 3 && !ReadInt(zone.substr(1, 2), zh)) zh = 0;
  if (zone.size() >= 5 && !ReadInt(zone.substr(3, 2), zm)) zm = 0;
  // A sign inside the digits ("+-1-1") would read as a number; only plain digits count.
  if (zh < 0) zh = 0;
  if (zm < 0) zm = 0;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d%s%.2d:%.2d", d.Year, d.Month, d.Day, d.Hour,
                d.Minute, d.Second, sign, zh, zm);
  return buf;
}

void TEmlMeta::StoreAddresses(const std::string& name, std::string_view rawValue) {
  std::string names, emails;
  for (const std::string_view rawPart : SplitAddressList(rawValue)) {
    const std::string_view part = TrimView(rawPart);
    std::string_view rawName = part, rawAddress = part;
    const size_t lt = part.find('<');
    const size_t gt = lt == std::string_view::npos ? lt : part.find('>', lt + 1);
    if (gt != std::string_view::npos) {
      rawName = TrimView(part.substr(0, lt));
      rawAddress = part.substr(lt + 1, gt - lt - 1);
      if (rawName.empty()) rawName = rawAddress;
    }
    const std::string address = DecodeHeader(rawAddress);
    if (TrimView(address).empty()) continue;
    std::string display = DecodeHeader(rawName);
    // The name tags split these lists at commas outside quotes; a decoded comma must not count.
    if (display.find(',') != std::string::npos &&
        !(display.size() >= 2 && display.front() == '"' && display.back() == '"'))
      display = '"' + display + '"';
    if (!emails.empty()) {
      names += ',';
      emails += ',';
    }
    names += display;
    emails += address;
  }
  AddValue(name + "Name", names);
  AddValue(name + "Email", emails);
}

void TEmlMeta::LoadFromStream(TStream& stream) {
  BeginParse();
  std::string buffer;
  size_t scanFrom = 0;
  size_t headerEnd = std::string::npos;
  constexpr size_t kChunk = 64 * 1024;
  bool atEnd = false;
  while (!atEnd && buffer.size() < static_cast<size_t>(kMaxHeaderBytes)) {
    const size_t want = std::min(kChunk, static_cast<size_t>(kMaxHeaderBytes) - buffer.size());
    const size_t old = buffer.size();
    buffer.resize(old + want);
    const size_t got = stream.Read(buffer.data() + old, want);
    buffer.resize(old + got);
    atEnd = got < want;
    headerEnd = FindHeaderEnd(buffer, scanFrom, atEnd || buffer.size() >= static_cast<size_t>(kMaxHeaderBytes));
    if (headerEnd != std::string::npos) break;
  }
  // A header longer than is read loses its last fields.
  if (headerEnd == std::string::npos && !atEnd) MarkMetaReadCut();
  std::string_view text = buffer;
  if (headerEnd != std::string::npos) text = text.substr(0, headerEnd);
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);

  const std::vector<std::string_view> lines = SplitLines(text);
  size_t index = 0;
  // The last line is never a header: without the blank line it may have been cut short.
  while (lines.size() > 0 && index + 1 < lines.size()) {
    const std::string_view line = lines[index++];
    const size_t colon = line.find(':');
    if (line.empty() || colon == std::string_view::npos || colon == 0) break;
    const std::string name(line.substr(0, colon));
    std::string raw(line.substr(colon + 1));
    size_t lead = 0;
    while (lead < raw.size() && static_cast<unsigned char>(raw[lead]) < 33) ++lead;
    raw.erase(0, lead);
    // Unfolding takes out only the line break; the fold's blank stays, as it separates words.
    while (index < lines.size() && !lines[index].empty() && IsBlank(lines[index][0])) raw.append(lines[index++]);

    const std::string lower = AsciiLower(name);
    const THeaderRow* row = FindHeader(lower);
    if (!row) continue;
    const std::string value = DecodeHeader(raw);
    switch (row->kind) {
      case THeaderKind::DateTime:
        AddValue("DateTime", ConvertDate(std::string(TrimView(value))));
        break;
      case THeaderKind::Email:
        AddValue(name, value);
        StoreAddresses(name, raw);
        break;
      case THeaderKind::Plain:
        AddValue(name, value);
        break;
    }
  }
}

}  // namespace zelv
