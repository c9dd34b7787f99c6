// The TIFF structure parser behind every EXIF block (JPEG APP1, PNG eXIf, PSD resources 1058
// and 1059, ...) and behind TIFF and the TIFF-based camera raw files.
//
// A reader that embeds an EXIF block makes a TExif child with kExifPriority and hands it a
// stream positioned at the TIFF header ("II"/"MM"), as a rule a TMemoryStream holding a copy of
// the block:
//
//   TMemoryStream block(bytes);
//   Children.GetOrCreateChild<TExif>(kExifPriority)->LoadFromStream(block);
//
// Offsets inside the structure count from that header, so the stream may hold anything before
// it. After loading, EmbeddedOffset/EmbeddedLength of the TExif name the preview JPEG (IFD1
// tags 513/514, or the Panasonic raw preview) as positions in the stream it read; the embedding
// reader turns them into positions in its own file. A preview is only ever set when it lies
// wholly inside that stream.
//
// Every length, count and offset comes from the file: they are checked against the stream
// before anything is read or allocated, directory chains are walked with a visited set and a
// depth limit, and a truncated structure ends the walk with EReadError (values read before it
// stay), as every reader does; only a damaged maker note is passed over quietly.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "metadata/base/meta_data.h"
#include "metadata/base/streams.h"

namespace zelv {

// Priorities of the children a TExif creates and of the TExif itself among its siblings.
constexpr int32_t kExifPriority = 4;
constexpr int32_t kMakerNotePriority = 6;

// The tag table and special handling of a directory.
enum class TExifIfdKind : uint8_t {
  Main = 0,  // IFD0, IFD1, the EXIF sub-directory
  Gps = 1,  // the GPS sub-directory
  Nikon = 2,  // a Nikon maker note
  Panasonic = 3,  // IFD0 of a Panasonic raw file (magic 85)
};

class TExif : public TMetaData {
public:
  // A header magic accepted besides 42 (85 Panasonic raw, 20306 Olympus raw); 0 for none.
  uint16_t ExpectedMagic = 0;
  // The kind of IFD0 and IFD1.
  TExifIfdKind FirstIfdKind = TExifIfdKind::Main;
  // Stream position of the TIFF header; every offset of the structure counts from here.
  int64_t BaseOffset = 0;
  // "MM": every 16- and 32-bit number of the structure is big-endian.
  bool BigEndian = false;

  // Reads the structure that starts at the stream's position: IFD0, IFD1, the EXIF and GPS
  // sub-directories, a Nikon maker note and the XMP and IPTC blocks the directories carry.
  // A header that is not a TIFF header stores nothing and raises nothing.
  void LoadFromStream(TStream& stream) override;

protected:
  // The offset and length of a preview (tags 513 and 514) as found in one directory.
  struct TPreviewPair {
    std::optional<uint64_t> Offset;  // absolute in the stream
    std::optional<uint64_t> Length;
  };

  // Reads "II"/"MM", the magic and the IFD0 offset at the position (BaseOffset is not
  // changed); returns the IFD0 offset, or 0 when the header is not accepted.
  uint32_t ReadHeader(TStream& stream);
  // Walks the directory at BaseOffset + offset with the kind; a directory already read in this
  // load, or one nested too deep, is passed over. When nextOffset is given it receives the
  // offset of the next directory of the chain (0 when none).
  void WalkIfd(TStream& stream, uint64_t offset, TExifIfdKind kind, int depth,
               uint32_t* nextOffset);

  // Absolute positions of the directories read in this load.
  std::set<int64_t> visited_;
  // The blocks (tag, absolute position) handed to a child in this load.
  std::set<std::pair<uint16_t, uint64_t>> blocks_;

private:
  void ReadEntry(TStream& stream, TExifIfdKind kind, int depth, TPreviewPair& preview);
  void SetPreview(const TStream& stream, uint64_t offset, uint64_t length);
  void LoadMakerNote(TStream& stream, uint64_t offset);
  void LoadBlockChild(TStream& stream, uint64_t offset, uint64_t length, uint16_t tag);
  uint16_t Read16(TStream& stream) const;
  uint32_t Read32(TStream& stream) const;
};

// The maker note of Nikon cameras: its own TIFF header, one directory with the Nikon table.
// Only TExif creates it.
class TMakerNote : public TExif {
public:
  TMakerNote() { FirstIfdKind = TExifIfdKind::Nikon; }
  // Reads the note's own TIFF header at BaseOffset, which the TExif that found the note sets,
  // and walks the one directory it points to (offsets count from that header).
  void LoadFromStream(TStream& stream) override;
};

// A rational as value text: the quotient with at most two decimals, no trailing zeros, the
// user's decimal separator ("2.5", "0.33", "8"). Empty when the quotient is not finite.
std::string FormatExifFraction(double value);

}  // namespace zelv
