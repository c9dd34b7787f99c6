// A reader of gettext ".mo" catalogues. Catalogues come with the program but can be replaced by
// anyone, so every offset and length is checked against the file before it is used, and a file
// that does not hold together is refused as a whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zelv {

class TMoFile {
public:
  static constexpr uint32_t kMagic = 0x950412de;
  // Our catalogues are a few hundred kilobytes; anything far larger is not one of them.
  static constexpr uint64_t kMaxFileSize = 16u * 1024 * 1024;

  // Replaces the entries with those of the file. False, with no entries, when the file is
  // missing, not a regular file, too large or damaged.
  bool LoadFromFile(const std::string& path);
  // The same for the bytes of a catalogue.
  bool LoadFromBytes(std::string_view bytes);

  // The translation of an original text, nullptr when there is none. Keys and values are cut at
  // their first NUL, so a plural entry is found by its singular and gives its first form; a
  // context ("context\x04text") is dropped, and an entry without context wins over one with.
  const std::string* Find(std::string_view original) const;
  size_t Count() const { return entries_.size(); }
  void Clear() { entries_.clear(); }

private:
  std::unordered_map<std::string, std::string> entries_;
};

}  // namespace zelv
