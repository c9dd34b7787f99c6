// The file types a metadata reader, an extension or a field name belongs to.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace zelv {

enum TMetaFileType : uint8_t {
  mftUnknown = 0,
  mftOther = 1,
  mftImage = 2,
  mftVideo = 3,
  mftAudio = 4,
  mftDocument = 5,
  // Values that came from ExifTool rather than from one of our own readers.
  mftExifTool = 6,
};

// A set of TMetaFileType in one byte: bit n stands for ordinal n.
using TMetaFileTypes = uint8_t;

constexpr TMetaFileTypes MetaFileTypeBit(TMetaFileType type) {
  return static_cast<TMetaFileTypes>(1u << static_cast<unsigned>(type));
}

constexpr TMetaFileTypes MetaFileTypeSet(std::initializer_list<TMetaFileType> types) {
  TMetaFileTypes set = 0;
  for (const TMetaFileType t : types) set = static_cast<TMetaFileTypes>(set | MetaFileTypeBit(t));
  return set;
}

constexpr bool MetaFileTypesContain(TMetaFileTypes set, TMetaFileType type) {
  return (set & MetaFileTypeBit(type)) != 0;
}

}  // namespace zelv
