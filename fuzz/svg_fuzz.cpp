// fuzz-corpus: svg
#include "fuzz_common.h"
#include "metadata/svg_reader.h"

// Passes the input whole to the shared harness, instantiated for TSvgMeta.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return zelv::fuzz::FuzzReader<zelv::TSvgMeta>(data, size);
}
