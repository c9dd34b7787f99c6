// fuzz-corpus: gif
#include "fuzz_common.h"
#include "metadata/gif_reader.h"

// Hands the input unchanged to the shared harness, instantiated for TGifMeta.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return zelv::fuzz::FuzzReader<zelv::TGifMeta>(data, size);
}
