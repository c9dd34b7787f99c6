// fuzz-corpus: jp2 jxl mj2
#include "fuzz_common.h"
#include "metadata/jpeg2000_reader.h"

// Gives the whole input to the shared harness with TJpeg2000Meta as reader.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return zelv::fuzz::FuzzReader<zelv::TJpeg2000Meta>(data, size);
}
