// IPTC-IIM datasets (caption, keywords, by-line, city, dates ...) as field values. Always a
// child reader, loaded from a memory stream holding one IPTC block:
//
//   TMemoryStream block(bytes);
//   Children.GetOrCreateChild<TIptc>(kIptcPriority)->LoadFromStream(block);
//
// The block may start with the datasets themselves (first byte 0x1C) or with the 12-byte
// header of the Photoshop image resource that holds them (a JPEG APP13 segment after its
// "Photoshop 3.0" signature).
#pragma once

#include <cstdint>

#include "metadata/base/meta_data.h"
#include "metadata/base/streams.h"

namespace zelv {

// IPTC answers after XMP (2) and EXIF (4).
constexpr int32_t kIptcPriority = 5;

class TIptc : public TMetaData {
public:
  // Reads the datasets from the stream's position to its end. Text is read as US-ASCII;
  // repeated datasets (Keywords) are joined with ", ". A stray byte where a dataset should
  // start, or a dataset running past the end of the block, ends the reading quietly.
  void LoadFromStream(TStream& stream) override;
};

}  // namespace zelv
