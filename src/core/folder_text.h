// Folder paths as text: nothing here touches the file system, so the script worker uses it too.
#pragma once

#include <string>

namespace zelv {

// The folder with "." and ".." steps resolved and repeated slashes collapsed, ending in "/".
// Works on the text alone (no symbolic link is followed), so a folder that does not exist yet
// resolves the same way; ".." never climbs above the root. An empty relative folder stays empty.
std::string NormalizeFolder(const std::string& folder);

}  // namespace zelv
