// The reader of SVG drawings: the declared size, title and description of the drawing and the
// RDF block of its metadata element.
#pragma once

#include <cstdint>
#include <string>

#include "metadata/base/meta_data.h"

namespace zelv {

class TSvgMeta : public TMetaData {
public:
  // Parses the stream as XML and reads every top-level "svg" element. A file larger than
  // kMaxSvgBytes stores nothing (the reading is marked cut); text that is not well-formed raises EXmlDocumentError, and a
  // drawing whose XML passes the file's work budget raises EMetaReadBudgetError (xml_document.h).
  void LoadFromStream(TStream& stream) override;

  // A length attribute as a whole number: "800px" gives 800, "12.5" 12 (half to even); units,
  // percentages, fractions before "px" and numbers out of range give 0. Numbers in the file
  // use "." whatever the user's locale.
  static int32_t LengthValue(const std::string& text);
};

// Drawings are read whole; one beyond this size is passed over.
constexpr int64_t kMaxSvgBytes = int64_t{64} << 20;

}  // namespace zelv
