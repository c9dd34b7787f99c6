#include "metadata/base/meta_file_read.h"
#include "metadata/exe_reader.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "metadata/base/stream_helpers.h"
#include "metadata/base/streams.h"
#include "platform/exception.h"

namespace zelv {

namespace {

// The section table of a real program is short; the loader refuses more than this.
constexpr uint16_t kMaxSections = 96;
// A version resource holds a few hundred bytes; its own 16-bit lengths cap it at 64 KiB.
constexpr uint32_t kMaxResourceBytes = 1u << 20;
constexpr size_t kMaxStringBytes = 64u << 10;
constexpr uint32_t kVersionResourceType = 16;
constexpr uint32_t kHighBit = 0x80000000u;
// wLength, wValueLength and wType of every version-resource node.
constexpr size_t kNodeHeader = 6;

[[noreturn]] void NoVersionInfo() { throw Exception("The file has no version information"); }

struct Section {
  uint32_t VirtualAddress = 0;
  uint32_t VirtualSize = 0;
  uint32_t RawSize = 0;
  uint32_t RawOffset = 0;
};

// A run of the file: where an RVA lies and how many bytes of its section follow it there.
struct FileRange {
  int64_t Offset = 0;
  int64_t Length = 0;
};

// Maps rva into the file through the section that holds it; false when no section's file
// bytes hold it.
bool MapRva(const std::vector<Section>& sections, int64_t fileSize, uint32_t rva, FileRange& range) {
  for (const Section& s : sections) {
    const uint32_t span = s.VirtualSize != 0 ? std::min(s.VirtualSize, s.RawSize) : s.RawSize;
    if (rva < s.VirtualAddress || int64_t{rva} - s.VirtualAddress >= span) continue;
    const int64_t delta = int64_t{rva} - s.VirtualAddress;
    range.Offset = int64_t{s.RawOffset} + delta;
    range.Length = std::min<int64_t>(int64_t{span} - delta, fileSize - range.Offset);
    if (range.Length <= 0) return false;
    return true;
  }
  return false;
}

// The resource directory from its root: offsets inside it are relative to Root and must stay
// within Root + Length.
class ResourceTree {
public:
  ResourceTree(TStream& stream, FileRange range) : stream_(stream), range_(range) {}

  // The offset of the data entry of type 16, its first name and its first language; -1 when
  // the path is not there.
  int64_t FindVersionEntry() {
    int64_t directory = 0;
    for (int level = 0; level < 3; ++level) {
      if (!visited_.insert(directory).second) return -1;
      const int64_t entry = level == 0 ? FindEntry(directory, kVersionResourceType) : FirstEntry(directory);
      if (entry < 0) return -1;
      stream_.Seek(range_.Offset + entry + 4);
      const uint32_t target = stream_.ReadU32LE();
      const bool isDirectory = (target & kHighBit) != 0;
      const int64_t offset = target & ~kHighBit;
      // Names and types are directories, the languages under them data entries.
      if (isDirectory != (level < 2)) return -1;
      if (level == 2) return offset + 16 <= range_.Length ? offset : -1;
      directory = offset;
    }
    return -1;
  }

private:
  // The number of entries of the directory at offset, bounded by the bytes the section holds.
  int64_t EntryCount(int64_t directory) {
    if (directory + 16 > range_.Length) return 0;
    stream_.Seek(range_.Offset + directory + 12);
    const int64_t count = int64_t{stream_.ReadU16LE()} + stream_.ReadU16LE();
    return std::min(count, (range_.Length - directory - 16) / 8);
  }

  int64_t FindEntry(int64_t directory, uint32_t id) {
    const int64_t count = EntryCount(directory);
    for (int64_t i = 0; i < count; ++i) {
      const int64_t entry = directory + 16 + i * 8;
      stream_.Seek(range_.Offset + entry);
      if (stream_.ReadU32LE() == id) return entry;
    }
    return -1;
  }

  int64_t FirstEntry(int64_t directory) { return EntryCount(directory) > 0 ? directory + 16 : -1; }

  TStream& stream_;
  FileRange range_;
  std::set<int64_t> visited_;
};

// One node of the version resource: a key, a value and children, each 32-bit aligned.
struct Node {
  std::string Key;
  size_t ValueStart = 0;
  size_t ValueLength = 0;  // as the node states it
  size_t ChildStart = 0;
  size_t End = 0;
};

size_t Align4(size_t offset) { return (offset + 3) & ~size_t{3}; }

// A zero-terminated UTF-16LE text at offset, ending at limit at the latest and cut at 64 KiB;
// next receives the offset after the terminator.
std::string ReadText(std::string_view data, size_t offset, size_t limit, size_t* next) {
  size_t end = offset;
  while (end + 1 < limit && (data[end] != 0 || data[end + 1] != 0)) end += 2;
  if (next) *next = std::min(end + 2, limit);
  WithinMetaLimit(end - offset, kMaxStringBytes);
  const size_t length = std::min(end - offset, kMaxStringBytes);
  return DecodeUTF16LE(data.substr(offset, length));
}

// Reads the node at offset if it lies within parentEnd; a length shorter than its header or
// running past its parent ends the level.
bool ReadNode(std::string_view data, size_t offset, size_t parentEnd, Node& node) {
  if (offset + kNodeHeader > parentEnd) return false;
  const auto u16 = [&](size_t at) {
    return static_cast<size_t>(static_cast<uint8_t>(data[at]) | static_cast<uint8_t>(data[at + 1]) << 8);
  };
  const size_t length = u16(offset);
  if (length < kNodeHeader || offset + length > parentEnd) return false;
  node.End = offset + length;
  node.ValueLength = u16(offset + 2);
  size_t afterKey = 0;
  node.Key = ReadText(data, offset + kNodeHeader, node.End, &afterKey);
  node.ValueStart = std::min(Align4(afterKey), node.End);
  node.ChildStart = node.ValueStart;
  return true;
}

struct StringTable {
  std::string Key;
  std::map<std::string, std::string> Strings;
};

struct VersionInfo {
  std::vector<StringTable> Tables;
  std::string Translation;  // "040904B0" of the first translation entry
};

void ReadStringTables(std::string_view data, const Node& parent, VersionInfo& info) {
  Node table;
  for (size_t at = parent.ChildStart; ReadNode(data, at, parent.End, table); at = Align4(table.End)) {
    StringTable& entry = info.Tables.emplace_back();
    entry.Key = table.Key;
    Node text;
    for (size_t s = table.ChildStart; ReadNode(data, s, table.End, text); s = Align4(text.End)) {
      // The value length of a text counts characters in some programs and bytes in others;
      // the text runs to its terminator within the node either way.
      entry.Strings.emplace(text.Key, ReadText(data, text.ValueStart, text.End, nullptr));
    }
  }
}

void ReadTranslation(std::string_view data, const Node& parent, VersionInfo& info) {
  Node var;
  for (size_t at = parent.ChildStart; ReadNode(data, at, parent.End, var); at = Align4(var.End)) {
    if (var.Key != "Translation" || var.ValueStart + 4 > var.End || var.ValueLength < 4) continue;
    const auto u16 = [&](size_t p) {
      return static_cast<unsigned>(static_cast<uint8_t>(data[p]) | static_cast<uint8_t>(data[p + 1]) << 8);
    };
    char key[9];
    std::snprintf(key, sizeof key, "%04X%04X", u16(var.ValueStart), u16(var.ValueStart + 2));
    if (info.Translation.empty()) info.Translation = key;
  }
}

std::string UpperHex(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

VersionInfo ParseVersionInfo(std::string_view data) {
  VersionInfo info;
  Node root;
  if (!ReadNode(data, 0, data.size(), root) || root.Key != "VS_VERSION_INFO") NoVersionInfo();
  // The fixed file information comes first as the root's value.
  root.ChildStart = std::min(Align4(root.ValueStart + root.ValueLength), root.End);
  Node child;
  for (size_t at = root.ChildStart; ReadNode(data, at, root.End, child); at = Align4(child.End)) {
    if (child.Key == "StringFileInfo") ReadStringTables(data, child, info);
    else if (child.Key == "VarFileInfo") ReadTranslation(data, child, info);
  }
  return info;
}

std::string ReadVersionResource(TStream& stream) {
  const int64_t fileSize = stream.Size();
  stream.Seek(0);
  if (fileSize < 64 || stream.ReadU16LE() != 0x5A4D) NoVersionInfo();  // "MZ"
  stream.Seek(0x3C);
  const int64_t peOffset = stream.ReadU32LE();
  if (peOffset + 24 > fileSize) NoVersionInfo();
  stream.Seek(peOffset);
  if (stream.ReadU32LE() != 0x00004550) NoVersionInfo();  // "PE\0\0"; NE and LE files stop here
  stream.Seek(2, TSeekOrigin::soCurrent);
  const uint16_t sectionCount = stream.ReadU16LE();
  stream.Seek(12, TSeekOrigin::soCurrent);
  const uint16_t optionalSize = stream.ReadU16LE();
  const int64_t optional = peOffset + 24;
  if (sectionCount == 0 || sectionCount > kMaxSections || optional + optionalSize > fileSize) NoVersionInfo();

  stream.Seek(optional);
  const uint16_t magic = stream.ReadU16LE();
  int64_t directories = 0;
  if (magic == 0x10B) directories = 92;        // PE32
  else if (magic == 0x20B) directories = 108;  // PE32+
  else NoVersionInfo();
  // The resource directory is the third data directory.
  if (directories + 4 + 3 * 8 > optionalSize) NoVersionInfo();
  stream.Seek(optional + directories);
  if (stream.ReadU32LE() < 3) NoVersionInfo();
  stream.Seek(optional + directories + 4 + 2 * 8);
  const uint32_t resourceRva = stream.ReadU32LE();
  if (resourceRva == 0) NoVersionInfo();

  std::vector<Section> sections(sectionCount);
  stream.Seek(optional + optionalSize);
  for (Section& s : sections) {
    stream.Seek(8, TSeekOrigin::soCurrent);
    s.VirtualSize = stream.ReadU32LE();
    s.VirtualAddress = stream.ReadU32LE();
    s.RawSize = stream.ReadU32LE();
    s.RawOffset = stream.ReadU32LE();
    stream.Seek(16, TSeekOrigin::soCurrent);
  }

  FileRange tree;
  if (!MapRva(sections, fileSize, resourceRva, tree)) NoVersionInfo();
  ResourceTree resources(stream, tree);
  const int64_t entry = resources.FindVersionEntry();
  if (entry < 0) NoVersionInfo();
  stream.Seek(tree.Offset + entry);
  const uint32_t dataRva = stream.ReadU32LE();
  const uint32_t dataSize = stream.ReadU32LE();
  FileRange data;
  if (!MapRva(sections, fileSize, dataRva, data)) NoVersionInfo();
  WithinMetaLimit(std::min<uint64_t>(dataSize, static_cast<uint64_t>(data.Length)), kMaxResourceBytes);
  const uint32_t size = static_cast<uint32_t>(std::min<int64_t>({int64_t{dataSize}, data.Length, int64_t{kMaxResourceBytes}}));
  std::string bytes;
  stream.Seek(data.Offset);
  StreamReadRaw(stream, bytes, size);
  return bytes;
}

}  // namespace

void TExeMeta::LoadFromStream(TStream& stream) {
  BeginParse();
  const std::string resource = ReadVersionResource(stream);
  const VersionInfo info = ParseVersionInfo(resource);
  if (info.Tables.empty()) NoVersionInfo();
  // The table of the first translation the program declares, else the first one.
  const StringTable* table = &info.Tables.front();
  for (const StringTable& t : info.Tables) {
    if (!info.Translation.empty() && UpperHex(t.Key) == info.Translation) {
      table = &t;
      break;
    }
  }
  const auto text = [&](const char* key) {
    const auto found = table->Strings.find(key);
    return found != table->Strings.end() ? found->second : std::string();
  };
  const std::string productVersion = text("ProductVersion");
  AddValue("Product", text("ProductName"));
  AddValue("Version", productVersion);
  const size_t dot = productVersion.find('.');
  AddValue("VersionMajor", productVersion.substr(0, dot));
  if (dot != std::string::npos) {
    const size_t next = productVersion.find('.', dot + 1);
    AddValue("VersionMinor", productVersion.substr(dot + 1, next == std::string::npos ? next : next - dot - 1));
  }
  AddValue("FileVersion", text("FileVersion"));
  AddValue("Company", text("CompanyName"));
  AddValue("Description", text("FileDescription"));
}

}  // namespace zelv
