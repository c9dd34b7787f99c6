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
  // The GUID of the extension being gathered (that of its first chunk taken): 32 hexadecimal
  // digits as written in the file.
  std::string ExtendedGuid;
  // The full length its first chunk announced.
  uint32_t ExtendedLength = 0;

  // The GUID the main packet names in its HasExtendedXMP field; the JPEG reader sets it before
  // each chunk, "" when the main packet names none, and then every chunk is refused. Unset (a
  // reader used on its own), the first chunk's GUID is taken.
  void ExpectGuid(const std::string& guid);

  // Adds one chunk; the stream holds one segment positioned just after its signature. Chunks
  // may come in any order. Each is checked from its header before its bytes are gathered, and
  // refused when it is too short for its header, names another GUID than the one expected or
  // than the first chunk's, announces another full length than the first chunk did, a full
  // length that passes the file's reading budget (the reading is then marked cut), starts at or
  // beyond the full length, or would bring the bytes held past it. Bytes running past the full
  // length are dropped.
  void LoadFromStream(TStream& stream) override;
  // Assembles the chunks and, when the text's MD5 digest equals the GUID (in any letter case),
  // stores the values of the XMP document it holds; otherwise stores nothing. The chunks are
  // released either way. Throws EXmpParseError when a matching text is not well-formed XML.
  void MergeExtension();

  // The bytes of every chunk taken so far, released or not: what a file made this reader gather.
  uint64_t BytesGathered() const { return gathered_; }

private:
  struct TChunk {
    uint32_t Offset = 0;
    std::string Bytes;
  };
  // Kept as read rather than copied into a buffer of the announced length, so that nothing is
  // allocated beyond what the file actually holds.
  std::vector<TChunk> chunks_;
  uint64_t held_ = 0;  // bytes in chunks_
  uint64_t gathered_ = 0;
  bool guidExpected_ = false;
  std::string expectedGuid_;
};

}  // namespace zelv
