// fuzz-corpus: ogg opus ogv
#include "fuzz_common.h"
#include "metadata/ogg_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return zelv::fuzz::FuzzReader<zelv::TOggMeta>(data, size);
}
