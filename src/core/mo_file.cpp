#include "core/mo_file.h"

#include <unordered_set>

#include "core/utf8.h"
#include "platform/exception.h"
#include "platform/file_system.h"

namespace zelv {

namespace {

constexpr uint32_t kSwappedMagic = 0xde120495;
constexpr size_t kHeaderSize = 28;  // magic, revision, count, two table offsets, hash size and offset

uint32_t ReadU32(std::string_view bytes, size_t pos, bool bigEndian) {
  const auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[pos + i])); };
  if (bigEndian) return (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
  return b(0) | (b(1) << 8) | (b(2) << 16) | (b(3) << 24);
}

// The string described by the table entry at tablePos, or false when it lies outside the file.
bool ReadString(std::string_view bytes, size_t tablePos, bool bigEndian, std::string_view& out) {
  const uint64_t length = ReadU32(bytes, tablePos, bigEndian);
  const uint64_t offset = ReadU32(bytes, tablePos + 4, bigEndian);
  if (offset > bytes.size() || length > bytes.size() - offset) return false;
  out = bytes.substr(static_cast<size_t>(offset), static_cast<size_t>(length));
  return true;
}

std::string_view UpToNul(std::string_view s) { return s.substr(0, s.find('\0')); }

}  // namespace

bool TMoFile::LoadFromFile(const std::string& path) {
  entries_.clear();
  std::string bytes;
  try {
    if (!platform::IsRegularFile(path)) return false;
    bytes = platform::ReadWholeFile(path, kMaxFileSize);
  } catch (const Exception&) {
    return false;
  }
  return LoadFromBytes(bytes);
}

bool TMoFile::LoadFromBytes(std::string_view bytes) {
  entries_.clear();
  if (bytes.size() < kHeaderSize || bytes.size() > kMaxFileSize) return false;
  const uint32_t magic = ReadU32(bytes, 0, false);
  bool bigEndian;
  if (magic == kMagic)
    bigEndian = false;
  else if (magic == kSwappedMagic)
    bigEndian = true;
  else
    return false;
  // Only the major revisions 0 and 1 share this layout.
  const uint32_t revision = ReadU32(bytes, 4, bigEndian);
  if ((revision >> 16) > 1) return false;
  const uint64_t count = ReadU32(bytes, 8, bigEndian);
  const uint64_t originals = ReadU32(bytes, 12, bigEndian);
  const uint64_t translations = ReadU32(bytes, 16, bigEndian);
  const uint64_t tableBytes = count * 8;  // cannot overflow: count < 2^32
  if (originals > bytes.size() || tableBytes > bytes.size() - originals) return false;
  if (translations > bytes.size() || tableBytes > bytes.size() - translations) return false;

  std::unordered_map<std::string, std::string> entries;
  std::unordered_set<std::string> fromContext;  // keys that came from an entry with a context
  for (uint64_t i = 0; i < count; ++i) {
    std::string_view original, translation;
    if (!ReadString(bytes, static_cast<size_t>(originals + i * 8), bigEndian, original) ||
        !ReadString(bytes, static_cast<size_t>(translations + i * 8), bigEndian, translation))
      return false;
    std::string_view key = UpToNul(original);
    const std::string_view value = UpToNul(translation);
    // The empty original is the catalogue's header; an empty translation means "not translated".
    if (key.empty() || value.empty()) continue;
    // A broken translation would show as garbage everywhere; the English text is better.
    if (!IsValidUtf8(value)) continue;
    const size_t eot = key.rfind('\x04');
    const bool hasContext = eot != std::string_view::npos;
    if (hasContext) key = key.substr(eot + 1);
    if (key.empty()) continue;
    std::string k(key);
    auto it = entries.find(k);
    if (it == entries.end()) {
      entries.emplace(k, std::string(value));
      if (hasContext) fromContext.insert(std::move(k));
    } else if (!hasContext && fromContext.erase(k) > 0) {
      it->second = std::string(value);
    }
  }
  entries_ = std::move(entries);
  return true;
}

const std::string* TMoFile::Find(std::string_view original) const {
  const auto it = entries_.find(std::string(original));
  return it == entries_.end() ? nullptr : &it->second;
}

}  // namespace zelv
