#include "metadata/base/meta_file_read.h"
#include "metadata/msg_reader.h"

#include <algorithm>
#include <cstring>

#include "metadata/base/stream_helpers.h"
#include "metadata/eml_reader.h"

namespace zelv {

namespace {

constexpr uint32_t kEndOfChain = 0xFFFFFFFEu;
constexpr uint32_t kFree = 0xFFFFFFFFu;
constexpr uint32_t kNoStream = 0xFFFFFFFFu;
constexpr size_t kEntrySize = 128;
const char kHeaderStreamName[] = "__substg1.0_007D001F";

uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24); }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

struct TEntry {
  std::string name;
  uint8_t type = 0;
  uint32_t left = kNoStream, right = kNoStream, child = kNoStream;
  uint32_t start = 0;
  uint64_t size = 0;
};

class TCompoundFile {
public:
  TCompoundFile(TStream& stream, uint32_t sectorShift) : stream_(stream), sectorSize_(1u << sectorShift) {
    fileSectors_ = static_cast<uint64_t>(stream.Size()) / sectorSize_;
  }

  uint32_t SectorSize() const { return sectorSize_; }
  std::vector<uint32_t>& Fat() { return fat_; }

  void ReadSector(uint32_t sector, uint64_t offsetInSector, void* buffer, size_t count) {
    stream_.Seek(static_cast<int64_t>((uint64_t{sector} + 1) * sectorSize_ + offsetInSector));
    stream_.ReadBuffer(buffer, count);
  }

  void AppendSectorEntries(uint32_t sector, std::vector<uint32_t>& table) {
    std::vector<uint8_t> data(sectorSize_);
    ReadSector(sector, 0, data.data(), data.size());
    for (size_t i = 0; i + 4 <= data.size(); i += 4) table.push_back(Le32(&data[i]));
  }

  // The sector numbers of the chain from start: it ends at the end mark, at a number outside
  // the FAT, at a sector met before, after maxSectors, or once the file's sectors are used up.
  std::vector<uint32_t> Chain(uint32_t start, uint64_t maxSectors) const {
    std::vector<uint32_t> sectors;
    std::vector<bool> seen(fat_.size());
    uint32_t s = start;
    while (s < fat_.size() && !seen[s] && sectors.size() < maxSectors && sectors.size() < fileSectors_) {
      seen[s] = true;
      sectors.push_back(s);
      s = fat_[s];
    }
    return sectors;
  }

  // The bytes of the chain, at most maxBytes; never more than the chain really holds.
  std::string ReadChain(uint32_t start, uint64_t maxBytes) {
    std::string out;
    const uint64_t maxSectors = maxBytes / sectorSize_ + 1;
    for (uint32_t s : Chain(start, maxSectors)) {
      const uint64_t take = std::min<uint64_t>(sectorSize_, maxBytes - out.size());
      if (take == 0) break;
      const size_t old = out.size();
      out.resize(old + take);
      ReadSector(s, 0, out.data() + old, take);
    }
    return out;
  }

private:
  TStream& stream_;
  uint32_t sectorSize_;
  uint64_t fileSectors_ = 0;
  std::vector<uint32_t> fat_;
};

TEntry ParseEntry(const uint8_t* p, bool smallSectors) {
  TEntry e;
  const uint16_t nameLength = std::min<uint16_t>(Le16(p + 64), 64);
  if (nameLength >= 2) {
    std::string name = DecodeUTF16LE(std::string_view(reinterpret_cast<const char*>(p), nameLength));
    // The length counts the terminating zero.
    const size_t nul = name.find('\0');
    if (nul != std::string::npos) name.resize(nul);
    while (!name.empty() && static_cast<unsigned char>(name.back()) <= ' ') name.pop_back();
    size_t lead = 0;
    while (lead < name.size() && static_cast<unsigned char>(name[lead]) <= ' ') ++lead;
    e.name = name.substr(lead);
  }
  e.type = p[66];
  e.left = Le32(p + 68);
  e.right = Le32(p + 72);
  e.child = Le32(p + 76);
  e.start = Le32(p + 116);
  e.size = Le32(p + 120);
  // Old writers left garbage in the high half of the size in files with 512-byte sectors.
  if (!smallSectors) e.size |= uint64_t{Le32(p + 124)} << 32;
  return e;
}

}  // namespace

void TMsgMeta::LoadFromStream(TStream& stream) {
  BeginParse();
  if (stream.Size() < 512) return;
  uint8_t header[512];
  stream.Seek(0);
  stream.ReadBuffer(header, sizeof header);
  if (std::memcmp(header, "\xD0\xCF\x11\xE0", 4) != 0) return;
  const uint16_t sectorShift = Le16(header + 30);
  const uint16_t miniShift = Le16(header + 32);
  if ((sectorShift != 9 && sectorShift != 12) || miniShift != 6) return;
  const bool smallSectors = sectorShift == 9;
  const uint32_t miniSize = 1u << miniShift;
  TCompoundFile file(stream, sectorShift);

  const uint32_t fatCount = std::min<uint32_t>(Le32(header + 44), 109);
  for (uint32_t i = 0; i < fatCount; ++i) {
    const uint32_t sector = Le32(header + 76 + 4 * i);
    if (sector == kFree) continue;
    file.AppendSectorEntries(sector, file.Fat());
  }

  // Directory entries; the chain is bounded by the file's own size.
  const std::string dir = file.ReadChain(Le32(header + 48), static_cast<uint64_t>(stream.Size()));
  std::vector<TEntry> entries;
  for (size_t off = 0; off + kEntrySize <= dir.size(); off += kEntrySize)
    entries.push_back(ParseEntry(reinterpret_cast<const uint8_t*>(dir.data() + off), smallSectors));
  if (entries.empty()) return;

  const uint32_t cutoff = Le32(header + 56);
  std::vector<uint32_t> miniFat;
  const uint32_t miniFatCount = Le32(header + 64);
  for (uint32_t s : file.Chain(Le32(header + 60), miniFatCount)) file.AppendSectorEntries(s, miniFat);

  // The mini stream is read lazily: only the mini sectors a header stream uses.
  const TEntry& root = entries[0];
  const std::vector<uint32_t> rootSectors = file.Chain(root.start, UINT64_MAX);
  const uint64_t miniStreamSize = root.size;

  auto readStream = [&](const TEntry& e, uint64_t limit) -> std::string {
    WithinMetaLimit(e.size, std::min(kMaxHeaderStreamBytes, limit));
    const uint64_t size = std::min<uint64_t>({e.size, kMaxHeaderStreamBytes, limit});
    if (size == 0) return {};
    if (e.size >= cutoff) return file.ReadChain(e.start, size);
    std::string out;
    std::vector<bool> seen(miniFat.size());
    uint32_t m = e.start;
    while (out.size() < size && m < miniFat.size() && !seen[m]) {
      seen[m] = true;
      const uint64_t at = uint64_t{m} * miniSize;
      if (at + miniSize > miniStreamSize) break;
      const uint64_t index = at / file.SectorSize();
      const uint64_t take = std::min<uint64_t>(miniSize, size - out.size());
      const size_t old = out.size();
      out.resize(old + take, '\0');
      // Mini sectors past the root's chain lie in the zero-extended part of the mini stream.
      if (index < rootSectors.size()) file.ReadSector(rootSectors[index], at % file.SectorSize(), out.data() + old, take);
      m = miniFat[m];
    }
    return out;
  };

  int streamsLeft = kMaxHeaderStreams;
  uint64_t bytesLeft = kMaxHeaderBytesPerFile;
  auto feed = [&](const TEntry& e) {
    if (streamsLeft <= 0 || bytesLeft == 0) {
      MarkMetaReadCut();
      return;
    }
    --streamsLeft;
    const std::string data = readStream(e, bytesLeft);
    bytesLeft -= std::min<uint64_t>(bytesLeft, data.size());
    const std::string text = DecodeUTF16LE(data);
    if (text.empty()) return;
    TMemoryStream textStream(text);
    Children.GetOrCreateChild<TEmlMeta>(TEmlMeta::kChildPriority)->LoadFromStream(textStream);
  };
  auto isHeaderStream = [](const TEntry& e) { return e.type == 2 && e.name == kHeaderStreamName; };

  // The message's own headers first: an attached message's header stream may stand earlier in
  // the directory. The root's children form a tree through their left and right links.
  uint32_t own = kNoStream;
  {
    std::vector<bool> visited(entries.size());
    std::vector<uint32_t> stack;
    if (root.child < entries.size()) stack.push_back(root.child);
    while (!stack.empty() && own == kNoStream) {
      const uint32_t id = stack.back();
      stack.pop_back();
      if (id >= entries.size() || visited[id]) continue;
      visited[id] = true;
      if (isHeaderStream(entries[id])) own = id;
      stack.push_back(entries[id].left);
      stack.push_back(entries[id].right);
    }
  }
  if (own != kNoStream) feed(entries[own]);
  for (uint32_t i = 0; i < entries.size(); ++i)
    if (i != own && isHeaderStream(entries[i])) feed(entries[i]);
}

}  // namespace zelv
