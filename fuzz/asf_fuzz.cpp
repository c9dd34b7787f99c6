// fuzz-corpus: wma wmv asf
#include "fuzz_common.h"
#include "metadata/asf_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return zelv::fuzz::FuzzReader<zelv::TAsfMeta>(data, size);
}
