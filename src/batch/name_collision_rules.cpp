#include "batch/name_collision_rules.h"

#include <algorithm>
#include <limits>

#include "core/text_utils.h"
#include "core/utf8.h"
#include "items/batch_list.h"
#include "items/ren_info.h"
#include "platform/exception.h"
#include "platform/paths.h"
#include "tags/prepared_tags.h"

namespace zelv {
namespace {

// A start value longer than any file name could only make every name too long; it must not
// make every clashing item carry megabytes of zeros.
constexpr int32_t kMaxDigits = 255;

// Only items the batch will really process may be renamed by a rule, and a rule must never
// clear an error another step has set.
bool MayChange(const TRenInfo& item) { return item.Checked && IsStatusOK(item.ErrorCode); }

bool SamePath(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CompareTextIgnoringCase(a, b) == 0;
}

// Base and extension of a new name (".profile" has no extension).
void SplitName(const std::string& name, std::string& base, std::string& ext) {
  const size_t dot = platform::ExtensionDot(name);
  if (dot == std::string::npos) {
    base = name;
    ext.clear();
    return;
  }
  base = name.substr(0, dot);
  ext = name.substr(dot);
}

// n with at least digits digits, zero-padded after the sign.
std::string PaddedNumber(int64_t n, int32_t digits) {
  const bool negative = n < 0;
  // The magnitude in unsigned arithmetic, so that the smallest int64 has one too.
  uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  std::string text = std::to_string(magnitude);
  if (static_cast<int64_t>(text.size()) < digits) text.insert(0, static_cast<size_t>(digits) - text.size(), '0');
  return negative ? "-" + text : text;
}

int64_t Next(int64_t n) { return n == std::numeric_limits<int64_t>::max() ? n : n + 1; }

// The position in candidates after which the later items start: right after the clashing item
// when it is one of them, else after every candidate at or before list position index.
size_t FirstLater(const TRenInfo& item, int32_t index, const std::vector<TRenInfo*>& candidates) {
  const auto self = std::find(candidates.begin(), candidates.end(), &item);
  if (self != candidates.end()) return static_cast<size_t>(self - candidates.begin()) + 1;
  size_t pos = 0;
  while (pos < candidates.size() && candidates[pos]->Index <= index) ++pos;
  return pos;
}

// Calls change for the clashing item (when includeItem) and then for every later candidate
// whose new full path is the clashing item's path as it was before the first change.
template <class F>
void WalkSamePath(TRenInfo& item, int32_t index, const std::vector<TRenInfo*>& candidates, bool includeItem,
                  F change) {
  const std::string target = item.GetNewFileName();
  if (includeItem && MayChange(item)) change(item);
  for (size_t i = FirstLater(item, index, candidates); i < candidates.size(); ++i) {
    TRenInfo* other = candidates[i];
    if (other == nullptr || other == &item || !MayChange(*other)) continue;
    if (!SamePath(other->GetNewFileName(), target)) continue;
    change(*other);
  }
}

template <class T>
std::unique_ptr<TNameCollisionRule> MakeRule() {
  return std::make_unique<T>();
}

}  // namespace

// ---- Rules ----

TNameCollisionRule::TNameCollisionRule() : Separator("_") {}

void TNameCollisionRule::Resolve(TRenInfo& item, int32_t index) {
  std::vector<TRenInfo*> candidates;
  if (Items) {
    const int32_t count = Items->Count();
    candidates.reserve(static_cast<size_t>(std::max(0, count - std::max(0, index))));
    for (int32_t i = std::max(0, index); i < count; ++i) candidates.push_back(Items->GetItem(i));
  }
  ResolveAmong(item, index, candidates);
}

void TNameCollisionRuleIgnore::ResolveAmong(TRenInfo& item, int32_t index,
                                             const std::vector<TRenInfo*>& candidates) {
  WalkSamePath(item, index, candidates, false, [](TRenInfo& other) {
    // The whole old name: a folder's Name already holds its extension.
    other.NewName = platform::ExtractFileName(other.FileName);
    other.NewPath = other.Path;
    other.SetError(stIgnoreOnDuplication);
  });
}

void TNameCollisionRuleAppendNumber::Prepare() {
  int32_t start = 0;
  Counter = TryStrToInt32(StartValue, start) ? start : 1;
  Digits = StartValue.empty() ? 3 : std::min(Utf8Length(StartValue), kMaxDigits);
  NumberFormat = "%s%s%." + std::to_string(Digits) + "d%s";
}

void TNameCollisionRuleAppendNumber::ResolveAmong(TRenInfo& item, int32_t index,
                                                   const std::vector<TRenInfo*>& candidates) {
  int64_t n = Counter;
  const int32_t digits = std::clamp(Digits, 0, kMaxDigits);
  WalkSamePath(item, index, candidates, true, [&](TRenInfo& other) {
    std::string base, ext;
    SplitName(other.NewName, base, ext);
    other.NewName = base + Separator + PaddedNumber(n, digits) + ext;
    other.SetError(stCollisionRuleApplied);
    n = Next(n);
  });
}

void TNameCollisionRuleAppendCharacter::Prepare() {
  const std::string start = StartValue.empty() ? std::string("A") : StartValue;
  LowerCaseLetters = start[0] >= 'a' && start[0] <= 'z';
  Counter = static_cast<int32_t>(std::min<int64_t>(LettersToNumber(start), std::numeric_limits<int32_t>::max()));
}

void TNameCollisionRuleAppendCharacter::ResolveAmong(TRenInfo& item, int32_t index,
                                                      const std::vector<TRenInfo*>& candidates) {
  int64_t n = Counter;
  WalkSamePath(item, index, candidates, true, [&](TRenInfo& other) {
    std::string base, ext;
    SplitName(other.NewName, base, ext);
    other.NewName = base + Separator + NumberToLetters(n, LowerCaseLetters) + ext;
    other.SetError(stCollisionRuleApplied);
    n = Next(n);
  });
}

void TNameCollisionRuleAppendImgSubsec::ResolveAmong(TRenInfo& item, int32_t index,
                                                      const std::vector<TRenInfo*>& candidates) {
  WalkSamePath(item, index, candidates, true, [&](TRenInfo& other) {
    std::string base, ext;
    SplitName(other.NewName, base, ext);
    other.NewName = base + Separator + other.MediaDateSubSec.str() + ext;
    other.SetError(stCollisionRuleApplied);
  });
}

void TNameCollisionRuleAppendPattern::ResolveAmong(TRenInfo& item, int32_t index, const std::vector<TRenInfo*>&) {
  if (!MayChange(item) || !TagsBalanced(Pattern)) return;
  std::string base, ext;
  SplitName(item.NewName, base, ext);
  std::string value;
  ApplyTags(value, Pattern, item, index);
  item.NewName = base + Separator + value + ext;
  // A tag that failed has set its own error, which stays.
  if (IsStatusOK(item.ErrorCode)) item.SetError(stCollisionRuleApplied);
}

void TNameCollisionRuleNewName::ResolveAmong(TRenInfo& item, int32_t index, const std::vector<TRenInfo*>&) {
  if (!MayChange(item) || !TagsBalanced(Pattern)) return;
  std::string base, ext;
  SplitName(item.NewName, base, ext);
  std::string value;
  ApplyTags(value, Pattern, item, index);
  item.NewName = value + ext;
  if (IsStatusOK(item.ErrorCode)) item.SetError(stCollisionRuleApplied);
}

// ---- Manager ----

TNameCollisionRuleManager::TNameCollisionRuleManager() {
  Rules = {
      {Lang(TLangId::txtnamecollisionrule_fail), "fail", &MakeRule<TNameCollisionRuleFail>, 1},
      {Lang(TLangId::txtnamecollisionrule_ignore), "ignore", &MakeRule<TNameCollisionRuleIgnore>, 2},
      {Lang(TLangId::txtnamecollisionrule_appendnumber), "append_number", &MakeRule<TNameCollisionRuleAppendNumber>, 3},
      {Lang(TLangId::txtnamecollisionrule_appendcharacter), "append_character",
       &MakeRule<TNameCollisionRuleAppendCharacter>, 4},
      {Lang(TLangId::txtnamecollisionrule_appendimgsubsec), "append_imgsubsec",
       &MakeRule<TNameCollisionRuleAppendImgSubsec>, 5},
      {Lang(TLangId::txtnamecollisionrule_appendpattern), "append_pattern", &MakeRule<TNameCollisionRuleAppendPattern>,
       6},
      {Lang(TLangId::txtnamecollisionrule_newname), "newname", &MakeRule<TNameCollisionRuleNewName>, 7},
  };
}

std::unique_ptr<TNameCollisionRule> TNameCollisionRuleManager::CreateRule(int32_t row) const {
  const TNameCollisionRuleInfo& info = GetRuleInfo(row);
  std::unique_ptr<TNameCollisionRule> rule = info.RuleClass();
  rule->Id = info.Id;
  rule->Separator = Separator;
  rule->Pattern = Pattern;
  rule->StartValue = StartValue;
  return rule;
}

const TNameCollisionRuleInfo& TNameCollisionRuleManager::FindRuleInfoById(const std::string& id) const {
  const std::string lower = LowerCaseAscii(id);
  for (const TNameCollisionRuleInfo& info : Rules)
    if (info.Id == lower) return info;
  return Rules.front();
}

const TNameCollisionRuleInfo& TNameCollisionRuleManager::GetRuleInfo(int32_t row) const {
  if (row < 0 || row >= static_cast<int32_t>(Rules.size()))
    throw EArgumentException("Name collision rule index out of range (" + std::to_string(row) + ")");
  return Rules[static_cast<size_t>(row)];
}

const TNameCollisionRuleInfo& TNameCollisionRuleManager::FindRuleInfoByRule(const TNameCollisionRule* rule) const {
  return Rules[static_cast<size_t>(IndexOfRule(rule))];
}

int32_t TNameCollisionRuleManager::IndexOfRule(const TNameCollisionRule* rule) const {
  if (!rule) return 0;
  // Each class reports its own number, which is unique in the table.
  const int32_t number = rule->GetRuleNumber();
  for (size_t i = 0; i < Rules.size(); ++i)
    if (Rules[i].Number == number) return static_cast<int32_t>(i);
  return 0;
}

std::vector<std::string> TNameCollisionRuleManager::GetCaptions() const {
  std::vector<std::string> captions;
  captions.reserve(Rules.size());
  for (const TNameCollisionRuleInfo& info : Rules) captions.push_back(info.Caption);
  return captions;
}

// ---- Letters ----

int64_t LettersToNumber(const std::string& letters) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  int64_t value = 0;
  for (const char c : letters) {
    int64_t digit = 0;
    if (c >= 'A' && c <= 'Z')
      digit = c - 'A' + 1;
    else if (c >= 'a' && c <= 'z')
      digit = c - 'a' + 1;
    else
      continue;
    // A start text this long names no real counter; it saturates instead of wrapping around.
    if (value > (kMax - digit) / 26) return kMax;
    value = value * 26 + digit;
  }
  return value;
}

}  // namespace zelv
