// Starting other programs.
#pragma once

#include <string>
#include <vector>

namespace zelv::platform {

// Starts a program in a session of its own and returns at once; a background thread reaps it
// when it ends, so no zombie stays behind. False when it could not be started.
bool StartDetached(const std::string& executable, const std::vector<std::string>& arguments);

}  // namespace zelv::platform
