// fuzz-corpus: exe
#include "fuzz_common.h"
#include "metadata/exe_reader.h"

// Runs the executable reader once per input, so that single reading gets the whole work budget.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return zelv::fuzz::FuzzReader<zelv::TExeMeta>(data, size);
}
