#include "platform/file_times.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <string_view>
#include <thread>

#include "platform/file_system.h"
#include "platform/served_calls.h"
#include "platform/system.h"
#include "platform/test_hook.h"

namespace zelv::platform {

namespace {

TTestHook<const std::string&, int&> gStatFaultHook;

// The error the test hook sets for a look-up of path, else 0.
int StatFault(const std::string& path) {
  int fault = 0;
  gStatFaultHook(path, fault);
  return fault;
}

constexpr unsigned kStatMask = STATX_BTIME | STATX_ATIME | STATX_MTIME | STATX_SIZE | STATX_TYPE;

void FillStat(const struct statx& sx, TFileStat& info) {
  info.IsDir = S_ISDIR(sx.stx_mode);
  info.Size = static_cast<int64_t>(sx.stx_size);
  TFileTimes& times = info.Times;
  times.Created = (sx.stx_mask & STATX_BTIME) ? UnixToLocalDateTime(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec) : 0;
  times.Accessed = UnixToLocalDateTime(sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec);
  times.Modified = UnixToLocalDateTime(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
}

// The paths [first, last) of StatPaths, on one thread.
void StatPathRange(const std::vector<std::string>& paths, size_t first, size_t last, std::vector<TFileStat>& infos,
                   std::vector<uint8_t>& known) {
  std::string folder;
  int fd = -1;
  for (size_t i = first; i < last; ++i) {
    const std::string& path = paths[i];
    PathLookupHook(path);
    const size_t slash = path.rfind('/');
    struct statx sx {};
    bool ok;
    if (PathHoldsNul(path)) {
      known[i] = 0;
      infos[i].Error = EINVAL;
      continue;
    }
    if (const int fault = StatFault(path); fault != 0) {
      known[i] = 0;
      infos[i].Error = fault;
      continue;
    }
    // A name of its own after a folder other than the root; anything else goes whole.
    if (slash == std::string::npos || slash == 0 || slash + 1 == path.size()) {
      ok = ::statx(AT_FDCWD, path.c_str(), 0, kStatMask, &sx) == 0;
    } else {
      const std::string_view in(path.data(), slash);
      if (fd < 0 || in != folder) {
        if (fd >= 0) ::close(fd);
        folder.assign(in);
        fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      }
      ok = fd >= 0 ? ::statx(fd, path.c_str() + slash + 1, 0, kStatMask, &sx) == 0
                   : ::statx(AT_FDCWD, path.c_str(), 0, kStatMask, &sx) == 0;
    }
    known[i] = ok;
    if (ok)
      FillStat(sx, infos[i]);
    else
      infos[i].Error = errno != 0 ? errno : EIO;
  }
  if (fd >= 0) ::close(fd);
}

}  // namespace

void SetStatFaultHookForTesting(std::function<void(const std::string& path, int& error)> hook) {
  gStatFaultHook.Set(std::move(hook));
}

bool StatPath(const std::string& path, TFileStat& info) {
  return Served([&]() -> bool {
    PathLookupHook(path);
    struct statx sx {};
    const auto fail = [&](int error) {
      info.Error = error;
      SetLastErrorCode(error);
      return false;
    };
    if (PathHoldsNul(path)) return fail(EINVAL);
    if (const int fault = StatFault(path); fault != 0) return fail(fault);
    if (::statx(AT_FDCWD, path.c_str(), 0, kStatMask, &sx) != 0) return fail(errno != 0 ? errno : EIO);
    FillStat(sx, info);
    info.Error = 0;
    SetLastErrorCode(0);
    return true;
  });
}

void StatPaths(const std::vector<std::string>& paths, std::vector<TFileStat>& infos, std::vector<uint8_t>& known,
               const TPathShareStep& then, const TPathShareStep& prepare) {
  MakeServedCall([&] {
    infos.assign(paths.size(), TFileStat{});
    known.assign(paths.size(), 0);
    // Each look-up is a system call that mostly waits on the kernel's path walk; the walks of
    // different names run side by side. An add's pieces keep to a few milliseconds (TPieceSize),
    // some thousand paths: a share far below that still outweighs starting its thread. An add makes
    // its items on these threads too (then), which bounds it: up to six share that work (each
    // thread's memory stays resident for the rest of the add, so not more).
    constexpr size_t kPerThread = 512;
    constexpr size_t kMostThreads = 6;
    constexpr size_t kPerRun = 128;
    const size_t threads =
        std::min<size_t>({kMostThreads, ProcessorCount(), paths.size() / kPerThread});
    const auto share = [&](size_t first, size_t last) {
      if (prepare) prepare(first, last);
      StatPathRange(paths, first, last, infos, known);
      if (then) then(first, last);
    };
    if (threads < 2) {
      share(0, paths.size());
      return;
    }
    // The threads take the paths a run at a time as each is free, so that none waits at the end
    // for one whose paths took longer.
    std::atomic<size_t> nextRun{0};
    const auto take = [&] {
      for (;;) {
        const size_t first = nextRun.fetch_add(kPerRun);
        if (first >= paths.size()) return;
        share(first, std::min(paths.size(), first + kPerRun));
      }
    };
    std::vector<std::thread> pool;
    try {
      pool.reserve(threads - 1);
      for (size_t t = 1; t < threads; ++t) pool.emplace_back(take);
    } catch (const std::exception&) {
      // No thread to be had (the process limit reached) or no room to hold it: the threads
      // started and this one share the paths, however few they are.
    }
    take();
    for (std::thread& thread : pool) thread.join();
  });
}

bool GetFileTimes(const std::string& path, TFileTimes& times) {
  return Served([&]() -> bool {
    TFileStat info;
    if (!StatPath(path, info)) return false;
    times = info.Times;
    return true;
  });
}

bool SetFileTimes(const std::string& path, TDateTime accessed, TDateTime modified, TDateTime* kept) {
  return Served([&]() -> bool {
    struct timespec ts[2];
    ts[0].tv_nsec = UTIME_OMIT;
    ts[1].tv_nsec = UTIME_OMIT;
    if (accessed > 0) ts[0] = LocalDateTimeToUnix(accessed);
    if (modified > 0) ts[1] = LocalDateTimeToUnix(modified);
    if (PathHoldsNul(path)) {
      SetLastErrorCode(EINVAL);
      return false;
    }
    struct stat before {};
    if (::stat(path.c_str(), &before) != 0) {
      SetLastErrorCode(errno);
      return false;
    }
    if (::utimensat(AT_FDCWD, path.c_str(), ts, 0) != 0) {
      SetLastErrorCode(errno);
      return false;
    }
    // The kernel clamps a time outside the file system's range without a word; only reading it
    // back tells. Two seconds of leeway: FAT keeps write times in steps of two.
    struct stat after {};
    if (::stat(path.c_str(), &after) == 0) {
      const auto held = [](const struct timespec& want, const struct timespec& got) {
        return want.tv_nsec == UTIME_OMIT || (want.tv_sec - got.tv_sec <= 2 && got.tv_sec - want.tv_sec <= 2);
      };
      const bool accessHeld = held(ts[0], after.st_atim);
      const bool modifiedHeld = held(ts[1], after.st_mtim);
      if (!accessHeld || !modifiedHeld) {
        const struct timespec earlier[2] = {before.st_atim, before.st_mtim};
        ::utimensat(AT_FDCWD, path.c_str(), earlier, 0);
        if (kept) {
          const struct timespec& got = modifiedHeld ? after.st_atim : after.st_mtim;
          *kept = UnixToLocalDateTime(got.tv_sec, got.tv_nsec);
        }
        SetLastErrorCode(EOVERFLOW);
        return false;
      }
    }
    SetLastErrorCode(0);
    return true;
  });
}

bool FileTimeRange(const std::string& path, int64_t& first, int64_t& last) {
  return Served([&]() -> bool {
    if (PathHoldsNul(path)) return false;
    struct statfs fs {};
    if (::statfs(path.c_str(), &fs) != 0) return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
      case 0xEF53:  // ext2, ext3, ext4 with inodes of 256 bytes: 34-bit seconds
        first = -0x80000000LL;
        last = 0x37FFFFFFFLL;  // 2446-05-10 22:38:55
        return true;
      case 0x4D44:      // FAT
      case 0x2011BAB0:  // exFAT
        first = 315532800;   // 1980-01-01
        last = 4354819199;   // 2107-12-31 23:59:59
        return true;
      default: return false;
    }
  });
}

}  // namespace zelv::platform
