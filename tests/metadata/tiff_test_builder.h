// Builds TIFF structures byte by byte for the EXIF and TIFF reader tests: directories with
// entries of any type, values placed after the directories, pointers between directories and
// to blobs resolved when the bytes are made. Offsets count from the TIFF header.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zelv::test {

class TTiffBuilder {
public:
  explicit TTiffBuilder(bool bigEndian = false, uint16_t magic = 42, const char* order = nullptr)
      : bigEndian_(bigEndian), magic_(magic), order_(order ? order : bigEndian ? "MM" : "II") {}

  bool BigEndian() const { return bigEndian_; }

  // A new directory; the first one made is IFD0.
  int AddIfd() {
    ifds_.emplace_back();
    return static_cast<int>(ifds_.size()) - 1;
  }
  // Bytes placed after the directories; entries can point at them.
  int AddBlob(std::string bytes) {
    blobs_.push_back(std::move(bytes));
    return static_cast<int>(blobs_.size()) - 1;
  }
  // The "next directory" field of a directory: another directory, or a raw number.
  void SetNext(int ifd, int nextIfd) { ifds_[ifd].Next = nextIfd; }
  void SetNextRaw(int ifd, uint32_t offset) {
    ifds_[ifd].NextRaw = offset;
    ifds_[ifd].HasNextRaw = true;
  }
  // Claims a different entry count than the entries written (the entries are still written).
  void SetCountRaw(int ifd, uint16_t count) {
    ifds_[ifd].CountRaw = count;
    ifds_[ifd].HasCountRaw = true;
  }

  // An entry whose values are data: up to 4 bytes in the value field, else placed as a blob.
  void Entry(int ifd, uint16_t tag, uint16_t type, uint32_t count, const std::string& data) {
    TEntry e = NewEntry(tag, type, count);
    if (data.size() <= 4) {
      e.Inline = data;
    } else {
      e.Blob = AddBlob(data);
    }
    ifds_[ifd].Entries.push_back(e);
  }
  // An entry whose value field holds exactly this number (offsets that point anywhere).
  void RawEntry(int ifd, uint16_t tag, uint16_t type, uint32_t count, uint32_t field) {
    TEntry e = NewEntry(tag, type, count);
    e.Field = field;
    e.HasField = true;
    ifds_[ifd].Entries.push_back(e);
  }
  // An entry whose value field is the offset of a directory or of a blob.
  void IfdPointer(int ifd, uint16_t tag, int target, uint16_t type = 4) {
    TEntry e = NewEntry(tag, type, 1);
    e.TargetIfd = target;
    ifds_[ifd].Entries.push_back(e);
  }
  void BlobPointer(int ifd, uint16_t tag, uint16_t type, uint32_t count, int blob) {
    TEntry e = NewEntry(tag, type, count);
    e.Blob = blob;
    ifds_[ifd].Entries.push_back(e);
  }

  void Ascii(int ifd, uint16_t tag, const std::string& text) {
    Entry(ifd, tag, 2, static_cast<uint32_t>(text.size() + 1), text + std::string(1, '\0'));
  }
  void Short(int ifd, uint16_t tag, uint16_t value) { Entry(ifd, tag, 3, 1, U16(value)); }
  void Shorts(int ifd, uint16_t tag, const std::vector<uint16_t>& values) {
    std::string data;
    for (uint16_t v : values) data += U16(v);
    Entry(ifd, tag, 3, static_cast<uint32_t>(values.size()), data);
  }
  void Long(int ifd, uint16_t tag, uint32_t value) { Entry(ifd, tag, 4, 1, U32(value)); }
  void SLong(int ifd, uint16_t tag, int32_t value) {
    Entry(ifd, tag, 9, 1, U32(static_cast<uint32_t>(value)));
  }
  void Rational(int ifd, uint16_t tag, const std::vector<std::pair<uint32_t, uint32_t>>& values) {
    std::string data;
    for (const auto& [n, d] : values) data += U32(n) + U32(d);
    // Rationals always lie at an offset, even a single one (8 bytes).
    Entry(ifd, tag, 5, static_cast<uint32_t>(values.size()), data);
  }
  void SRational(int ifd, uint16_t tag, int32_t numerator, int32_t denominator) {
    Entry(ifd, tag, 10, 1,
          U32(static_cast<uint32_t>(numerator)) + U32(static_cast<uint32_t>(denominator)));
  }
  void Undefined(int ifd, uint16_t tag, const std::string& bytes) {
    Entry(ifd, tag, 7, static_cast<uint32_t>(bytes.size()), bytes);
  }

  std::string U16(uint16_t v) const {
    const char lo = char(v & 0xFF), hi = char(v >> 8);
    return bigEndian_ ? std::string{hi, lo} : std::string{lo, hi};
  }
  std::string U32(uint32_t v) const {
    const std::string hi = U16(uint16_t(v >> 16)), lo = U16(uint16_t(v));
    return bigEndian_ ? hi + lo : lo + hi;
  }

  // The offset of a directory or blob in the built bytes (valid once the layout is fixed,
  // which depends only on what was added).
  uint32_t IfdOffset(int ifd) const { return Layout().first[ifd]; }
  uint32_t BlobOffset(int blob) const { return Layout().second[blob]; }

  // The structure: header, directories in order, then blobs (each on an even offset).
  std::string Build() const {
    const auto [ifdOffsets, blobOffsets] = Layout();
    std::string out = order_ + U16(magic_) + U32(ifds_.empty() ? 0 : ifdOffsets[0]);
    for (size_t i = 0; i < ifds_.size(); ++i) {
      const TIfd& d = ifds_[i];
      out += U16(d.HasCountRaw ? d.CountRaw : static_cast<uint16_t>(d.Entries.size()));
      for (const TEntry& e : d.Entries) {
        out += U16(e.Tag) + U16(e.Type) + U32(e.Count);
        if (e.HasField)
          out += U32(e.Field);
        else if (e.TargetIfd >= 0)
          out += U32(ifdOffsets[e.TargetIfd]);
        else if (e.Blob >= 0)
          out += U32(blobOffsets[e.Blob]);
        else
          out += e.Inline + std::string(4 - e.Inline.size(), '\0');
      }
      uint32_t next = 0;
      if (d.HasNextRaw)
        next = d.NextRaw;
      else if (d.Next >= 0)
        next = ifdOffsets[d.Next];
      out += U32(next);
    }
    for (size_t i = 0; i < blobs_.size(); ++i) {
      out.resize(blobOffsets[i], '\0');
      out += blobs_[i];
    }
    return out;
  }

private:
  struct TEntry {
    uint16_t Tag = 0;
    uint16_t Type = 0;
    uint32_t Count = 0;
    std::string Inline;
    int Blob = -1;
    int TargetIfd = -1;
    uint32_t Field = 0;
    bool HasField = false;
  };
  struct TIfd {
    std::vector<TEntry> Entries;
    int Next = -1;
    uint32_t NextRaw = 0;
    bool HasNextRaw = false;
    uint16_t CountRaw = 0;
    bool HasCountRaw = false;
  };

  static TEntry NewEntry(uint16_t tag, uint16_t type, uint32_t count) {
    TEntry e;
    e.Tag = tag;
    e.Type = type;
    e.Count = count;
    return e;
  }

  std::pair<std::vector<uint32_t>, std::vector<uint32_t>> Layout() const {
    std::vector<uint32_t> ifdOffsets, blobOffsets;
    uint32_t pos = 8;
    for (const TIfd& d : ifds_) {
      ifdOffsets.push_back(pos);
      pos += 2 + 12 * static_cast<uint32_t>(d.Entries.size()) + 4;
    }
    for (const std::string& b : blobs_) {
      pos += pos & 1;
      blobOffsets.push_back(pos);
      pos += static_cast<uint32_t>(b.size());
    }
    return {ifdOffsets, blobOffsets};
  }

  bool bigEndian_;
  uint16_t magic_;
  std::string order_;
  std::vector<TIfd> ifds_;
  std::vector<std::string> blobs_;
};

// A JPEG holding only an EXIF APP1 segment with the given TIFF structure, then the end marker.
inline std::string JpegWithExif(const std::string& tiff) {
  const std::string payload = std::string("Exif\0\0", 6) + tiff;
  const size_t length = payload.size() + 2;
  return std::string("\xFF\xD8\xFF\xE1", 4) + char(length >> 8) + char(length & 0xFF) + payload +
         std::string("\xFF\xD9", 2);
}

}  // namespace zelv::test
