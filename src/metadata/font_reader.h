// The reader of OpenType and TrueType fonts: the records of the "name" table (family, style,
// full name, copyright, ...).
#pragma once

#include "metadata/base/meta_data.h"

namespace zelv {

class TOtfMeta : public TMetaData {
public:
  // Finds the "name" table through the table directory and stores its records; the first record
  // of a name id wins. A stream that is not a font stores nothing; a structure cut short raises
  // the stream's read error, keeping the values stored before it.
  void LoadFromStream(TStream& stream) override;

private:
  void ReadNameTable(TStream& stream, uint32_t length);
};

}  // namespace zelv
