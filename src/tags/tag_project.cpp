/*
 * Supplies tag evaluation with settings read from the global configuration on each call, so a
 * changed setting takes effect at the next read. Custom tags and named counters are instead
 * searched in this object's own lists.
 */
#include "tags/tag_project.h"

#include "core/config.h"
#include "core/utf8.h"

namespace zelv {

std::string TDefaultTagProject::GetReplaceChar() const { return Config.ReplaceChar; }
bool TDefaultTagProject::GetReplaceCharDisabled() const { return Config.ReplaceCharDisabled; }
std::string TDefaultTagProject::GetWordSeparators() const { return Config.WordSeparator; }
bool TDefaultTagProject::GetIncNrZeroPadding() const { return Config.IncNrZeroPadding; }
bool TDefaultTagProject::GetIncNrSkipUnchecked() const { return Config.IncNrSkipUnchecked; }
std::vector<std::string> TDefaultTagProject::GetTitleCaseExceptions() const { return Config.TitleCaseExceptions; }

// The first of several equal names wins. The result points into the vector, so adding or removing
// tags can invalidate it.
const TProjectCustomTag* TDefaultTagProject::FindCustomTag(const std::string& name) const {
  const std::string key = LowerCaseAscii(name);
  for (const auto& tag : CustomTags)
    if (LowerCaseAscii(tag.Name) == key) return &tag;
  return nullptr;
}

TProjectNamedCounter* TDefaultTagProject::FindNamedCounter(const std::string& name) {
  const std::string key = LowerCaseAscii(name);
  for (auto& counter : NamedCounters)
    if (LowerCaseAscii(counter.Name) == key) return &counter;
  return nullptr;
}

// Restarts each running value from the stored one, discarding what an earlier batch counted.
void TDefaultTagProject::BeginBatch() {
  for (auto& counter : NamedCounters) counter.RunningValue = counter.Value;
}

}  // namespace zelv
