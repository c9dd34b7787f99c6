// The reader of GIF files: version, logical screen size, global colour table, and for GIF89a
// the frame count, the animation's duration and an embedded XMP packet.
#pragma once

#include <cstdint>

#include "metadata/base/meta_data.h"

namespace zelv {

class TGifMeta : public TMetaData {
public:
  // Graphic Control Extensions met and the sum of their delays in hundredths of a second; both
  // stop at their largest value instead of wrapping round.
  int32_t FrameCount = 0;
  uint32_t TotalDelay = 0;

  // Walks the blocks in place, without decoding image data. A stream that is not a GIF stores
  // nothing and raises nothing. An extension of the wrong size or an unknown block byte raises
  // an error (values stored before it stay); a file cut short raises the stream's read error.
  void LoadFromStream(TStream& stream) override;

private:
  void ReadXmp(TStream& stream);
  void AddDelay(uint16_t delay);

  uint64_t delaySum_ = 0;
};

}  // namespace zelv
