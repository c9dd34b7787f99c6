// fuzz-corpus: psd
#include "fuzz_common.h"
#include "metadata/psd_reader.h"

// Hands the input unchanged to the shared harness, instantiated for TPsdMeta.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return zelv::fuzz::FuzzReader<zelv::TPsdMeta>(data, size);
}
