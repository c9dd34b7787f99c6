// The reader of Matroska and WebM files (mkv, webm, mka): the document type, the segment
// information, the track entries and the simple tags, in one flat pass over the EBML elements
// up to the first cluster. Tags written after the first cluster are not read.
#pragma once

#include <cstdint>
#include <string>

#include "metadata/base/meta_data.h"

namespace zelv {

// The name of a track type number (1 "Video", 2 "Audio" ...), else its decimal text.
std::string MatroskaTrackTypeName(uint64_t value);
// The name of a display unit number (0 "Pixels" ...), else its decimal text.
std::string MatroskaDisplayUnitName(uint64_t value);

class TMatroskaMeta : public TMetaData {
public:
  // Reads from the position to the first cluster or the end. An id or size without a length
  // marker raises "EBML variable-length integer too long", a float element of a size other
  // than 4 or 8 raises "Invalid ElementSize: " and the size, a read past the end EReadError;
  // the values read before stay.
  void LoadFromStream(TStream& stream) override;

private:
  struct TElement {
    uint32_t Id = 0;
    uint64_t Size = 0;
    int64_t BodyStart = 0;
    int64_t End = 0;  // body start + size, clamped to the stream
  };

  static TElement ReadElement(TStream& stream);
  static uint64_t ReadVint(TStream& stream, bool keepMarker);
  // An unsigned body; false (no value) for a body over 8 bytes.
  static bool ReadUnsigned(TStream& stream, const TElement& element, uint64_t& value);
  static double ReadFloat(TStream& stream, const TElement& element);
  static std::string ReadText(TStream& stream, const TElement& element);
  void AddUnsigned(TStream& stream, const TElement& element, const std::string& name);
  void ReadInfo(TStream& stream, const TElement& info);
  void ReadSimpleTag(TStream& stream, const TElement& tag);
  void AddCodec(const std::string& codecId);
};

}  // namespace zelv
