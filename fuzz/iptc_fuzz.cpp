// fuzz-corpus: iptc
#include "fuzz_common.h"
#include "metadata/iptc_reader.h"

// Runs the shared reader harness with TIptc over the whole input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return zelv::fuzz::FuzzReader<zelv::TIptc>(data, size);
}
