// fuzz-corpus: pdf
#include <string>
#include <vector>

#include "fuzz_common.h"
#include "metadata/pdf_reader.h"

// The page texts of one input; the limit is smaller than the program's so that a run spends
// its time on parsing rather than on copying text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zelv::fuzz::InitOnce();
  zelv::TMemoryStream stream(data, size);
  zelv::TPdfMeta reader;
  try {
    const std::vector<std::string> pages = reader.GetPageTexts(stream, 4u << 20);
    size_t total = 0;
    for (const std::string& page : pages) total += page.size();
    (void)total;
  } catch (const zelv::Exception&) {
  }
  return 0;
}
