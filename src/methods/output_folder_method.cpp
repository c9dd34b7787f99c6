#include "methods/output_folder_method.h"

#include "core/file_utils.h"
#include "items/ren_info.h"
#include "platform/paths.h"
#include "tags/prepared_tags.h"

namespace zelv {

void TBatchMethodOutputFolder::Apply(const TRenInfoList& items, bool /*testMode*/) {
  const TPreparedTagsPtr tags = GetPreparedTags(OutputFolder);
  for (size_t i = 0; i < items.size(); ++i) {
    TRenInfo& item = *items[i];
    if (!BeginItem(item)) continue;
    if (!tags) {
      if (item.ErrorCode < stUnknownError) item.SetError(stInvalidTag);
      continue;
    }
    const std::string folder = tags->Apply(item, static_cast<int32_t>(i));
    // Linux has no drive letters or server shares: only a leading "/" makes a folder absolute.
    const bool absolute = !folder.empty() && folder.front() == '/';
    item.NewPath = NormalizeFolder(absolute ? folder : platform::IncludeTrailingSlash(item.Path) + folder);
  }
}

namespace {

// The one setting.
const TMethodSetting kSettings[] = {
    TextSetting("outputfolder", &TBatchMethodOutputFolder::OutputFolder),
};

}  // namespace

TMethodSettings TBatchMethodOutputFolder::Settings() const { return kSettings; }

}  // namespace zelv
