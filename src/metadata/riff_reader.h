// The reader of RIFF files: AVI video, WAVE audio and WebP images, with their LIST INFO
// texts, the broadcast-wave description and the XMP and EXIF chunks (children).
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "metadata/base/meta_data.h"

namespace zelv {

class TRiffMeta : public TMetaData {
public:
  // What the chunks of one file hand on to each other; reset when a load starts.
  uint16_t FormatTag = 0;
  std::string StreamType;
  uint16_t BlockAlign = 0;
  uint32_t SampleRate = 0;
  uint32_t SampleCount = 0;
  bool HasFormat = false;

  // Walks the chunks in place: lists are entered within their bounds up to a fixed depth and
  // the movie data is never read. A stream that is not AVI, WAVE or WebP stores nothing. An
  // XMP or EXIF chunk that its child cannot read does not stop the walk; its error is raised
  // once the walk is over.
  void LoadFromStream(TStream& stream) override;

private:
  void ReadChunks(TStream& stream, int64_t end, int depth);
  void ReadChunk(TStream& stream, const std::string& id, uint32_t size, int64_t available, int depth);
  void ReadStreamHeader(TStream& stream, int64_t available);
  void ReadStreamFormat(TStream& stream, int64_t available);
  void ReadWaveFormat(TStream& stream);
  void ReadData(uint32_t size);
  void ReadBroadcastExtension(TStream& stream);
  void ReadWebPSize(TStream& stream, const std::string& id, int64_t available);
  template <class T>
  void ReadBlock(TStream& stream, int32_t priority, int64_t available);

  std::exception_ptr childError_;
};

}  // namespace zelv
