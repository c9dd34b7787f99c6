// fuzz-corpus: pdf
#include "fuzz_common.h"
#include "metadata/pdf_reader.h"

// Gives the whole input to the shared harness with TPdfMeta as reader.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return zelv::fuzz::FuzzReader<zelv::TPdfMeta>(data, size);
}
