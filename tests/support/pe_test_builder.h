// Builds small Windows programs for the tests: the DOS and PE headers, a section table and a
// resource section holding version resources. Nothing else of a program is there.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zelv::test::pe {

inline std::string U16(uint32_t v) { return {char(v & 0xFF), char((v >> 8) & 0xFF)}; }
inline std::string U32(uint32_t v) { return U16(v & 0xFFFF) + U16(v >> 16); }
inline std::string Wide(const std::string& ascii) {
  std::string out;
  for (char c : ascii) out += std::string(1, c) + '\0';
  return out;
}
inline void Pad4(std::string& bytes) { bytes.resize((bytes.size() + 3) & ~size_t{3}, '\0'); }

// One node of a version resource: header, key, value and children, each 32-bit aligned.
inline std::string Node(const std::string& key, const std::string& value, uint16_t valueLength, uint16_t type,
                        const std::vector<std::string>& children = {}) {
  std::string body = Wide(key) + std::string(2, '\0');
  std::string bytes = U16(0) + U16(valueLength) + U16(type) + body;
  Pad4(bytes);
  bytes += value;
  for (const std::string& child : children) {
    Pad4(bytes);
    bytes += child;
  }
  bytes.replace(0, 2, U16(static_cast<uint32_t>(bytes.size())));
  return bytes;
}

inline std::string Text(const std::string& key, const std::string& value) {
  return Node(key, Wide(value) + std::string(2, '\0'), static_cast<uint16_t>(value.size() + 1), 1);
}

struct Table {
  std::string Key;  // "040904B0"
  std::vector<std::pair<std::string, std::string>> Strings;
};

// A VS_VERSIONINFO with its fixed information, the string tables and the translations.
inline std::string VersionInfo(const std::vector<Table>& tables,
                               const std::vector<std::pair<uint16_t, uint16_t>>& translations = {}) {
  std::vector<std::string> tableNodes;
  for (const Table& table : tables) {
    std::vector<std::string> texts;
    for (const auto& [key, value] : table.Strings) texts.push_back(Text(key, value));
    tableNodes.push_back(Node(table.Key, "", 0, 1, texts));
  }
  std::vector<std::string> children{Node("StringFileInfo", "", 0, 1, tableNodes)};
  if (!translations.empty()) {
    std::string pairs;
    for (const auto& [language, codePage] : translations) pairs += U16(language) + U16(codePage);
    children.push_back(
        Node("VarFileInfo", "", 0, 1, {Node("Translation", pairs, static_cast<uint16_t>(pairs.size()), 0)}));
  }
  const std::string fixed = U32(0xFEEF04BD) + std::string(48, '\0');
  return Node("VS_VERSION_INFO", fixed, static_cast<uint16_t>(fixed.size()), 0, children);
}

struct Options {
  bool Pe32Plus = true;
  // Resources of type 16, name 1, one per language, in this order.
  std::vector<std::string> Languages;
  // Bytes of a code section laid out after the resources.
  uint32_t CodeBytes = 0;
};

constexpr uint32_t kResourceRva = 0x1000;
constexpr uint32_t kResourceOffset = 0x400;

// The resource section: root (an icon type first, then type 16), names, languages, data entries
// and the data.
inline std::string ResourceSection(const std::vector<std::string>& languages) {
  const auto directory = [](uint16_t ids) { return std::string(12, '\0') + U16(0) + U16(ids); };
  const uint32_t n = static_cast<uint32_t>(languages.size());
  const uint32_t root = 0, icons = 16 + 2 * 8, names = icons + 16, langs = names + 16 + 8;
  const uint32_t entries = langs + 16 + 8 * n;
  const uint32_t dataStart = entries + 16 * n;
  std::string bytes = directory(2) + U32(3) + U32(0x80000000u | icons) + U32(16) + U32(0x80000000u | names);
  (void)root;
  bytes += directory(0);                                                  // icons: empty
  bytes += directory(1) + U32(1) + U32(0x80000000u | langs);              // names
  bytes += directory(static_cast<uint16_t>(n));
  for (uint32_t i = 0; i < n; ++i) bytes += U32(0x409 + i) + U32(entries + 16 * i);
  uint32_t data = dataStart;
  for (const std::string& language : languages) {
    bytes += U32(kResourceRva + data) + U32(static_cast<uint32_t>(language.size())) + U32(0) + U32(0);
    data += static_cast<uint32_t>((language.size() + 3) & ~size_t{3});
  }
  for (const std::string& language : languages) {
    bytes += language;
    Pad4(bytes);
  }
  return bytes;
}

inline std::string Program(const Options& options) {
  const std::string resources = ResourceSection(options.Languages);
  const uint16_t optionalSize = options.Pe32Plus ? 240 : 224;
  const uint32_t directories = options.Pe32Plus ? 108 : 92;
  const uint16_t sections = options.CodeBytes > 0 ? 2 : 1;

  std::string file = "MZ" + std::string(0x3A, '\0') + U32(0x40);
  file += "PE" + std::string(2, '\0') + U16(options.Pe32Plus ? 0x8664 : 0x14C) + U16(sections) + U32(0) + U32(0) +
          U32(0) + U16(optionalSize) + U16(0x22);
  std::string optional = U16(options.Pe32Plus ? 0x20B : 0x10B);
  optional.resize(directories, '\0');
  optional += U32(16);
  for (int i = 0; i < 16; ++i)
    optional += i == 2 ? U32(kResourceRva) + U32(static_cast<uint32_t>(resources.size())) : U32(0) + U32(0);
  file += optional;
  const auto section = [](const char* name, uint32_t rva, uint32_t size, uint32_t offset) {
    std::string s(name);
    s.resize(8, '\0');
    return s + U32(size) + U32(rva) + U32(size) + U32(offset) + std::string(16, '\0');
  };
  const uint32_t resourceSize = static_cast<uint32_t>((resources.size() + 0x1FF) & ~size_t{0x1FF});
  file += section(".rsrc", kResourceRva, resourceSize, kResourceOffset);
  if (options.CodeBytes > 0) file += section(".text", 0x100000, options.CodeBytes, kResourceOffset + resourceSize);
  file.resize(kResourceOffset, '\0');
  file += resources;
  file.resize(kResourceOffset + resourceSize, '\0');
  file += std::string(options.CodeBytes, '\xCC');
  return file;
}

// A program with one version resource of these strings in table 040904B0.
inline std::string ProgramWithVersion(const std::vector<std::pair<std::string, std::string>>& strings,
                                      bool pe32Plus = true) {
  Options options;
  options.Pe32Plus = pe32Plus;
  options.Languages = {VersionInfo({{"040904B0", strings}}, {{0x409, 0x4B0}})};
  return Program(options);
}

}  // namespace zelv::test::pe
