// The reader of Windows programs (PE32 and PE32+): product, versions, company and description
// from the version resource. The file is only read as data.
#pragma once

#include <cstdint>
#include <string>

#include "metadata/base/meta_data.h"

namespace zelv {

class TExeMeta : public TMetaData {
public:
  // Follows the headers, the section table and the resource directory to the version resource
  // and stores the strings of one of its string tables. A stream that is not a PE file, or one
  // without a version resource, raises and stores nothing.
  void LoadFromStream(TStream& stream) override;
};

}  // namespace zelv
