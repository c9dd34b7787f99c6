// The one rule that splits a file name into base name and extension. Kept apart from the rest of
// the path helpers: it is pure text, and the script worker uses it too.
#include "platform/paths.h"

namespace zelv::platform {

size_t ExtensionDot(std::string_view path) {
  const size_t slash = path.rfind('/');
  const size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
  const size_t baseStart = path.find_first_not_of('.', nameStart);
  if (baseStart == std::string_view::npos) return std::string_view::npos;
  const size_t dot = path.rfind('.');
  return dot != std::string_view::npos && dot > baseStart ? dot : std::string_view::npos;
}

std::string ExtractFileExt(const std::string& path) {
  const size_t dot = ExtensionDot(path);
  return dot == std::string::npos ? std::string() : path.substr(dot);
}

}  // namespace zelv::platform
