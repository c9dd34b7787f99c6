// fuzz-corpus: args
// ExifTool's "-args" output with the block matching, and its capability lists, from hostile text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "metadata/exiftool_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const size_t piece = 1 + data[0] % 64;  // how the output arrives from the pipe
  static const std::vector<std::string> paths = {"/p/a.jpg", "/p/a\nb.jpg", "/q/a.jpg", "/p/tail .jpg", "b.jpg",
                                                 "/", "/p/"};
  size_t values = 0;
  zelv::TExifToolArgsParser parser(paths, [&](size_t index, zelv::TExifToolValues&& block) {
    if (index >= paths.size()) __builtin_trap();
    values += block.size();
  });
  for (size_t at = 0; at < text.size(); at += piece) parser.Feed(text.substr(at, piece));
  parser.Finish();
  zelv::TExifToolCapabilities lists;
  zelv::ParseExifToolCapabilities(text, lists);
  for (size_t i = 1; i < lists.WritableTags.size(); ++i)
    if (!(lists.WritableTags[i - 1] < lists.WritableTags[i])) __builtin_trap();
  return 0;
}
