// The reader of PNG and animated PNG files: image header, XMP (iTXt), EXIF (eXIf) and the
// animation's frame count, play count and duration.
#pragma once

#include <cstdint>
#include <exception>

#include "metadata/base/meta_data.h"

namespace zelv {

class TPngMeta : public TMetaData {
public:
  // The sum of the frame delays counted so far, in milliseconds; 0 when a load starts. It stops
  // at the largest 32-bit value instead of wrapping round.
  uint32_t AnimationMilliseconds = 0;

  // Walks the chunks from the signature to IEND or the end of the data. A stream that is not
  // a PNG stores nothing and raises nothing. A chunk whose length runs past the end ends the
  // walk; an XMP or EXIF block that its child cannot read does not stop the walk, but its error
  // is raised once the walk is over (values stored before and after it stay).
  void LoadFromStream(TStream& stream) override;

private:
  // Reads the chunk at the position and moves past it; false when the walk ends there.
  bool ReadChunk(TStream& stream);
  void ReadHeader(TStream& stream);
  void ReadInternationalText(TStream& stream, uint32_t length);
  void ReadExif(TStream& stream, uint32_t length);
  void ReadAnimationControl(TStream& stream);
  void ReadFrameControl(TStream& stream);

  std::exception_ptr childError_;
};

}  // namespace zelv
