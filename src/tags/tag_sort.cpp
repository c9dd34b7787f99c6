#include "tags/tag_sort.h"

#include <algorithm>

#include "core/lang.h"
#include "core/merge_sort.h"
#include "core/text_utils.h"
#include "core/utf8.h"
#include "core/work_turn.h"
#include "items/batch_list.h"
#include "items/ren_info.h"
#include "tags/tag_parser.h"
#include "tags/tag_project.h"

namespace zelv {

TPreparedTagsPtr& SortTemplate() {
  static TPreparedTagsPtr sortTemplate;
  return sortTemplate;
}

void SortItemsByTag(std::vector<std::unique_ptr<TRenInfo>>& items, const std::string& templateText, bool descending) {
  if (TagParser().Project) TagParser().Project->BeginBatch();
  TPreparedTagsPtr compiled = GetPreparedTags(templateText);
  if (!compiled) throw Exception(GetStatusText(stInvalidTag));

  struct TKey {
    size_t Index;
    std::string Text;
  };
  std::vector<TKey> keys(items.size());
  // The keys are made and sorted apart from the list, which stays as it is until the end: the
  // window may take its turns meanwhile. One allowance covers the template's expressions over
  // the whole list: the first item one is given up on ends the sort, and the order stays as it was.
  const TRegexOperation operation(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    if (!WorkTurn()) return;  // stopped: the order stays as it was
    keys[i].Index = i;
    TRenInfo& item = *items[i];
    const int32_t code = item.ErrorCode;
    const std::string message = item.ErrorMessage.str();
    const bool ownReason = item.OwnReason;
    compiled->Apply(keys[i].Text, item, 0);
    if (operation.GivenUp()) {
      // The tag marked the item; a sort that gives up leaves it as it was.
      item.ErrorCode = code;
      item.ErrorMessage = message;
      item.OwnReason = ownReason;
      break;
    }
  }
  operation.RaiseIfGivenUp();
  SortTemplate() = compiled;
  ListSortState().SortDescending = descending;
  MergeSortStable(keys, [descending](const TKey& a, const TKey& b) {
    ServeWorkTurn();
    const int32_t r = NaturalCompare(a.Text, b.Text);
    return descending ? -r : r;
  });
  std::vector<std::unique_ptr<TRenInfo>> sorted;
  sorted.reserve(items.size());
  for (const TKey& k : keys) sorted.push_back(std::move(items[k.Index]));
  items = std::move(sorted);
}

int32_t ResolvePosition(const std::string& name, const std::string& templateText, int32_t index, int32_t start,
                        TRenInfo& item, bool before, bool fromEnd, bool isRegex) {
  std::string value;
  ApplyTags(value, templateText, item, index);
  const bool hasTags = templateText.find('<') != std::string::npos;
  if (hasTags && (value.empty() || value[0] != '"')) value = "\"" + value + "\"";
  if (fromEnd && !isRegex) {
    const int64_t fromStart = static_cast<int64_t>(Utf8Length(name)) + 1 - start;
    start = static_cast<int32_t>(std::clamp<int64_t>(fromStart, INT32_MIN, INT32_MAX));
  }
  if (isRegex) return ResolveRegexPosition(name, value, start, before);
  if (fromEnd) return ResolvePositionFromEnd(name, value, start, before);
  return ResolveTextPosition(name, value, start, before);
}

}  // namespace zelv
