// The reader of the QuickTime and ISO base media family: QuickTime movies, MP4 and M4A audio,
// HEIF and AVIF images and CR3 raw files. One class over three source files:
//   qtff_reader.cpp   the box walker, the movie and its tracks;
//   qtff_items.cpp    the metadata box: item list, QuickTime keys, ISO 6709 locations;
//   qtff_embedded.cpp EXIF and XMP blocks, HEIF items and properties, the CR3 preview.
//
// Every box is bounded by its parent: a box whose size is below its header or runs past its
// parent ends that parent's walk, and after each box the walk goes on at its end, so no size
// from the file moves the walk backwards or past the data it belongs to. Nesting is limited.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "metadata/base/meta_data.h"

namespace zelv {

// The release-date item type (the byte A9 stands for the copyright sign). It makes no field;
// its text is kept in FormatValues under this id.
constexpr std::string_view kReleaseDateItem = "\xA9" "day";

// The priority of a TQtffMeta child of another reader (the "moov" box of a JPEG 2000 file).
constexpr int32_t kQtffPriority = 4;

// One "Exif" or "mime" entry of a HEIF item-information box.
struct TQtffInformation {
  uint8_t Version = 0;
  std::string ItemType;
  std::string ItemName;
  std::string ContentType;
  std::string ContentEncoding;
  std::string ItemUriType;
  uint16_t ProtectionIndex = 0;
  uint32_t ItemID = 0;
};

struct TQtffItemLocationExtent {
  uint64_t ExtentIndex = 0;
  uint64_t ExtentOffset = 0;
  uint64_t ExtentLength = 0;
};

// One item of a HEIF item-location box. Only extents that lie inside the file are kept.
struct TQtffItemLocation {
  uint64_t BaseOffset = 0;
  uint32_t Version = 0;
  uint32_t ItemID = 0;
  uint16_t DataReferenceIndex = 0;
  uint8_t ConstructionMethod = 0;
  std::vector<TQtffItemLocationExtent> Extents;
};

// "LocationISO6709" text to the three GPS values; false (all empty) when it does not match.
bool ParseISO6709(const std::string& text, std::string& latitude, std::string& longitude, std::string& altitude);
// One coordinate as `40 deg 26' 46.32" N`; empty when the digits do not read.
std::string FormatISO6709Coordinate(bool isLatitude, const std::string& digits, const std::string& sign);
// A QuickTime metadata key as a field name (com.apple.quicktime.location.ISO6709 ->
// LocationISO6709).
std::string NormalizeQtffKey(const std::string& key);
// The value name of a four-byte item type (the byte A9 stands for the copyright sign), or
// nullptr for a type that is not read.
const std::string* QtffItemName(const std::string& type);

class TQtffMeta : public TMetaData {
public:
  // The state of the track being read: "soun" or "vide" inside the media box of such a track.
  std::string HandlerType;
  uint32_t VideoTimeScale = 0;
  uint32_t MediaTimeScale = 0;

  // "LocationISO6709" and "GPSCoordinates" become "GPSLatitude", "GPSLongitude" and
  // "GPSAltitude"; the location text itself is never stored.
  void AddValue(const std::string& name, const std::string& value) override;
  // Reads from the position: a stream whose first box is "ftyp", "pnot" or "moov". Any other
  // first box stores nothing and raises nothing. A read past the end raises EReadError with the
  // values read before kept; an EXIF or XMP block that its child cannot read does not stop the
  // walk, its error is raised when the walk is over.
  void LoadFromStream(TStream& stream) override;

private:
  struct TBox {
    char Type[4] = {};
    int64_t Start = 0;
    int64_t BodyStart = 0;
    int64_t End = 0;
    int64_t BodyLength() const { return End - BodyStart; }
    bool Is(const char* type) const;
  };

  // One metadata box's working lists.
  struct TMetaLists {
    std::vector<std::string> Keys;
    std::vector<std::pair<std::string, std::string>> Items;
    std::vector<TQtffInformation> Infos;
    std::vector<TQtffItemLocation> Locations;
  };

  bool CheckFileHeader(TStream& stream);
  // Reads the header of the box at the position, which must end by limit; false (position
  // unspecified) when the box is malformed or runs past limit.
  static bool ReadBoxHeader(TStream& stream, int64_t limit, TBox& box);
  // Reads one box and leaves the position at its end; false when the walk of its parent ends.
  bool ReadBox(TStream& stream, int64_t limit, int depth);
  // Reads boxes from the position to end; the position is end afterwards.
  void ReadContainer(TStream& stream, int64_t end, int depth);
  void SetImageSize(uint64_t width, uint64_t height);

  void ReadMovieHeader(TStream& stream, const TBox& box);
  void ReadTrackHeader(TStream& stream, const TBox& box);
  void ReadMedia(TStream& stream, const TBox& box, int depth);
  void ReadMediaHeader(TStream& stream, const TBox& box);
  void ReadHandler(TStream& stream, const TBox& box);
  void ReadSampleDescription(TStream& stream, const TBox& box, int depth);
  void ReadAudioEntry(TStream& stream, int64_t entryEnd, const std::string& format, int depth);
  void ReadVideoEntry(TStream& stream, int64_t entryEnd, const std::string& format);
  void ReadEsds(TStream& stream, const TBox& box);
  void ReadBitrate(TStream& stream, const TBox& box);
  void ReadSampleSizes(TStream& stream, const TBox& box);
  void ReadTimeToSample(TStream& stream, const TBox& box);
  void ReadUserData(TStream& stream, const TBox& box, int depth);

  // qtff_items.cpp
  void ReadMeta(TStream& stream, int64_t end, int depth);
  void ReadKeys(TStream& stream, const TBox& box, TMetaLists& lists);
  void ReadItemList(TStream& stream, const TBox& box, TMetaLists& lists);
  void ResolveItems(const TMetaLists& lists);

  // qtff_embedded.cpp
  void ReadXmpBox(TStream& stream, int64_t end);
  void ReadUuid(TStream& stream, const TBox& box);
  void ReadCanonUuid(TStream& stream, int64_t end);
  void ReadItemInfo(TStream& stream, const TBox& box, TMetaLists& lists);
  void ReadItemLocations(TStream& stream, const TBox& box, TMetaLists& lists);
  void ReadItemProperties(TStream& stream, const TBox& box, int depth);
  void ExtractItems(TStream& stream, const TMetaLists& lists);
  void ReadExifItem(TStream& block);
  void LoadXmp(TStream& block);
  void LoadExif(TStream& block);
  // Copies count bytes from the position (clamped to the stream and capped) into out.
  static bool CopyBlock(TStream& stream, int64_t count, std::vector<uint8_t>& out);

  std::exception_ptr childError_;
  // What the HEIF items of the file being read may still copy: repeated or overlapping
  // extents must not turn a small file into gigabytes of copying.
  static constexpr int64_t kMaxItemBytesPerFile = 64 << 20;
  int64_t itemBytesLeft_ = kMaxItemBytesPerFile;
};

}  // namespace zelv
