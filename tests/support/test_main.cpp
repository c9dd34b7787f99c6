// Test entry point: every test process gets a private home and XDG folders, a pinned
// time zone and locale, so no test touches the user's real files or depends on the machine.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>

#include "test_support.h"

namespace zelv::test {
void RemoveTestRoot();
}

int main(int argc, char** argv) {
  const std::string root = zelv::test::TestRoot();
  setenv("HOME", (root + "/home").c_str(), 1);
  setenv("XDG_DATA_HOME", (root + "/home/.local/share").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root + "/home/.config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (root + "/home/.cache").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
  setenv("TZ", "Europe/Berlin", 1);
  setenv("LC_ALL", "C.UTF-8", 1);
  // Widget tests run without a display.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  tzset();
  std::setlocale(LC_ALL, "C.UTF-8");
  testing::InitGoogleTest(&argc, argv);
  const int rc = RUN_ALL_TESTS();
  zelv::test::RemoveTestRoot();
  return rc;
}
