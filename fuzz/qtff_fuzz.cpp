// fuzz-corpus: mp4 mov m4a heic avif
#include "fuzz_common.h"
#include "metadata/qtff_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return zelv::fuzz::FuzzReader<zelv::TQtffMeta>(data, size);
}
