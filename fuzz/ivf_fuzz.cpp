// fuzz-corpus: ivf
#include "fuzz_common.h"
#include "metadata/mpeg_reader.h"

// Passes the input whole to the shared harness, instantiated for TIvfMeta.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return zelv::fuzz::FuzzReader<zelv::TIvfMeta>(data, size);
}
