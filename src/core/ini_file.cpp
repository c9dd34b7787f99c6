/*
 * Keeps an INI file in memory as sections holding their lines in file order, and writes it back
 * with comments and other plain lines in place. A constructor reads the file and Parse fills
 * preamble_ and sections_; the value readers go through FindSection and FindEntry, which look up
 * lower-cased names in sectionIndex_ and KeyIndex. Those indexes hold positions in the vectors, so
 * code that removes or inserts elements has to rebuild them afterwards. Changes stay in memory
 * until UpdateFile writes the text of ToText.
 */
#include "core/ini_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <limits>
#include <utility>

#include <unicode/ustring.h>

#include "core/text_encoding.h"
#include "core/utf8.h"
#include "platform/exception.h"
#include "platform/file_system.h"

namespace zelv {
namespace {

// Settings files are small; anything larger is not one of ours.
constexpr uint64_t kMaxIniBytes = 16u << 20;

// Counts SameName calls only, that is the scans of EraseSection and DeleteKey; lookups through the
// indexes leave it alone. Relaxed order is enough, as no other data depends on the count.
std::atomic<uint64_t> nameComparisons{0};

bool SameName(const std::string& a, const std::string& b) {
  nameComparisons.fetch_add(1, std::memory_order_relaxed);
  return a.size() == b.size() && LowerCaseAscii(a) == LowerCaseAscii(b);
}

std::string Trim(const std::string& s) {
  const char* blanks = " \t\r\n\f\v";
  const size_t first = s.find_first_not_of(blanks);
  if (first == std::string::npos) return "";
  const size_t last = s.find_last_not_of(blanks);
  return s.substr(first, last - first + 1);
}

// Unpaired surrogates (an edited file, a cut write) become U+FFFD; an odd last byte is dropped.
std::string Utf16LEToUtf8(std::string_view bytes) {
  std::u16string units(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                     (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  if (units.empty()) return "";
  UErrorCode err = U_ZERO_ERROR;
  int32_t length = 0;
  // The first call just measures: with no buffer ICU reports an overflow error along with the
  // length. err is reset after it, since ICU functions do nothing when entered with a failure
  // code.
  u_strToUTF8WithSub(nullptr, 0, &length, units.data(), static_cast<int32_t>(units.size()), 0xFFFD, nullptr, &err);
  std::string out(static_cast<size_t>(length), '\0');
  err = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), length, &length, units.data(), static_cast<int32_t>(units.size()), 0xFFFD, nullptr, &err);
  if (U_FAILURE(err)) return "";
  out.resize(static_cast<size_t>(length));
  return out;
}

}  // namespace

uint64_t IniNameComparisonsForTest() { return nameComparisons.load(std::memory_order_relaxed); }

TIniFile::TIniFile(const std::string& fileName) : fileName_(fileName) {
  // A file that does not exist gives an empty object, not an error.
  if (!platform::PathExists(fileName)) return;
  std::string bytes = platform::ReadWholeFile(fileName, kMaxIniBytes);
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
    // Remembered so that UpdateFile writes the file back as UTF-16.
    utf16_ = true;
    bytes = Utf16LEToUtf8(std::string_view(bytes).substr(2));
  }
  Parse(bytes);
}

TIniFile::TIniFile(const std::string& fileName, TEncoding encoding) : fileName_(fileName) {
  if (!platform::PathExists(fileName)) return;
  std::string bytes = platform::ReadWholeFile(fileName, kMaxIniBytes);
  if (encoding == TEncoding::Utf16LE) bytes = DecodeUtf16LEText(bytes);
  Parse(bytes);
}

void TIniFile::Parse(const std::string& textIn) {
  std::string_view text = textIn;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(pos, end - pos));
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();

    const std::string trimmed = Trim(line);
    // Text after the first "]" is dropped: "[View] x" opens the section "View". Without a "]" the
    // line goes on as an entry or plain text.
    if (trimmed.size() >= 2 && trimmed.front() == '[') {
      const size_t close = trimmed.find(']');
      if (close != std::string::npos) {
        AddSection(Trim(trimmed.substr(1, close - 1)));
        continue;
      }
    }
    TLine entry;
    const size_t eq = line.find('=');
    const bool comment = trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '#';
    // The first "=" divides the line, so "path = a=b" has the key "path" and the value "a=b"; a
    // line with nothing before the "=" is kept as text.
    if (!comment && eq != std::string::npos && !Trim(line.substr(0, eq)).empty()) {
      entry.IsEntry = true;
      entry.Key = Trim(line.substr(0, eq));
      entry.Value = Trim(line.substr(eq + 1));
    } else {
      entry.Raw = line;
    }
    if (sections_.empty()) {
      // An entry outside any section cannot be looked up; it is kept as text.
      preamble_.push_back(line);
    } else {
      TSection& s = sections_.back();
      // emplace leaves an existing element alone, so with a key given twice the first line answers
      // lookups. The size is taken before push_back and so is the new line's position.
      if (entry.IsEntry) s.KeyIndex.emplace(LowerCaseAscii(entry.Key), s.Lines.size());
      s.Lines.push_back(std::move(entry));
    }
  }
}

// As with keys, the first section of a name is the one lookups find; a later one of the same name
// still keeps its own lines and is written out.
void TIniFile::AddSection(std::string name) {
  sectionIndex_.emplace(LowerCaseAscii(name), sections_.size());
  sections_.push_back(TSection{std::move(name), {}, {}});
}

// Erasing a section moves the later ones down, which makes the stored positions wrong until this
// has run.
void TIniFile::IndexSections() {
  sectionIndex_.clear();
  for (size_t i = 0; i < sections_.size(); ++i) sectionIndex_.emplace(LowerCaseAscii(sections_[i].Name), i);
}

void TIniFile::IndexKeys(TSection& section) {
  section.KeyIndex.clear();
  for (size_t i = 0; i < section.Lines.size(); ++i)
    if (section.Lines[i].IsEntry) section.KeyIndex.emplace(LowerCaseAscii(section.Lines[i].Key), i);
}

const TIniFile::TSection* TIniFile::FindSection(const std::string& section) const {
  const auto it = sectionIndex_.find(LowerCaseAscii(section));
  return it == sectionIndex_.end() ? nullptr : &sections_[it->second];
}

TIniFile::TSection* TIniFile::FindSection(const std::string& section) {
  return const_cast<TSection*>(std::as_const(*this).FindSection(section));
}

const TIniFile::TLine* TIniFile::FindEntry(const std::string& section, const std::string& key) const {
  const TSection* s = FindSection(section);
  if (!s) return nullptr;
  const auto it = s->KeyIndex.find(LowerCaseAscii(key));
  return it == s->KeyIndex.end() ? nullptr : &s->Lines[it->second];
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& defaultValue) const {
  const TLine* line = FindEntry(section, key);
  return line ? line->Value : defaultValue;
}

int32_t TIniFile::ReadInteger(const std::string& section, const std::string& key,
                              int32_t defaultValue) const {
  const TLine* line = FindEntry(section, key);
  if (!line) return defaultValue;
  const std::string& v = line->Value;
  const char* first = v.data();
  const char* last = v.data() + v.size();
  // from_chars takes a minus sign but no plus sign, so a leading "+" is skipped by hand.
  if (first != last && *first == '+') ++first;
  int32_t result = 0;
  const auto [ptr, ec] = std::from_chars(first, last, result);
  // The whole value has to be a number that fits: "12px" stops short of last and 2147483648 is out
  // of range, so both give the default.
  if (ec != std::errc() || ptr != last || first == last) return defaultValue;
  return result;
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key, bool defaultValue) const {
  const TLine* line = FindEntry(section, key);
  if (!line) return defaultValue;
  const std::string v = LowerCaseAscii(line->Value);
  if (v == "1" || v == "true") return true;
  if (v == "0" || v == "false") return false;
  return defaultValue;
}

void TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
  TSection* s = FindSection(section);
  if (!s) {
    AddSection(section);
    s = &sections_.back();
  }
  std::string lowerKey = LowerCaseAscii(key);
  if (const auto it = s->KeyIndex.find(lowerKey); it != s->KeyIndex.end()) {
    s->Lines[it->second].Value = value;
    return;
  }
  TLine entry;
  entry.IsEntry = true;
  entry.Key = key;
  entry.Value = value;
  // New keys go after the section's last entry, before trailing blank lines or comments.
  auto insertAt = s->Lines.end();
  while (insertAt != s->Lines.begin() && !std::prev(insertAt)->IsEntry) --insertAt;
  // No entry was met on the way back, so the new one goes after whatever comments there are. With
  // "a=1" and a blank line, by contrast, insertAt stops between the two.
  if (insertAt == s->Lines.begin()) insertAt = s->Lines.end();
  if (insertAt == s->Lines.end()) {
    s->KeyIndex.emplace(std::move(lowerKey), s->Lines.size());
    s->Lines.push_back(std::move(entry));
  } else {
    s->Lines.insert(insertAt, std::move(entry));
    IndexKeys(*s);
  }
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, int32_t value) {
  WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

bool TIniFile::SectionExists(const std::string& section) const { return FindSection(section) != nullptr; }

bool TIniFile::ValueExists(const std::string& section, const std::string& key) const {
  return FindEntry(section, key) != nullptr;
}

std::vector<std::string> TIniFile::ReadSections() const {
  std::vector<std::string> names;
  for (const TSection& s : sections_) names.push_back(s.Name);
  return names;
}

std::vector<std::string> TIniFile::ReadSection(const std::string& section) const {
  std::vector<std::string> keys;
  if (const TSection* s = FindSection(section))
    for (const TLine& line : s->Lines)
      if (line.IsEntry) keys.push_back(line.Key);
  return keys;
}

void TIniFile::EraseSection(const std::string& section) {
  // Scans all sections instead of using the index: if one of two sections with the same name
  // stayed, lookups would start to find it.
  sections_.erase(std::remove_if(sections_.begin(), sections_.end(),
                                 [&](const TSection& s) { return SameName(s.Name, section); }),
                  sections_.end());
  IndexSections();
}

void TIniFile::DeleteKey(const std::string& section, const std::string& key) {
  if (TSection* s = FindSection(section)) {
    // Likewise with "a=1" and "a=2" in the section, removing the first alone would bring 2 to
    // light.
    s->Lines.erase(std::remove_if(s->Lines.begin(), s->Lines.end(),
                                  [&](const TLine& l) { return l.IsEntry && SameName(l.Key, key); }),
                   s->Lines.end());
    IndexKeys(*s);
  }
}

// Entries come out without the blanks around key and value, " a = 1" as "a=1"; other lines keep
// theirs. The blank line between sections is added only where the text does not already end in
// one, so reading and writing again adds no more.
std::string TIniFile::ToText() const {
  std::string out;
  for (const std::string& line : preamble_) out += line + "\n";
  for (size_t i = 0; i < sections_.size(); ++i) {
    const TSection& s = sections_[i];
    // Sections get a blank line between them so a file written here stays readable.
    if (i > 0 && !(out.size() >= 2 && out.compare(out.size() - 2, 2, "\n\n") == 0)) out += "\n";
    out += "[" + s.Name + "]\n";
    for (const TLine& line : s.Lines) out += (line.IsEntry ? line.Key + "=" + line.Value : line.Raw) + "\n";
  }
  return out;
}

void TIniFile::UpdateFile() const {
  if (!utf16_) {
    std::string text = ToText();
    // A UTF-8 text that begins like the UTF-16 mark would read back as UTF-16: its own mark
    // keeps it UTF-8.
    if (text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0xFF && static_cast<unsigned char>(text[1]) == 0xFE)
      text.insert(0, "\xEF\xBB\xBF");
    platform::WriteFileAtomic(fileName_, text);
    return;
  }
  // Without a mark in front, the first constructor would not take the file for UTF-16 at the next
  // read.
  std::string bytes(ByteOrderMark(kCodePageUTF16LE));
  bytes += EncodeToCodePage(kCodePageUTF16LE, ToText());
  platform::WriteFileAtomic(fileName_, bytes);
}

}  // namespace zelv
