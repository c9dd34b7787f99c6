// Stands in for the program in the clearing run: with words it performs them as the program does;
// started without any (the fresh instance) it records how it was started in $ZELV_STANDIN_MARKER.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "integration/command_line_controller.h"

int main(int argc, char** argv) {
  if (argc == 1) {
    const char* marker = std::getenv("ZELV_STANDIN_MARKER");
    const char* pid = std::getenv(zelv::kClearAfterPidVariable);
    if (!marker) return 2;
    FILE* f = std::fopen(marker, "w");
    if (!f) return 2;
    std::fprintf(f, "fresh:%s", pid ? pid : "unset");
    std::fclose(f);
    return 0;
  }
  return zelv::TCommandLineController().Run(std::vector<std::string>(argv + 1, argv + argc));
}
