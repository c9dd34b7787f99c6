// Seekable byte streams for the metadata readers: an abstract stream with checked integer
// reads, a buffered read-only file stream and a memory stream.
//
// Every reader parses untrusted files, so the contract is narrow: Read may return fewer bytes
// than asked (the end of the data), ReadBuffer and the integer reads throw EReadError instead.
// A position past the end is allowed; reads there find no data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/exception.h"

namespace zelv {

// Fewer bytes were available than a read needed (a truncated or corrupt file).
class EReadError : public Exception {
public:
  EReadError() : Exception("Stream read error") {}
};

// Tests only: called before a file stream opens its file (offset -1) and before each read from it
// (the offset); an error set there fails the open or the read with that system error, as a
// program without descriptors left or a failing disk would. An empty function removes it.
void SetFileStreamFaultHookForTesting(std::function<void(const std::string& fileName, int64_t offset, int& error)> hook);

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
public:
  TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;
  virtual ~TStream() = default;

  virtual int64_t Size() const = 0;
  int64_t Position() const { return position_; }
  // Moves to a position relative to origin and returns it. Positions past the end are allowed;
  // a position before the start, or one that overflows, throws EReadError.
  int64_t Seek(int64_t offset, TSeekOrigin origin = TSeekOrigin::soBeginning);
  // The bytes left between the position and the end (0 when past the end).
  int64_t Remaining() const;

  // Reads up to count bytes and returns how many were read (fewer only at the end). Within a
  // file's reading (TMetaFileRead) each read spends on its budget first, and throws
  // EMetaReadBudgetError when that is spent.
  size_t Read(void* buffer, size_t count);
  // Reads exactly count bytes or throws EReadError (the position then is undefined).
  void ReadBuffer(void* buffer, size_t count);

  uint8_t ReadU8();
  int8_t ReadI8();
  uint16_t ReadU16LE();
  uint16_t ReadU16BE();
  int16_t ReadI16LE();
  int16_t ReadI16BE();
  uint32_t ReadU32LE();
  uint32_t ReadU32BE();
  int32_t ReadI32LE();
  int32_t ReadI32BE();
  uint64_t ReadU64LE();
  uint64_t ReadU64BE();
  int64_t ReadI64LE();
  int64_t ReadI64BE();

protected:
  // Reads up to count bytes at position_ (which lies before Size()); the caller moves position_.
  virtual size_t DoRead(void* buffer, size_t count) = 0;

  int64_t position_ = 0;
};

// A read-only file, opened so that other programs may go on reading and writing it. Only
// regular files open: a FIFO or a device that happens to carry a picture's name would
// otherwise block or never end. Small reads go through a buffer that survives short seeks, as
// readers hop between nearby headers.
class TFileStream : public TStream {
public:
  // Throws EInOutError when the file cannot be opened or is not a regular file.
  explicit TFileStream(const std::string& fileName);
  ~TFileStream() override;

  int64_t Size() const override { return size_; }
  const std::string& FileName() const { return fileName_; }
  // The reads this stream made from the file and the bytes they returned, for the tests and
  // benchmarks that check how little of a large file a reader needs.
  int64_t FileReads() const { return fileReads_; }
  int64_t FileBytesRead() const { return fileBytesRead_; }
  // The system's error of the first read that failed (an I/O error, no memory), 0 when none did.
  // Kept apart from EReadError, which readers also meet at the end of a damaged file and may
  // catch: a failed read says nothing about what the file holds.
  int IoError() const { return ioError_; }

protected:
  size_t DoRead(void* buffer, size_t count) override;

private:
  // pread until count bytes or the end; throws EReadError on an I/O error.
  size_t ReadAt(int64_t offset, void* buffer, size_t count);

  static constexpr size_t kBufferSize = 64 * 1024;
  std::string fileName_;
  int fd_ = -1;
  int64_t size_ = 0;
  std::vector<uint8_t> buffer_;
  size_t bufferLength_ = 0;  // valid bytes in buffer_
  int64_t bufferStart_ = 0;  // file offset of buffer_[0]
  int64_t fileReads_ = 0;
  int64_t fileBytesRead_ = 0;
  int ioError_ = 0;
};

// A stream over bytes held in memory (a copy of an embedded block, a preview image).
class TMemoryStream : public TStream {
public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::vector<uint8_t> bytes) : data_(std::move(bytes)) {}
  TMemoryStream(const void* bytes, size_t count);
  explicit TMemoryStream(const std::string& bytes) : TMemoryStream(bytes.data(), bytes.size()) {}

  int64_t Size() const override { return static_cast<int64_t>(data_.size()); }
  // Writes at the position, growing the stream as needed (a gap past the end is zero-filled).
  void Write(const void* bytes, size_t count);
  const std::vector<uint8_t>& Data() const { return data_; }
  std::vector<uint8_t>& Data() { return data_; }

protected:
  size_t DoRead(void* buffer, size_t count) override;

private:
  std::vector<uint8_t> data_;
};

}  // namespace zelv
