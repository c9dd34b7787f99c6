// fuzz-corpus: xmp
#include <string_view>

#include "fuzz_common.h"
#include "metadata/xmp_extended_reader.h"
#include "metadata/xmp_reader.h"

namespace {

// The same bytes as extended XMP: split at each "|", every piece one chunk (GUID, full length,
// offset, data), the way the JPEG reader hands over its segments.
void FuzzExtended(const uint8_t* data, size_t size) {
  zelv::TXmpExtended extended;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  {
    // One file's reading, as in a JPEG: the chunks' reads and the whole text draw on its budget.
    const zelv::TMetaFileRead read;
    size_t start = 0;
    try {
      while (start <= input.size()) {
        size_t end = input.find('|', start);
        if (end == std::string_view::npos) end = input.size();
        zelv::TMemoryStream chunk(input.data() + start, end - start);
        extended.LoadFromStream(chunk);
        start = end + 1;
      }
      extended.MergeExtension();
    } catch (const zelv::Exception&) {
    }
    if (extended.BytesGathered() > input.size()) __builtin_trap();
  }
  zelv::fuzz::Exercise(extended);
  zelv::ClearMetaKeyRegistry();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Both readings draw on the limits set here, each on half of the work.
  zelv::fuzz::FuzzReader<zelv::TXmp>(data, size, 2);
  FuzzExtended(data, size);
  return 0;
}
