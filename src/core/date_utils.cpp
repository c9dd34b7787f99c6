/*
 * Converts between TDateTime values and texts whose fields sit at fixed positions, and words
 * durations and version numbers. The two readers of 19-character texts share ReadFixedDateTime,
 * which throws on bad digits through ReadField; ParseDateTimeText turns that into 0, while
 * TextToDateTime and CompactTextToDate let it reach the caller.
 */
#include "core/date_utils.h"

#include <cstdio>

#include "core/text_utils.h"
#include "core/utf8.h"
#include "platform/exception.h"

namespace zelv {
namespace {

// A field of digits at code-point position start; throws EConvertError for anything else.
int ReadField(std::string_view text, int32_t start, int32_t count) {
  // Positions start at 1 and count code points, so a multi-byte separator does not shift the
  // fields behind it.
  const std::string field = Utf8Copy(text, start, count);
  if (!IsAllDigits(field)) throw EConvertError("'" + field + "' is not a valid integer value");
  return StrToInt32(field);
}

// The 19-character layout shared by the strict and the lenient reader.
TDateTime ReadFixedDateTime(std::string_view text) {
  return EncodeDateTime(ReadField(text, 1, 4), ReadField(text, 6, 2), ReadField(text, 9, 2), ReadField(text, 12, 2),
                        ReadField(text, 15, 2), ReadField(text, 18, 2));
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

}  // namespace

std::string FormatTimestampText(TDateTime value) { return DateTimeToText(value); }

TDateTime TextToDateTime(std::string_view text) {
  if (Utf8Length(text) != 19) return 0;
  return ReadFixedDateTime(text);
}

TDateTime ParseDateTimeText(std::string_view text) {
  if (Utf8Length(text) < 19) return 0;
  bool utc = false;
  if (LowerCaseAscii(text.substr(0, 3)) == "utc") {
    // Blanks are trimmed after this, so "UTC 2024-03-07 09:05:00" ends up starting at its year.
    // The length is tested again because the first test counted the prefix and blanks.
    text.remove_prefix(3);
    utc = true;
  }
  text = TrimBlanks(text);
  if (Utf8Length(text) < 19) return 0;
  try {
    const TDateTime value = ReadFixedDateTime(text);
    return utc ? UTCToLocal(value) : value;
  } catch (const Exception&) {
    return 0;
  }
}

std::string DateToCompactText(TDateTime date) {
  const TDateParts p = DecodeDateTime(date);
  char buf[48];
  // Zero padding turns year 987 into "0987", which keeps month and day where CompactTextToDate
  // looks for them.
  std::snprintf(buf, sizeof buf, "%.4d%.2d%.2d", p.Year, p.Month, p.Day);
  return buf;
}

TDateTime CompactTextToDate(std::string_view text) {
  return EncodeDateTime(ReadField(text, 1, 4), ReadField(text, 5, 2), ReadField(text, 7, 2));
}

void SplitMilliseconds(int64_t ms, int64_t& hours, int64_t& minutes, int64_t& seconds) {
  // 3725999 ms gives 3725 whole seconds: 1 hour, 125 / 60 = 2 minutes and 5 seconds. The last 999
  // ms are dropped.
  const int64_t totalSeconds = ms / 1000;
  hours = ms / 3600000;
  minutes = (totalSeconds - hours * 3600) / 60;
  seconds = totalSeconds - minutes * 60 - hours * 3600;
}

std::string FormatDuration(int64_t hours, int64_t minutes, int64_t seconds) {
  std::string out;
  if (hours == 1)
    out += "1hr, ";
  else if (hours >= 2)
    out += std::to_string(hours) + "hrs, ";
  if (minutes == 1 || hours > 0)
    out += std::to_string(minutes) + "min, ";
  else if (minutes >= 2)
    out += std::to_string(minutes) + "mins, ";
  // Seconds follow whenever a larger unit was written, so no ", " is left at the end: 1, 0, 0
  // gives "1hr, 0min, 0sec".
  if (seconds == 1 || minutes > 0 || hours > 0)
    out += std::to_string(seconds) + "sec";
  else if (seconds >= 2)
    out += std::to_string(seconds) + "secs";
  return out;
}

std::string VersionToText(int32_t version) {
  const int32_t major = version / 1000000;
  // 4260100 / 10000 is 426, and % 100 leaves 26. The number's last two digits are ignored.
  const int32_t minor = version / 10000 % 100;
  const int32_t release = version / 100 % 100;
  char buf[48];
  if (release != 0)
    std::snprintf(buf, sizeof buf, "%d.%02d.%d", major, minor, release);
  else
    std::snprintf(buf, sizeof buf, "%d.%02d", major, minor);
  return buf;
}

}  // namespace zelv
