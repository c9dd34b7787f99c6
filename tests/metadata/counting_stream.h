// Streams that record what a reader took, so that a test can show a reader took its headers
// and nothing of the picture or sound data behind them.
#pragma once

#include <algorithm>
#include <cstdint>

#include "metadata/base/streams.h"

namespace zelv::test {

// A memory stream that records how far into the data any read reached.
class TCountingStream : public TMemoryStream {
public:
  using TMemoryStream::TMemoryStream;
  int64_t FurthestRead = 0;
  // Every byte handed out, however often: shows that a reader skipped what lies between.
  int64_t BytesRead = 0;

protected:
  size_t DoRead(void* buffer, size_t count) override {
    const size_t got = TMemoryStream::DoRead(buffer, count);
    FurthestRead = std::max<int64_t>(FurthestRead, position_ + static_cast<int64_t>(got));
    BytesRead += static_cast<int64_t>(got);
    return got;
  }
};

// A file stream that counts the bytes the reader took from it, for files too large to hold in
// memory (sparse files made at test time); FileReads() still tells how often the file was read.
class TCountingFileStream : public TFileStream {
public:
  using TFileStream::TFileStream;
  int64_t BytesTaken = 0;

protected:
  size_t DoRead(void* buffer, size_t count) override {
    const size_t got = TFileStream::DoRead(buffer, count);
    BytesTaken += static_cast<int64_t>(got);
    return got;
  }
};

}  // namespace zelv::test
