#include "methods/batch_method.h"

#include <limits>

#include "core/lang_helpers.h"
#include "core/name_bounds.h"
#include "core/regex.h"
#include "core/text_utils.h"
#include "core/utf8.h"
#include "core/work_turn.h"
#include "items/new_value_tally.h"
#include "items/ren_info.h"
#include "platform/exception.h"
#include "platform/paths.h"

namespace zelv {

namespace {

void ReplaceAll(std::string& text, std::string_view find, std::string_view replacement) {
  size_t at = 0;
  while ((at = text.find(find, at)) != std::string::npos) {
    text.replace(at, find.size(), replacement);
    at += replacement.size();
  }
}

constexpr std::string_view kEscapedCR = "$?$13$:$";
constexpr std::string_view kEscapedLF = "$?$10$:$";
constexpr std::string_view kEscapedQuote = "$?$34$:$";
constexpr std::string_view kEscapedSemicolon = "$?$59$:$";

}  // namespace

// ---- TBatchMethod ----

TBatchMethod::TBatchMethod() : Condition(std::make_unique<TBatchMethodCondition>()) {}

TBatchMethod::~TBatchMethod() = default;

bool TBatchMethod::BeginItem(TRenInfo& item) {
  // Only in a run are the statuses this run's own: the run reset them before the first method.
  if (!itemScope_) return true;
  // The window gets its turn between items; a stopped run does no more work for anybody, nor one
  // whose new names and folders together passed their bound.
  if (!WorkTurn()) return false;
  if (TNewValueTally* tally = CurrentNewValueTally(); tally && !tally->BeginItem(item)) return false;
  itemScope_->Switch(item.RegexAllowance);
  return IsStatusOK(item.ErrorCode);
}

bool TBatchMethod::Passes(TRenInfo& item) {
  if (!BeginItem(item)) return false;
  try {
    return Condition->Evaluate(item);
  } catch (const ERegExprMatch& e) {
    item.SetRegexError(e);
    return false;
  } catch (const EMetadataUnknownError& e) {
    // Whether the item passes cannot be told: it fails rather than being passed over as if it did not.
    item.SetOwnReason(stUnknownError, "The condition of the method " + GetCaption() + " cannot be checked: " + e.what());
    return false;
  }
}

bool TBatchMethod::PassesAndCompiled(TRenInfo& item, bool compiled) {
  if (!Passes(item)) return false;
  if (compiled) return true;
  if (item.ErrorCode < stUnknownError) item.SetError(stInvalidTag);
  return false;
}

void TBatchMethod::Execute(const TRenInfoList& items, bool testMode) {
  if (items.empty() || !Active || WorkStopped()) return;
  TRegexItemScope scope;
  itemScope_ = &scope;
  TNewValueTally* tally = CurrentNewValueTally();
  if (tally) tally->BeginStep(GetCaption().empty() ? std::string("the output folder") : "the method " + GetCaption());
  try {
    Apply(items, testMode);
  } catch (...) {
    itemScope_ = nullptr;
    if (tally) tally->EndStep();
    throw;
  }
  itemScope_ = nullptr;
  if (tally) tally->EndStep();
  FailOverlongNames(items);
}

void TBatchMethod::FailOverlongNames(const TRenInfoList& items) const {
  // Each method may lengthen a name by a bounded amount; checked after every method, no chain of
  // them carries a name of megabytes further. A name past the bound goes back to the item's own:
  // a failed item still shows its new name, and the views should not hold megabytes for it.
  for (TRenInfo* item : items) {
    if (item->NewName.size() <= kMaxNewNameBytes) continue;
    const int64_t before = NewValueBytes(*item);
    item->NewName = platform::ExtractFileName(item->FileName);
    if (TNewValueTally* tally = CurrentNewValueTally()) tally->Note(*item, before);
    // An earlier error stays the item's; an OK note (an ExifTool failure, no GPS) gives way.
    if (!IsStatusOK(item->ErrorCode)) continue;
    item->SetError(stNameTooLong);
    item->ErrorMessage = "The new name grew longer than " + std::to_string(kMaxNewNameBytes) + " bytes in the method " +
                         GetCaption();
  }
}

void TBatchMethod::LoadFromParamLine(const std::string& line) {
  const TStringList values = ParamLineToStrings(line);
  Description = StringsValue(values, "methoddescription");
  const std::string active = StringsValue(values, "active");
  Active = active.empty() || active == "1";
  LoadFromStrings(values);
}

void TBatchMethod::LoadFromStrings(const TStringList& values) { LoadSettingsFromStrings(*this, Settings(), values); }

void TBatchMethod::SaveToStrings(TStringList& values) const { SaveSettingsToStrings(*this, Settings(), values); }

void TBatchMethod::LoadFromJSON(const TJSONObject& object) {
  Description = JSONString(object, "description");
  Active = JSONBool(object, "active", true);
  if (object.is_object()) {
    const auto it = object.find("condition");
    if (it != object.end() && it->is_object()) Condition->LoadFromJSON(*it);
  }
  LoadSettingsFromJSON(*this, Settings(), object);
}

TJSONObject TBatchMethod::SaveToJSON() const {
  TJSONObject object = TJSONObject::object();
  object["methodname"] = GetId();
  if (!Description.empty()) object["description"] = Description;
  object["active"] = Active;
  if (Condition->Active) object["condition"] = Condition->SaveToJSON();
  SaveSettingsToJSON(*this, Settings(), object);
  return object;
}

std::string TBatchMethod::ApplyToToStr(uint8_t value) {
  switch (value) {
    case atName: return "name";
    case atExtension: return "extension";
    case atNameAndExtension: return "nameandextension";
    default: throw EArgumentException(FormatText("Unknown ApplyTo (%d)", static_cast<int32_t>(value)));
  }
}

uint8_t TBatchMethod::StrToApplyTo(const std::string& text) {
  const std::string lowered = LowerCaseAscii(text);
  if (lowered.empty() || lowered == "name") return atName;
  if (lowered == "extension") return atExtension;
  if (lowered == "nameandextension") return atNameAndExtension;
  throw EArgumentException(FormatText("ApplyTo not recognized (%s)", lowered));
}

std::string TBatchMethod::EscapeLineBreaks(const std::string& text) {
  std::string out = text;
  ReplaceAll(out, "\r", kEscapedCR);
  ReplaceAll(out, "\n", kEscapedLF);
  return out;
}

std::string TBatchMethod::UnescapeLineBreaks(const std::string& text) {
  std::string out = text;
  ReplaceAll(out, kEscapedCR, "\r");
  ReplaceAll(out, kEscapedLF, "\n");
  return out;
}

void TBatchMethod::JSONArrayToStrings(const TJSONObject& array, TStringList& lines) {
  lines.clear();
  if (!array.is_array()) return;
  for (const auto& element : array) lines.push_back(element.is_string() ? element.get<std::string>() : element.dump());
}

TJSONObject TBatchMethod::StringsToJSONArray(const TStringList& lines) {
  TJSONObject array = TJSONObject::array();
  for (const std::string& line : lines) array.push_back(line);
  return array;
}

// ---- The older parameter line ----

void DecodeParamLine(TStringList& values, const std::string& line) {
  values.clear();
  if (line.size() < 5) return;
  size_t p = 0;
  for (;;) {
    while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
    const size_t open = line.find(":\"", p);
    if (open == std::string::npos) break;
    const size_t close = line.find("\";", open + 2);
    if (close == std::string::npos) {
      // An unterminated pair is dropped; the search goes on behind its opening.
      p = open + 2;
      continue;
    }
    std::string value = line.substr(open + 2, close - open - 2);
    if (!value.empty()) {
      ReplaceAll(value, kEscapedQuote, "\"");
      ReplaceAll(value, kEscapedSemicolon, ";");
      values.push_back(line.substr(p, open - p) + "=" + value);
    }
    p = close + 2;
  }
}

TStringList ParamLineToStrings(const std::string& line) {
  TStringList values;
  DecodeParamLine(values, line);
  return values;
}

namespace {

// The entry of name in a name=value list, or end().
TStringList::const_iterator FindName(const TStringList& values, const std::string& name) {
  for (auto it = values.begin(); it != values.end(); ++it) {
    const size_t eq = it->find('=');
    const std::string_view entryName =
        eq == std::string::npos ? std::string_view(*it) : std::string_view(*it).substr(0, eq);
    if (entryName == name) return it;
  }
  return values.end();
}

}  // namespace

std::string StringsValue(const TStringList& values, const std::string& name) {
  const auto it = FindName(values, name);
  if (it == values.end()) return {};
  const size_t eq = it->find('=');
  return eq == std::string::npos ? std::string() : it->substr(eq + 1);
}

bool StringsHasName(const TStringList& values, const std::string& name) {
  return FindName(values, name) != values.end();
}

void StringsSetValue(TStringList& values, const std::string& name, const std::string& value) {
  const auto it = FindName(values, name);
  if (it == values.end())
    values.push_back(name + "=" + value);
  else
    values[static_cast<size_t>(it - values.begin())] = name + "=" + value;
}

// ---- Typed JSON reads ----

namespace {

const TJSONObject* FindKey(const TJSONObject& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace

std::string JSONString(const TJSONObject& object, const char* key, const std::string& def) {
  const TJSONObject* value = FindKey(object, key);
  return value && value->is_string() ? value->get<std::string>() : def;
}

bool JSONBool(const TJSONObject& object, const char* key, bool def) {
  const TJSONObject* value = FindKey(object, key);
  return value && value->is_boolean() ? value->get<bool>() : def;
}

int64_t JSONInt64(const TJSONObject& object, const char* key, int64_t def) {
  const TJSONObject* value = FindKey(object, key);
  if (!value) return def;
  if (value->is_number_unsigned()) {
    const uint64_t v = value->get<uint64_t>();
    return v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? def : static_cast<int64_t>(v);
  }
  return value->is_number_integer() ? value->get<int64_t>() : def;
}

int32_t JSONInt32(const TJSONObject& object, const char* key, int32_t def) {
  const int64_t v = JSONInt64(object, key, def);
  // A number that does not fit is as unusable as a text would be.
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) return def;
  return static_cast<int32_t>(v);
}

}  // namespace zelv
