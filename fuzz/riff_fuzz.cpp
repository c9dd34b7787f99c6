// fuzz-corpus: wav wave avi webp
#include "fuzz_common.h"
#include "metadata/riff_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return zelv::fuzz::FuzzReader<zelv::TRiffMeta>(data, size);
}
