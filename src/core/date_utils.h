// Fixed-format date texts, durations and version numbers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/date_time.h"

namespace zelv {

// The same text; the name callers use for time stamps in logs and undo files.
std::string FormatTimestampText(TDateTime value);
// A text of exactly 19 characters read at fixed places (year 1-4, month 6-7, day 9-10, hour
// 12-13, minute 15-16, second 18-19; the separators are not examined); any other length gives 0.
// Non-digits where digits belong, or parts that are no valid date, throw EConvertError.
TDateTime TextToDateTime(std::string_view text);
// Lenient form for metadata texts: an optional "UTC" prefix (any case) makes the value UTC and
// converts it to local time; blanks around are ignored and anything after the 19th character
// (fractions, a zone letter) too, so "2024:03:07 09:05:00" and "2024-03-07T09:05:00Z" both read.
// Any text that does not read gives 0; never throws.
TDateTime ParseDateTimeText(std::string_view text);
// "yyyymmdd" (20240307).
std::string DateToCompactText(TDateTime date);
// The inverse of DateToCompactText: year from characters 1-4, month 5-6, day 7-8; throws
// EConvertError for an invalid text.
TDateTime CompactTextToDate(std::string_view text);

// Hours, minutes and seconds of a millisecond count (integer division).
void SplitMilliseconds(int64_t ms, int64_t& hours, int64_t& minutes, int64_t& seconds);
// "1hr, 2min, 5sec", "2mins, 5sec", "5secs", "" for nothing: a unit is singular when it is 1 or
// a larger unit is shown, plural from 2 on, left out below 1 unless a larger unit is shown.
std::string FormatDuration(int64_t hours, int64_t minutes, int64_t seconds);
// major * 1000000 + minor * 10000 + release * 100 to "4.26" or "4.26.1".
std::string VersionToText(int32_t version);

}  // namespace zelv
