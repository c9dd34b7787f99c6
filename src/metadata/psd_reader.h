// The reader of Photoshop documents: image size, colour mode and the IPTC, EXIF and XMP
// image resources. Layers and image data are not read.
#pragma once

#include "metadata/base/meta_data.h"

namespace zelv {

class TPsdMeta : public TMetaData {
public:
  // Reads the header and walks the image resources. A stream that is not a version 1
  // document (large documents are version 2) stores nothing and raises nothing. A resource
  // with another signature, or one whose name or data runs past the resources section or the
  // stream, ends the walk; an IPTC, EXIF or XMP block that its child cannot read does not stop
  // the walk, but its error is raised once the walk is over.
  void LoadFromStream(TStream& stream) override;
};

}  // namespace zelv
