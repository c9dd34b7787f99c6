// The reader of the box format of JPEG 2000 (.jp2, .jpx, .jpm, Motion JPEG 2000) and of the
// JPEG XL container: brand, image size, the text of XML boxes and the movie box of Motion
// JPEG 2000, read by a QuickTime child.
#pragma once

#include <cstdint>
#include <string>

#include <pugixml.hpp>

#include "metadata/base/meta_data.h"

namespace zelv {

class TJpeg2000Meta : public TMetaData {
public:
  // The base normalisation, then lower case with the first letter upper case
  // ("DateTimeOriginal" gives "Datetimeoriginal").
  std::string NormalizeKey(const std::string& key) const override;
  // Reads from the position: a stream that does not start with the signature box stores
  // nothing. A box running past the end of the file or of its parent raises EReadError, an XML
  // box that is not well-formed EXmlDocumentError; values stored before stay.
  void LoadFromStream(TStream& stream) override;

private:
  void ReadBoxes(TStream& stream, int64_t end, int depth);
  void ReadXml(const std::string& text);
};

}  // namespace zelv
