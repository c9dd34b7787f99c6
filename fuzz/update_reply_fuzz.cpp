// fuzz-corpus: none
// The update endpoint's reply: the announcement and the version in brackets.
#include <cstddef>
#include <cstdint>
#include <string>

#include "integration/update_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string reply(reinterpret_cast<const char*>(data), size);
  std::string version;
  const bool found = zelv::TUpdater::ReadReply(reply, version);
  if (found != (reply.find("[UPDATE]") != std::string::npos)) __builtin_trap();
  // A version comes only from eight decimal digits in brackets at the 9th character.
  if (!version.empty()) {
    if (size < 18 || reply[8] != '[' || reply[17] != ']') __builtin_trap();
    for (size_t i = 9; i < 17; ++i)
      if (reply[i] < '0' || reply[i] > '9') __builtin_trap();
    for (char c : version)
      if ((c < '0' || c > '9') && c != '.') __builtin_trap();
  }
  return 0;
}
