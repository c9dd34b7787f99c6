/*
 * Decides whether an item passes a method's condition, by comparing one chosen field of the item
 * with a pattern. The setters store a value and call Prepare, which turns the pattern into sorted,
 * case-folded alternatives, a regular expression or a length limit, depending on Match. Evaluate
 * then fetches the field, compares it with that prepared state and applies NotMatching last. The
 * remaining functions translate the settings to and from JSON, with fields and match kinds stored
 * as words.
 */
#include "methods/method_condition.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "core/lang_helpers.h"
#include "core/regex.h"
#include "core/text_utils.h"
#include "core/utf8.h"
#include "items/ren_info.h"
#include "methods/batch_method.h"
#include "platform/exception.h"

namespace zelv {

namespace {

// The position of a text is its numeric value, since the conversions below cast the index: "name"
// is 0 and "metadata" 7. The order must therefore follow the cf constants.
constexpr std::array<const char*, 8> kFieldTexts = {
    "name", "newname", "ext", "newext", "path", "pathandname", "newpathandname", "metadata",
};

// Ordered like the cm constants. The four kinds that compare with alternatives come first, which
// the "Match <= cmEquals" test in Evaluate relies on.
constexpr std::array<const char*, 7> kMatchTexts = {
    "contains", "startswith", "endswith", "equals", "regex", "lengthshorter", "lengthlonger",
};

// Extensions are compared at most this long, like the file systems' own name limit.
constexpr size_t kMaxExtBytes = 255;

// Strips control characters as well as spaces. The cast to unsigned char keeps UTF-8 bytes from
// 0x80 up from counting as negative and being trimmed.
std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

// The extension without its dot, cut to kMaxExtBytes without splitting a character.
std::string ExtNoDot(const std::string& extWithDot) {
  std::string_view ext(extWithDot);
  if (!ext.empty() && ext.front() == '.') ext.remove_prefix(1);
  if (ext.size() > kMaxExtBytes) {
    // ext[cut] is the first byte dropped, so cut moves back while that byte continues a character.
    // With a three-byte character at bytes 254 to 256, cut goes from 255 to 254 and the whole
    // character is left out.
    size_t cut = kMaxExtBytes;
    while (cut > 0 && (static_cast<unsigned char>(ext[cut]) & 0xC0) == 0x80) --cut;
    ext = ext.substr(0, cut);
  }
  return std::string(ext);
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

// Defined here, where core/regex.h is included, because destroying the std::unique_ptr to TRegex
// needs the complete type.
TBatchMethodCondition::TBatchMethodCondition() = default;
TBatchMethodCondition::~TBatchMethodCondition() = default;

void TBatchMethodCondition::SetActive(bool value) {
  Active = value;
  Prepare();
}

void TBatchMethodCondition::SetPattern(const std::string& value) {
  Pattern = value;
  Prepare();
}

void TBatchMethodCondition::SetMatch(uint8_t value) {
  Match = value;
  Prepare();
}

// Everything derived is dropped first, so nothing from an earlier pattern or match kind survives.
// An inactive condition keeps the null pointers.
void TBatchMethodCondition::Prepare() {
  regex_.reset();
  regexPrepared_ = false;
  regexError_.clear();
  alternatives_.reset();
  foldedAlternatives_.clear();
  if (!Active) return;

  if (Match == cmRegex) {
    // Compiled on first use, so that loading a condition with a broken expression still works
    // and the error surfaces where the batch can report it.
    regex_ = std::make_unique<TRegex>(Pattern, true);
    return;
  }
  if (Match == cmLengthShorter || Match == cmLengthLonger) {
    int32_t limit = 0;
    // Text that is not a number gives 0, a limit for which neither length test in Evaluate holds.
    LengthLimit = TryStrToInt32(TrimBlanks(Pattern), limit) ? limit : 0;
    return;
  }

  std::vector<std::pair<std::string, std::string>> pieces;  // folded form, as written
  size_t start = 0;
  // The loop runs one step past the end to close the last piece. Empty pieces are dropped, because
  // an empty text occurs in every value: "b//A" gives the folded pieces "a" and "b".
  for (size_t i = 0; i <= Pattern.size(); ++i) {
    if (i < Pattern.size() && Pattern[i] != '/' && Pattern[i] != '\\') continue;
    if (i > start) {
      std::string piece = Pattern.substr(start, i - start);
      pieces.emplace_back(Utf8LowerCase(piece), std::move(piece));
    }
    start = i + 1;
  }
  // The binary search in Evaluate needs the folded forms sorted. Sorting pairs keeps both lists
  // parallel, so an index means the same piece in each.
  std::stable_sort(pieces.begin(), pieces.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  alternatives_ = std::make_unique<std::vector<std::string>>();
  alternatives_->reserve(pieces.size());
  foldedAlternatives_.reserve(pieces.size());
  for (auto& [folded, written] : pieces) {
    foldedAlternatives_.push_back(std::move(folded));
    alternatives_->push_back(std::move(written));
  }
}

bool TBatchMethodCondition::Evaluate(TRenInfo& item) {
  // Comes before NotMatching is looked at, so an inactive or empty condition passes every item
  // even when inverted.
  if (!Active || Pattern.empty()) return true;

  std::string value;
  switch (Field) {
    case cfName: value = item.Name; break;
    case cfNewName: value = item.NewName; break;
    // The dot is removed so that the pattern "jpg" can equal the extension ".jpg".
    case cfExt: value = ExtNoDot(item.Ext); break;
    case cfNewExt: value = ExtNoDot(item.GetNewExt()); break;
    case cfPath: value = item.Path; break;
    case cfPathAndName: value = item.FileName; break;
    case cfNewPathAndName: value = item.GetNewFileName(); break;
    case cfMetadata: value = item.NeedMetadataValue(MetadataField); break;
    default: return true;
  }

  // Settings assigned directly instead of through the setters still get their preparation.
  if ((Match == cmRegex && !regex_) || (Match <= cmEquals && !alternatives_)) Prepare();

  bool result = false;
  switch (Match) {
    case cmContains:
    case cmStartsWith:
    case cmEndsWith:
    case cmEquals: {
      // The alternatives were folded with the same function in Prepare; both sides must keep using
      // it for the comparison to ignore case.
      const std::string folded = Utf8LowerCase(value);
      if (Match == cmEquals) {
        result = std::binary_search(foldedAlternatives_.begin(), foldedAlternatives_.end(), folded);
        break;
      }
      // One fitting alternative is enough. A pattern made of separators alone, such as "/", has no
      // alternatives and leaves result false.
      for (const std::string& alternative : foldedAlternatives_) {
        if (Match == cmContains) result = folded.find(alternative) != std::string::npos;
        else if (Match == cmStartsWith) result = StartsWith(folded, alternative);
        else result = EndsWith(folded, alternative);
        if (result) break;
      }
      break;
    }
    case cmRegex:
      if (!regexPrepared_) {
        // Set before compiling, so a broken expression is compiled once and its stored message is
        // thrown again for each later item.
        regexPrepared_ = true;
        try {
          regex_->Compile();
        } catch (const ERegExpr& e) {
          regexError_ = e.what();
        }
      }
      // Throwing instead of returning false keeps NotMatching from turning a broken expression
      // into a pass.
      if (!regexError_.empty()) throw ERegExpr(regexError_);
      result = regex_->Exec(value);
      break;
    case cmLengthShorter:
      // The limit itself is excluded on both sides: with 5, "shorter" accepts sizes up to 4 and
      // "longer" sizes from 6, counted in bytes of the UTF-8 text.
      result = LengthLimit >= 1 && value.size() < static_cast<size_t>(LengthLimit);
      break;
    case cmLengthLonger:
      result = LengthLimit >= 1 && value.size() > static_cast<size_t>(LengthLimit);
      break;
    default: return true;
  }
  return NotMatching ? !result : result;
}

void TBatchMethodCondition::LoadFromJSON(const TJSONObject& object) {
  SetPattern(JSONString(object, "pattern"));
  MetadataField = JSONString(object, "metadatafield");
  Field = StrToConditionField(JSONString(object, "field"));
  SetMatch(StrToConditionMatch(JSONString(object, "match")));
  NotMatching = JSONBool(object, "notmatching", false);
  // Last, so that the condition is prepared once with every setting in place.
  SetActive(JSONBool(object, "active", false));
}

TJSONObject TBatchMethodCondition::SaveToJSON() const {
  TJSONObject object = TJSONObject::object();
  object["pattern"] = Pattern;
  object["field"] = ConditionFieldToStr(Field);
  // Written just for the metadata field, as Evaluate reads MetadataField in no other case.
  if (Field == cfMetadata) object["metadatafield"] = MetadataField;
  object["match"] = ConditionMatchToStr(Match);
  object["notmatching"] = NotMatching;
  object["active"] = Active;
  return object;
}

// Case is ignored and empty text means the name field. Unknown text throws, so a condition is not
// silently tested against another field.
uint8_t StrToConditionField(const std::string& text) {
  const std::string lowered = LowerCaseAscii(text);
  if (lowered.empty()) return cfName;
  for (size_t i = 0; i < kFieldTexts.size(); ++i)
    if (lowered == kFieldTexts[i]) return static_cast<uint8_t>(i);
  throw EArgumentException(FormatText("Unknown ConditionField (%s)", lowered));
}

std::string ConditionFieldToStr(uint8_t field) {
  // The range check must precede the array access, as Field is a plain byte that can hold values
  // beyond the table; 8 already throws.
  if (field >= kFieldTexts.size())
    throw EArgumentException(FormatText("Unknown ConditionField (%d)", static_cast<int32_t>(field)));
  return kFieldTexts[field];
}

// Works like StrToConditionField, with "contains" as the meaning of empty text.
uint8_t StrToConditionMatch(const std::string& text) {
  const std::string lowered = LowerCaseAscii(text);
  if (lowered.empty()) return cmContains;
  for (size_t i = 0; i < kMatchTexts.size(); ++i)
    if (lowered == kMatchTexts[i]) return static_cast<uint8_t>(i);
  throw EArgumentException(FormatText("Unknown ConditionMatchType (%s)", lowered));
}

std::string ConditionMatchToStr(uint8_t match) {
  if (match >= kMatchTexts.size())
    throw EArgumentException(FormatText("Unknown ConditionMatchType (%d)", static_cast<int32_t>(match)));
  return kMatchTexts[match];
}

}  // namespace zelv
