// fuzz-corpus: bmp ico cur
#include "fuzz_common.h"
#include "metadata/bmp_reader.h"

// Bitmaps and icons share this target: both readers see every input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zelv::fuzz::FuzzReader<zelv::TBmpMeta>(data, size);
  return zelv::fuzz::FuzzReader<zelv::TIcoMeta>(data, size);
}
