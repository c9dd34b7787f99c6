// The program's name and version.
#pragma once

namespace zelv {

constexpr const char* kProgramName = "Zelvan Studio";
// major * 1,000,000 + minor * 10,000 + release * 100
constexpr int kProgramVersion = 4260000;
constexpr const char* kProgramNameAndVersion = "Zelvan Studio 4.26";

}  // namespace zelv
