// fuzz-corpus: png apng
#include "fuzz_common.h"
#include "metadata/png_reader.h"

// Runs the shared reader harness with TPngMeta over the whole input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return zelv::fuzz::FuzzReader<zelv::TPngMeta>(data, size);
}
