#include "core/gps_utils.h"

#include <charconv>
#include <cmath>

#include <unicode/uchar.h>

#include "core/text_utils.h"
#include "core/utf8.h"

namespace zelv {
namespace {

// A decimal number with "." whatever the locale; 0 for anything that is not one (an infinite
// or NaN value included).
double DotNumberOrZero(std::string_view text) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty() || text[0] == '+') return 0;
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return 0;
  return value;
}

// The classes of the degree form, as a Perl expression with Unicode classes reads them: a
// digit is any decimal digit (Nd), a word character a letter, a number or "_". Bytes that are
// not valid UTF-8 are none of these.
bool IsDigitAt(std::string_view text, size_t pos, size_t& next) {
  next = pos;
  const char32_t c = NextCodePoint(text, next);
  if (c < 0x80) return c >= '0' && c <= '9';
  return u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER;
}

bool IsWordAt(std::string_view text, size_t pos, size_t& next) {
  next = pos;
  const char32_t c = NextCodePoint(text, next);
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

// The end of the run of digits from pos (pos itself when there is none).
size_t DigitRunEnd(std::string_view text, size_t pos) {
  size_t next = pos;
  while (pos < text.size() && IsDigitAt(text, pos, next)) pos = next;
  return pos;
}

// The end of the run of digits, "|" and "." from pos.
size_t NumberRunEnd(std::string_view text, size_t pos) {
  size_t next = pos;
  while (pos < text.size() && (text[pos] == '|' || text[pos] == '.' || IsDigitAt(text, pos, next)))
    pos = text[pos] == '|' || text[pos] == '.' ? pos + 1 : next;
  return pos;
}

bool SkipLiteralAt(std::string_view text, size_t& pos, std::string_view literal) {
  if (text.size() - pos < literal.size()) return false;
  for (size_t i = 0; i < literal.size(); ++i) {
    const char c = text[pos + i];
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != literal[i]) return false;
  }
  pos += literal.size();
  return true;
}

// The first place where `D deg M' S" R` stands (D a run of digits, M and S runs of digits, "|"
// and ".", R one word character, "deg" in any case), read by hand in one pass: a match can only
// start where a run of digits starts, and the digits take the whole run, so each run of the
// text is looked at a bounded number of times whatever the text holds.
void ParseDegreeForm(std::string_view text, double& degrees, double& minutes, double& seconds,
                     std::string& reference) {
  std::string dotted(text);
  for (char& c : dotted)
    if (c == ',') c = '.';
  const std::string_view s(dotted);
  size_t pos = 0;
  while (pos < s.size()) {
    const size_t degStart = pos;
    const size_t degEnd = DigitRunEnd(s, pos);
    if (degEnd == degStart) {
      pos += CodePointSize(s, pos);
      continue;
    }
    pos = degEnd;
    size_t p = degEnd;
    if (!SkipLiteralAt(s, p, " deg ")) continue;
    const size_t minStart = p;
    p = NumberRunEnd(s, p);
    const size_t minEnd = p;
    if (minEnd == minStart || !SkipLiteralAt(s, p, "' ")) continue;
    const size_t secStart = p;
    p = NumberRunEnd(s, p);
    const size_t secEnd = p;
    if (secEnd == secStart || !SkipLiteralAt(s, p, "\" ")) continue;
    size_t refEnd = p;
    if (p >= s.size() || !IsWordAt(s, p, refEnd)) continue;
    degrees = DotNumberOrZero(s.substr(degStart, degEnd - degStart));
    minutes = DotNumberOrZero(s.substr(minStart, minEnd - minStart));
    seconds = DotNumberOrZero(s.substr(secStart, secEnd - secStart));
    reference = std::string(s.substr(p, refEnd - p));
    return;
  }
}

void ParseCommaForm(std::string_view text, double& degrees, double& minutes, double& seconds,
                    std::string& reference) {
  const size_t comma = text.find(',');
  int32_t whole = 0;
  degrees = TryStrToInt32(text.substr(0, comma), whole) ? whole : 0;
  const size_t lastStart = Utf8ByteOffset(text, Utf8Length(text));
  const double m = lastStart > comma ? DotNumberOrZero(text.substr(comma + 1, lastStart - comma - 1)) : 0;
  minutes = std::trunc(m);
  seconds = (m - minutes) * 60;
  reference = std::string(text.substr(lastStart));
}

}  // namespace

double DMSToDegrees(double degrees, double minutes, double seconds, std::string_view reference) {
  const double value = degrees + minutes / 60 + seconds / 3600;
  return (reference == "S" || reference == "W") ? -value : value;
}

void ParseGPSText(std::string_view text, double& degrees, double& minutes, double& seconds, std::string& reference) {
  degrees = minutes = seconds = 0;
  reference.clear();
  if (LowerCaseAscii(text).find("deg") != std::string::npos)
    ParseDegreeForm(text, degrees, minutes, seconds, reference);
  else if (text.find(',') != std::string_view::npos && text.find('.') != std::string_view::npos)
    ParseCommaForm(text, degrees, minutes, seconds, reference);
}

double ParseLeadingFloat(std::string_view text) {
  const size_t blank = text.find(' ');
  return DotNumberOrZero(blank == std::string_view::npos ? text : text.substr(0, blank));
}

}  // namespace zelv
