// The readers of ZIP-based office documents: Office Open XML (.docx, .pptx, .xlsx and their
// macro forms) and OpenDocument (.odt, .odp, .ods) document properties.
#pragma once

#include <string>

#include "metadata/base/meta_data.h"

namespace zelv {

class TOOXmlMeta : public TMetaData {
public:
  // Reads the stream as a ZIP archive: "docProps/core.xml", "docProps/app.xml" and
  // "docProps/custom.xml", those present, in archive order. Throws EZipError for data that is
  // not a ZIP archive and EXmlDocumentError for a part that is not well-formed XML (values of
  // the parts read before it stay).
  void LoadFromStream(TStream& stream) override;

private:
  void ReadPart(const std::string& xml, bool custom);
};

class TOdfMeta : public TMetaData {
public:
  // Reads "meta.xml" of the ZIP archive in the stream; errors as TOOXmlMeta.
  void LoadFromStream(TStream& stream) override;
};

}  // namespace zelv
