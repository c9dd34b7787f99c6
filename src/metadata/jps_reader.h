// The stereo descriptor of a JPEG stereo (.jps) file: the APP3 segment "_JPSJPS_".
#pragma once

#include <cstdint>

#include "metadata/base/meta_data.h"
#include "metadata/base/streams.h"

namespace zelv {

constexpr int32_t kJpsPriority = 6;

class TJPS : public TMetaData {
public:
  // The stream holds the segment's payload positioned after "_JPSJPS_" and the zero byte that
  // ends it: a 16-bit little-endian block length, the 4 descriptor bytes, then an optional
  // comment (a length byte and the text). A payload cut short stores what it holds.
  void LoadFromStream(TStream& stream) override;
};

}  // namespace zelv
