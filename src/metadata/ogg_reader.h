// The reader of Ogg files: the header packets of Vorbis, Opus and Theora streams (channels,
// sample rate, picture size, frame rate) and their comment lists.
#pragma once

#include <cstdint>
#include <string>

#include "metadata/base/meta_data.h"

namespace zelv {

class TOggMeta : public TMetaData {
public:
  // Walks the pages from the position, gathering the packets of each stream by its serial
  // number. Only header packets carry values, and every Ogg mapping puts them first, so the
  // walk stops once each stream has given its comment header, or at the first page that
  // carries media (a positive granule position). Packet bodies are not copied: they are read
  // from the stream where they lie, so a comment header with a large cover costs no memory.
  void LoadFromStream(TStream& stream) override;

  // TITLE -> Title, REPLAYGAIN_TRACK_GAIN -> ReplaygainTrackGain, "a b:c" -> ABC.
  static std::string NormalizeCommentName(const std::string& name);

private:
  // Returns true for a comment header.
  bool ProcessPacket(TStream& packet);
};

}  // namespace zelv
