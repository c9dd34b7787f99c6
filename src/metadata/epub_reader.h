// The reader of EPUB e-books: the Dublin Core metadata of the package document.
#pragma once

#include <string>

#include "metadata/base/meta_data.h"

namespace zelv {

class TEPubMeta : public TMetaData {
public:
  // Reads the stream as a ZIP archive: the package documents "OEBPS/content.opf" and
  // "epub/content.opf" in archive order, or, when neither is there, the first package that
  // "META-INF/container.xml" names. Throws EZipError for data that is not a ZIP archive and
  // EXmlDocumentError for a package that is not well-formed XML.
  void LoadFromStream(TStream& stream) override;

private:
  void ReadPackage(const std::string& xml);
};

}  // namespace zelv
