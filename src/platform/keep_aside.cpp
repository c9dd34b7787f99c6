#include "platform/keep_aside.h"

#include <cerrno>

#include "platform/file_system.h"
#include "platform/paths.h"

namespace zelv::platform {

namespace {

// Far more earlier copies than anyone keeps; only a loop that could not end is cut short.
constexpr int kMaxKeptCopies = 10000;

}  // namespace

std::string KeepAside(const std::string& pathIn) {
  const std::string path = ExcludeTrailingSlash(pathIn);
  if (!PathExists(path)) {
    SetLastErrorCode(ENOENT);
    return std::string();
  }
  for (int n = 0; n < kMaxKeptCopies; ++n) {
    const std::string target = path + ".bad" + (n == 0 ? std::string() : "." + std::to_string(n));
    if (PathExists(target)) continue;
    // The name may be taken between the look and the rename: the rename never replaces, and the
    // next number is tried.
    if (MoveNoReplace(path, target)) return target;
    if (LastErrorCode() != EEXIST) return std::string();
  }
  SetLastErrorCode(EEXIST);
  return std::string();
}

bool ReadFailureKeepsAside(int code) {
  switch (code) {
    case EISDIR:   // a folder
    case EINVAL:   // a FIFO, a device, a socket
    case ENXIO:    // a socket or a FIFO opened in another way
    case EFBIG:    // over the size limit
    case ENOENT:   // a dangling link (the entry itself is there)
    case ELOOP:    // a loop of links
    case EACCES:
    case EPERM:
      return true;
  }
  return false;
}

}  // namespace zelv::platform
