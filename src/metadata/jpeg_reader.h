// The reader of JPEG files (.jpg .jpeg .jpe .jif .jfif .jfi .mpo .jps). It walks the marker
// segments up to the start of the image data, reads the frame header (size, coding process)
// and hands the application segments it recognises to child readers: JFIF, XMP, extended XMP,
// EXIF, IPTC and the JPEG stereo descriptor. A file with none of them may carry IPTC data in
// an "AXS!" trailer at its end. The TIFF-family readers use it for embedded JPEG previews.
#pragma once

#include <cstdint>
#include <exception>

#include "metadata/base/meta_data.h"
#include "metadata/base/streams.h"

namespace zelv {

class TJpegMeta : public TMetaData {
public:
  // Reads from the stream's position, which must be the start of the JPEG data (FF D8);
  // anything else stores nothing. Offsets of the embedded preview are positions in the stream.
  // Raises "Invalid marker" when a marker does not start with FF; a damaged segment does not
  // stop the walk, but the first error of one is raised once the walk is over. Either way the
  // values read stay.
  void LoadFromStream(TStream& stream) override;

private:
  void WalkMarkers(TStream& stream);
  void ReadApplicationSegment(TStream& stream, int64_t start, uint64_t length);
  void ReadFrameHeader(TStream& stream, uint8_t marker, uint64_t length);
  void ReadExifSegment(TStream& block, int64_t start, int64_t fileSize);
  void ReadTrailer(TStream& stream);
  // Keeps the first error of a damaged segment for the end of the walk.
  void NoteSegmentError();

  std::exception_ptr segmentError_;
};

}  // namespace zelv
