// Header-only video readers: MPEG-1/2 video elementary streams (mpg, mpeg, m2v) and IVF files
// (ivf), the simple container of VP8, VP9 and AV1 streams. Each reads one fixed header at the
// start and gives the picture size and the frame rate.
#pragma once

#include "metadata/base/meta_data.h"

namespace zelv {

// A stream that starts with a sequence header (000001B3); anything else, such as a program
// stream's pack header, yields nothing. The start code is not searched for.
class TMpegMeta : public TMetaData {
public:
  void LoadFromStream(TStream& stream) override;
};

// "DKIF" with a header of at least 32 bytes. A time scale of 0 gives no frame rate.
class TIvfMeta : public TMetaData {
public:
  void LoadFromStream(TStream& stream) override;
};

}  // namespace zelv
