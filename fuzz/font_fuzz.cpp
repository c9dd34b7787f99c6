// fuzz-corpus: otf ttf
#include "fuzz_common.h"
#include "metadata/font_reader.h"

// Puts OpenType and TrueType seeds alike through one reader, clearing the key registry after each
// run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return zelv::fuzz::FuzzReader<zelv::TOtfMeta>(data, size);
}
