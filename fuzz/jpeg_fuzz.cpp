// fuzz-corpus: jpg jpeg jps
#include "fuzz_common.h"
#include "metadata/jpeg_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return zelv::fuzz::FuzzReader<zelv::TJpegMeta>(data, size);
}
