/*
 * Writes a date and time by walking a pattern from left to right, copying plain characters and
 * replacing runs of token letters. FormatDateTimePattern decodes the value once into a
 * TDateWriter, whose Write hands each run to WriteToken. Tokens that stand for a locale format
 * call Write again one level deeper, appending to the same output. Month and day names come from
 * the language texts, while separators and the ampm texts come from the locale formats.
 */
#include "core/date_format.h"

#include <cstdio>

#include "core/lang.h"
#include "platform/exception.h"

namespace zelv {
namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// pos must not lie beyond the end of text, or the unsigned subtraction wraps round to a huge
// length.
bool StartsWithNoCase(std::string_view text, size_t pos, std::string_view prefix) {
  if (text.size() - pos < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (Upper(text[pos + i]) != Upper(prefix[i])) return false;
  return true;
}

// The width is a minimum: 7 with width 2 gives "07", but 2024 with width 2 stays "2024". The
// two-digit year therefore needs its remainder by 100.
std::string Digits(int value, int width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*d", width, value);
  return buf;
}

// Works only while the ids of the months and days stand one after the other in TLangId; inserting
// an id between them would shift the names.
std::string LangText(TLangId first, int offset) {
  return Lang(static_cast<TLangId>(static_cast<int>(first) + offset));
}

class TDateWriter {
public:
  TDateWriter(TDateTime value, const platform::TLocaleDateFormats& formats)
      : value_(value), parts_(DecodeDateTime(value)), formats_(formats) {}

  // nesting 0 is the caller's pattern, 1 a locale format it expands; locale formats are not
  // expanded any further. In a time format (inTime) m means minutes.
  void Write(std::string_view pattern, int nesting, bool inTime, std::string& out) const {
    // Ends the recursion: a locale short date that itself held ddddd would otherwise expand for
    // ever.
    if (nesting > 1) return;
    // Found anew for each pattern, so a marker in the caller's pattern does not turn the hours of
    // an expanded locale format into 12-hour ones, nor the reverse.
    const bool clock12 = HasClockMarker(pattern);
    // Only token letters change this; separators, quoted text and am/pm markers do not. In
    // "yyyy-mm-dd hh:mm" the first mm follows y and is the month, the second follows h and is the
    // minutes.
    char lastToken = 0;
    size_t i = 0;
    while (i < pattern.size()) {
      const char c = pattern[i];
      const char token = Upper(c);
      if (c == '"' || c == '\'') {
        // Quoted text up to the same quote (or the end), copied as it stands.
        const size_t close = pattern.find(c, i + 1);
        const size_t end = close == std::string_view::npos ? pattern.size() : close;
        // There is no escape for a quote: two in a row are an empty quoted text and write nothing.
        // The other kind of quote can stand inside.
        out.append(pattern.substr(i + 1, end - i - 1));
        i = close == std::string_view::npos ? pattern.size() : close + 1;
        continue;
      }
      // Comes before the copying of plain characters, so a stray unquoted a, as in "d at h",
      // reaches the exception in WriteMarker instead of being copied.
      if (token == 'A') {
        i += WriteMarker(pattern, i, out);
        continue;
      }
      if (c == '/') {
        out += formats_.DateSeparator;
        ++i;
        continue;
      }
      if (c == ':') {
        out += formats_.TimeSeparator;
        ++i;
        continue;
      }
      if (std::string_view("CDHMNSTYZ").find(token) == std::string_view::npos) {
        out += c;
        ++i;
        continue;
      }
      size_t count = 1;
      while (i + count < pattern.size() && Upper(pattern[i + count]) == token) ++count;
      WriteToken(token, count, lastToken, clock12, inTime, nesting, out);
      lastToken = token;
      i += count;
    }
  }

private:
  // An unquoted am/pm, a/p or ampm anywhere in the pattern makes every hour of it 12-hour.
  static bool HasClockMarker(std::string_view pattern) {
    for (size_t i = 0; i < pattern.size(); ++i) {
      const char c = pattern[i];
      if (c == '"' || c == '\'') {
        const size_t close = pattern.find(c, i + 1);
        // An unclosed quote runs to the end of the pattern, as in Write, so no marker can follow
        // it.
        if (close == std::string_view::npos) return false;
        i = close;
      } else if (Upper(c) == 'A' && (StartsWithNoCase(pattern, i, "ampm") || StartsWithNoCase(pattern, i, "am/pm") ||
                                     StartsWithNoCase(pattern, i, "a/p"))) {
        return true;
      }
    }
    return false;
  }

  // Writes the marker at pos and returns its length.
  size_t WriteMarker(std::string_view pattern, size_t pos, std::string& out) const {
    const bool pm = parts_.Hour >= 12;
    if (StartsWithNoCase(pattern, pos, "ampm")) {
      out += pm ? formats_.TimePMString : formats_.TimeAMString;
      return 4;
    }
    // am/pm and a/p print the pattern's own letters, in the pattern's case.
    if (StartsWithNoCase(pattern, pos, "am/pm")) {
      // For "AM/PM" the afternoon letters start 3 characters after the marker's beginning, the
      // morning ones at 0.
      out.append(pattern.substr(pm ? pos + 3 : pos, 2));
      return 5;
    }
    if (StartsWithNoCase(pattern, pos, "a/p")) {
      out += pattern[pm ? pos + 2 : pos];
      return 3;
    }
    throw EConvertError("Illegal character in format string");
  }

  void WriteToken(char token, size_t count, char lastToken, bool clock12, bool inTime, int nesting,
                  std::string& out) const {
    const TDateParts& p = parts_;
    switch (token) {
      // One or two letters give 05 for 2005; three or more give 2005.
      case 'Y': out += count <= 2 ? Digits(p.Year % 100, 2) : Digits(p.Year, 4); break;
      case 'M':
        // After an hour, or in a locale time format, longer runs such as mmm are still minutes in
        // two digits, not a month name.
        if (lastToken == 'H' || inTime) {
          out += count == 1 ? Digits(p.Minute, 1) : Digits(p.Minute, 2);
        } else if (count <= 2) {
          out += Digits(p.Month, static_cast<int>(count));
        } else {
          out += count == 3 ? MonthNameShort(p.Month) : MonthNameLong(p.Month);
        }
        break;
      case 'D':
        switch (count) {
          case 1:
          case 2: out += Digits(p.Day, static_cast<int>(count)); break;
          case 3: out += DayNameShort(IsoDayOfWeek(value_)); break;
          case 4: out += DayNameLong(IsoDayOfWeek(value_)); break;
          case 5: Write(formats_.ShortDateFormat, nesting + 1, false, out); break;
          default: Write(formats_.LongDateFormat, nesting + 1, false, out); break;
        }
        break;
      case 'H': {
        int hour = p.Hour;
        if (clock12) {
          // 0 and 12 both leave 0 and become 12, while 13 becomes 1.
          hour %= 12;
          if (hour == 0) hour = 12;
        }
        out += Digits(hour, count == 1 ? 1 : 2);
        break;
      }
      case 'N': out += Digits(p.Minute, count == 1 ? 1 : 2); break;
      case 'S': out += Digits(p.Second, count == 1 ? 1 : 2); break;
      // 7 milliseconds are written as 7 by z, but as 007 by zz as well as zzz.
      case 'Z': out += Digits(p.Millisecond, count == 1 ? 1 : 3); break;
      case 'T':
        // Passing true for inTime lets a locale format such as mm:ss start with minutes though no
        // hour came before it.
        Write(count == 1 ? formats_.ShortTimeFormat : formats_.LongTimeFormat, nesting + 1, true, out);
        break;
      case 'C':
        // Each expanded format starts with its own empty lastToken, so an hour earlier in the
        // caller's pattern cannot turn this date's month into minutes.
        Write(formats_.ShortDateFormat, nesting + 1, false, out);
        out += ' ';
        Write(formats_.LongTimeFormat, nesting + 1, true, out);
        break;
      default: break;
    }
  }

  TDateTime value_;
  TDateParts parts_;
  // Held by reference: the formats must outlive the writer, which lives for just one call in
  // FormatDateTimePattern.
  const platform::TLocaleDateFormats& formats_;
};

}  // namespace

std::string FormatDateTimePattern(std::string_view pattern, TDateTime value) {
  return FormatDateTimePattern(pattern, value, platform::LocaleDateFormats());
}

std::string FormatDateTimePattern(std::string_view pattern, TDateTime value,
                                  const platform::TLocaleDateFormats& formats) {
  std::string out;
  TDateWriter(value, formats).Write(pattern, 0, false, out);
  return out;
}

std::string MonthNameShort(int month) {
  // The range check keeps the offset within the twelve ids: month 3 reads the id 2 after
  // month_01_short, and month 13 gives an empty text.
  return month >= 1 && month <= 12 ? LangText(TLangId::month_01_short, month - 1) : std::string();
}
std::string MonthNameLong(int month) {
  return month >= 1 && month <= 12 ? LangText(TLangId::month_01_long, month - 1) : std::string();
}
std::string DayNameShort(int day) {
  return day >= 1 && day <= 7 ? LangText(TLangId::day_short_1, day - 1) : std::string();
}
std::string DayNameLong(int day) {
  return day >= 1 && day <= 7 ? LangText(TLangId::day_long_1, day - 1) : std::string();
}

// Sunday (1) gives 6 % 7 + 1 = 7, Monday (2) gives 7 % 7 + 1 = 1 and Saturday (7) gives 12 % 7 + 1
// = 6.
int IsoDayOfWeek(TDateTime value) {
  // DayOfWeek counts from Sunday (1).
  return (DayOfWeek(value) + 5) % 7 + 1;
}

}  // namespace zelv
