/*
 * Splits a list of paths into files and folders from look-ups done by StatPathsAside. A gate
 * object is set up around the look-up only when no turn-taking work is open already. Results are
 * matched to paths by index.
 */
#include "ui/main/paths_aside.h"

#include <optional>

#include "core/lang.h"
#include "core/work_aside.h"
#include "core/work_turn.h"
#include "platform/file_times.h"
#include "ui/base/window_gate.h"
#include "ui/batch/progress_add_window.h"

namespace zelv {

bool SortPathsAside(QWidget* owner, const std::vector<std::string>& paths, std::vector<std::string>& files,
                    std::vector<std::string>& folders) {
  files.clear();
  folders.clear();
  std::vector<platform::TFileStat> infos;
  std::vector<uint8_t> known;
  bool looked = false;
  {
    // Both live only in this block, so whichever was made is gone before the sorting starts.
    std::optional<TServedWork> served;
    std::optional<TPaintingWork> painting;
    if (!WorkTurnOpen()) {
      if (owner)
        served.emplace(owner, TLang::Translate("Checking files..."), static_cast<int64_t>(paths.size()));
      else
        painting.emplace();
    }
    looked = StatPathsAside(paths, infos, known);
  }
  if (!looked) return false;
  for (size_t i = 0; i < paths.size(); ++i) {
    if (!known[i]) continue;
    (infos[i].IsDir ? folders : files).push_back(paths[i]);
  }
  return true;
}

}  // namespace zelv
