// TIFF images and the camera raw formats built on TIFF (.tif .dng .cr2 .nef .arw ... , Olympus
// .orf, Panasonic .rw2) or carrying a JPEG (Fujifilm .raf). Every value comes from a TExif
// child that reads the file in place, by seeking; the readers here choose the header magic and
// find the embedded JPEG preview.
#pragma once

#include <cstdint>

#include "metadata/base/meta_data.h"
#include "metadata/base/streams.h"

namespace zelv {

class TTiffMeta : public TMetaData {
public:
  // Loads the TExif child (priority 4) from the stream's position, the start of the file, so
  // its offsets are file offsets, and takes over its preview location.
  void LoadFromStream(TStream& stream) override;
  // The header magic accepted besides 42.
  virtual uint16_t GetExpectedMagic() const { return 42; }
};

// Panasonic raw: magic 85, IFD0 read with the Panasonic table. The exposure fields live in the
// EXIF block of the embedded JPEG preview; they are added to the TExif child where the raw
// file's own directories did not give them.
class TRW2Meta : public TTiffMeta {
public:
  void LoadFromStream(TStream& stream) override;
  uint16_t GetExpectedMagic() const override { return 85; }
};

// Olympus raw: "IIRO" or "MMOR" headers (magic 20306).
class TOrfMeta : public TTiffMeta {
public:
  uint16_t GetExpectedMagic() const override { return 20306; }
};

// Fujifilm raw: a fixed header naming an embedded JPEG, whose EXIF block gives the values and
// which is the file's preview.
class TRafMeta : public TMetaData {
public:
  // Reads the header at the start of the stream; the embedded JPEG is read only when it lies
  // wholly inside the file. Its TExif child becomes a child of this reader.
  void LoadFromStream(TStream& stream) override;
};

}  // namespace zelv
