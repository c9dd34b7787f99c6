/*
 * Folder texts are split at slashes into a stack of steps that ".." pops, then joined again with a
 * slash after each; a value relative to a folder is appended to it first and takes the same path.
 */
#include "core/folder_text.h"

#include <string_view>
#include <vector>

namespace zelv {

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

std::string ResolveFolderFrom(std::string_view folder, std::string_view value) {
  if (value.empty()) return std::string(folder);
  if (value.front() == '/') return NormalizeFolder(std::string(value));
  // folder has to end in "/", or its last name and the value would run together: "/a/b/" with
  // "../c" gives "/a/c/".
  std::string joined(folder);
  joined += value;
  return NormalizeFolder(joined);
}

}  // namespace zelv
