// The lexical pieces of PDF syntax that the metadata reader and the page-text reader share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zelv::pdf_syntax {

inline bool IsWhite(uint8_t c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }

inline bool IsDelimiter(uint8_t c) {
  switch (c) {
    case '(': case ')': case '<': case '>': case '[': case ']': case '{': case '}': case '/': case '%':
      return true;
    default:
      return IsWhite(c);
  }
}

// One number for an object's (number, generation) pair, for maps and visited sets.
inline uint64_t ObjectKey(int32_t num, int32_t gen) {
  return (uint64_t{static_cast<uint32_t>(num)} << 32) | static_cast<uint32_t>(gen);
}

// After a string's "(" at pos: the position after its balancing ")" (or the end). A backslash
// escapes the byte after it.
inline size_t SkipLiteral(std::string_view text, size_t pos) {
  int64_t depth = 1;
  ++pos;
  while (pos < text.size()) {
    const char c = text[pos];
    if (c == '\\') {
      pos += 2;
      continue;
    }
    ++pos;
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (--depth == 0) return pos;
    }
  }
  return text.size();
}

}  // namespace zelv::pdf_syntax
