// Where the program's per-user meeting points live: the path-list socket and the instance marker.
// Both the window and the file managers' helper find them through RuntimeFolder, so the two ends
// always agree.
#pragma once

#include <string>

namespace zelv::platform {

// $XDG_RUNTIME_DIR when it is set to an absolute path (the session manager made it private).
// Otherwise a private folder "zelvan-studio-<user id>" in the temporary folder, created with mode
// 0700 when missing. An entry already standing there is used only when lstat shows a folder (not
// a link) owned by this user with no access for anyone else; any other entry may belong to
// someone who wants the paths or the marker, and throws EInOutError naming it and what is wrong.
// Returned with a trailing "/".
std::string RuntimeFolder();

// Creates (or opens) the marker "ZelvBatchStudio" in RuntimeFolder and keeps it open until the
// process ends; a link standing at its name is never followed. Nothing waits on the marker, so a
// failure is only reported: the reason, empty when the marker is in place.
std::string OpenInstanceMarker();

}  // namespace zelv::platform
