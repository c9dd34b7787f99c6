#include "platform/file_times.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/file_system.h"

namespace zelv::platform {

bool StatPath(const std::string& path, TFileStat& info) {
  struct statx sx {};
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_ATIME | STATX_MTIME | STATX_SIZE | STATX_TYPE, &sx) != 0) {
    SetLastErrorCode(errno);
    return false;
  }
  info.IsDir = S_ISDIR(sx.stx_mode);
  info.Size = static_cast<int64_t>(sx.stx_size);
  TFileTimes& times = info.Times;
  times.Created = (sx.stx_mask & STATX_BTIME) ? UnixToLocalDateTime(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec) : 0;
  times.Accessed = UnixToLocalDateTime(sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec);
  times.Modified = UnixToLocalDateTime(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
  SetLastErrorCode(0);
  return true;
}

bool GetFileTimes(const std::string& path, TFileTimes& times) {
  TFileStat info;
  if (!StatPath(path, info)) return false;
  times = info.Times;
  return true;
}

bool SetFileTimes(const std::string& path, TDateTime accessed, TDateTime modified) {
  struct timespec ts[2];
  ts[0].tv_nsec = UTIME_OMIT;
  ts[1].tv_nsec = UTIME_OMIT;
  if (accessed > 0) ts[0] = LocalDateTimeToUnix(accessed);
  if (modified > 0) ts[1] = LocalDateTimeToUnix(modified);
  if (::utimensat(AT_FDCWD, path.c_str(), ts, 0) != 0) {
    SetLastErrorCode(errno);
    return false;
  }
  SetLastErrorCode(0);
  return true;
}

}  // namespace zelv::platform
