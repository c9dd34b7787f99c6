/*
 * Steps through UTF-8 text one code point at a time and converts between positions, bytes and
 * letter case. ValidSequenceSize judges the bytes at an index; CodePointSize and NextCodePoint
 * turn its 0 into a step of one byte, and the length, offset and copy functions advance by
 * CodePointSize, so they agree on positions even in broken text. Case mapping beyond ASCII goes
 * through ICU's UTF-16 strings and back. The functions share no state.
 */
#include "core/utf8.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace zelv {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Length of the valid sequence at pos, or 0 when the bytes there are not a valid sequence.
size_t ValidSequenceSize(std::string_view text, size_t pos, char32_t* decoded) {
  // pos must be below text.size(), because the first byte is read before any bound is checked.
  // decoded may be null and is written only for a valid sequence.
  const size_t n = text.size();
  const auto b0 = static_cast<unsigned char>(text[pos]);
  if (b0 < 0x80) {
    if (decoded) *decoded = b0;
    return 1;
  }
  size_t size;
  char32_t cp;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    size = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    size = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    size = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (pos + size > n) return 0;
  for (size_t i = 1; i < size; ++i) {
    const auto b = static_cast<unsigned char>(text[pos + i]);
    if (!IsContinuation(b)) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // min refuses overlong forms: C0 AF decodes to 2F, below the 80 hex that two bytes must reach.
  // Surrogates fit the three-byte pattern, so they need a test of their own.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  if (decoded) *decoded = cp;
  return size;
}

icu::UnicodeString ToIcu(std::string_view text) {
  // ICU turns malformed bytes into U+FFFD here, so a text can come back changed even where no
  // letter changes case.
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string FromIcu(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace

char32_t NextCodePoint(std::string_view text, size_t& pos) {
  char32_t cp = kReplacement;
  const size_t size = ValidSequenceSize(text, pos, &cp);
  if (size == 0) {
    ++pos;
    return kReplacement;
  }
  pos += size;
  return cp;
}

void AppendCodePoint(std::string& out, char32_t cp) {
  // This must come before the size is chosen, or the branches below would write bytes that
  // ValidSequenceSize rejects. A three-byte case: U+20AC becomes E2 82 AC.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

size_t CodePointSize(std::string_view text, size_t pos) {
  if (pos >= text.size()) return 0;
  const size_t size = ValidSequenceSize(text, pos, nullptr);
  return size == 0 ? 1 : size;
}

int32_t Utf8Length(std::string_view text) {
  int32_t count = 0;
  for (size_t pos = 0; pos < text.size(); pos += CodePointSize(text, pos)) ++count;
  return count;
}

size_t Utf8ByteOffset(std::string_view text, int32_t n) {
  size_t pos = 0;
  // The walk starts at the first byte on each call, so a loop that asks for position after
  // position takes quadratic time; stepping with CodePointSize avoids that.
  for (int32_t i = 1; i < n && pos < text.size(); ++i) pos += CodePointSize(text, pos);
  return pos;
}

int32_t Utf8PositionOfByte(std::string_view text, size_t byteIndex) {
  int32_t position = 1;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t next = pos + CodePointSize(text, pos);
    // A byte inside a character gives that character's position: in "aé" the é fills bytes 1 and
    // 2, so byteIndex 2 is not below next 1, but is below next 3, and the result is 2.
    if (byteIndex < next) return position;
    pos = next;
    ++position;
  }
  return position;
}

std::string Utf8Copy(std::string_view text, int32_t start, int32_t count) {
  if (count <= 0) return {};
  if (start < 1) start = 1;
  const size_t from = Utf8ByteOffset(text, start);
  size_t to = from;
  for (int32_t i = 0; i < count && to < text.size(); ++i) to += CodePointSize(text, to);
  return std::string(text.substr(from, to - from));
}

std::string Utf8CopyFrom(std::string_view text, int32_t start) {
  return std::string(text.substr(Utf8ByteOffset(text, start < 1 ? 1 : start)));
}

void DropIncompleteUtf8Tail(std::string& text) {
  const size_t end = text.size();
  size_t back = 0;
  while (back < 4 && back < end && (static_cast<unsigned char>(text[end - 1 - back]) & 0xC0) == 0x80) ++back;
  if (back < end) {
    const unsigned char lead = static_cast<unsigned char>(text[end - 1 - back]);
    // back counts the continuation bytes at the end, need is the size the lead byte announces. E2
    // 82 gives back 1 and need 3, so 2 < 3 drops both bytes; the complete E2 82 AC gives 3 < 3 and
    // stays.
    const size_t need = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 1;
    if (lead >= 0x80 && back + 1 < need) text.resize(end - 1 - back);
  }
}

bool IsValidUtf8(std::string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    // Paths are checked in the hundred thousands, mostly ASCII: eight such bytes at a time.
    uint64_t word;
    // memcpy reads the word at any alignment, and the mask tests the top bit of all eight bytes at
    // once. A block with a non-ASCII byte, or a tail under eight bytes, advances by single
    // sequences.
    if (pos + 8 <= text.size() && (std::memcpy(&word, text.data() + pos, 8), (word & 0x8080808080808080ULL) == 0)) {
      pos += 8;
      continue;
    }
    const size_t size = ValidSequenceSize(text, pos, nullptr);
    if (size == 0) return false;
    pos += size;
  }
  return true;
}

std::string Utf8LowerCase(std::string_view text) {
  // Most names are plain ASCII, whose full case mapping is A..Z -> a..z.
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string lower(text);
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return lower;
  }
  icu::UnicodeString u = ToIcu(text);
  // The root locale keeps the result independent of the user's language; Turkish rules would lower
  // "I" to a dotless i.
  u.toLower(icu::Locale::getRoot());
  return FromIcu(u);
}

std::string Utf8UpperCase(std::string_view text) {
  icu::UnicodeString u = ToIcu(text);
  u.toUpper(icu::Locale::getRoot());
  return FromIcu(u);
}

std::string LowerCodePoint(char32_t cp) {
  if (cp < 0x80) {
    const char c = static_cast<char>(cp >= 'A' && cp <= 'Z' ? cp + 32 : cp);
    return std::string(1, c);
  }
  // The code point is mapped without neighbours, so a capital sigma gives σ here, while
  // Utf8LowerCase gives ς at the end of a word.
  icu::UnicodeString u(static_cast<UChar32>(cp));
  u.toLower(icu::Locale::getRoot());
  return FromIcu(u);
}

std::string UpperCodePoint(char32_t cp) {
  if (cp < 0x80) {
    const char c = static_cast<char>(cp >= 'a' && cp <= 'z' ? cp - 32 : cp);
    return std::string(1, c);
  }
  icu::UnicodeString u(static_cast<UChar32>(cp));
  u.toUpper(icu::Locale::getRoot());
  return FromIcu(u);
}

std::string LowerCaseAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

std::string UpperCaseAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

std::string ScriptTextToUtf8(std::string_view text) {
  const size_t zero = text.find('\0');
  if (zero != std::string_view::npos) text = text.substr(0, zero);
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const size_t next = text.find('\xED', i);
    if (next == std::string_view::npos) break;
    // ED also starts the ordinary characters U+D000 to U+D7FF, whose second byte is 80..9F, so
    // only A0..BF marks a surrogate. Otherwise the ED alone is copied and the search resumes right
    // after it.
    if (next + 2 < text.size() && (static_cast<uint8_t>(text[next + 1]) & 0xE0) == 0xA0 &&
        (static_cast<uint8_t>(text[next + 2]) & 0xC0) == 0x80) {
      out.append(text.substr(i, next - i));
      out += "\xEF\xBF\xBD";
      i = next + 3;
    } else {
      out.append(text.substr(i, next + 1 - i));
      i = next + 1;
    }
  }
  out.append(text.substr(i));
  return out;
}

}  // namespace zelv
