// fuzz-corpus: epub docx odt
#include "fuzz_common.h"
#include "metadata/epub_reader.h"
#include "metadata/office_reader.h"

// The three ZIP document readers share the archive and XML code; each gets the same input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zelv::fuzz::FuzzReader<zelv::TEPubMeta>(data, size);
  zelv::fuzz::FuzzReader<zelv::TOOXmlMeta>(data, size);
  return zelv::fuzz::FuzzReader<zelv::TOdfMeta>(data, size);
}
