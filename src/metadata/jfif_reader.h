// The JFIF APP0 segment of a JPEG file: version, pixel density and thumbnail size.
#pragma once

#include <cstdint>

#include "metadata/base/meta_data.h"
#include "metadata/base/streams.h"

namespace zelv {

// Before every other block of the file, so its resolution wins over an EXIF block's.
constexpr int32_t kJfifPriority = 1;

class TJFIF : public TMetaData {
public:
  // The stream holds the segment's payload positioned after "JFIF" and its zero byte. A
  // payload too short for the fields stores nothing. Densities count as a resolution only with
  // the units inches or centimetres: unit 0 gives just the aspect ratio (1 by 1 from most
  // encoders), which must not hide the resolution an EXIF block states.
  void LoadFromStream(TStream& stream) override;
};

}  // namespace zelv
