#include "core/html_text.h"

#include <cstdint>
#include <cstring>

namespace zelv {

namespace {

// The length of the start of text that holds none of & < > " ', eight bytes at a time: most
// names and paths hold none at all.
size_t PlainHtmlPrefix(std::string_view text) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
  // A zero byte of word XOR c is a byte equal to c.
  auto holds = [](uint64_t word, char c) {
    const uint64_t v = word ^ (kOnes * static_cast<unsigned char>(c));
    return (v - kOnes) & ~v & kHigh;
  };
  size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    if (holds(word, '&') | holds(word, '<') | holds(word, '>') | holds(word, '"') | holds(word, '\'')) break;
  }
  return i;
}

}  // namespace

void AppendHtmlEscaped(std::string& out, std::string_view text) {
  size_t start = 0;
  for (size_t i = PlainHtmlPrefix(text); i < text.size(); ++i) {
    const char* entity = nullptr;
    switch (text[i]) {
      case '&': entity = "&amp;"; break;
      case '<': entity = "&lt;"; break;
      case '>': entity = "&gt;"; break;
      case '"': entity = "&quot;"; break;
      case '\'': entity = "&#39;"; break;
      default: continue;
    }
    out.append(text.substr(start, i - start));
    out.append(entity);
    start = i + 1;
  }
  out.append(text.substr(start));
}

std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendHtmlEscaped(out, text);
  return out;
}

}  // namespace zelv
