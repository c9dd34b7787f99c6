#include "methods/renumber_method.h"

#include <algorithm>

#include "core/lang.h"
#include "core/regex.h"
#include "core/text_utils.h"
#include "core/utf8.h"
#include "items/ren_info.h"
#include "methods/work_text.h"
#include "platform/exception.h"
#include "tags/tag_numbers.h"

namespace zelv {

namespace {

uint8_t StrToChange(const std::string& text) { return LowerCaseAscii(text) == "relative" ? rcRelative : rcAbsolute; }

std::string ChangeToStr(uint8_t value) { return value == rcRelative ? "relative" : "absolute"; }

uint8_t StrToZeroPad(const std::string& text) {
  const std::string lowered = LowerCaseAscii(text);
  if (lowered == "manual") return zpManual;
  if (lowered == "no") return zpNo;
  return zpAuto;
}

std::string ZeroPadToStr(uint8_t value) {
  if (value == zpManual) return "manual";
  if (value == zpNo) return "no";
  return "auto";
}

}  // namespace

std::string TBatchMethodRenumber::GetCaption() const { return Lang(TLangId::methodname_renumber); }

void TBatchMethodRenumber::Apply(const TRenInfoList& items, bool /*testMode*/) {
  // ASCII digits only: the engine's \d also matches other scripts' digits (Arabic-Indic,
  // full-width), which no integer conversion reads, so one such name would end the batch.
  TRegex regex(NegativeNumbers ? "(-?[0-9]+)" : "([0-9]+)");
  // The automatic width of a new sequence is that of its widest number, so the numbers of one
  // batch never mix widths. The sequence is linear, so the widest is at one of its ends (a
  // negative step makes the first number the largest).
  const int64_t last = int64_t{NewNumber} + static_cast<int64_t>(items.empty() ? 0 : items.size() - 1) * Skip;
  const int32_t sequenceWidth = std::max(DigitCountOf(NewNumber, 10), DigitCountOf(last, 10));

  for (size_t i = 0; i < items.size(); ++i) {
    TRenInfo& item = *items[i];
    if (!Passes(item)) continue;
    if (NumberPosition < 1) continue;
    const std::string work = GetWorkText(item, ApplyTo);
    int32_t count = 0;
    bool found = false;
    if (regex.Exec(work)) {
      do {
        found = ++count == NumberPosition;
      } while (!found && regex.ExecNext());
    }
    if (!found) continue;
    const std::string match = regex.Match(0);
    const std::string_view digits = std::string_view(match).substr(match[0] == '-' ? 1 : 0);

    int64_t value = 0;
    int32_t width = 0;
    if (Change == rcRelative) {
      // A number too long for 64 bits, or a shift past that range, ends the batch: a wrong
      // number written into hundreds of names would be worse.
      if (__builtin_add_overflow(StrToInt64(match), int64_t{NumberDifference}, &value))
        throw EConvertError("'" + match + "' shifted by " + std::to_string(NumberDifference) +
                            " is not a valid integer value");
      width = static_cast<int32_t>(digits.size());
    } else {
      // i counts every list position, also those of items that fail the condition.
      value = int64_t{NewNumber} + static_cast<int64_t>(i) * Skip;
      width = sequenceWidth;
    }
    if (ZeroPad == zpManual) width = std::clamp(NumberLength, 0, kMaxNumberLength);
    else if (ZeroPad == zpNo) width = 0;

    const auto at = static_cast<size_t>(regex.MatchPos(0) - 1);
    std::string result = work;
    result.replace(at, match.size(), PadDecimal(value, width));
    if (result != work) SetWorkText(item, ApplyTo, result);
  }
}

namespace {

// The settings, in key order; the older form has no "numberdifference".
const TMethodSetting kSettings[] = {
    Int32Setting("numberposition", &TBatchMethodRenumber::NumberPosition, 1),
    ChoiceSetting("change", &TBatchMethodRenumber::Change, ChangeToStr, StrToChange),
    Int32Setting("newnumber", &TBatchMethodRenumber::NewNumber, 1),
    JSONOnly(Int32Setting("numberdifference", &TBatchMethodRenumber::NumberDifference, 1)),
    Int32Setting("skip", &TBatchMethodRenumber::Skip, 1),
    ChoiceSetting("zeropad", &TBatchMethodRenumber::ZeroPad, ZeroPadToStr, StrToZeroPad),
    Int32Setting("numberlength", &TBatchMethodRenumber::NumberLength, 3),
    ApplyToSetting(&TBatchMethodRenumber::ApplyTo),
    BoolSetting("negativenumbers", &TBatchMethodRenumber::NegativeNumbers),
};

}  // namespace

TMethodSettings TBatchMethodRenumber::Settings() const { return kSettings; }

void TBatchMethodRenumber::LoadFromStrings(const TStringList& values) {
  TBatchMethod::LoadFromStrings(values);
  // The older form has one number for both kinds of change.
  NumberDifference = NewNumber;
}

void TBatchMethodRenumber::SaveToStrings(TStringList& values) const {
  TBatchMethod::SaveToStrings(values);
  if (Change == rcRelative) StringsSetValue(values, "newnumber", std::to_string(NumberDifference));
}

}  // namespace zelv
