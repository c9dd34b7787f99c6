// The reader of ASF files (WMA, WMV): file properties, the extended content description and
// the stream properties of the header object.
#pragma once

#include <cstdint>

#include "metadata/base/meta_data.h"

namespace zelv {

class TAsfMeta : public TMetaData {
public:
  // Walks the header's objects in place, each bounded by the header and by the file; an
  // object whose size is below its own header or runs past the header ends the walk. The data
  // object is never touched.
  void LoadFromStream(TStream& stream) override;

private:
  void ReadFileProperties(TStream& stream, int64_t end);
  void ReadExtendedContent(TStream& stream, int64_t end);
  void ReadStreamProperties(TStream& stream, int64_t end);
};

}  // namespace zelv
