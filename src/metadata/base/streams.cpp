/*
 * Gives readers one positioned byte source over a file or a memory block. Read clamps each request
 * to what remains, charges the current file's budget, calls the subclass's DoRead and then
 * advances the position; ReadBuffer and the fixed-width integer readers build on it and throw
 * EReadError when bytes are missing. The file stream puts one read buffer in front of pread, while
 * the memory stream copies from its own vector. Position and buffer are plain members changed
 * without a lock.
 */
#include "metadata/base/streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "metadata/base/meta_file_read.h"
#include "platform/test_hook.h"

namespace zelv {

namespace {

platform::TTestHook<const std::string&, int64_t, int&> gFaultHook;

// The error the tests' hook gives the open (offset -1) or the read at offset; 0 for none.
int HookedFault(const std::string& fileName, int64_t offset) {
  // Starts at 0 so that a hook which leaves it alone lets the real call go ahead.
  int error = 0;
  gFaultHook(fileName, offset, error);
  return error;
}

}  // namespace

void SetFileStreamFaultHookForTesting(std::function<void(const std::string&, int64_t, int&)> hook) {
  gFaultHook.Set(std::move(hook));
}

// ---- TStream ----

int64_t TStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = 0;
  switch (origin) {
    case TSeekOrigin::soBeginning: base = 0; break;
    case TSeekOrigin::soCurrent: base = position_; break;
    case TSeekOrigin::soEnd: base = Size(); break;
  }
  // Offsets come from file contents; an overflow here would be undefined behaviour.
  int64_t target = 0;
  // A target past the end is accepted: Remaining then gives 0 and Read returns 0. Only a negative
  // or overflowing target throws, and position_ is then unchanged.
  if (__builtin_add_overflow(base, offset, &target) || target < 0) throw EReadError();
  position_ = target;
  return position_;
}

int64_t TStream::Remaining() const {
  const int64_t size = Size();
  return position_ < size ? size - position_ : 0;
}

size_t TStream::Read(void* buffer, size_t count) {
  const int64_t remaining = Remaining();
  if (count == 0 || remaining == 0) return 0;
  if (static_cast<uint64_t>(count) > static_cast<uint64_t>(remaining)) count = static_cast<size_t>(remaining);
  // Every reader of a file reads through here, so its reads draw on the file's budget.
  if (TMetaFileRead* read = TMetaFileRead::Current()) read->Spend(1 + count / 16);
  // DoRead works from the old position_, which moves only after it returns, so a read that throws
  // leaves the position where it was.
  const size_t got = DoRead(buffer, count);
  position_ += static_cast<int64_t>(got);
  return got;
}

void TStream::ReadBuffer(void* buffer, size_t count) {
  if (count == 0) return;
  // A short read has already moved the position to the end by the time this throws.
  if (Read(buffer, count) != count) throw EReadError();
}

namespace {

template <size_t N>
uint64_t FromLE(const uint8_t (&b)[N]) {
  uint64_t v = 0;
  // Walks from the last byte down, so the bytes 34 12 give 0x12, then 0x1234.
  for (size_t i = N; i-- > 0;) v = (v << 8) | b[i];
  return v;
}

template <size_t N>
uint64_t FromBE(const uint8_t (&b)[N]) {
  uint64_t v = 0;
  for (size_t i = 0; i < N; ++i) v = (v << 8) | b[i];
  return v;
}

}  // namespace

uint8_t TStream::ReadU8() {
  uint8_t b = 0;
  ReadBuffer(&b, 1);
  return b;
}
int8_t TStream::ReadI8() { return static_cast<int8_t>(ReadU8()); }

// The signed variants get their sign from the narrowing cast: FF FE read big-endian is 0xFFFE,
// which becomes -2 as int16_t.
#define ZELV_READ_INT(Name, Type, Bytes, Convert) \
  Type TStream::Name() {                          \
    uint8_t b[Bytes];                             \
    ReadBuffer(b, Bytes);                         \
    return static_cast<Type>(Convert(b));         \
  }

ZELV_READ_INT(ReadU16LE, uint16_t, 2, FromLE)
ZELV_READ_INT(ReadU16BE, uint16_t, 2, FromBE)
ZELV_READ_INT(ReadI16LE, int16_t, 2, FromLE)
ZELV_READ_INT(ReadI16BE, int16_t, 2, FromBE)
ZELV_READ_INT(ReadU32LE, uint32_t, 4, FromLE)
ZELV_READ_INT(ReadU32BE, uint32_t, 4, FromBE)
ZELV_READ_INT(ReadI32LE, int32_t, 4, FromLE)
ZELV_READ_INT(ReadI32BE, int32_t, 4, FromBE)
ZELV_READ_INT(ReadU64LE, uint64_t, 8, FromLE)
ZELV_READ_INT(ReadU64BE, uint64_t, 8, FromBE)
ZELV_READ_INT(ReadI64LE, int64_t, 8, FromLE)
ZELV_READ_INT(ReadI64BE, int64_t, 8, FromBE)

#undef ZELV_READ_INT

// ---- TFileStream ----

TFileStream::TFileStream(const std::string& fileName) : fileName_(fileName) {
  // O_NONBLOCK keeps open() itself from waiting for a writer on a FIFO; the fstat below then
  // refuses it. Without O_EXCL-style locks other programs keep full access to the file.
  const int fault = HookedFault(fileName, -1);
  fd_ = fault != 0 ? -1 : ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) {
    const int err = fault != 0 ? fault : errno;
    throw EInOutError("Cannot open file \"" + fileName + "\". " + std::strerror(err), err);
  }
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    // errno is saved first because close may overwrite it. The close has to happen here, since the
    // destructor does not run when a constructor throws.
    const int err = errno;
    ::close(fd_);
    fd_ = -1;
    throw EInOutError("Cannot open file \"" + fileName + "\". " + std::strerror(err), err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    throw EInOutError("Cannot open file \"" + fileName + "\". Not a regular file", EINVAL);
  }
  size_ = static_cast<int64_t>(st.st_size);
}

TFileStream::~TFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

size_t TFileStream::ReadAt(int64_t offset, void* buffer, size_t count) {
  auto* out = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  ++fileReads_;
  while (done < count) {
    // An injected fault goes through errno and n = -1, so it takes the same path as a real pread
    // failure, including the retry on EINTR.
    const int fault = HookedFault(fileName_, offset + static_cast<int64_t>(done));
    if (fault != 0) errno = fault;
    const ssize_t n =
        fault != 0 ? -1 : ::pread(fd_, out + done, count - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      // Keeps the first error only; later failures still throw but do not replace it.
      if (ioError_ == 0) ioError_ = errno;
      throw EReadError();
    }
    if (n == 0) break;  // the file shrank since it was opened
    done += static_cast<size_t>(n);
  }
  fileBytesRead_ += static_cast<int64_t>(done);
  return done;
}

size_t TFileStream::DoRead(void* buffer, size_t count) {
  auto* out = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  // Serve what the buffer already holds.
  const int64_t bufferEnd = bufferStart_ + static_cast<int64_t>(bufferLength_);
  // With 500 bytes buffered from offset 1000, a read of 300 at 1400 copies 100 from here and
  // leaves 200 to fetch at 1500.
  if (position_ >= bufferStart_ && position_ < bufferEnd) {
    const size_t from = static_cast<size_t>(position_ - bufferStart_);
    done = std::min(count, bufferLength_ - from);
    std::memcpy(out, buffer_.data() + from, done);
    if (done == count) return done;
  }
  const int64_t at = position_ + static_cast<int64_t>(done);
  const size_t rest = count - done;
  // Large reads go straight to the caller; buffering them would only copy twice.
  if (rest >= kBufferSize) return done + ReadAt(at, out + done, rest);
  if (buffer_.empty()) buffer_.resize(kBufferSize);
  bufferLength_ = 0;  // stays empty if the read below throws
  // Asks for a whole buffer even when rest is small, so that following small reads need no system
  // call. Near the end of the file filled may be less than rest, and the caller gets a short
  // count.
  const size_t filled = ReadAt(at, buffer_.data(), kBufferSize);
  bufferStart_ = at;
  bufferLength_ = filled;
  const size_t take = std::min(rest, filled);
  std::memcpy(out + done, buffer_.data(), take);
  return done + take;
}

// ---- TMemoryStream ----

TMemoryStream::TMemoryStream(const void* bytes, size_t count)
    : data_(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + count) {}

void TMemoryStream::Write(const void* bytes, size_t count) {
  if (count == 0) return;
  const size_t at = static_cast<size_t>(position_);
  // Writing after a seek past the end fills the gap with zeros: 2 bytes at position 10 of a 4-byte
  // stream grow it to 12, with bytes 4 to 9 zero.
  if (data_.size() < at + count) data_.resize(at + count);
  std::memcpy(data_.data() + at, bytes, count);
  position_ += static_cast<int64_t>(count);
}

size_t TMemoryStream::DoRead(void* buffer, size_t count) {
  // Has no bounds check of its own: it relies on Read having cut count to the bytes that remain.
  std::memcpy(buffer, data_.data() + position_, count);
  return count;
}

}  // namespace zelv
