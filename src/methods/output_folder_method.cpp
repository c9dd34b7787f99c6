#include "methods/output_folder_method.h"

#include <vector>

#include "items/ren_info.h"
#include "platform/paths.h"
#include "tags/prepared_tags.h"

namespace zelv {

namespace {

// The folder with "." and ".." steps resolved and repeated slashes collapsed, ending in "/".
// Works on the text alone (no symbolic link is followed), so a folder that does not exist yet
// resolves the same way; ".." never climbs above the root. An empty relative folder stays empty.
std::string NormalizeFolder(const std::string& folder) {
  const bool absolute = !folder.empty() && folder.front() == '/';
  std::vector<std::string_view> steps;
  size_t leadingUps = 0;  // ".." steps a relative folder cannot resolve
  const std::string_view text(folder);
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('/', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view step = text.substr(start, end - start);
    if (step == "..") {
      if (!steps.empty())
        steps.pop_back();
      else if (!absolute)
        ++leadingUps;
    } else if (!step.empty() && step != ".") {
      steps.push_back(step);
    }
    start = end + 1;
  }
  std::string out = absolute ? "/" : "";
  for (size_t i = 0; i < leadingUps; ++i) out += "../";
  for (const std::string_view step : steps) {
    out += step;
    out += '/';
  }
  return out;
}

}  // namespace

void TBatchMethodOutputFolder::Apply(const TRenInfoList& items, bool /*testMode*/) {
  const TPreparedTagsPtr tags = GetPreparedTags(OutputFolder);
  for (size_t i = 0; i < items.size(); ++i) {
    TRenInfo& item = *items[i];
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
