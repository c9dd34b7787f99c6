// Builds gettext ".mo" catalogues in memory for the tests of the catalogue reader and the
// language texts.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zelv::test {

inline void AppendU32(std::string& out, uint32_t v, bool bigEndian) {
  for (int i = 0; i < 4; ++i) {
    const int shift = bigEndian ? 24 - 8 * i : 8 * i;
    out += static_cast<char>((v >> shift) & 0xff);
  }
}

inline void PutU32(std::string& out, size_t pos, uint32_t v, bool bigEndian) {
  std::string bytes;
  AppendU32(bytes, v, bigEndian);
  out.replace(pos, 4, bytes);
}

// A catalogue of the pairs (original, translation) in the given order, with a header entry
// first as msgfmt writes it. Strings may hold NULs (plural forms) and "\x04" (contexts).
inline std::string MakeMoFile(const std::vector<std::pair<std::string, std::string>>& pairs,
                              bool bigEndian = false, bool withHeader = true) {
  std::vector<std::pair<std::string, std::string>> all;
  if (withHeader) all.emplace_back("", "Content-Type: text/plain; charset=UTF-8\n");
  all.insert(all.end(), pairs.begin(), pairs.end());
  const uint32_t n = static_cast<uint32_t>(all.size());
  const uint32_t originals = 28;
  const uint32_t translations = originals + 8 * n;
  std::string out;
  AppendU32(out, 0x950412de, bigEndian);
  AppendU32(out, 0, bigEndian);
  AppendU32(out, n, bigEndian);
  AppendU32(out, originals, bigEndian);
  AppendU32(out, translations, bigEndian);
  AppendU32(out, 0, bigEndian);  // no hash table
  AppendU32(out, 0, bigEndian);
  out.resize(translations + 8 * n);
  for (uint32_t i = 0; i < n; ++i) {
    for (int which = 0; which < 2; ++which) {
      const std::string& s = which == 0 ? all[i].first : all[i].second;
      const size_t entry = (which == 0 ? originals : translations) + 8 * i;
      PutU32(out, entry, static_cast<uint32_t>(s.size()), bigEndian);
      PutU32(out, entry + 4, static_cast<uint32_t>(out.size()), bigEndian);
      out += s;
      out += '\0';
    }
  }
  return out;
}

}  // namespace zelv::test
