#include "methods/remove_pattern_method.h"

#include <algorithm>
#include <vector>

#include "core/lang.h"
#include "core/regex.h"
#include "core/text_utils.h"
#include "core/utf8.h"
#include "items/ren_info.h"
#include "methods/work_text.h"
#include "tags/prepared_tags.h"

namespace zelv {

namespace {

// One search term, prepared once for the whole list.
struct TTerm {
  std::string Text;
  bool HasTags = false;
  TPreparedTagsPtr Tags;  // null for a term with tags that does not compile: it finds nothing
  bool Wildcard = false;
};

// Byte offsets where the code points of text start, text.size() last.
std::vector<size_t> CodePointStarts(std::string_view text) {
  std::vector<size_t> starts;
  starts.reserve(text.size() + 1);
  for (size_t pos = 0; pos < text.size(); pos += CodePointSize(text, pos)) starts.push_back(pos);
  starts.push_back(text.size());
  return starts;
}

// Removes every match of regex from text. Match positions are bytes, and an expression can match
// part of a character (\C does); a match is widened to the characters it touches, so that what
// is left is always whole characters.
std::string RemoveMatches(TRegex& regex, const std::string& text) {
  std::vector<size_t> starts;
  std::string result;
  size_t copied = 0;
  for (bool found = regex.Exec(text); found; found = regex.ExecNext()) {
    const int32_t length = regex.MatchLen(0);
    if (length <= 0) continue;
    size_t begin = static_cast<size_t>(regex.MatchPos(0)) - 1;
    size_t end = std::min(begin + static_cast<size_t>(length), text.size());
    if (starts.empty()) starts = CodePointStarts(text);
    begin = *(std::upper_bound(starts.begin(), starts.end(), begin) - 1);
    end = *std::lower_bound(starts.begin(), starts.end(), end);
    begin = std::max(begin, copied);
    if (end <= begin) continue;
    result.append(text, copied, begin - copied);
    copied = end;
  }
  result.append(text, copied, std::string::npos);
  return result;
}

void SetInvalidRegex(TRenInfo& item, const std::string& message) {
  item.SetError(stInvalidRegex);
  item.ErrorMessage = StripRegexErrorPrefix(message);
}

}  // namespace

std::string TBatchMethodRemovePattern::GetCaption() const { return Lang(TLangId::methodname_removepattern); }

void TBatchMethodRemovePattern::Apply(const TRenInfoList& items, bool /*testMode*/) {
  std::vector<TTerm> terms;
  bool balanced = true;
  for (std::string& text : RegularExpressions ? std::vector<std::string>{Pattern} : SplitSearchTerms(Pattern)) {
    TTerm& term = terms.emplace_back();
    term.HasTags = text.find('<') != std::string::npos;
    // A term decides for itself whether it is a wildcard: one term with "*" must not turn the
    // others into wildcards, which would make them find nothing.
    term.Wildcard = !RegularExpressions && text.find('*') != std::string::npos;
    if (!TagsBalanced(text)) balanced = false;
    term.Text = std::move(text);
  }
  if (balanced)
    for (TTerm& term : terms)
      if (term.HasTags) term.Tags = GetPreparedTags(term.Text);

  // The expression is compiled once, and again only when a term with tags gives another text.
  TRegex regex;
  regex.SetModifierI(!CaseSensitive);
  bool compiled = false;
  std::string compileError;

  for (size_t i = 0; i < items.size(); ++i) {
    TRenInfo& item = *items[i];
    if (!PassesAndCompiled(item, balanced)) continue;
    const std::string original = GetWorkText(item, ApplyTo);
    std::string work = original;
    for (const TTerm& term : terms) {
      const std::string found = !term.HasTags ? term.Text
                                : term.Tags   ? term.Tags->Apply(item, static_cast<int32_t>(i))
                                              : std::string();
      if (found.empty()) continue;
      if (RegularExpressions) {
        if (!compiled || found != regex.Expression()) {
          regex.SetExpression(found);
          compiled = true;
          compileError.clear();
          try {
            regex.Compile();
          } catch (const ERegExpr& e) {
            compileError = e.what();
          }
        }
        if (!compileError.empty()) {
          SetInvalidRegex(item, compileError);
          continue;
        }
        try {
          work = RemoveMatches(regex, work);
        } catch (const ERegExpr& e) {
          SetInvalidRegex(item, e.what());
        }
      } else if (!IsValidUtf8(found)) {
        // Bytes that are no text could match inside a character and cut it in two.
        continue;
      } else if (term.Wildcard) {
        work = ReplaceWildcard(work, found, "", CaseSensitive);
      } else {
        work = ReplaceOccurrence(work, found, "", CaseSensitive, 0);
      }
    }
    // Writing back an untouched extension would give a name without one a trailing dot.
    if (work != original) SetWorkText(item, ApplyTo, work);
  }
}

void TBatchMethodRemovePattern::LoadFromStrings(const TStringList& values) {
  Pattern = StringsValue(values, "pattern");
  CaseSensitive = StringsValue(values, "casesensitive") == "1";
  RegularExpressions = StringsValue(values, "regularexpressions") == "1";
  ApplyTo = StrToApplyTo(StringsValue(values, "applyto"));
}

void TBatchMethodRemovePattern::SaveToStrings(TStringList& values) const {
  StringsSetValue(values, "pattern", Pattern);
  StringsSetValue(values, "casesensitive", CaseSensitive ? "1" : "0");
  StringsSetValue(values, "regularexpressions", RegularExpressions ? "1" : "0");
  StringsSetValue(values, "applyto", ApplyToToStr(ApplyTo));
}

void TBatchMethodRemovePattern::LoadFromJSON(const TJSONObject& object) {
  TBatchMethod::LoadFromJSON(object);
  Pattern = JSONString(object, "pattern");
  CaseSensitive = JSONBool(object, "casesensitive", false);
  RegularExpressions = JSONBool(object, "regularexpressions", false);
  ApplyTo = StrToApplyTo(JSONString(object, "applyto"));
}

TJSONObject TBatchMethodRemovePattern::SaveToJSON() const {
  TJSONObject object = TBatchMethod::SaveToJSON();
  object["pattern"] = Pattern;
  object["casesensitive"] = CaseSensitive;
  object["regularexpressions"] = RegularExpressions;
  object["applyto"] = ApplyToToStr(ApplyTo);
  return object;
}

}  // namespace zelv
