/*
 * Reads the nine fixed bytes of a JFIF header in their stored order, after one length check that
 * covers them all, and then turns them into values.
 */
#include "metadata/jfif_reader.h"

#include <string>

namespace zelv {

namespace {

// Version (2), unit (1), densities (2 x 2), thumbnail size (2 x 1).
constexpr int64_t kFieldsSize = 9;

}  // namespace

void TJFIF::LoadFromStream(TStream& stream) {
  BeginParse();
  if (stream.Remaining() < kFieldsSize) return;
  const uint8_t major = stream.ReadU8();
  const uint8_t minor = stream.ReadU8();
  const uint8_t unit = stream.ReadU8();
  const uint16_t xDensity = stream.ReadU16BE();
  const uint16_t yDensity = stream.ReadU16BE();
  const uint8_t thumbWidth = stream.ReadU8();
  const uint8_t thumbHeight = stream.ReadU8();

  if (major != 0) {
    std::string version = std::to_string(major);
    // The minor number is padded to two digits: 1 and 2 give "1.02", 1 and 10 give "1.10".
    version += minor < 10 ? ".0" : ".";
    version += std::to_string(minor);
    AddValue("JFIFVersion", version);
  }
  if (unit == 1 || unit == 2) {
    AddValue("ResolutionUnit", unit == 1 ? "inches" : "cm");
    AddIntValue("XResolution", xDensity);
    AddIntValue("YResolution", yDensity);
  }
  AddIntValue("ThumbnailWidth", thumbWidth);
  AddIntValue("ThumbnailHeight", thumbHeight);
}

}  // namespace zelv
