#include <cstdlib>

#include "integration/command_line_controller.h"
#include "ui/main/program_start.h"

int main(int argc, char** argv) {
  // Administration words run before anything else exists; a failed one ends the run with 1.
  zelv::SetCommandLineHandler([](const std::vector<std::string>& parameters) {
    const int status = zelv::TCommandLineController().Run(parameters);
    if (status > 0) std::exit(status);
    return status == 0;
  });
  return zelv::RunProgram(argc, argv);
}
