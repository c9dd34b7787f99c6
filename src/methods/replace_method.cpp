#include "methods/replace_method.h"

#include <vector>

#include "core/lang.h"
#include "core/regex.h"
#include "core/text_utils.h"
#include "core/utf8.h"
#include "items/ren_info.h"
#include "methods/work_text.h"
#include "tags/prepared_tags.h"

namespace zelv {

std::string TBatchMethodReplace::GetCaption() const { return Lang(TLangId::methodname_replace); }

void TBatchMethodReplace::Apply(const TRenInfoList& items, bool /*testMode*/) {
  const TPreparedTagsPtr replaceTags = GetPreparedTags(ReplaceWith);
  bool balanced = true;
  const std::vector<TSearchTerm> terms = PrepareSearchTerms(
      RegularExpressions ? std::vector<std::string>{SearchText} : SplitSearchTerms(SearchText), !RegularExpressions,
      balanced);
  const bool compiled = replaceTags != nullptr && balanced;

  for (size_t i = 0; i < items.size(); ++i) {
    TRenInfo& item = *items[i];
    if (!PassesAndCompiled(item, compiled)) continue;
    const auto index = static_cast<int32_t>(i);
    const std::string original = GetWorkText(item, ApplyTo);
    std::string work = original;
    try {
      for (const TSearchTerm& term : terms) {
        const std::string search = term.For(item, index);
        if (search.empty()) continue;
        const std::string replacement = replaceTags->Apply(item, index);
        if (RegularExpressions) {
          TRegex regex(search, !CaseSensitive);
          std::string result = regex.ReplaceEx(work, BackslashGroupsToDollars(replacement), true, Occurrence);
          // Only an expression that matches single bytes (\C) can cut a character in two; such a
          // replacement is dropped rather than written into a file name.
          if (IsValidUtf8(result) || !IsValidUtf8(work)) work = std::move(result);
        } else if (term.Wildcard) {
          work = ReplaceWildcard(work, search, replacement, CaseSensitive);
        } else {
          work = ReplaceOccurrence(work, search, replacement, CaseSensitive, Occurrence);
        }
      }
    } catch (const ERegExpr& e) {
      // A search given up on this name fails this item alone; an expression that does not
      // compile fails every item the same way, each keeping its name.
      item.SetRegexError(e);
      continue;
    }
    // Writing back an unchanged extension part would give a name without one a trailing dot.
    if (work != original) SetWorkText(item, ApplyTo, work);
  }
}

namespace {

// The settings, in key order.
const TMethodSetting kSettings[] = {
    TextSetting("replace", &TBatchMethodReplace::SearchText),
    TextSetting("replacewith", &TBatchMethodReplace::ReplaceWith),
    BoolSetting("casesensitive", &TBatchMethodReplace::CaseSensitive),
    BoolSetting("regularexpressions", &TBatchMethodReplace::RegularExpressions),
    ApplyToSetting(&TBatchMethodReplace::ApplyTo),
    Int32Setting("occurrence", &TBatchMethodReplace::Occurrence, 0),
};

}  // namespace

TMethodSettings TBatchMethodReplace::Settings() const { return kSettings; }

}  // namespace zelv
