/*
 * The variable is read again on each call, and a value made only of slashes falls back to the
 * built-in address.
 */
#include "core/service_url.h"

#include "platform/paths.h"

namespace zelv {
namespace {

constexpr const char* kDefaultServiceURL = "https://www.zelvan.invalid";

}  // namespace

std::string ServiceBaseURL() {
  std::string url = platform::GetEnv(kServiceURLVariable);
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url.empty() ? std::string(kDefaultServiceURL) : url;
}

}  // namespace zelv
