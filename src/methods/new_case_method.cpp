#include "methods/new_case_method.h"

#include <algorithm>

#include "core/lang.h"
#include "core/lang_helpers.h"
#include "core/regex.h"
#include "core/text_utils.h"
#include "core/utf8.h"
#include "items/ren_info.h"
#include "methods/work_text.h"
#include "platform/exception.h"
#include "tags/prepared_tags.h"
#include "tags/tag_parser.h"

namespace zelv {

namespace {

const char* const kCaseTypes[] = {"lower", "upper", "inverse", "title"};
const char* const kLocations[] = {"all", "firstletter", "firstletter_word", "pattern", "position"};

struct TOlderCaseType {
  const char* Keyword;
  uint8_t CaseType;
  uint8_t Location;
};

const TOlderCaseType kOlderCaseTypes[] = {
    {"lowercase", ctLower, clAll},
    {"uppercase", ctUpper, clAll},
    {"lowercase_firstletter", ctLower, clFirstLetter},
    {"uppercase_firstletter", ctUpper, clFirstLetter},
    {"lowercase_firstletter_word", ctLower, clFirstLetterWord},
    {"uppercase_firstletter_word", ctUpper, clFirstLetterWord},
    {"lowercase_pattern", ctLower, clPattern},
    {"uppercase_pattern", ctUpper, clPattern},
    {"invert", ctInverse, clAll},
};

// Every word that is not all caps lower-cased; separators and all-caps words copied.
std::string LowerWordsNotAllCaps(const std::string& text, const TTextCaseRules& rules) {
  std::string out;
  out.reserve(text.size());
  size_t copied = 0;
  for (const TWordSpan& span : FindWords(text, rules.Separators)) {
    const std::string_view word = std::string_view(text).substr(span.Begin, span.End - span.Begin);
    out.append(text, copied, span.Begin - copied);
    out += IsAllCapsWord(word) ? std::string(word) : Utf8LowerCase(word);
    copied = span.End;
  }
  out.append(text, copied, std::string::npos);
  return out;
}

// The first code point of every word converted, except in all-caps words when skipAllCaps.
std::string ConvertWordStarts(const std::string& text, uint8_t caseType, const TTextCaseRules& rules,
                              bool skipAllCaps) {
  std::string out;
  out.reserve(text.size());
  size_t copied = 0;
  for (const TWordSpan& span : FindWords(text, rules.Separators)) {
    if (skipAllCaps && IsAllCapsWord(std::string_view(text).substr(span.Begin, span.End - span.Begin))) continue;
    const size_t next = span.Begin + CodePointSize(text, span.Begin);
    out.append(text, copied, span.Begin - copied);
    out += ApplyCase(std::string_view(text).substr(span.Begin, next - span.Begin), caseType, rules);
    copied = next;
  }
  out.append(text, copied, std::string::npos);
  return out;
}

// Every match of the expression replaced by its conversion. The matched text itself is
// converted rather than run through a "\L$1" replacement template: a match that is a lone "$"
// would expand to nothing there and vanish from the name.
std::string ConvertMatches(TRegex& regex, const std::string& text, uint8_t caseType, const TTextCaseRules& rules) {
  if (!regex.Exec(text)) return text;
  std::string out;
  size_t copied = 0;
  do {
    const auto at = static_cast<size_t>(regex.MatchPos(0) - 1);
    const auto length = static_cast<size_t>(regex.MatchLen(0));
    out.append(text, copied, at - copied);
    out += ApplyCase(std::string_view(text).substr(at, length), caseType, rules);
    copied = at + length;
  } while (regex.ExecNext());
  out.append(text, copied, std::string::npos);
  return out;
}

// Every occurrence of find, found ignoring case exactly as the position settings and
// ReplaceOccurrence find it (full Unicode folding), replaced by the conversion of the text it
// matched: the name's own letters are converted, not the pattern as typed.
std::string ConvertOccurrences(const std::string& text, const std::string& find, uint8_t caseType,
                               const TTextCaseRules& rules) {
  // Quoted, the pattern is always searched as text: "2024" must not read as a position number.
  const std::string quoted = "\"" + find + "\"";
  std::string out;
  size_t copied = 0;
  int32_t from = 1;
  for (;;) {
    const int32_t after = ResolveTextPosition(text, quoted, from, false);
    if (after <= 0) break;
    const int32_t first = from + ResolveTextPosition(text, quoted, from, true);
    const size_t begin = Utf8ByteOffset(text, first);
    const size_t end = Utf8ByteOffset(text, after);
    out.append(text, copied, begin - copied);
    out += ApplyCase(std::string_view(text).substr(begin, end - begin), caseType, rules);
    copied = end;
    from = after;
  }
  out.append(text, copied, std::string::npos);
  return out;
}

}  // namespace

std::string TBatchMethodNewCase::GetCaption() const { return Lang(TLangId::methodname_newcase); }

std::string TBatchMethodNewCase::ApplyCase(const std::string& text, uint8_t caseType) {
  return zelv::ApplyCase(text, caseType);
}

std::string TBatchMethodNewCase::ConvertWorkText(const std::string& text, const TTextCaseRules& rules,
                                                 const std::string& pattern) const {
  const uint8_t type = NewCaseType;
  const bool allCapsRule =
      IgnoreWordsAllCaps && (NewCaseLocation == clFirstLetterWord || (NewCaseLocation == clAll && type == ctTitle));
  std::string w = text;
  if (ApplyLowerCaseFirst && (type == ctUpper || type == ctTitle))
    w = allCapsRule ? LowerWordsNotAllCaps(w, rules) : Utf8LowerCase(w);

  switch (NewCaseLocation) {
    case clAll:
      return type == ctTitle ? TitleCase(w, rules, allCapsRule) : zelv::ApplyCase(w, type, rules);
    case clFirstLetter: {
      const size_t first = CodePointSize(w, 0);
      return zelv::ApplyCase(std::string_view(w).substr(0, first), type, rules) + w.substr(first);
    }
    case clFirstLetterWord:
      return type == ctTitle ? TitleCase(w, rules, allCapsRule) : ConvertWordStarts(w, type, rules, allCapsRule);
    case clPattern:
      // At this location the all-caps rule is never in force, so each match converts as the
      // whole text would at location "all".
      if (RegularExpressions) {
        TRegex regex("(" + pattern + ")", true);
        return ConvertMatches(regex, w, type, rules);
      }
      return pattern.empty() ? w : ConvertOccurrences(w, pattern, type, rules);
    case clPosition: {
      try {
        const int32_t start = ResolveTextPosition(w, PosStart, 1, false);
        if (start <= 0) return w;
        const int32_t count = ResolveTextPosition(w, PosCount, start, true);
        if (count <= 0) return w;
        const int32_t length = Utf8Length(w);
        if (start > length) return w;
        const int32_t span = static_cast<int32_t>(std::min<int64_t>(count, int64_t{length} - start + 1));
        return Utf8Copy(w, 1, start - 1) + zelv::ApplyCase(Utf8Copy(w, start, span), type, rules) +
               Utf8CopyFrom(w, start + span);
      } catch (const EConvertError&) {
        // A position number too large for any name points past its end: nothing to convert.
        return w;
      }
    }
    default: return w;
  }
}

void TBatchMethodNewCase::Apply(const TRenInfoList& items, bool /*testMode*/) {
  TPreparedTagsPtr tags;
  bool invalidTags = false;
  if (NewCaseLocation == clPattern) {
    tags = GetPreparedTags(Pattern);
    invalidTags = !tags;
  }
  // Read once per run: the project does not change during a batch.
  const TTextCaseRules rules = CaseRulesOf(TagParser());
  for (size_t i = 0; i < items.size(); ++i) {
    TRenInfo& item = *items[i];
    if (!Passes(item)) continue;
    if (invalidTags) {
      if (IsStatusOK(item.ErrorCode)) item.SetError(stInvalidTag);
      continue;
    }
    const std::string work = GetWorkText(item, ApplyTo);
    if (work.empty()) continue;
    std::string result;
    try {
      const std::string pattern = tags ? tags->Apply(item, static_cast<int32_t>(i)) : std::string();
      result = ConvertWorkText(work, rules, pattern);
    } catch (const ERegExpr& e) {
      // The name stays as it was; the detail names what is wrong with the expression.
      item.SetRegexError(e);
      continue;
    }
    // Writing an unchanged text back could still alter the name: an empty extension written
    // back would leave a trailing dot.
    if (result != work) SetWorkText(item, ApplyTo, result);
  }
}

// ---- Keywords ----

uint8_t TBatchMethodNewCase::StrToNewCaseType(const std::string& text) {
  const std::string lowered = LowerCaseAscii(text);
  if (lowered.empty()) return ctLower;
  for (uint8_t i = 0; i < std::size(kCaseTypes); ++i)
    if (lowered == kCaseTypes[i]) return i;
  throw EArgumentException(FormatText("NewCaseType not recognized (%s)", lowered));
}

std::string TBatchMethodNewCase::NewCaseTypeToStr(uint8_t value) {
  if (value < std::size(kCaseTypes)) return kCaseTypes[value];
  throw EArgumentException(FormatText("Unknown NewCaseType (%d)", static_cast<int32_t>(value)));
}

uint8_t TBatchMethodNewCase::StrToNewCaseLocation(const std::string& text) {
  const std::string lowered = LowerCaseAscii(text);
  if (lowered.empty()) return clAll;
  for (uint8_t i = 0; i < std::size(kLocations); ++i)
    if (lowered == kLocations[i]) return i;
  throw EArgumentException(FormatText("NewCaseLocation not recognized (%s)", lowered));
}

std::string TBatchMethodNewCase::NewCaseLocationToStr(uint8_t value) {
  if (value < std::size(kLocations)) return kLocations[value];
  throw EArgumentException(FormatText("Unknown NewCaseLocation (%d)", static_cast<int32_t>(value)));
}

void TBatchMethodNewCase::StrToCaseType(const std::string& text, uint8_t& caseType, uint8_t& location) {
  const std::string lowered = text.empty() ? std::string("lowercase") : LowerCaseAscii(text);
  for (const TOlderCaseType& row : kOlderCaseTypes) {
    if (lowered == row.Keyword) {
      caseType = row.CaseType;
      location = row.Location;
      return;
    }
  }
  throw EArgumentException(FormatText("CaseType not recognized (%s)", lowered));
}

// ---- Loading and saving ----

namespace {

// The settings in key order, in parts: the case type and location (which the older "casetype"
// keyword may override), the plain ones, and the ones written only for their location.
const TMethodSetting kCaseSettings[] = {
    JSONOnly(ChoiceSetting("newcasetype", &TBatchMethodNewCase::NewCaseType, TBatchMethodNewCase::NewCaseTypeToStr,
                           TBatchMethodNewCase::StrToNewCaseType)),
    JSONOnly(ChoiceSetting("newcaselocation", &TBatchMethodNewCase::NewCaseLocation,
                           TBatchMethodNewCase::NewCaseLocationToStr, TBatchMethodNewCase::StrToNewCaseLocation)),
};

const TMethodSetting kPlainSettings[] = {
    ApplyToSetting(&TBatchMethodNewCase::ApplyTo),
    JSONOnly(BoolSetting("applylowercasefirst", &TBatchMethodNewCase::ApplyLowerCaseFirst)),
    JSONOnly(BoolSetting("ignorewordsallcaps", &TBatchMethodNewCase::IgnoreWordsAllCaps)),
};

const TMethodSetting kPatternSettings[] = {
    TextSetting("pattern", &TBatchMethodNewCase::Pattern),
    BoolSetting("regularexpressions", &TBatchMethodNewCase::RegularExpressions),
};

const TMethodSetting kPositionSettings[] = {
    JSONOnly(TextSetting("posstart", &TBatchMethodNewCase::PosStart)),
    JSONOnly(TextSetting("poscount", &TBatchMethodNewCase::PosCount)),
};

}  // namespace

void TBatchMethodNewCase::LoadFromStrings(const TStringList& values) {
  StrToCaseType(StringsValue(values, "casetype"), NewCaseType, NewCaseLocation);
  LoadSettingsFromStrings(*this, kPlainSettings, values);
  LoadSettingsFromStrings(*this, kPatternSettings, values);
}

void TBatchMethodNewCase::SaveToStrings(TStringList& values) const {
  SaveSettingsToStrings(*this, kPlainSettings, values);
  SaveSettingsToStrings(*this, kPatternSettings, values);
}

void TBatchMethodNewCase::LoadFromJSON(const TJSONObject& object) {
  TBatchMethod::LoadFromJSON(object);
  LoadSettingsFromJSON(*this, kCaseSettings, object);
  const std::string older = JSONString(object, "casetype");
  if (!older.empty()) StrToCaseType(older, NewCaseType, NewCaseLocation);
  LoadSettingsFromJSON(*this, kPlainSettings, object);
  LoadSettingsFromJSON(*this, kPatternSettings, object);
  LoadSettingsFromJSON(*this, kPositionSettings, object);
}

TJSONObject TBatchMethodNewCase::SaveToJSON() const {
  TJSONObject object = TBatchMethod::SaveToJSON();
  SaveSettingsToJSON(*this, kCaseSettings, object);
  SaveSettingsToJSON(*this, kPlainSettings, object);
  if (NewCaseLocation == clPattern)
    SaveSettingsToJSON(*this, kPatternSettings, object);
  else if (NewCaseLocation == clPosition)
    SaveSettingsToJSON(*this, kPositionSettings, object);
  return object;
}

}  // namespace zelv
