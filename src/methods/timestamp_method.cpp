#include "methods/timestamp_method.h"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "core/date_utils.h"
#include "core/lang.h"
#include "core/lang_helpers.h"
#include "core/regex.h"
#include "core/text_utils.h"
#include "core/utf8.h"
#include "items/ren_info.h"
#include "platform/date_time.h"
#include "platform/exception.h"
#include "platform/file_times.h"
#include "tags/prepared_tags.h"
#include "tags/tag_context.h"

namespace zelv {

namespace {

const char* const kChanges[] = {"created",  "accessed",       "modified",       "image", "absolute",
                                "relative", "filenamepattern", "dirnamepattern", "now",   "metadata"};

// The parts a name pattern can read, in the order of the group numbers.
enum { npYear, npMonth, npDay, npHour, npMinute, npSecond, npCount };

// A name pattern prepared once per run: the compiled template of the expression and the group
// number of each date part in it (-1 when the pattern lacks the part).
struct TNamePattern {
  TPreparedTagsPtr Tags;
  std::array<int32_t, npCount> Groups{};
};

std::string EscapeRegexText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

// The pattern as an expression: the text escaped and lower-cased, each <year> a group of 1 to
// 4 digits, each of <month>, <day>, <hour>, <min>, <sec> one of 1 or 2 digits, any other <x>
// just x. False when the result does not compile as a template (brackets that do not pair).
bool PrepareNamePattern(const std::string& pattern, TNamePattern& prepared) {
  prepared.Groups.fill(-1);
  int32_t groupCount = 0;
  const std::string text = Utf8LowerCase(EscapeRegexText(pattern));
  std::string expression;
  size_t pos = 0;
  for (;;) {
    const size_t open = text.find('<', pos);
    const size_t close = open == std::string::npos ? std::string::npos : text.find('>', open + 1);
    if (close == std::string::npos) break;
    expression.append(text, pos, open - pos);
    const std::string inner = text.substr(open + 1, close - open - 1);
    static const std::pair<const char*, int> kParts[] = {{"year", npYear}, {"month", npMonth}, {"day", npDay},
                                                         {"hour", npHour}, {"min", npMinute},  {"sec", npSecond}};
    const auto part = std::find_if(std::begin(kParts), std::end(kParts), [&](const auto& p) { return inner == p.first; });
    if (part == std::end(kParts)) {
      expression += inner;
    } else {
      // ASCII digits: the engine's \d takes any script's digits, which would match and then
      // read as no number.
      expression += part->second == npYear ? "([0-9]{1,4})" : "([0-9]{1,2})";
      prepared.Groups[static_cast<size_t>(part->second)] = ++groupCount;
    }
    pos = close + 1;
  }
  expression.append(text, pos, std::string::npos);
  prepared.Tags = GetPreparedTags(expression);
  return prepared.Tags != nullptr;
}

// The current value with the parts the pattern finds in name put in; the value itself when
// the item has already failed, with 117 for an expression that does not compile, 118 when the
// name does not match, and 114 (with the conversion message) for parts that make no date.
TDateTime ReadDateFromName(const TNamePattern& pattern, TRenInfo& item, int32_t index, const std::string& name,
                           TDateTime value) {
  TDateParts parts = DecodeDateTime(value);
  try {
    TRegex regex(pattern.Tags->Apply(item, index), true);
    regex.Compile();
    if (item.ErrorCode == stOK) {
      if (regex.Exec(name)) {
        const std::array<int*, npCount> targets = {&parts.Year, &parts.Month,  &parts.Day,
                                                   &parts.Hour, &parts.Minute, &parts.Second};
        for (size_t p = 0; p < npCount; ++p) {
          const int32_t group = pattern.Groups[p];
          if (group < 0) continue;
          const std::string digits = regex.Match(group);
          int32_t number = 0;
          if (TryStrToInt32(digits, number)) *targets[p] = number;
        }
      } else {
        item.SetError(stPatternNotFound);
      }
    }
  } catch (const ERegExpr& e) {
    item.SetRegexError(e);
  }
  try {
    return EncodeDateTime(parts.Year, parts.Month, parts.Day, parts.Hour, parts.Minute, parts.Second,
                          parts.Millisecond);
  } catch (const EConvertError& e) {
    item.SetError(stInvalidTimestamp);
    item.ErrorMessage = e.what();
    return value;
  }
}

// ---- Shifting ----

constexpr int64_t kMsPerDay = 86400000;

// Whole days (since 1899-12-30) of the first and the last valid day.
int64_t FirstDay() {
  static const auto day = static_cast<int64_t>(EncodeDateTime(1, 1, 1));
  return day;
}
int64_t LastDay() {
  static const auto day = static_cast<int64_t>(EncodeDateTime(9999, 12, 31));
  return day;
}

// The value moved by whole months; a day past the end of the new month becomes its last day
// (31 January + 1 month is 28 or 29 February). False, value unchanged, outside years 1..9999.
bool ShiftMonths(TDateTime& value, int64_t months) {
  if (months == 0) return true;
  TDateParts parts = DecodeDateTime(value);
  const int64_t index = int64_t{parts.Year} * 12 + (parts.Month - 1) + months;
  if (index < 12 || index >= int64_t{10000} * 12) return false;
  parts.Year = static_cast<int>(index / 12);
  parts.Month = static_cast<int>(index % 12) + 1;
  parts.Day = std::min(parts.Day, DaysInMonth(parts.Year, parts.Month));
  return TryEncodeDateTime(parts, value);
}

// The value moved by a number of milliseconds, in calendar arithmetic on whole days and the
// time of day (no rounding drift, and dates before 1899-12-30 move the right way). False,
// value unchanged, outside years 1..9999.
bool ShiftMilliseconds(TDateTime& value, int64_t ms) {
  if (ms == 0) return true;
  const TDateParts parts = DecodeDateTime(value);
  TDateTime midnight = 0;
  if (!TryEncodeDateTime({parts.Year, parts.Month, parts.Day, 0, 0, 0, 0}, midnight)) return false;
  const int64_t msOfDay =
      ((int64_t{parts.Hour} * 60 + parts.Minute) * 60 + parts.Second) * 1000 + parts.Millisecond + ms;
  int64_t days = msOfDay / kMsPerDay;
  int64_t rest = msOfDay % kMsPerDay;
  if (rest < 0) {
    rest += kMsPerDay;
    --days;
  }
  const int64_t day = static_cast<int64_t>(midnight) + days;
  if (day < FirstDay() || day > LastDay()) return false;
  TDateParts moved = DecodeDateTime(static_cast<TDateTime>(day));
  moved.Hour = static_cast<int>(rest / 3600000);
  moved.Minute = static_cast<int>(rest / 60000 % 60);
  moved.Second = static_cast<int>(rest / 1000 % 60);
  moved.Millisecond = static_cast<int>(rest % 1000);
  return TryEncodeDateTime(moved, value);
}

// The range of file times each item's file system keeps, looked up once per folder.
class TFileTimeRanges {
public:
  // "" when value fits the file system of item (or its range is unknown), else the reason.
  std::string Check(const TRenInfo& item, TDateTime value) {
    const std::string& key = item.IsFile ? item.Path.str() : item.FileName;
    auto found = ranges_.find(key);
    if (found == ranges_.end()) {
      TRange range;
      range.Known = platform::FileTimeRange(item.FileName, range.First, range.Last);
      found = ranges_.emplace(key, range).first;
    }
    const TRange& range = found->second;
    if (!range.Known) return {};
    const int64_t seconds = LocalDateTimeToUnix(value).tv_sec;
    if (seconds >= range.First && seconds <= range.Last) return {};
    return "The file system keeps times from " + DateTimeToText(UnixToLocalDateTime(range.First)) +
           " to " + DateTimeToText(UnixToLocalDateTime(range.Last)) + ", not " + DateTimeToText(value);
  }

private:
  struct TRange {
    bool Known = false;
    int64_t First = 0;
    int64_t Last = 0;
  };
  std::unordered_map<std::string, TRange> ranges_;
};

}  // namespace

std::string TBatchMethodTimestamp::GetCaption() const { return Lang(TLangId::methodname_timestamp); }

void TBatchMethodTimestamp::Apply(const TRenInfoList& items, bool /*testMode*/) {
  // What fails for every item alike (a fixed date that is no date, a pattern that does not
  // compile); what fails for one item (a shift out of range, a time its file system cannot
  // keep) is that item's own.
  int32_t outcome = stOK;
  TDateTime fixed = 0;
  TNamePattern pattern;
  if (Change == tscAbsolute) {
    if (!TryEncodeDateTime({Year, Month, Day, Hour, Minute, Second, 0}, fixed)) outcome = stInvalidTimestamp;
  } else if (Change == tscFileNamePattern || Change == tscDirNamePattern) {
    if (!PrepareNamePattern(Pattern, pattern)) outcome = stInvalidTag;
  }
  // Outside a batch (a method tried on its own) there is no batch start; the time of this call
  // stands in for it rather than "no date", which would write 1899-12-30.
  TDateTime now = 0;
  if (Change == tscNow) {
    now = BatchContext().StartTimeForNames();
    if (now == 0) now = Now();
  }
  TFileTimeRanges ranges;

  for (size_t i = 0; i < items.size(); ++i) {
    TRenInfo& item = *items[i];
    const auto index = static_cast<int32_t>(i);
    if (!BeginItem(item)) continue;
    if (outcome != stOK) {
      if (item.ErrorCode == stOK) item.SetError(outcome);
      continue;
    }
    if (!item.Checked) continue;
    std::string failure;
    // Times made from the item's own (shifted, copied, kept when a source has none) need those
    // known; only a fixed time or the batch's own stands without them.
    if (Change != tscAbsolute && Change != tscNow) failure = item.FileInfoFailure();
    // A source without a value (0: a creation time the file system does not keep, no image
    // date, no readable metadata) leaves the time as it is.
    auto orKeep = [](TDateTime source, TDateTime current) { return source != 0 ? source : current; };
    // ... unless the source may lie in the part of the file's metadata that was not read.
    auto needWhole = [&](const std::string& what) {
      if (!failure.empty()) return;
      try {
        item.CheckMetadataWhole(what);
      } catch (const EMetadataUnknownError& e) {
        failure = e.what();
      }
    };
    auto newTime = [&](TDateTime current) -> TDateTime {
      switch (Change) {
        case tscCreated: return orKeep(item.CreatedDate, current);
        case tscAccessed: return orKeep(item.AccessedDate, current);
        case tscModified: return orKeep(item.ModifiedDate, current);
        case tscImage:
          if (item.MediaDate <= 0) needWhole("date taken");
          return item.MediaDate > 0 ? item.MediaDate : current;
        case tscAbsolute: return fixed;
        case tscRelative: {
          // A time without a value has nothing to shift.
          if (current == 0) return current;
          TDateTime value = current;
          const bool ok = ShiftMonths(value, int64_t{Year} * 12) && ShiftMonths(value, Month) &&
                          ShiftMilliseconds(value, int64_t{Day} * kMsPerDay) &&
                          ShiftMilliseconds(value, int64_t{Hour} * 3600000) &&
                          ShiftMilliseconds(value, int64_t{Minute} * 60000) &&
                          ShiftMilliseconds(value, int64_t{Second} * 1000);
          if (!ok && failure.empty()) failure = "The shifted time " + DateTimeToText(current) + " leaves the years 1 to 9999";
          return value;
        }
        case tscFileNamePattern: return ReadDateFromName(pattern, item, index, item.Name, current);
        case tscDirNamePattern: return ReadDateFromName(pattern, item, index, item.GetPathPart(1), current);
        case tscNow: return now;
        case tscMetadata: {
          const std::string text = item.GetMetadataValue(MetadataField);
          if (text.empty()) needWhole("value \"" + MetadataField + "\"");
          return orKeep(ParseDateTimeText(text), current);
        }
        default: return current;
      }
    };
    // The creation time is never written here, so only the other two must fit the file system.
    auto fits = [&](TDateTime value, TDateTime current) {
      if (!failure.empty() || value == current) return;
      failure = ranges.Check(item, value);
    };
    const TDateTime created = TimesToChange & ttcCreated ? newTime(item.NewCreatedDate) : item.NewCreatedDate;
    const TDateTime accessed = TimesToChange & ttcAccessed ? newTime(item.NewAccessedDate) : item.NewAccessedDate;
    fits(accessed, item.NewAccessedDate);
    const TDateTime modified = TimesToChange & ttcModified ? newTime(item.NewModifiedDate) : item.NewModifiedDate;
    fits(modified, item.NewModifiedDate);
    if (!failure.empty()) {
      // The item keeps every time it had, so that nothing half-shifted is ever written. An OK note
      // (an ExifTool failure, no GPS position) gives way to the failure, which would else go
      // unseen: the file renamed as if its times had been set.
      if (IsStatusOK(item.ErrorCode)) {
        item.SetError(stInvalidTimestamp);
        item.ErrorMessage = failure;
      }
      continue;
    }
    if (TimesToChange & ttcCreated) item.SetNewCreatedDate(created);
    if (TimesToChange & ttcAccessed) item.NewAccessedDate = accessed;
    if (TimesToChange & ttcModified) item.SetNewModifiedDate(modified);
  }
}

// ---- Keywords ----

uint8_t TBatchMethodTimestamp::StrToChange(const std::string& text) {
  const std::string lowered = LowerCaseAscii(text);
  if (lowered.empty()) return tscAbsolute;
  for (uint8_t i = 0; i < std::size(kChanges); ++i)
    if (lowered == kChanges[i]) return i;
  throw EArgumentException(FormatText("TimestanmpChnage not recognized (%s)", lowered));
}

std::string TBatchMethodTimestamp::ChangeToStr(uint8_t value) {
  if (value < std::size(kChanges)) return kChanges[value];
  throw EArgumentException(FormatText("Unknown TimestanmpChange (%d)", static_cast<int32_t>(value)));
}

uint8_t TBatchMethodTimestamp::StrToTimesToChange(const std::string& text) {
  uint8_t bits = 0;
  if (text.empty()) return bits;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    const std::string word = LowerCaseAscii(text.substr(start, comma == std::string::npos ? comma : comma - start));
    if (word == "created") bits |= ttcCreated;
    else if (word == "accessed") bits |= ttcAccessed;
    else if (word == "modified") bits |= ttcModified;
    else throw EArgumentException(FormatText("TimestanmpApplyTo not recognized (%s)", word));
    if (comma == std::string::npos) return bits;
    start = comma + 1;
  }
}

std::string TBatchMethodTimestamp::TimesToChangeToStr(uint8_t value) {
  std::string text;
  for (const auto& [bit, word] : {std::pair{ttcCreated, "created"}, {ttcAccessed, "accessed"}, {ttcModified, "modified"}})
    if (value & bit) text += (text.empty() ? "" : ",") + std::string(word);
  return text;
}

// ---- Loading and saving ----

namespace {

// The settings in key order, in three parts: the date amounts are written only for the changes
// that use them.
const TMethodSetting kLeadSettings[] = {
    ChoiceSetting("applyto", &TBatchMethodTimestamp::TimesToChange, TBatchMethodTimestamp::TimesToChangeToStr,
                  TBatchMethodTimestamp::StrToTimesToChange),
    ChoiceSetting("change", &TBatchMethodTimestamp::Change, TBatchMethodTimestamp::ChangeToStr,
                  TBatchMethodTimestamp::StrToChange),
};

const TMethodSetting kDateSettings[] = {
    Int32Setting("year", &TBatchMethodTimestamp::Year),     Int32Setting("month", &TBatchMethodTimestamp::Month),
    Int32Setting("day", &TBatchMethodTimestamp::Day),       Int32Setting("hour", &TBatchMethodTimestamp::Hour),
    Int32Setting("minute", &TBatchMethodTimestamp::Minute), Int32Setting("second", &TBatchMethodTimestamp::Second),
};

const TMethodSetting kTrailSettings[] = {
    TextSetting("pattern", &TBatchMethodTimestamp::Pattern, TBatchMethodTimestamp::kDefaultPattern),
    JSONOnly(TextSetting("metadatafield", &TBatchMethodTimestamp::MetadataField)),
};

bool UsesDateAmounts(uint8_t change) { return change == tscAbsolute || change == tscRelative; }

}  // namespace

void TBatchMethodTimestamp::LoadFromStrings(const TStringList& values) {
  for (const TMethodSettings part : {TMethodSettings(kLeadSettings), TMethodSettings(kDateSettings),
                                     TMethodSettings(kTrailSettings)})
    LoadSettingsFromStrings(*this, part, values);
}

void TBatchMethodTimestamp::SaveToStrings(TStringList& values) const {
  SaveSettingsToStrings(*this, kLeadSettings, values);
  if (UsesDateAmounts(Change)) SaveSettingsToStrings(*this, kDateSettings, values);
  SaveSettingsToStrings(*this, kTrailSettings, values);
}

void TBatchMethodTimestamp::LoadFromJSON(const TJSONObject& object) {
  TBatchMethod::LoadFromJSON(object);
  for (const TMethodSettings part : {TMethodSettings(kLeadSettings), TMethodSettings(kDateSettings),
                                     TMethodSettings(kTrailSettings)})
    LoadSettingsFromJSON(*this, part, object);
}

TJSONObject TBatchMethodTimestamp::SaveToJSON() const {
  TJSONObject object = TBatchMethod::SaveToJSON();
  SaveSettingsToJSON(*this, kLeadSettings, object);
  if (UsesDateAmounts(Change)) SaveSettingsToJSON(*this, kDateSettings, object);
  SaveSettingsToJSON(*this, kTrailSettings, object);
  return object;
}

}  // namespace zelv
