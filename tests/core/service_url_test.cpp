/*
 * Checks what ServiceBaseURL returns while the service variable is unset, empty or set to an
 * address. A scoped object changes the process environment for one row of the table and restores
 * it before the next row runs.
 */
#include "core/service_url.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace zelv {
namespace {

// Sets or removes the service variable for one test and puts the old value back.
class ScopedServiceURL {
public:
  explicit ScopedServiceURL(const char* value) {
    // The text is copied because the setenv or unsetenv below may invalidate the pointer from
    // getenv. An unset variable leaves old_ without a value, which stays distinct from a variable
    // set to "".
    if (const char* old = std::getenv(kServiceURLVariable)) old_ = old;
    if (value) setenv(kServiceURLVariable, value, 1);
    else unsetenv(kServiceURLVariable);
  }
  ~ScopedServiceURL() {
    if (old_) setenv(kServiceURLVariable, old_->c_str(), 1);
    else unsetenv(kServiceURLVariable);
  }

private:
  std::optional<std::string> old_;
};

TEST(ServiceURLTest, VariableOverridesTheBuiltInAddressWithoutTrailingSlash) {
  struct Case { const char* value; const char* want; };
  const Case cases[] = {
      {nullptr, "https://www.zelvan.invalid"},
      {"", "https://www.zelvan.invalid"},
      {"/", "https://www.zelvan.invalid"},
      {"https://127.0.0.1:8443", "https://127.0.0.1:8443"},
      {"https://127.0.0.1:8443//", "https://127.0.0.1:8443"},
      {"https://example.test/base/", "https://example.test/base"},
  };
  for (const auto& c : cases) {
    ScopedServiceURL env(c.value);
    EXPECT_EQ(ServiceBaseURL(), c.want) << (c.value ? c.value : "(unset)");
  }
}

}  // namespace
}  // namespace zelv
