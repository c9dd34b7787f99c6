// The one address of the maker's web services (update check, statistics, geocoding, web pages).
#pragma once

#include <string>

namespace zelv {

// The environment variable that points the program at another service host (tests serve one on
// 127.0.0.1).
inline constexpr const char* kServiceURLVariable = "ZELVAN_SERVICE_URL";

// ZELVAN_SERVICE_URL when it is set and not empty, else the built-in address, which names a
// ".invalid" host until a real service exists so that nothing leaves the machine. Never ends
// in "/": callers append paths that begin with one.
std::string ServiceBaseURL();

}  // namespace zelv
