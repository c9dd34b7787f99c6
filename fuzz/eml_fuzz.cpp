// fuzz-corpus: eml
#include "fuzz_common.h"
#include "metadata/eml_reader.h"

// Parses one input as an e-mail; an Exception ends the load quietly, anything else escapes as a
// finding.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return zelv::fuzz::FuzzReader<zelv::TEmlMeta>(data, size);
}
