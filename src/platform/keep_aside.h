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

}  // namespace zelv::platform
