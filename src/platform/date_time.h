// TDateTime: days since 1899-12-30 with the time of day as the fraction, local time; 0 = no date.
// Every conversion between it, calendar parts and system times lives here.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace zelv {

using TDateTime = double;

struct TDateParts {
  int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
};

// Calendar parts to a date-time; false when the parts are not a valid date or time.
bool TryEncodeDateTime(const TDateParts& parts, TDateTime& result);
// Like TryEncodeDateTime, but throws EConvertError for invalid parts.
TDateTime EncodeDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                         int millisecond = 0);
// A date-time split into calendar parts (milliseconds rounded).
TDateParts DecodeDateTime(TDateTime value);
// "yyyy-mm-dd hh:nn:ss" (2024-03-07 09:05:00).
std::string DateTimeToText(TDateTime value);
// 1 = Sunday .. 7 = Saturday.
int DayOfWeek(TDateTime value);
bool IsLeapYear(int year);
int DaysInMonth(int year, int month);

// The current local time.
TDateTime Now();
// Seconds since the epoch (UTC) with nanoseconds, to local date-time and back.
TDateTime UnixToLocalDateTime(int64_t seconds, int64_t nanoseconds = 0);
struct timespec LocalDateTimeToUnix(TDateTime value);
// Converts between UTC and local date-times with the zone rules in force on that date.
TDateTime UTCToLocal(TDateTime utc);
TDateTime LocalToUTC(TDateTime local);
// A date-time that counts as UTC to seconds since the epoch, and back.
int64_t UTCDateTimeToUnix(TDateTime utc);
TDateTime UnixToUTCDateTime(int64_t seconds, int64_t nanoseconds = 0);

}  // namespace zelv
