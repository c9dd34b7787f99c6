// Keeping a file of the program's own aside when it cannot be used: the one rule for every such
// file (configuration, key store, method lists, projects), so that no earlier copy is ever lost.
#pragma once

#include <string>

namespace zelv::platform {

// Renames whatever stands at path (a file, a folder, a FIFO, a link: never opened, never deleted)
// to path + ".bad", or, when that name is taken, to the first free one of path + ".bad.1",
// ".bad.2", ...; no existing entry is ever replaced. Returns the name it now has; "" when
// nothing stood at path or the rename failed (the last error then says why).
std::string KeepAside(const std::string& path);

// Whether a failed read of such a file (its errno) says that what stands at the path can never be
// read as the file: a folder, a FIFO or device, one over the size limit, a dangling link or a loop
// of links, one the user may not read. Only those, and a file that was read whole and does not
// parse, are kept aside. Any other failure (no descriptors or memory left, an I/O error) may pass:
// the file stays where it is and the operation fails with the reason.
bool ReadFailureKeepsAside(int code);

}  // namespace zelv::platform
