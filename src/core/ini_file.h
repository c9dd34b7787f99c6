// A small INI file: "[section]" lines and "name=value" lines below them. Section and key names
// are looked up ignoring ASCII case, as Windows does; their spelling is kept when written back.
// Lines that are not entries (comments starting with ";" or "#", blank lines, text before the
// first section) survive a round trip.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace zelv {

class TIniFile {
public:
  // Reads the file; a missing file is an empty one. Throws EInOutError when the file exists but
  // cannot be read. A file that starts with the UTF-16 little-endian byte-order mark is read as
  // UTF-16 (unpaired surrogates become U+FFFD) and written back the same way; any other as UTF-8.
  explicit TIniFile(const std::string& fileName);
  // Files of other programs that write UTF-16 little-endian text (a byte-order mark is skipped,
  // an odd last byte dropped, a lone surrogate read as U+FFFD).
  enum class TEncoding : uint8_t { Utf8, Utf16LE };
  TIniFile(const std::string& fileName, TEncoding encoding);

  const std::string& FileName() const { return fileName_; }

  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& defaultValue) const;
  // A value that is not a decimal integer of 32 bits gives the default.
  int32_t ReadInteger(const std::string& section, const std::string& key, int32_t defaultValue) const;
  // "1" and "true" give true, "0" and "false" false (ignoring case), anything else the default.
  bool ReadBool(const std::string& section, const std::string& key, bool defaultValue) const;

  // Sets a value, adding the section and the key when they are missing. Changes stay in memory
  // until UpdateFile.
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& key, int32_t value);
  void WriteBool(const std::string& section, const std::string& key, bool value);

  bool SectionExists(const std::string& section) const;
  bool ValueExists(const std::string& section, const std::string& key) const;
  // Section names in file order.
  std::vector<std::string> ReadSections() const;
  // The key names of a section in file order.
  std::vector<std::string> ReadSection(const std::string& section) const;
  void EraseSection(const std::string& section);
  void DeleteKey(const std::string& section, const std::string& key);

  // Whether UpdateFile writes UTF-16 little-endian with its byte-order mark.
  bool IsUtf16() const { return utf16_; }
  void SetUtf16(bool utf16) { utf16_ = utf16; }

  // The text that UpdateFile writes (UTF-8, before any conversion).
  std::string ToText() const;
  // Writes the file atomically (temporary file renamed over the target). Throws EInOutError.
  void UpdateFile() const;

private:
  struct TLine {
    bool IsEntry = false;
    std::string Key;    // entries: the trimmed name
    std::string Value;  // entries: the trimmed value
    std::string Raw;    // other lines: the line as read
  };
  struct TSection {
    std::string Name;
    std::vector<TLine> Lines;
    // Lower-cased key -> index in Lines of its first entry, so that reading every key of a big
    // section stays linear.
    std::unordered_map<std::string, size_t> KeyIndex;
  };

  void Parse(const std::string& text);
  const TSection* FindSection(const std::string& section) const;
  TSection* FindSection(const std::string& section);
  const TLine* FindEntry(const std::string& section, const std::string& key) const;
  void AddSection(std::string name);
  void IndexSections();
  static void IndexKeys(TSection& section);

  std::string fileName_;
  bool utf16_ = false;
  std::vector<std::string> preamble_;  // lines before the first section
  std::vector<TSection> sections_;
  std::unordered_map<std::string, size_t> sectionIndex_;  // lower-cased name -> first such section
};

// How many times names were compared one by one since the program started; tests use it to see
// that looking names up does not walk the whole file.
uint64_t IniNameComparisonsForTest();

}  // namespace zelv
