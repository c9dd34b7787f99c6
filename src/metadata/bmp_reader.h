// The readers of Windows bitmaps (".bmp") and of icon and cursor files (".ico", ".cur"): the
// picture sizes from their headers, nothing else.
#pragma once

#include "metadata/base/meta_data.h"

namespace zelv {

class TBmpMeta : public TMetaData {
public:
  // Stores the width and height of the DIB header. A stream that does not start with "BM"
  // stores nothing; a header cut short raises the stream's read error.
  void LoadFromStream(TStream& stream) override;
};

class TIcoMeta : public TMetaData {
public:
  // Stores the number of images and the sizes of the largest and the smallest one. A header
  // that is neither an icon nor a cursor stores nothing; a directory cut short raises the
  // stream's read error.
  void LoadFromStream(TStream& stream) override;
};

}  // namespace zelv
