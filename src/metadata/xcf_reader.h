// The reader of GIMP images (.xcf): version, canvas size, colour mode and compression from the
// header and the property list, and the EXIF, XMP and metadata-tag parasites, read by children.
#pragma once

#include <cstdint>
#include <string>

#include "metadata/base/meta_data.h"

namespace zelv {

class TXcfMeta : public TMetaData {
public:
  // A wrong signature, version tag or terminator stores nothing and raises nothing. A read past
  // the end, a version tag "v0" without two digits and a metadata-tag parasite that is not
  // well-formed XML raise; values stored before stay.
  void LoadFromStream(TStream& stream) override;

private:
  void ReadParasites(TStream& stream, int64_t end);
  void ReadExifParasite(TStream& stream, int64_t size);
  void ReadXmpParasite(TStream& stream, int64_t size);
  void ReadMetadataTags(TStream& stream, int64_t size);
};

}  // namespace zelv
