/*
 * Converts between a day count whose fraction is the time of day, calendar fields and Unix time.
 * Day 0 is 1899-12-30; most of the arithmetic uses whole days and milliseconds, which
 * SplitDateTime takes apart and Combine puts together. Local time goes through the C library's
 * localtime_r and mktime and so follows the process's time zone. Conversions between UTC and local
 * time pass through Unix seconds, with the milliseconds carried beside them.
 */
#include "platform/date_time.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/exception.h"

namespace zelv {
namespace {

constexpr double kMsPerDay = 86400000.0;
// Days from 0001-01-01 (proleptic Gregorian, day 1) to 1899-12-30.
constexpr int64_t kDateDelta = 693594;
// Days from 1899-12-30 to 1970-01-01.
constexpr int64_t kUnixDateDelta = 25569;

const int kMonthDays[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                               {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};

// Days from 0001-01-01 to the given date, counting that day as 1.
int64_t DaysFromCivil(int year, int month, int day) {
  const bool leap = IsLeapYear(year);
  int64_t days = day;
  for (int m = 1; m < month; ++m) days += kMonthDays[leap][m - 1];
  // The full years before this one, with their leap days. For 1899-12-30 the sum is 364 + 692770 +
  // 474 - 18 + 4 = 693594, which is kDateDelta, so that date becomes day 0.
  const int64_t y = year - 1;
  return days + y * 365 + y / 4 - y / 100 + y / 400;
}

void CivilFromDays(int64_t days, int& year, int& month, int& day) {
  // days counts from 0001-01-01 = 1; algorithm on 400-year cycles.
  int64_t t = days - 1;
  constexpr int64_t d400 = 146097, d100 = 36524, d4 = 1461;
  int64_t y = 1;
  int64_t n = t / d400;
  y += n * 400;
  t -= n * d400;
  n = t / d100;
  // The last day of a 400-year cycle would open a fifth century, so it is held in the fourth. For
  // 0400-12-31 t is 146096 and n is 4; held to 3 here and again below, it ends as day 366 of year
  // 400.
  if (n == 4) n = 3;
  y += n * 100;
  t -= n * d100;
  n = t / d4;
  y += n * 4;
  t -= n * d4;
  n = t / 365;
  if (n == 4) n = 3;
  y += n;
  t -= n * 365;
  year = static_cast<int>(y);
  const bool leap = IsLeapYear(year);
  month = 1;
  while (t >= kMonthDays[leap][month - 1]) {
    t -= kMonthDays[leap][month - 1];
    ++month;
  }
  day = static_cast<int>(t) + 1;
}

// Splits a date-time into whole days and milliseconds of the day, the way the classic
// representation does: the fraction is the time of day even for dates before 1899-12-30.
void SplitDateTime(TDateTime value, int64_t& days, int64_t& ms) {
  // For -1.25 the day is -1 and the time 06:00, which means 1899-12-29 06:00.
  double whole = std::trunc(value);
  double frac = std::fabs(value - whole);
  ms = static_cast<int64_t>(std::llround(frac * kMsPerDay));
  days = static_cast<int64_t>(whole);
  // Rounding can fill the whole day: 1.9999999999 gives 86400000 ms, which becomes midnight of day
  // 2.
  if (ms >= 86400000) {
    ms -= 86400000;
    days += (value < 0 ? -1 : 1);
  }
}

TDateTime Combine(int64_t days, int64_t ms) {
  const double frac = static_cast<double>(ms) / kMsPerDay;
  // A negative day has the fraction subtracted: day -1 at 06:00 gives -1.25, which SplitDateTime
  // reads back the same way.
  return days >= 0 ? static_cast<double>(days) + frac : static_cast<double>(days) - frac;
}

}  // namespace

bool IsLeapYear(int year) { return (year % 4 == 0) && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) {
  if (month < 1 || month > 12) return 0;
  return kMonthDays[IsLeapYear(year)][month - 1];
}

// On failure result keeps the value it had, which the callers here preset to 0.
bool TryEncodeDateTime(const TDateParts& p, TDateTime& result) {
  if (p.Year < 1 || p.Year > 9999 || p.Month < 1 || p.Month > 12 || p.Day < 1 ||
      p.Day > DaysInMonth(p.Year, p.Month))
    return false;
  if (p.Hour < 0 || p.Hour > 23 || p.Minute < 0 || p.Minute > 59 || p.Second < 0 || p.Second > 59 ||
      p.Millisecond < 0 || p.Millisecond > 999)
    return false;
  const int64_t days = DaysFromCivil(p.Year, p.Month, p.Day) - kDateDelta;
  const int64_t ms = ((p.Hour * 60LL + p.Minute) * 60 + p.Second) * 1000 + p.Millisecond;
  result = Combine(days, ms);
  return true;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond) {
  TDateTime r = 0;
  if (!TryEncodeDateTime({year, month, day, hour, minute, second, millisecond}, r)) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "Invalid date or time: %04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour,
                  minute, second);
    throw EConvertError(buf);
  }
  return r;
}

TDateParts DecodeDateTime(TDateTime value) {
  TDateParts p;
  // Casting NaN or a huge value to an integer is undefined, so such values return the default
  // parts.
  if (!std::isfinite(value) || std::fabs(value) > 3.0e6) return p;
  int64_t days = 0, ms = 0;
  SplitDateTime(value, days, ms);
  CivilFromDays(days + kDateDelta, p.Year, p.Month, p.Day);
  p.Hour = static_cast<int>(ms / 3600000);
  p.Minute = static_cast<int>(ms / 60000 % 60);
  p.Second = static_cast<int>(ms / 1000 % 60);
  p.Millisecond = static_cast<int>(ms % 1000);
  return p;
}

int DayOfWeek(TDateTime value) {
  int64_t days = 0, ms = 0;
  SplitDateTime(value, days, ms);
  // 1899-12-30 was a Saturday (7).
  int64_t d = (days + 6) % 7;
  // The remainder of a negative number is negative in C++: day -7 gives -1, lifted to 6, a
  // Saturday again.
  if (d < 0) d += 7;
  return static_cast<int>(d) + 1;
}

TDateTime UnixToUTCDateTime(int64_t seconds, int64_t nanoseconds) {
  int64_t days = seconds / 86400;
  int64_t rem = seconds % 86400;
  // Division rounds toward zero, so a time before 1970 may need the day before: -1 gives day -1
  // and second 86399, that is 1969-12-31 23:59:59.
  if (rem < 0) {
    rem += 86400;
    --days;
  }
  const int64_t ms = rem * 1000 + nanoseconds / 1000000;
  return Combine(days + kUnixDateDelta, ms);
}

int64_t UTCDateTimeToUnix(TDateTime utc) {
  int64_t days = 0, ms = 0;
  SplitDateTime(utc, days, ms);
  // Drops the milliseconds; UTCToLocal passes them on separately.
  return (days - kUnixDateDelta) * 86400 + ms / 1000;
}

TDateTime UnixToLocalDateTime(int64_t seconds, int64_t nanoseconds) {
  // The files of one folder mostly share their seconds (and a file its three times): the last
  // conversion is kept. The program never changes its TZ, so a kept one holds for the same
  // second (reading TZ again at every conversion cost as much as the kept conversion saved).
  thread_local struct {
    bool valid = false;
    int64_t seconds = 0;
    struct tm tmv {};
  } last;
  struct tm tmv {};
  if (last.valid && last.seconds == seconds) {
    tmv = last.tmv;
  } else {
    time_t t = static_cast<time_t>(seconds);
    if (!localtime_r(&t, &tmv)) return 0;
    // Stored after localtime_r succeeded, so a failure, which returns 0, leaves the former entry
    // intact. Nanoseconds are not part of the key because they affect the milliseconds alone.
    last.valid = true;
    last.seconds = seconds;
    last.tmv = tmv;
  }
  TDateTime r = 0;
  // A leap second of 60 is cut to 59, as TryEncodeDateTime would refuse it and leave 0.
  TryEncodeDateTime({tmv.tm_year + 1900, tmv.tm_mon + 1, tmv.tm_mday, tmv.tm_hour, tmv.tm_min,
                     tmv.tm_sec > 59 ? 59 : tmv.tm_sec, static_cast<int>(nanoseconds / 1000000)},
                    r);
  return r;
}

struct timespec LocalDateTimeToUnix(TDateTime value) {
  const TDateParts p = DecodeDateTime(value);
  struct tm tmv {};
  tmv.tm_year = p.Year - 1900;
  tmv.tm_mon = p.Month - 1;
  tmv.tm_mday = p.Day;
  tmv.tm_hour = p.Hour;
  tmv.tm_min = p.Minute;
  tmv.tm_sec = p.Second;
  // A negative value lets mktime work out whether daylight saving time applies at that moment.
  tmv.tm_isdst = -1;
  struct timespec ts {};
  ts.tv_sec = mktime(&tmv);
  ts.tv_nsec = static_cast<long>(p.Millisecond) * 1000000L;
  return ts;
}

TDateTime UTCToLocal(TDateTime utc) {
  int64_t days = 0, ms = 0;
  SplitDateTime(utc, days, ms);
  return UnixToLocalDateTime(UTCDateTimeToUnix(utc), (ms % 1000) * 1000000);
}

TDateTime LocalToUTC(TDateTime local) {
  const struct timespec ts = LocalDateTimeToUnix(local);
  return UnixToUTCDateTime(ts.tv_sec, ts.tv_nsec);
}

TDateTime Now() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
  return UnixToLocalDateTime(ns / 1000000000, ns % 1000000000);
}

std::string DateTimeToText(TDateTime value) {
  const TDateParts p = DecodeDateTime(value);
  char buf[64];
  // Milliseconds are cut off, not rounded into the seconds.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", p.Year, p.Month, p.Day, p.Hour, p.Minute,
                p.Second);
  return buf;
}

}  // namespace zelv
