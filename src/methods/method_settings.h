// A method's own settings as one table: each row names a key, the kind of value, the member it
// lives in and its read rules. Four generic functions read and write a table in JSON and in the
// older name=value form, so a method describes its settings once instead of four times.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "core/json_file.h"

namespace zelv {

class TBatchMethod;
using TStringList = std::vector<std::string>;

enum class TSettingKind : uint8_t {
  Text,    // as is; JSON string
  Bool,    // older form "1"/"0"; JSON boolean
  Int32,   // older form decimal; JSON number
  Choice,  // a uint8_t written and read through its keyword functions (applyto and the like)
};

struct TMethodSetting {
  const char* Key = "";
  TSettingKind Kind = TSettingKind::Text;
  std::string TBatchMethod::*Text = nullptr;
  bool TBatchMethod::*Flag = nullptr;
  int32_t TBatchMethod::*Number = nullptr;
  uint8_t TBatchMethod::*Choice = nullptr;
  const char* EmptyAs = nullptr;            // text: an empty value read in becomes this
  int32_t NumberDefault = 0;                // int32: the value for an absent or unreadable one
  int32_t (*FixNumber)(int32_t) = nullptr;  // int32: applied to every number read in
  std::string (*ChoiceToStr)(uint8_t) = nullptr;
  uint8_t (*StrToChoice)(const std::string&) = nullptr;
  const char* ChoiceDefault = "";  // choice: the text read for an absent JSON key
  bool Older = true;               // also read and written by the older name=value form
};

using TMethodSettings = std::span<const TMethodSetting>;

// In table order. Reading takes the row's default for every absent key (and, in JSON, for a key
// of another type); a keyword function may throw for an unknown keyword.
void LoadSettingsFromStrings(TBatchMethod& method, TMethodSettings settings, const TStringList& values);
void SaveSettingsToStrings(const TBatchMethod& method, TMethodSettings settings, TStringList& values);
void LoadSettingsFromJSON(TBatchMethod& method, TMethodSettings settings, const TJSONObject& object);
void SaveSettingsToJSON(const TBatchMethod& method, TMethodSettings settings, TJSONObject& object);

// ---- Rows ----

namespace method_settings_detail {

template <class M, class T>
M TBatchMethod::*BaseMember(M T::*member) {
  static_assert(std::is_base_of_v<TBatchMethod, T>, "a setting lives in a method");
  return static_cast<M TBatchMethod::*>(member);
}

}  // namespace method_settings_detail

template <class T>
TMethodSetting TextSetting(const char* key, std::string T::*member, const char* emptyAs = nullptr) {
  return {.Key = key, .Kind = TSettingKind::Text, .Text = method_settings_detail::BaseMember(member),
          .EmptyAs = emptyAs};
}

template <class T>
TMethodSetting BoolSetting(const char* key, bool T::*member) {
  return {.Key = key, .Kind = TSettingKind::Bool, .Flag = method_settings_detail::BaseMember(member)};
}

template <class T>
TMethodSetting Int32Setting(const char* key, int32_t T::*member, int32_t def = 0, int32_t (*fix)(int32_t) = nullptr) {
  return {.Key = key, .Kind = TSettingKind::Int32, .Number = method_settings_detail::BaseMember(member),
          .NumberDefault = def, .FixNumber = fix};
}

template <class T>
TMethodSetting ChoiceSetting(const char* key, uint8_t T::*member, std::string (*toStr)(uint8_t),
                             uint8_t (*fromStr)(const std::string&), const char* jsonDefault = "") {
  return {.Key = key, .Kind = TSettingKind::Choice, .Choice = method_settings_detail::BaseMember(member),
          .ChoiceToStr = toStr, .StrToChoice = fromStr, .ChoiceDefault = jsonDefault};
}

// "applyto" through ApplyToToStr / StrToApplyTo.
template <class T>
TMethodSetting ApplyToSetting(uint8_t T::*member) {
  return ChoiceSetting("applyto", member, &T::ApplyToToStr, &T::StrToApplyTo);
}

// The same row, left out of the older name=value form.
inline TMethodSetting JSONOnly(TMethodSetting setting) {
  setting.Older = false;
  return setting;
}

}  // namespace zelv
