// fuzz-corpus: mkv webm
#include "fuzz_common.h"
#include "metadata/matroska_reader.h"

// Hands the input as it comes to FuzzReader, instantiated for TMatroskaMeta.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return zelv::fuzz::FuzzReader<zelv::TMatroskaMeta>(data, size);
}
