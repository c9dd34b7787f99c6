// Which trash folder of the freedesktop.org Trash may take the user's files on a file system
// other than that of the home trash. MoveToTrash (file_system.h) sends files there, else to the
// home trash where a rename can take them (never by copy and delete), else leaves them where they
// are and fails with the reasons.
#pragma once

#include <string>

namespace zelv::platform {

// The user's trash folder at the top of a file system (top ends in "/"): "<top>.Trash/<uid>/" when
// "<top>.Trash" is a real folder (not a link) with the sticky bit, else "<top>.Trash-<uid>/"; each
// is used only as a real folder that the user owns, and one made here is made 0700 and checked
// after. Its "files" and "info" folders are made too. "" with the reasons when neither may serve.
std::string TopDirectoryTrash(const std::string& top, std::string& reason);

}  // namespace zelv::platform
