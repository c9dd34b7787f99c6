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
void SetInvalidRegex(TRenInfo& item, const std::string& message) {
  item.SetError(stInvalidRegex);
  item.ErrorMessage = StripRegexErrorPrefix(message);
}

}  // namespace

std::string TBatchMethodRemovePattern::GetCaption() const { return Lang(TLangId::methodname_removepattern); }

void TBatchMethodRemovePattern::Apply(const TRenInfoList& items, bool /*testMode*/) {
  bool balanced = true;
  const std::vector<TSearchTerm> terms = PrepareSearchTerms(
      RegularExpressions ? std::vector<std::string>{Pattern} : SplitSearchTerms(Pattern), !RegularExpressions, balanced);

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
    for (const TSearchTerm& term : terms) {
      const std::string found = term.For(item, static_cast<int32_t>(i));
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
          work = RemoveRegexMatches(regex, work);
        } catch (const ERegExpr& e) {
          item.SetRegexError(e);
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

namespace {

// The settings, in key order.
const TMethodSetting kSettings[] = {
    TextSetting("pattern", &TBatchMethodRemovePattern::Pattern),
    BoolSetting("casesensitive", &TBatchMethodRemovePattern::CaseSensitive),
    BoolSetting("regularexpressions", &TBatchMethodRemovePattern::RegularExpressions),
    ApplyToSetting(&TBatchMethodRemovePattern::ApplyTo),
};

}  // namespace

TMethodSettings TBatchMethodRemovePattern::Settings() const { return kSettings; }

}  // namespace zelv
