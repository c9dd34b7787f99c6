// The reader of FLAC files: the stream information block and the Vorbis comments.
#pragma once

#include <cstdint>
#include <string>

#include "metadata/base/meta_data.h"

namespace zelv {

class TFlacMeta : public TMetaData {
public:
  // Walks the metadata blocks up to the one marked last. A stream that is not FLAC stores
  // nothing; one cut inside a block header raises the read error with the values so far kept.
  void LoadFromStream(TStream& stream) override;

  // ALBUM_ARTIST -> AlbumArtist, TRACKNUMBER -> Tracknumber.
  static std::string NormalizeFieldName(const std::string& name);

private:
  void ReadStreamInfo(TStream& stream, uint32_t length);
};

}  // namespace zelv
