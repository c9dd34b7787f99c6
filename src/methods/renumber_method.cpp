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

int32_t IntOr(const std::string& text, int32_t def) {
  int32_t value = 0;
  return TryStrToInt32(text, value) ? value : def;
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
    if (!Condition->Evaluate(item)) continue;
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

void TBatchMethodRenumber::LoadFromStrings(const TStringList& values) {
  NumberPosition = IntOr(StringsValue(values, "numberposition"), 1);
  Change = StrToChange(StringsValue(values, "change"));
  // The older form has one number for both kinds of change.
  NewNumber = IntOr(StringsValue(values, "newnumber"), 1);
  NumberDifference = NewNumber;
  Skip = IntOr(StringsValue(values, "skip"), 1);
  ZeroPad = StrToZeroPad(StringsValue(values, "zeropad"));
  NumberLength = IntOr(StringsValue(values, "numberlength"), 3);
  NegativeNumbers = StringsValue(values, "negativenumbers") == "1";
  ApplyTo = StrToApplyTo(StringsValue(values, "applyto"));
}

void TBatchMethodRenumber::SaveToStrings(TStringList& values) const {
  StringsSetValue(values, "numberposition", std::to_string(NumberPosition));
  StringsSetValue(values, "change", ChangeToStr(Change));
  StringsSetValue(values, "newnumber", std::to_string(Change == rcRelative ? NumberDifference : NewNumber));
  StringsSetValue(values, "skip", std::to_string(Skip));
  StringsSetValue(values, "zeropad", ZeroPadToStr(ZeroPad));
  StringsSetValue(values, "numberlength", std::to_string(NumberLength));
  StringsSetValue(values, "applyto", ApplyToToStr(ApplyTo));
  StringsSetValue(values, "negativenumbers", NegativeNumbers ? "1" : "0");
}

void TBatchMethodRenumber::LoadFromJSON(const TJSONObject& object) {
  TBatchMethod::LoadFromJSON(object);
  NumberPosition = JSONInt32(object, "numberposition", 1);
  Change = StrToChange(JSONString(object, "change"));
  NewNumber = JSONInt32(object, "newnumber", 1);
  NumberDifference = JSONInt32(object, "numberdifference", 1);
  Skip = JSONInt32(object, "skip", 1);
  ZeroPad = StrToZeroPad(JSONString(object, "zeropad"));
  NumberLength = JSONInt32(object, "numberlength", 3);
  NegativeNumbers = JSONBool(object, "negativenumbers", false);
  ApplyTo = StrToApplyTo(JSONString(object, "applyto"));
}

TJSONObject TBatchMethodRenumber::SaveToJSON() const {
  TJSONObject object = TBatchMethod::SaveToJSON();
  object["numberposition"] = NumberPosition;
  object["change"] = ChangeToStr(Change);
  object["newnumber"] = NewNumber;
  object["numberdifference"] = NumberDifference;
  object["skip"] = Skip;
  object["zeropad"] = ZeroPadToStr(ZeroPad);
  object["numberlength"] = NumberLength;
  object["applyto"] = ApplyToToStr(ApplyTo);
  object["negativenumbers"] = NegativeNumbers;
  return object;
}

}  // namespace zelv
