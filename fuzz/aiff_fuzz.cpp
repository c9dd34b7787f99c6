// fuzz-corpus: aif aiff aifc
#include "fuzz_common.h"
#include "metadata/aiff_reader.h"

// Feeds one input to a fresh AIFF reader, whose values are read back even after a failed load.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return zelv::fuzz::FuzzReader<zelv::TAiffMeta>(data, size);
}
