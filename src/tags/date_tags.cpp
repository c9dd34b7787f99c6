/*
 * Turns date-times into the text of the date tags: written with a pattern, split into a part, or
 * shifted first by adjustments such as +1d-2h. DateTagRegistrations binds tag names to handlers,
 * many of them template instances picked by date source and part. A handler fetches its date,
 * reports a missing one, shifts it through AdjustTagDate or FormatTagDate and hands it to the
 * FormatTag functions, which the media tags share. Days and smaller units are added as whole
 * milliseconds, months and years on the calendar parts, both within the years 1 to 9999.
 * Date-times count days from 1899-12-30, and 0 or less stands for no date.
 */
#include "tags/date_tags.h"

#include <algorithm>
#include <cmath>

#include "core/date_utils.h"
#include "core/utf8.h"
#include "items/ren_info.h"
#include "core/date_format.h"
#include "tags/name_tags.h"
#include "tags/tag_context.h"
#include "tags/tag_numbers.h"

namespace zelv {
namespace {

// Shifts are added in whole milliseconds because an hour, 1/24 of a day, has no exact value in a
// double and repeated steps would drift.
constexpr int64_t kMsPerDay = 86400000;
// Day numbers of 0001-01-01 and 9999-12-31 (0 is 1899-12-30): the range a date-time can hold.
constexpr int64_t kFirstDay = -693593;
constexpr int64_t kLastDay = 2958465;

// Shared by the range checks below, so a shift that leaves the calendar ends in an ETagRangeError
// instead of a wrapped or clipped date.
[[noreturn]] void ThrowOutOfRange() { throw ETagRangeError("Date adjustment out of range"); }

// Tells an adjustment such as "+1d" from a format or pad parameter such as "00", which lets a part
// tag take an adjustment as its first parameter.
bool IsSignText(const std::string& text) { return !text.empty() && (text[0] == '+' || text[0] == '-'); }

std::string TrimBlanks(const std::string& text) {
  // Control characters count as blanks too. The cast to unsigned matters where char is signed: the
  // bytes of a non-ASCII UTF-8 letter would be negative there and would be trimmed as blanks.
  size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
  return text.substr(b, e - b);
}

// Milliseconds since 1899-12-30 00:00. A date-time before that day keeps its time of day as a
// positive fraction, so the day and the fraction are taken apart first.
int64_t ToMilliseconds(TDateTime value) {
  // NaN, infinity and huge values must stop here, since casting them to int64_t is undefined. The
  // bound is the same on both sides and so looser than the real limit before 1899;
  // FromMilliseconds applies the exact one to the result.
  if (!std::isfinite(value) || std::fabs(value) > static_cast<double>(kLastDay + 1)) ThrowOutOfRange();
  const double whole = std::trunc(value);
  // For example -1.25 is 06:00 on 1899-12-29: whole is -1 and the fraction counts as +0.25, so the
  // result is -86400000 + 21600000 = -64800000. Rounding to the nearest millisecond removes the
  // error of the fraction.
  return static_cast<int64_t>(whole) * kMsPerDay + std::llround(std::fabs(value - whole) * kMsPerDay);
}

TDateTime FromMilliseconds(int64_t ms) {
  int64_t days = ms / kMsPerDay, rest = ms % kMsPerDay;
  // Integer division truncates toward zero, so a moment before day 0 leaves a negative rest.
  // Borrowing a day turns it into a time of day: -64800000 gives days 0 and rest -64800000, which
  // become -1 and 21600000.
  if (rest < 0) {
    rest += kMsPerDay;
    --days;
  }
  if (days < kFirstDay || days > kLastDay) ThrowOutOfRange();
  const double fraction = static_cast<double>(rest) / kMsPerDay;
  // Before day 0 the time of day is subtracted, to keep the form ToMilliseconds reads: day -1 at
  // 06:00 is -1.25. Adding it would give -0.75, which means 18:00 on day 0.
  return days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
}

// Calendar months; the day is clipped to the end of the new month.
TDateTime AddMonths(TDateTime date, int64_t months) {
  const TDateParts p = DecodeDateTime(date);
  // Months are counted from year 0 with January as 0, so that / and % by 12 give the new year and
  // month, also for negative shifts.
  const int64_t total = CheckedAdd(int64_t{p.Year} * 12 + (p.Month - 1), months);
  // 12 is January of year 1 and 120000 would be January of year 10000. Checking before the
  // division also keeps the casts to int in range.
  if (total < 12 || total >= 10000 * 12) ThrowOutOfRange();
  // The copy carries the time of day over unchanged.
  TDateParts q = p;
  q.Year = static_cast<int>(total / 12);
  q.Month = static_cast<int>(total % 12) + 1;
  // 2024-01-31 plus one month has total 24289, which is February 2024, and day 31 becomes 29.
  // Without the clip the encoding would be given a day that does not exist.
  q.Day = std::min(p.Day, DaysInMonth(q.Year, q.Month));
  TDateTime result = 0;
  if (!TryEncodeDateTime(q, result)) ThrowOutOfRange();
  return result;
}

// Years go through AddMonths, so a leap day is clipped as well: 2024-02-29 plus 1y is 2025-02-28.
// A unit outside the list, such as the 0 that means no default unit, leaves the date as it is.
TDateTime AddInUnit(TDateTime date, int64_t amount, char unit) {
  switch (unit) {
    case 'y': return AddMonths(date, CheckedMul(amount, 12));
    case 'm': return AddMonths(date, amount);
    case 'd': return FromMilliseconds(CheckedAdd(ToMilliseconds(date), CheckedMul(amount, kMsPerDay)));
    case 'h': return FromMilliseconds(CheckedAdd(ToMilliseconds(date), CheckedMul(amount, 3600000)));
    case 'n': return FromMilliseconds(CheckedAdd(ToMilliseconds(date), CheckedMul(amount, 60000)));
    case 's': return FromMilliseconds(CheckedAdd(ToMilliseconds(date), CheckedMul(amount, 1000)));
    default: return date;
  }
}

// The first two characters of the format choose the case: "xx" lower, "XX" upper, "Xx" a capital
// first letter. Any other start, a lone "x" or "xX" for instance, returns the name as it came.
std::string NameInCase(const std::string& name, const std::string& format) {
  const std::string head = format.substr(0, 2);
  if (head == "xx") return Utf8LowerCase(name);
  if (head == "XX") return Utf8UpperCase(name);
  if (head == "Xx") {
    std::string out = LowerCaseAscii(name);
    // Subtracting 32 turns a to z into A to Z. The range test keeps the first byte of a multi-byte
    // UTF-8 letter untouched, since changing it would break the character.
    if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 32);
    return out;
  }
  return name;
}

// The month and day tags: "0" plain, "00" two digits, x... a name, anything else nothing.
std::string FormatNumberOrName(int number, const TTagParams& params, const std::string& shortName,
                               const std::string& longName) {
  // An adjustment in the first place is not a format, so "+1" on a day tag still gives two digits.
  const std::string format = params.empty() || IsSignText(params[0]) ? "00" : params[0];
  if (format == "0") return std::to_string(number);
  if (format == "00") return PadDecimal(number, 2);
  // The length picks the name: "xxx" and "Xxx" give the short one, "xxxx" and "Xxxx" the long one.
  // An empty format gets here without harm because format[0] is then the terminating zero, and it
  // yields nothing.
  if (format[0] == 'x' || format[0] == 'X') return NameInCase(format.size() <= 3 ? shortName : longName, format);
  return "";
}

// ---- The handlers, one template per date and part ----

enum class TDateSource { Batch, Created, Modified, Media };
enum class TDatePart { Hour, Min, Sec, Year, Month, Day, UnixTimestamp };

template <TDateSource Source>
TDateTime SourceDate(const TRenInfo& item) {
  switch (Source) {
    case TDateSource::Batch: return BatchDate();
    case TDateSource::Created: return item.NewCreatedDate;
    case TDateSource::Modified: return item.NewModifiedDate;
    case TDateSource::Media: return item.MediaDate;
  }
  return 0;
}

// The unit an adjustment without a letter takes, so "+5" means five hours on an hour tag and five
// years on a year tag. Minutes are 'n' because 'm' is taken by months.
constexpr char UnitOf(TDatePart part) {
  switch (part) {
    case TDatePart::Hour: return 'h';
    case TDatePart::Min: return 'n';
    case TDatePart::Sec:
    case TDatePart::UnixTimestamp: return 's';
    case TDatePart::Year: return 'y';
    case TDatePart::Month: return 'm';
    case TDatePart::Day: return 'd';
  }
  return 0;
}

// The presence checks must come before the shift: an adjustment applied to a missing date of 0
// could raise it above 0 and put an invented date into the name. Folders are refused for the
// modified parts, while the timestamp and the whole-date tags still serve them.
template <TDateSource Source, TDatePart Part>
void TagDatePart(TTagParser&, std::string& value, const TTagParams& params, int32_t, TRenInfo& item) {
  value.clear();
  // A folder's modification time moves with every change inside it, so it gives no parts.
  if (Source == TDateSource::Modified && !item.IsFile && Part != TDatePart::UnixTimestamp) return;
  TDateTime date = SourceDate<Source>(item);
  if (Source == TDateSource::Media && date <= 0) item.CheckMetadataWhole("date taken");
  if constexpr (Source == TDateSource::Created || Source == TDateSource::Modified)
    if (date <= 0) NeedFileInfo(item);
  // No date (0, or no date taken) gives no part rather than a part of 1899-12-30.
  if (date <= 0) return;
  // Every parameter with a leading sign is applied here, whichever place it has; the format
  // functions below then look at the first parameter alone.
  date = AdjustTagDate(date, params, UnitOf(Part));
  const TDateParts p = DecodeDateTime(date);
  switch (Part) {
    case TDatePart::Hour: value = FormatTagTimePart(p.Hour, params); break;
    case TDatePart::Min: value = FormatTagTimePart(p.Minute, params); break;
    case TDatePart::Sec: value = FormatTagTimePart(p.Second, params); break;
    case TDatePart::Year: value = FormatTagYear(p.Year, params); break;
    case TDatePart::Month: value = FormatTagMonth(p.Month, params); break;
    // The day takes the whole shifted date, not p.Day, because its name form needs the weekday.
    case TDatePart::Day: value = FormatTagDay(date, params); break;
    // The date-time counts as UTC: the same name whatever the system's time zone.
    case TDatePart::UnixTimestamp: value = std::to_string(UTCDateTimeToUnix(date)); break;
  }
}

// A missing date is only reported here; FormatTagDate then turns it into an empty text. The source
// date is read again after the check, so a value filled in meanwhile would be used.
template <TDateSource Source, bool Time>
void TagWholeDate(TTagParser&, std::string& value, const TTagParams& params, int32_t, TRenInfo& item) {
  if (Source == TDateSource::Media && SourceDate<Source>(item) <= 0) item.CheckMetadataWhole("date taken");
  if constexpr (Source == TDateSource::Created || Source == TDateSource::Modified)
    if (SourceDate<Source>(item) <= 0) NeedFileInfo(item);
  value = FormatTagDate(params, SourceDate<Source>(item), Time ? "hh-nn-ss" : "yyyy-mm-dd");
}

// Reads the named metadata field as text instead of the item's MediaDate, so these tags can differ
// from the media date tags. A text that gives no date above 0 leaves the value empty.
template <bool Digitized, bool Time>
void TagMetadataDate(TTagParser&, std::string& value, const TTagParams& params, int32_t, TRenInfo& item) {
  value.clear();
  const std::string text = item.NeedMetadataValue(Digitized ? "datetimedigitized" : "datetimeoriginal");
  if (text.empty()) return;
  const TDateTime date = ParseDateTimeText(text);
  if (date > 0) value = FormatTagDate(params, date, Time ? "hh-nn-ss" : "yyyy-mm-dd");
}

void TagImgSubSec(TTagParser&, std::string& value, const TTagParams&, int32_t, TRenInfo& item) {
  value = item.MediaDateSubSec.str();
  if (value.empty()) item.CheckMetadataWhole("subsecond of the date taken");
}

}  // namespace

// Within a batch the names share one start time. With a start of 0 every call reads the clock, so
// two tags evaluated one after the other may then see different times.
TDateTime BatchDate() {
  const TDateTime start = BatchContext().StartTimeForNames();
  return start != 0 ? start : Now();
}

std::string FormatTagDate(const TTagParams& params, TDateTime date, const std::string& defaultPattern) {
  const std::string& pattern = !params.empty() && !TrimBlanks(params[0]).empty() ? params[0] : defaultPattern;
  // Written as a negation so that NaN, for which each comparison is false, gives "" as well.
  if (!(date > 0)) return "";
  // The default unit is 0, so a number without a letter has no effect here: "+1" leaves the date
  // alone, "+1d" moves it.
  if (params.size() > 1 && IsSignText(params[1])) date = ParseDateAdjustment(date, params[1], 0);
  // Capitals in a pattern are accepted, YYYY-MM-DD being the same as yyyy-mm-dd. Lowering cannot
  // mix up months and minutes, since minutes have the letter n.
  return FormatDateTimePattern(LowerCaseAscii(pattern), date);
}

// Groups act from left to right on the date reached so far, and the order can matter: 2023-01-30
// with +1m+1d is clipped to 02-28 and then becomes 03-01, while +1d+1m gives 02-28. Characters
// that are no sign, digit or unit letter are skipped, so "+1 d" equals "+1d".
TDateTime ParseDateAdjustment(TDateTime date, std::string_view text, char defaultUnit) {
  int64_t sign = 0, number = 0;
  char unit = defaultUnit;
  const auto apply = [&] {
    // The test for a number skips a unit letter that has no digits before it, and makes the final
    // apply harmless when the last group was already closed.
    if (number > 0) date = AddInUnit(date, number * sign, unit);
  };
  for (const char c : text) {
    if (c == '+') {
      sign = 1;
    } else if (c == '-') {
      sign = -1;
    } else if (c >= '0' && c <= '9') {
      number = CheckedAdd(CheckedMul(number, 10), c - '0');
    } else if (c == 'y' || c == 'm' || c == 'd' || c == 'h' || c == 'n' || c == 's') {
      unit = c;
      apply();
      // The reset makes the next group need its own sign: in "+1d2h" the 2 is multiplied by 0 and
      // adds nothing.
      sign = 0;
      number = 0;
      unit = defaultUnit;
    }
  }
  // Takes a trailing number without a letter, as in "+3", with the default unit.
  apply();
  return date;
}

TDateTime AdjustTagDate(TDateTime date, const TTagParams& params, char unit) {
  for (const std::string& p : params)
    if (IsSignText(p)) date = ParseDateAdjustment(date, p, unit);
  return date;
}

std::string FormatTagTimePart(int64_t value, const TTagParams& params) {
  // A one-character parameter such as "0" turns padding off: 7 gives "7" with it and "07" without
  // it or with "00". An adjustment like "+1" is longer than one character and so keeps two digits.
  return PadDecimal(value, !params.empty() && Utf8Length(params[0]) == 1 ? 1 : 2);
}

std::string FormatTagYear(int64_t year, const TTagParams& params) {
  const std::string text = PadDecimal(year, 4);
  // Two characters such as "yy" ask for the short year: 2024 gives "24". The sign test is needed
  // because "+1" also has two characters and must not shorten the year.
  if (!params.empty() && Utf8Length(params[0]) == 2 && !IsSignText(params[0]) && text.size() >= 2)
    return text.substr(2);
  return text;
}

std::string FormatTagMonth(int32_t month, const TTagParams& params) {
  // This must come before the call below, whose arguments look up both month names even when the
  // format asks for a number.
  if (month < 1 || month > 12) return "";
  return FormatNumberOrName(month, params, MonthNameShort(month), MonthNameLong(month));
}

// The number forms give the day of the month, the name forms the name of the weekday.
std::string FormatTagDay(TDateTime date, const TTagParams& params) {
  const int weekday = IsoDayOfWeek(date);
  return FormatNumberOrName(DecodeDateTime(date).Day, params, DayNameShort(weekday), DayNameLong(weekday));
}

// This and the five functions below give the templates, hidden in the unnamed namespace, names
// that callers outside can link to.
void TagDate(TTagParser& parser, std::string& value, const TTagParams& params, int32_t index, TRenInfo& item) {
  TagWholeDate<TDateSource::Batch, false>(parser, value, params, index, item);
}
void TagTime(TTagParser& parser, std::string& value, const TTagParams& params, int32_t index, TRenInfo& item) {
  TagWholeDate<TDateSource::Batch, true>(parser, value, params, index, item);
}
void TagDateCreated(TTagParser& parser, std::string& value, const TTagParams& params, int32_t index,
                    TRenInfo& item) {
  TagWholeDate<TDateSource::Created, false>(parser, value, params, index, item);
}
void TagTimeCreated(TTagParser& parser, std::string& value, const TTagParams& params, int32_t index,
                    TRenInfo& item) {
  TagWholeDate<TDateSource::Created, true>(parser, value, params, index, item);
}
void TagDateModified(TTagParser& parser, std::string& value, const TTagParams& params, int32_t index,
                     TRenInfo& item) {
  TagWholeDate<TDateSource::Modified, false>(parser, value, params, index, item);
}
void TagTimeModified(TTagParser& parser, std::string& value, const TTagParams& params, int32_t index,
                     TRenInfo& item) {
  TagWholeDate<TDateSource::Modified, true>(parser, value, params, index, item);
}

std::vector<TTagRegistration> DateTagRegistrations() {
  using S = TDateSource;
  using P = TDatePart;
  // The lists name the parameters of a tag. Month tags get "format" instead of "pad" in view of
  // their name forms.
  const std::vector<std::string> format{"format", "adjust"}, pad{"pad", "adjust"};
  std::vector<TTagRegistration> list{
      {"date", TagDate, false, false, format, 0},
      {"time", TagTime, false, false, format, 0},
      {"hour", TagDatePart<S::Batch, P::Hour>, false, true, pad, 0},
      {"min", TagDatePart<S::Batch, P::Min>, false, true, pad, 0},
      {"sec", TagDatePart<S::Batch, P::Sec>, false, true, pad, 0},
      {"year", TagDatePart<S::Batch, P::Year>, false, true, pad, 0},
      {"month", TagDatePart<S::Batch, P::Month>, false, true, format, 0},
      {"day", TagDatePart<S::Batch, P::Day>, false, true, pad, 0},
      {"unixtimestamp", TagDatePart<S::Batch, P::UnixTimestamp>, false, true, pad, 0},
      {"date created", TagDateCreated, false, false, format, 0},
      {"time created", TagTimeCreated, false, false, format, 0},
      {"hour created", TagDatePart<S::Created, P::Hour>, false, true, pad, 0},
      {"min created", TagDatePart<S::Created, P::Min>, false, true, pad, 0},
      {"sec created", TagDatePart<S::Created, P::Sec>, false, true, pad, 0},
      {"year created", TagDatePart<S::Created, P::Year>, false, true, pad, 0},
      {"month created", TagDatePart<S::Created, P::Month>, false, true, format, 0},
      {"day created", TagDatePart<S::Created, P::Day>, false, true, pad, 0},
      {"unixtimestamp created", TagDatePart<S::Created, P::UnixTimestamp>, false, true, pad, 0},
      {"date modified", TagDateModified, false, false, format, 0},
      {"time modified", TagTimeModified, false, false, format, 0},
      {"hour modified", TagDatePart<S::Modified, P::Hour>, false, true, pad, 0},
      {"min modified", TagDatePart<S::Modified, P::Min>, false, true, pad, 0},
      {"sec modified", TagDatePart<S::Modified, P::Sec>, false, true, pad, 0},
      {"year modified", TagDatePart<S::Modified, P::Year>, false, true, pad, 0},
      {"month modified", TagDatePart<S::Modified, P::Month>, false, true, format, 0},
      {"day modified", TagDatePart<S::Modified, P::Day>, false, true, pad, 0},
      {"unixtimestamp modified", TagDatePart<S::Modified, P::UnixTimestamp>, false, true, pad, 0},
  };
  // The media dates: the two names of each pair share one handler.
  const struct {
    const char* image;
    const char* video;
    TTagHandler handler;
    bool isFormat;
  } kMedia[] = {
      {"img hour", "video date hour", TagDatePart<S::Media, P::Hour>, false},
      {"img min", "video date min", TagDatePart<S::Media, P::Min>, false},
      {"img sec", "video date sec", TagDatePart<S::Media, P::Sec>, false},
      {"img year", "video date year", TagDatePart<S::Media, P::Year>, false},
      {"img month", "video date month", TagDatePart<S::Media, P::Month>, true},
      {"img day", "video date day", TagDatePart<S::Media, P::Day>, false},
  };
  // Registering both names from one row keeps the image and the video tag alike in handler and
  // parameters; a new media part needs one row here.
  for (const auto& m : kMedia) {
    list.push_back({m.image, m.handler, false, true, m.isFormat ? format : pad, 0});
    list.push_back({m.video, m.handler, false, true, m.isFormat ? format : pad, 0});
  }
  list.push_back({"img subsec", TagImgSubSec, false, true, {}, 0});
  list.push_back({"img dateoriginal", TagMetadataDate<false, false>, false, false, format, 0});
  list.push_back({"img datecreate", TagMetadataDate<true, false>, false, false, format, 0});
  list.push_back({"img timeoriginal", TagMetadataDate<false, true>, false, false, format, 0});
  list.push_back({"img timecreate", TagMetadataDate<true, true>, false, false, format, 0});
  list.push_back({"video date", TagWholeDate<S::Media, false>, false, false, format, 0});
  list.push_back({"video time", TagWholeDate<S::Media, true>, false, false, format, 0});
  return list;
}

}  // namespace zelv
