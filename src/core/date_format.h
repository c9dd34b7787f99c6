// The program's date pattern language: yyyy yy, m mm mmm mmmm, d dd ddd dddd, ddddd (short
// date) dddddd (long date), c (short date and long time), t tt (short and long time), h hh, n nn,
// s ss, z zzz, am/pm a/p ampm (12-hour clock), '/' and ':' (the locale's separators), text in
// double or single quotes, every other character copied. Letters are read in either case; m or
// mm after an hour means minutes. Day and month names are the language texts; the short and long
// formats, separators and the ampm texts come from the user's locale.
#pragma once

#include <string>
#include <string_view>

#include "platform/date_time.h"
#include "platform/locale_formats.h"

namespace zelv {

// value written with pattern. An 'a' outside quotes that does not begin am/pm, a/p or ampm
// throws EConvertError "Illegal character in format string".
std::string FormatDateTimePattern(std::string_view pattern, TDateTime value);
std::string FormatDateTimePattern(std::string_view pattern, TDateTime value,
                                  const platform::TLocaleDateFormats& formats);

// Names from the language texts; 1 is January, and 1 is Monday ... 7 Sunday. "" out of range.
std::string MonthNameShort(int month);
std::string MonthNameLong(int month);
std::string DayNameShort(int day);
std::string DayNameLong(int day);
// 1 Monday ... 7 Sunday.
int IsoDayOfWeek(TDateTime value);

}  // namespace zelv
