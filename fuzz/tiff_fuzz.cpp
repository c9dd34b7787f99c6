// fuzz-corpus: tif tiff
#include "fuzz_common.h"
#include "metadata/tiff_reader.h"

// Every reader of the TIFF family over the same input: each accepts other headers (magic 85
// for Panasonic, 20306 for Olympus, the Fujifilm signature) and takes other paths from there.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zelv::fuzz::FuzzReader<zelv::TTiffMeta>(data, size, 4);
  zelv::fuzz::FuzzReader<zelv::TOrfMeta>(data, size, 4);
  zelv::fuzz::FuzzReader<zelv::TRW2Meta>(data, size, 4);
  return zelv::fuzz::FuzzReader<zelv::TRafMeta>(data, size, 4);
}
