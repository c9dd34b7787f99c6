// The reader of ID3 version 2 tags (2.2, 2.3, 2.4). It is never made for a file of its own:
// the MP3 and AIFF readers make it a child and let it read the tag at their stream's position.
#pragma once

#include <cstdint>
#include <string>

#include "metadata/base/meta_data.h"

namespace zelv {

// The lowest child priority in use, so the tag answers before any other embedded block.
constexpr int32_t kId3Priority = 1;

class TID3 : public TMetaData {
public:
  uint8_t Version = 0;   // 2, 3 or 4 (1 is consumed but gives no frames)
  uint8_t Revision = 0;

  // Reads the tag whose "ID3" header starts at the position and leaves the position at the
  // end of the tag (its header + 10 + its size, or the end of the stream). A stream without a
  // tag there stores nothing and keeps its position. Every frame is bounded by the tag, so a
  // damaged tag never reads into the audio or moves backwards.
  void LoadFromStream(TStream& stream) override;

  // The genre text "(n)" or "(n)text" as the name of genre n when n is in the table (1 to
  // 191); any other text unchanged.
  static std::string ResolveGenre(const std::string& text);

private:
  void ReadFrames(TStream& stream, int64_t end);
  bool SkipExtendedHeader(TStream& stream, int64_t end) const;
  bool ReadFrame(TStream& stream, int64_t end);
};

}  // namespace zelv
