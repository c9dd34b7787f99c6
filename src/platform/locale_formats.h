// The date and time formats of the user's locale (LC_TIME), written in the program's own date
// pattern language (the one FormatDateTimePattern reads: yyyy, mm, dd, hh, nn, ss, ampm, quoted
// text), so that the tag language can expand "ddddd", "c", "t" and "tt" without knowing where the
// formats came from.
#pragma once

#include <string>

namespace zelv::platform {

struct TLocaleDateFormats {
  std::string ShortDateFormat = "yyyy-mm-dd";
  std::string LongDateFormat = "dddd, d mmmm yyyy";
  std::string ShortTimeFormat = "hh:nn";
  std::string LongTimeFormat = "hh:nn:ss";
  std::string DateSeparator = "/";
  std::string TimeSeparator = ":";
  std::string TimeAMString = "AM";
  std::string TimePMString = "PM";
};

// The formats of the user's locale, read once.
const TLocaleDateFormats& LocaleDateFormats();
// Tests pin the formats; nullptr returns to the locale's.
void SetLocaleDateFormatsOverride(const TLocaleDateFormats* formats);

// A date or time format in the toolkit's syntax (d, dd, MMM, yyyy, H, hh, mm, ss, zzz, AP, t,
// '...') in the program's pattern language. Time zones are left out; text that the program's
// language would read as pattern letters is quoted.
std::string ConvertToolkitDateFormat(const std::string& format);
// The first character of a converted format that separates two fields (not a letter, digit,
// blank or quote); fallback when there is none.
std::string FieldSeparatorOf(const std::string& format, const std::string& fallback);

}  // namespace zelv::platform
