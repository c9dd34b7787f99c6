/*
 * Copies settings between a method object and either name=value strings or a JSON object, driven
 * by a table of rows. A row's kind decides which member pointer is followed, so that pointer must
 * be set, and a Choice row needs both keyword functions. Loading writes straight into the method
 * in table order, so a keyword function that throws leaves the earlier rows already changed.
 */
#include "methods/method_settings.h"

#include "core/text_utils.h"
#include "methods/batch_method.h"

namespace zelv {

namespace {

// EmptyAs acts on reading alone: "movefrom" read as "" becomes "1", while saving writes the member
// as it stands.
std::string TextRead(const TMethodSetting& setting, std::string value) {
  if (value.empty() && setting.EmptyAs) return setting.EmptyAs;
  return value;
}

int32_t NumberRead(const TMethodSetting& setting, int32_t value) {
  return setting.FixNumber ? setting.FixNumber(value) : value;
}

}  // namespace

void LoadSettingsFromStrings(TBatchMethod& method, TMethodSettings settings, const TStringList& values) {
  for (const TMethodSetting& setting : settings) {
    // A skipped row keeps the member's present value; it is not reset to a default.
    if (!setting.Older) continue;
    const std::string value = StringsValue(values, setting.Key);
    switch (setting.Kind) {
      case TSettingKind::Text: method.*setting.Text = TextRead(setting, value); break;
      // Exactly "1" turns the flag on; other text, even "true", turns it off.
      case TSettingKind::Bool: method.*setting.Flag = value == "1"; break;
      case TSettingKind::Int32: {
        int32_t number = 0;
        // Unreadable text takes NumberDefault directly, without passing through FixNumber.
        method.*setting.Number = TryStrToInt32(value, number) ? NumberRead(setting, number) : setting.NumberDefault;
        break;
      }
      case TSettingKind::Choice: method.*setting.Choice = setting.StrToChoice(value); break;
    }
  }
}

void SaveSettingsToStrings(const TBatchMethod& method, TMethodSettings settings, TStringList& values) {
  for (const TMethodSetting& setting : settings) {
    if (!setting.Older) continue;
    std::string value;
    switch (setting.Kind) {
      case TSettingKind::Text: value = method.*setting.Text; break;
      case TSettingKind::Bool: value = method.*setting.Flag ? "1" : "0"; break;
      case TSettingKind::Int32: value = std::to_string(method.*setting.Number); break;
      case TSettingKind::Choice: value = setting.ChoiceToStr(method.*setting.Choice); break;
    }
    StringsSetValue(values, setting.Key, value);
  }
}

void LoadSettingsFromJSON(TBatchMethod& method, TMethodSettings settings, const TJSONObject& object) {
  for (const TMethodSetting& setting : settings) {
    switch (setting.Kind) {
      case TSettingKind::Text: method.*setting.Text = TextRead(setting, JSONString(object, setting.Key)); break;
      case TSettingKind::Bool: method.*setting.Flag = JSONBool(object, setting.Key, false); break;
      case TSettingKind::Int32:
        // Here the default does pass through FixNumber: with default 0 and a rule raising values
        // to 1, an absent key gives 1.
        method.*setting.Number = NumberRead(setting, JSONInt32(object, setting.Key, setting.NumberDefault));
        break;
      case TSettingKind::Choice:
        // ChoiceDefault is parsed like stored text, so StrToChoice has to accept it.
        method.*setting.Choice = setting.StrToChoice(JSONString(object, setting.Key, setting.ChoiceDefault));
        break;
    }
  }
}

// Adds to the caller's object, which lets a method save several tables into one.
void SaveSettingsToJSON(const TBatchMethod& method, TMethodSettings settings, TJSONObject& object) {
  for (const TMethodSetting& setting : settings) {
    switch (setting.Kind) {
      case TSettingKind::Text: object[setting.Key] = method.*setting.Text; break;
      case TSettingKind::Bool: object[setting.Key] = method.*setting.Flag; break;
      case TSettingKind::Int32: object[setting.Key] = method.*setting.Number; break;
      case TSettingKind::Choice: object[setting.Key] = setting.ChoiceToStr(method.*setting.Choice); break;
    }
  }
}

}  // namespace zelv
