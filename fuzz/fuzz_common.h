// Shared body of the reader fuzz targets: load one input through a reader from a memory
// stream, then ask the reader for everything it holds, as the item and the views would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "metadata/base/meta_data.h"
#include "metadata/base/stream_helpers.h"
#include "metadata/base/streams.h"
#include "metadata/metadata_readers.h"
#include "metadata/xml_document.h"
#include "platform/exception.h"

namespace zelv::fuzz {

inline void InitOnce() {
  static const bool done = [] {
    InitReaderCodePage(1252);
    RegisterMetadataReaders();
    // Caps small enough for inputs of a few kilobytes to reach them.
    SetMetaKeyLimits({16, 4096, 64, 32 << 10});
    return true;
  }();
  (void)done;
}

// The reading budget for an input of size bytes: small inputs meet small limits, so that their
// edges are reached; inputs of a real file's size meet larger ones, an eighth of the program's,
// since the sanitizers make every step several times slower and an input must end within the
// fuzzer's time-out. A target that reads each input several times (readers) shares that work
// among the readings, so that the whole input, not each reading, stays within it.
inline void UseReadLimitsFor(size_t size, unsigned readers = 1) {
  TMetaReadLimits limits = size < (64 << 10) ? TMetaReadLimits{256 << 10, 40, 16 << 10}
                                             : TMetaReadLimits{4 << 20, 250, 256 << 10};
  limits.Work /= readers;
  SetMetaReadLimits(limits);
}

// Reads every value of the reader and its children by name, so the lookup paths run too.
inline void Exercise(const TMetaData& reader) {
  for (const auto& [key, value] : reader.Values.Items()) {
    (void)reader.GetValue(key);
    (void)reader.GetIntValue(key);
    (void)reader.GetDateValue(key);
  }
  (void)reader.Values.GetNameValueList();
  for (const auto& child : reader.Children) Exercise(*child);
}

// Loads data with a fresh reader of class T. A reader may stop with our own exceptions (a
// truncated file gives EReadError); anything else (std::bad_alloc, std::length_error, ...)
// escapes and is a finding. readers: how many readings the target makes of each input.
template <class T>
int FuzzReader(const uint8_t* data, size_t size, unsigned readers = 1) {
  InitOnce();
  UseReadLimitsFor(size, readers);
  {
    TMemoryStream stream(data, size);
    T reader;
    // One input is one file's reading, as the item reads a file.
    const TMetaFileRead read;
    try {
      reader.LoadFromStream(stream);
    } catch (const Exception&) {
    }
    Exercise(reader);
  }
  // Field names from the input would pile up in the process-wide registry over millions of
  // runs; the registry is not what is being tested here.
  ClearMetaKeyRegistry();
  return 0;
}

}  // namespace zelv::fuzz
