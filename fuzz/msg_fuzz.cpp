// fuzz-corpus: msg
#include "fuzz_common.h"
#include "metadata/msg_reader.h"

// Passes the input unchanged to the shared harness, instantiated for TMsgMeta.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return zelv::fuzz::FuzzReader<zelv::TMsgMeta>(data, size);
}
