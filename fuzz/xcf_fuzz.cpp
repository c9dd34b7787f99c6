// fuzz-corpus: xcf
#include "fuzz_common.h"
#include "metadata/xcf_reader.h"

// Runs the shared reader harness with TXcfMeta over the whole input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return zelv::fuzz::FuzzReader<zelv::TXcfMeta>(data, size);
}
