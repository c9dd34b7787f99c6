// The tag tables of the TIFF directory parser: field names by directory kind and the texts of
// enumerated values. Used by exif_reader.cpp only.
#pragma once

#include <cstdint>

#include "metadata/exif_reader.h"

namespace zelv {

// The field name of a tag in a directory of the kind; nullptr when its table lacks the tag.
const char* ExifTagName(TExifIfdKind kind, uint16_t tag);
// True for the tags whose numbers stand for texts (Compression, Flash, Orientation ...).
bool IsExifEnumeratedTag(uint16_t tag);
// The text of an enumerated tag's number; nullptr when the number is not listed.
const char* ExifValueText(uint16_t tag, uint32_t value);

}  // namespace zelv
