// fuzz-corpus: flac
#include "fuzz_common.h"
#include "metadata/flac_reader.h"

// Reads one input as FLAC; inputs under 64 KiB get the smaller read limits.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return zelv::fuzz::FuzzReader<zelv::TFlacMeta>(data, size);
}
