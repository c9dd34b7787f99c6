// Folder paths as text: nothing here touches the file system, so the script worker uses it too.
#pragma once

#include <string>
#include <string_view>

namespace zelv {

// The folder with "." and ".." steps resolved and repeated slashes collapsed, ending in "/".
// Works on the text alone (no symbolic link is followed), so a folder that does not exist yet
// resolves the same way; ".." never climbs above the root. An empty relative folder stays empty.
std::string NormalizeFolder(const std::string& folder);

// The folder a new-folder value names for an item in `folder`, as the output folder takes it:
// empty is the item's own folder, a relative one is taken from it with its ".." steps resolved
// (so it may lie anywhere), an absolute one is used as it is.
std::string ResolveFolderFrom(std::string_view folder, std::string_view value);

}  // namespace zelv
