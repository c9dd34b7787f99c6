// fuzz-corpus: mp3
#include "fuzz_common.h"
#include "metadata/mp3_reader.h"

// Runs the shared reader harness with TMp3Meta over the whole input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return zelv::fuzz::FuzzReader<zelv::TMp3Meta>(data, size);
}
