// fuzz-corpus: epub docx odt
#include "fuzz_common.h"
#include "metadata/epub_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return zelv::fuzz::FuzzReader<zelv::TEPubMeta>(data, size);
}
