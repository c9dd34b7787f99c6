// Extended XMP: a packet too large for one JPEG segment continues over further APP1 segments,
// each carrying the GUID of the extension (the MD5 digest of its whole text), the full length
// and the chunk's offset. The JPEG reader hands every chunk to one TXmpExtended child and calls
// MergeExtension once the walk is over; the values appear only when the assembled text matches
// its digest.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "metadata/base/meta_data.h"
#include "metadata/base/streams.h"

namespace zelv {

// Between the main XMP packet (2) and EXIF (4).
constexpr int32_t kXmpExtendedPriority = 3;

class TXmpExtended : public TMetaData {
public:
  // The GUID of the last chunk read: 32 hexadecimal digits as written in the file.
  std::string ExtendedGuid;
  // The full length the last chunk announced.
  uint32_t ExtendedLength = 0;

  // Adds one chunk; the stream holds one segment positioned just after its signature. Chunks
  // may come in any order. A chunk too short for its header, or starting at or beyond the
  // announced length, is ignored; bytes running past that length are dropped.
  void LoadFromStream(TStream& stream) override;
  // Assembles the chunks and, when the text's MD5 digest equals the GUID (in any letter case),
  // stores the values of the XMP document it holds; otherwise stores nothing. The chunks are
  // released either way. Throws EXmpParseError when a matching text is not well-formed XML.
  void MergeExtension();

private:
  struct TChunk {
    uint32_t Offset = 0;
    std::string Bytes;
  };
  // Kept as read rather than copied into a buffer of the announced length, so that nothing is
  // allocated beyond what the file actually holds.
  std::vector<TChunk> chunks_;
};

}  // namespace zelv
