// fuzz-corpus: tif tiff
#include "fuzz_common.h"
#include "metadata/exif_reader.h"

// An EXIF block as the JPEG, PNG and PSD readers hand it over: a stream holding the TIFF
// structure and nothing else.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return zelv::fuzz::FuzzReader<zelv::TExif>(data, size);
}
