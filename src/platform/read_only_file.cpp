/*
 * Resolves and identifies paths, and reads byte ranges of an open file. The two path functions do
 * their work inside Served, while TReadOnlyFile makes its system calls directly. Open takes the
 * identity from the descriptor, not the path, so identity and reads concern the same file even if
 * the path is replaced meanwhile. Its methods return errno values, with 0 for success.
 */
#include "platform/read_only_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <climits>
#include <cstdlib>

#include "platform/file_system.h"
#include "platform/served_calls.h"

namespace zelv::platform {

namespace {

TFileIdentity IdentityOf(const struct stat& st) {
  TFileIdentity id;
  id.Device = static_cast<uint64_t>(st.st_dev);
  id.Inode = static_cast<uint64_t>(st.st_ino);
  id.Size = static_cast<int64_t>(st.st_size);
  id.ModifiedSec = static_cast<int64_t>(st.st_mtim.tv_sec);
  id.ModifiedNsec = static_cast<int64_t>(st.st_mtim.tv_nsec);
  return id;
}

}  // namespace

bool RealPath(const std::string& path, std::string& resolved, int& error) {
  return Served([&]() -> bool {
    // The C call would stop at an embedded null and resolve a shorter, different path.
    if (PathHoldsNul(path)) {
      error = EINVAL;
      return false;
    }
    // Given no buffer, realpath allocates the result, which must be freed here.
    char* result = ::realpath(path.c_str(), nullptr);
    if (!result) {
      error = errno;
      return false;
    }
    resolved = result;
    std::free(result);
    error = 0;
    return true;
  });
}

bool FileIdentity(const std::string& path, TFileIdentity& identity) {
  return Served([&]() -> bool {
    struct stat st {};
    if (PathHoldsNul(path) || ::stat(path.c_str(), &st) != 0) return false;
    identity = IdentityOf(st);
    return true;
  });
}

TReadOnlyFile::~TReadOnlyFile() { Close(); }

int TReadOnlyFile::Open(const std::string& path) {
  // An object can be opened again; after a failure it is left closed.
  Close();
  if (PathHoldsNul(path)) return EINVAL;
  // O_NONBLOCK keeps the open from waiting for a writer on a FIFO, and O_NOCTTY keeps a terminal
  // from becoming this process's controlling one.
  fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd_ < 0) return errno;
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    // Closing may change errno, so it is saved first.
    const int error = errno;
    Close();
    return error;
  }
  regular_ = S_ISREG(st.st_mode);
  identity_ = IdentityOf(st);
  return 0;
}

int TReadOnlyFile::Read(int64_t offset, int64_t count, std::string& out) const {
  out.clear();
  if (fd_ < 0) return EBADF;
  if (count <= 0 || offset < 0) return 0;
  out.resize(static_cast<size_t>(count));
  int64_t done = 0;
  while (done < count) {
    const size_t chunk = static_cast<size_t>(std::min<int64_t>(count - done, INT_MAX / 2));
    const ssize_t got = ::pread(fd_, out.data() + done, chunk, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      out.clear();
      return error;
    }
    if (got == 0) break;  // the file shrank since it was measured
    done += got;
  }
  // Asking for 100 bytes at offset 90 of a 120-byte file gives 30 and still returns 0.
  out.resize(static_cast<size_t>(done));
  return 0;
}

// The buffer must have room for count bytes. On an error got keeps the number already read,
// whereas Read drops its partial data.
int TReadOnlyFile::ReadAt(int64_t offset, int64_t count, char* out, int64_t& got) const {
  got = 0;
  if (fd_ < 0) return EBADF;
  if (count <= 0 || offset < 0) return 0;
  while (got < count) {
    const size_t chunk = static_cast<size_t>(std::min<int64_t>(count - got, INT_MAX / 2));
    const ssize_t n = ::pread(fd_, out + got, chunk, static_cast<off_t>(offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) break;  // the file shrank since it was measured
    got += n;
  }
  return 0;
}

void TReadOnlyFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  regular_ = false;
}

}  // namespace zelv::platform
