#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <system_error>
#include <thread>

#include "platform/exception.h"
#include "platform/paths.h"
#include "platform/served_calls.h"
#include "platform/system.h"
#include "platform/test_hook.h"
#include "platform/trash.h"

namespace zelv::platform {
namespace {

thread_local int t_lastError = 0;

bool Fail(int code) {
  t_lastError = code;
  return false;
}

bool Succeed() {
  t_lastError = 0;
  return true;
}

// Closes a descriptor on scope exit unless released.
class Fd {
public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void Release() { fd_ = -1; }
  void Reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Closes now and reports the result (a failed close can mean lost data on some file systems).
  int CloseChecked() {
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

private:
  int fd_;
};

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Copies the content of one open file to another, preferring the kernel's copy.
bool CopyContent(int in, int out) {
  bool kernelCopy = true;
  for (;;) {
    if (kernelCopy) {
      const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
      if (n > 0) continue;
      if (n == 0) return true;
      if (errno == EINTR) continue;
      if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP || errno == EPERM) {
        kernelCopy = false;
        continue;
      }
      return false;
    }
    char buf[1 << 16];
    const ssize_t n = ::read(in, buf, sizeof buf);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (!WriteAll(out, buf, static_cast<size_t>(n))) return false;
  }
}

bool FsyncFolderOf(const std::string& path) {
  std::string folder = ExtractFilePath(path);
  if (folder.empty()) folder = ".";
  Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return false;
  return ::fsync(fd.get()) == 0 || errno == EINVAL;
}

// Copies a regular file to a new target. durable: flush the copy to disk before returning
// (needed when the source is deleted next).
bool CopyFileImpl(const std::string& source, const std::string& target, bool keepTimes, bool durable) {
  struct stat st {};
  if (::stat(source.c_str(), &st) != 0) return Fail(errno);
  if (S_ISDIR(st.st_mode)) return Fail(EISDIR);
  // Only regular files: opening a FIFO would block and a device has no end.
  if (!S_ISREG(st.st_mode)) return Fail(EINVAL);
  Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (in.get() < 0) return Fail(errno);
  struct stat ist {};
  if (::fstat(in.get(), &ist) != 0) return Fail(errno);
  if (!S_ISREG(ist.st_mode)) return Fail(EINVAL);

  Fd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (out.get() < 0) return Fail(errno);
  auto abandon = [&](int code) {
    out.CloseChecked();
    ::unlink(target.c_str());
    return Fail(code);
  };
  if (!CopyContent(in.get(), out.get())) return abandon(errno);
  if (::fchmod(out.get(), ist.st_mode & 07777) != 0) return abandon(errno);
  if (keepTimes) {
    const struct timespec times[2] = {ist.st_atim, ist.st_mtim};
    if (::futimens(out.get(), times) != 0) return abandon(errno);
  }
  if (durable && ::fsync(out.get()) != 0) return abandon(errno);
  if (out.CloseChecked() != 0) {
    const int code = errno;
    ::unlink(target.c_str());
    return Fail(code);
  }
  if (durable) FsyncFolderOf(target);
  return Succeed();
}

bool IsInside(const std::string& child, const std::string& parent) {
  char a[PATH_MAX], b[PATH_MAX];
  const std::string childFolder = ExtractFilePath(ExcludeTrailingSlash(child));
  if (!::realpath(childFolder.empty() ? "." : childFolder.c_str(), a)) return false;
  if (!::realpath(parent.c_str(), b)) return false;
  std::string ca = IncludeTrailingSlash(a), pb = IncludeTrailingSlash(b);
  return ca.compare(0, pb.size(), pb) == 0;
}

// Renames without replacing; falls back where the file system refuses RENAME_NOREPLACE.
bool RenameExclusive(const std::string& source, const std::string& target, bool isDir) {
  if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (isDir && IsInside(target, source)) {
    errno = EINVAL;
    return false;
  }
  if (!isDir) {
    // A hard link fails when the target exists: the atomic way to claim the name.
    if (::link(source.c_str(), target.c_str()) == 0) {
      if (::unlink(source.c_str()) == 0) return true;
      const int code = errno;
      ::unlink(target.c_str());
      errno = code;
      return false;
    }
    if (errno == EEXIST) return false;
  }
  struct stat st {};
  if (::lstat(target.c_str(), &st) == 0) {
    errno = EEXIST;
    return false;
  }
  return ::rename(source.c_str(), target.c_str()) == 0;
}

}  // namespace

bool PathHoldsNul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

int LastErrorCode() { return t_lastError; }
void SetLastErrorCode(int code) { t_lastError = code; }

std::string SysErrorMessage(int code) {
  char buf[256];
  const char* msg = ::strerror_r(code, buf, sizeof buf);
  return msg ? std::string(msg) : std::string();
}

namespace {
TTestHook<const std::string&> gPathLookupHook;
TTestHook<const std::string&, const std::string&> gListEntryHook;
TTestHook<const std::string&, int&> gListFaultHook;
}  // namespace

void SetListFaultHookForTesting(std::function<void(const std::string& folder, int& error)> hook) {
  gListFaultHook.Set(std::move(hook));
}

void SetPathLookupHookForTesting(std::function<void(const std::string& path)> hook) {
  gPathLookupHook.Set(std::move(hook));
}

void PathLookupHook(const std::string& path) { gPathLookupHook(path); }

void SetListEntryHookForTesting(std::function<void(const std::string& folder, const std::string& name)> hook) {
  gListEntryHook.Set(std::move(hook));
}

bool FileExists(const std::string& path) {
  return Served([&]() -> bool {
    PathLookupHook(path);
    struct stat st {};
    return !path.empty() && !PathHoldsNul(path) && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
  });
}

bool DirectoryExists(const std::string& path) {
  return Served([&]() -> bool {
    PathLookupHook(path);
    struct stat st {};
    return !path.empty() && !PathHoldsNul(path) && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  });
}

bool PathExists(const std::string& path) {
  return Served([&]() -> bool {
    PathLookupHook(path);
    struct stat st {};
    return !path.empty() && !PathHoldsNul(path) && ::lstat(ExcludeTrailingSlash(path).c_str(), &st) == 0;
  });
}

bool IsRegularFile(const std::string& path) {
  return Served([&]() -> bool {
    PathLookupHook(path);
    struct stat st {};
    return !PathHoldsNul(path) && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  });
}

bool IsSymlink(const std::string& path) {
  return Served([&]() -> bool {
    PathLookupHook(path);
    struct stat st {};
    return !PathHoldsNul(path) && ::lstat(ExcludeTrailingSlash(path).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  });
}

namespace {

// Looks both paths up; false when either cannot be.
bool StatBoth(const std::string& a, const std::string& b, struct stat& sa, struct stat& sb) {
  return Served([&]() -> bool {
    PathLookupHook(a);
    PathLookupHook(b);
    if (PathHoldsNul(a) || PathHoldsNul(b)) return false;
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0;
  });
}

}  // namespace

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  return StatBoth(a, b, sa, sb) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool SameFileSystem(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  return StatBoth(a, b, sa, sb) && sa.st_dev == sb.st_dev;
}

int64_t FileSize(const std::string& path) {
  return Served([&]() -> int64_t {
    PathLookupHook(path);
    struct stat st {};
    if (PathHoldsNul(path)) return -1;
    if (::stat(path.c_str(), &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
  });
}

bool IsHidden(const std::string& path) {
  return Served([&]() -> bool {
    PathLookupHook(path);
    struct stat st {};
    if (PathHoldsNul(path)) return true;
    if (::lstat(ExcludeTrailingSlash(path).c_str(), &st) != 0) return true;
    const std::string name = ExtractFileName(ExcludeTrailingSlash(path));
    return !name.empty() && name[0] == '.';
  });
}

bool ForceDirectories(const std::string& path) {
  return Served([&]() -> bool {
    if (path.empty()) return Fail(ENOENT);
    if (PathHoldsNul(path)) return Fail(EINVAL);
    std::error_code ec;
    std::filesystem::create_directories(ExcludeTrailingSlash(path), ec);
    if (DirectoryExists(path)) return Succeed();
    return Fail(ec ? ec.value() : ENOTDIR);
  });
}

bool DeleteFile(const std::string& path) {
  return Served([&]() -> bool {
    if (PathHoldsNul(path)) return Fail(EINVAL);
    if (DirectoryExists(path) && !IsSymlink(path)) return Fail(EISDIR);
    if (::unlink(path.c_str()) != 0) return Fail(errno);
    return Succeed();
  });
}

bool RemoveDir(const std::string& path) {
  return Served([&]() -> bool {
    if (PathHoldsNul(path)) return Fail(EINVAL);
    if (::rmdir(ExcludeTrailingSlash(path).c_str()) != 0) return Fail(errno);
    return Succeed();
  });
}

bool MoveNoReplace(const std::string& sourceIn, const std::string& targetIn) {
  return Served([&]() -> bool {
    if (PathHoldsNul(sourceIn) || PathHoldsNul(targetIn)) return Fail(EINVAL);
    // The common case takes one system call and no copy of either path; everything else is worked
    // out when it fails.
    const auto endsInSlash = [](const std::string& path) { return path.size() > 1 && path.back() == '/'; };
    const auto renamed = [](const std::string& from, const std::string& to) {
      return from != to && ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
    };
    const bool plain = !endsInSlash(sourceIn) && !endsInSlash(targetIn);
    if (plain && renamed(sourceIn, targetIn)) return Succeed();
    const std::string source = ExcludeTrailingSlash(sourceIn);
    const std::string target = ExcludeTrailingSlash(targetIn);
    if (!plain && renamed(source, target)) return Succeed();
    struct stat st {};
    if (::lstat(source.c_str(), &st) != 0) return Fail(errno);
    const bool isDir = S_ISDIR(st.st_mode);
    if (source == target) return Succeed();

    if (RenameExclusive(source, target, isDir)) return Succeed();
    int code = errno;

    if (code == EEXIST) {
      // The target name may be the source itself under another spelling (a case-only change on a
      // case-insensitive file system). Step aside through a temporary name; if the second step
      // still finds the name taken, it was another file after all and the source goes back.
      struct stat tt {};
      if (::lstat(target.c_str(), &tt) == 0 && tt.st_dev == st.st_dev && tt.st_ino == st.st_ino) {
        const std::string temp = ExtractFilePath(source) + ".zelv-" + CreateGuid() + ".tmp";
        if (!RenameExclusive(source, temp, isDir)) return Fail(errno);
        if (RenameExclusive(temp, target, isDir)) return Succeed();
        code = errno;
        RenameExclusive(temp, source, isDir);
      }
      return Fail(code);
    }

    if (code == EXDEV) {
      if (isDir) return Fail(EXDEV);
      if (S_ISLNK(st.st_mode)) {
        char buf[PATH_MAX + 1];
        const ssize_t n = ::readlink(source.c_str(), buf, PATH_MAX);
        if (n < 0) return Fail(errno);
        if (::symlink(std::string(buf, static_cast<size_t>(n)).c_str(), target.c_str()) != 0) return Fail(errno);
      } else if (!CopyFileImpl(source, target, true, true)) {
        return false;
      }
      if (::unlink(source.c_str()) != 0) {
        // Keep exactly one copy: the original stays, the new one goes.
        code = errno;
        ::unlink(target.c_str());
        return Fail(code);
      }
      FsyncFolderOf(source);
      return Succeed();
    }
    return Fail(code);
  });
}

TFolderMoves::TFolderMoves(size_t checkEvery) : checkEvery_(std::max<size_t>(1, checkEvery)) {}

TFolderMoves::~TFolderMoves() { LetGo(); }

void TFolderMoves::CloseHeld() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void TFolderMoves::LetGo() {
  CloseHeld();
  folder_.clear();
}

bool TFolderMoves::MoveNoReplace(const std::string& source, const std::string& target) {
  const size_t slash = source.rfind('/');
  // A name of its own on each side, in one folder other than the root, and two names.
  const bool inOneFolder = slash != std::string::npos && slash > 0 && slash + 1 < source.size() &&
                           target.size() > slash + 1 && target[slash] == '/' &&
                           target.compare(0, slash, source, 0, slash) == 0 &&
                           target.find('/', slash + 1) == std::string::npos && source != target &&
                           !PathHoldsNul(source) && !PathHoldsNul(target);
  if (!inOneFolder) {
    LetGo();
    return platform::MoveNoReplace(source, target);
  }
  const std::string_view folder(source.data(), slash);
  if (folder != folder_) {
    // The first rename in a folder goes by path; the folder is opened for the second in a row, so
    // that a list going from folder to folder at every item opens none.
    LetGo();
    folder_.assign(folder);
    return platform::MoveNoReplace(source, target);
  }
  struct stat st {};
  if (fd_ >= 0 && ++sinceCheck_ >= checkEvery_) {
    sinceCheck_ = 0;
    // Something else stands at the path now: what stands there is held from here on.
    if (::stat(folder_.c_str(), &st) != 0 || st.st_dev != device_ || st.st_ino != inode_) CloseHeld();
  }
  if (fd_ < 0) {
    fd_ = ::open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
      CloseHeld();
      return platform::MoveNoReplace(source, target);
    }
    device_ = st.st_dev;
    inode_ = st.st_ino;
    sinceCheck_ = 0;
  }
  if (::renameat2(fd_, source.c_str() + slash + 1, fd_, target.c_str() + slash + 1, RENAME_NOREPLACE) == 0)
    return Succeed();
  return platform::MoveNoReplace(source, target);
}

bool CopyFileNoReplace(const std::string& source, const std::string& target, bool keepTimes) {
  return Served([&]() -> bool {
    if (PathHoldsNul(source) || PathHoldsNul(target)) return Fail(EINVAL);
    return CopyFileImpl(source, target, keepTimes, false);
  });
}

namespace {

bool ListDirectoryEachHere(const std::string& folder, const std::function<bool(TDirEntry&)>& each,
                           int64_t* folderBytes) {
  PathLookupHook(folder);
  const auto entryHook = gListEntryHook.Current();
  if (PathHoldsNul(folder)) return Fail(EINVAL);
  int fault = 0;
  gListFaultHook(folder, fault);
  if (fault != 0) return Fail(fault);
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return Fail(errno);
  const int dfd = ::dirfd(dir);
  if (folderBytes) {
    struct stat own {};
    *folderBytes = ::fstat(dfd, &own) == 0 ? static_cast<int64_t>(own.st_size) : 0;
  }
  errno = 0;
  while (dirent* de = ::readdir(dir)) {
    const char* n = de->d_name;
    if (std::strcmp(n, ".") == 0 || std::strcmp(n, "..") == 0) continue;
    TDirEntry e;
    e.Name = n;
    e.Hidden = n[0] == '.';
    unsigned char type = de->d_type;
    if (type == DT_UNKNOWN || type == DT_LNK) {
      struct stat ls {};
      if (::fstatat(dfd, n, &ls, AT_SYMLINK_NOFOLLOW) == 0) {
        e.IsLink = S_ISLNK(ls.st_mode);
        if (e.IsLink) {
          struct stat ts {};
          e.IsDir = ::fstatat(dfd, n, &ts, 0) == 0 && S_ISDIR(ts.st_mode);
        } else {
          e.IsDir = S_ISDIR(ls.st_mode);
        }
      }
    } else {
      e.IsDir = type == DT_DIR;
    }
    if (entryHook) (*entryHook)(folder, e.Name);
    if (!each(e)) {
      ::closedir(dir);
      return Succeed();
    }
    errno = 0;
  }
  const int code = errno;
  ::closedir(dir);
  if (code != 0) return Fail(code);
  return Succeed();
}

}  // namespace

bool ListDirectoryEach(const std::string& folder, const std::function<bool(TDirEntry&)>& each,
                       int64_t* folderBytes) {
  if (!HasCallServer()) return ListDirectoryEachHere(folder, each, folderBytes);
  // A thread with a server has the folder read where the server makes its calls, and goes
  // through the entries itself: what each does stays on the caller's thread.
  std::vector<TDirEntry> entries;
  bool listed = false;
  MakeServedCall([&] {
    listed = ListDirectoryEachHere(
        folder,
        [&](TDirEntry& e) {
          entries.push_back(std::move(e));
          return true;
        },
        folderBytes);
  });
  if (!listed) return false;
  for (TDirEntry& e : entries)
    if (!each(e)) break;
  return Succeed();
}

bool ListDirectory(const std::string& folder, std::vector<TDirEntry>& entries) {
  return ListDirectoryEach(folder, [&entries](TDirEntry& e) {
    entries.push_back(std::move(e));
    return true;
  });
}

namespace {

// File systems whose names always compare byte for byte; ext4 and f2fs only where the folder is
// not marked case-folding.
bool ComparesNamesExactly(int fd) {
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0) return false;
  constexpr long kExt = 0xEF53, kTmpfs = 0x01021994, kBtrfs = 0x9123683E, kXfs = 0x58465342, kF2fs = 0xF2F52010;
  const long type = static_cast<long>(fs.f_type);
  if (type == kTmpfs || type == kBtrfs || type == kXfs) return true;
  if (type != kExt && type != kF2fs) return false;
  constexpr long kCaseFold = 0x40000000;  // FS_CASEFOLD_FL
  long flags = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) return errno == ENOTTY || errno == EINVAL;
  return (flags & kCaseFold) == 0;
}

}  // namespace

bool ListNamesForLookup(const std::string& folder, size_t maxEntries, std::string& names) {
  return Served([&]() -> bool {
    names.clear();
    const auto entryHook = gListEntryHook.Current();
    if (PathHoldsNul(folder)) return Fail(EINVAL);
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Fail(errno);
    struct stat st {};
    // A folder's size grows with its entries on the file systems taken here (more than 16 bytes
    // each), which bounds the listing before it starts.
    if (!ComparesNamesExactly(fd) || ::fstat(fd, &st) != 0 || static_cast<uint64_t>(st.st_size) / 16 > maxEntries) {
      ::close(fd);
      return Fail(ENOTSUP);
    }
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
      const int code = errno;
      ::close(fd);
      return Fail(code);
    }
    errno = 0;
    while (dirent* de = ::readdir(dir)) {
      const char* n = de->d_name;
      if (std::strcmp(n, ".") != 0 && std::strcmp(n, "..") != 0) {
        names.append(n, std::strlen(n) + 1);
        if (entryHook) (*entryHook)(folder, n);
      }
      errno = 0;
    }
    const int code = errno;
    ::closedir(dir);
    if (code != 0) {
      names.clear();
      return Fail(code);
    }
    return Succeed();
  });
}

mode_t CurrentUmask() {
  // The status file tells it without changing it; umask(2) can only be read by setting it, which
  // another thread could see half way.
  if (FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned mask = 0;
    bool found = false;
    while (std::fgets(line, sizeof line, status))
      if (std::sscanf(line, "Umask: %o", &mask) == 1) {
        found = true;
        break;
      }
    std::fclose(status);
    if (found) return static_cast<mode_t>(mask & 0777);
  }
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

namespace {
TTestHook<const std::string&> gWriteHook;
}  // namespace

TAtomicFileWriter::TAtomicFileWriter(const std::string& path, std::optional<unsigned> mode)
    : path_(path), target_(path) {
  if (PathHoldsNul(path)) throw EInOutError("Cannot write file " + path + ": " + SysErrorMessage(EINVAL), EINVAL);
  MakeServedCall([&] { Open(mode); });
}

void TAtomicFileWriter::Open(std::optional<unsigned> mode) {
  const std::string& path = path_;
  // Write through a symbolic link to the file it names, so a linked configuration stays linked.
  if (IsSymlink(path)) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved)) target_ = resolved;
  }
  struct stat st {};
  if (::stat(target_.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) throw EInOutError("Cannot write file " + path + ": " + SysErrorMessage(EISDIR), EISDIR);
    mode_ = st.st_mode & 07777;
  } else {
    // A new file gets what the user's umask allows, as any other program's new file would.
    mode_ = 0666 & ~CurrentUmask();
  }
  if (mode) mode_ = *mode & 07777;
  temp_ = target_ + "." + CreateGuid() + ".tmp";
  fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd_ < 0) throw EInOutError("Cannot write file " + path + ": " + SysErrorMessage(errno), errno);
  // Held while the temporary is written: whoever clears leftovers of killed programs can tell a
  // write in progress (of any process) from an abandoned one.
  (void)::flock(fd_, LOCK_EX | LOCK_NB);
}

TAtomicFileWriter::~TAtomicFileWriter() {
  if (fd_ >= 0) ::close(fd_);
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

void TAtomicFileWriter::Fail(int code) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  ::unlink(temp_.c_str());
  temp_.clear();
  throw EInOutError("Cannot write file " + path_ + ": " + SysErrorMessage(code), code);
}

void TAtomicFileWriter::Write(std::string_view bytes) {
  if (fd_ < 0) throw EInOutError("Cannot write file " + path_ + ": " + SysErrorMessage(EBADF), EBADF);
  MakeServedCall([&] {
    if (!WriteAll(fd_, bytes.data(), bytes.size())) Fail(errno);
    written_ += bytes.size();
    // Only starts the writing (it does not wait), so the final fsync finds most of it done.
    constexpr uint64_t kStep = 1 << 20;
    if (written_ - flushStarted_ >= kStep) {
      ::sync_file_range(fd_, static_cast<off_t>(flushStarted_), static_cast<off_t>(written_ - flushStarted_),
                        SYNC_FILE_RANGE_WRITE);
      flushStarted_ = written_;
    }
  });
}

void TAtomicFileWriter::Commit() {
  if (fd_ < 0) throw EInOutError("Cannot write file " + path_ + ": " + SysErrorMessage(EBADF), EBADF);
  MakeServedCall([&] {
    gWriteHook(path_);
    if (::fchmod(fd_, mode_) != 0) Fail(errno);
    if (::fsync(fd_) != 0) Fail(errno);
    const int rc = ::close(fd_);
    fd_ = -1;
    if (rc != 0) Fail(errno);
    if (::rename(temp_.c_str(), target_.c_str()) != 0) Fail(errno);
    temp_.clear();
    FsyncFolderOf(target_);
  });
}

bool RemoveAbandonedTemporary(const std::string& path, int64_t minAgeSeconds) {
  if (PathHoldsNul(path) || !path.ends_with(".tmp")) return Fail(EINVAL);
  Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return Fail(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Fail(errno);
  if (!S_ISREG(st.st_mode)) return Fail(EINVAL);
  if (static_cast<int64_t>(::time(nullptr)) - static_cast<int64_t>(st.st_mtim.tv_sec) < minAgeSeconds)
    return Fail(EBUSY);
  // A writer holds its lock until the temporary is renamed; one that was killed holds none.
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return Fail(errno == EWOULDBLOCK ? EBUSY : errno);
  // The name must still be the file that was looked at.
  struct stat now {};
  if (::lstat(path.c_str(), &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino) return Fail(EBUSY);
  if (::unlink(path.c_str()) != 0) return Fail(errno);
  return Succeed();
}

void WriteFileAtomic(const std::string& path, const std::string& bytes, std::optional<unsigned> mode) {
  // One call of the server for the whole file.
  MakeServedCall([&] {
    TAtomicFileWriter writer(path, mode);
    writer.Write(bytes);
    writer.Commit();
  });
}

void SetFileWriteHookForTesting(std::function<void(const std::string& path)> hook) { gWriteHook.Set(std::move(hook)); }

bool ReplaceFileDurably(const std::string& temp, const std::string& target) {
  return Served([&]() -> bool {
    if (PathHoldsNul(temp) || PathHoldsNul(target)) return Fail(EINVAL);
    {
      Fd fd(::open(temp.c_str(), O_RDONLY | O_CLOEXEC));
      if (fd.get() < 0) return Fail(errno);
      if (::fsync(fd.get()) != 0) return Fail(errno);
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) return Fail(errno);
    FsyncFolderOf(target);
    return Succeed();
  });
}

namespace {

// fd when it stands for a regular file (its size in size when given); else fd closed, -1 and errno.
int KeepIfRegular(int fd, int64_t* size) {
  struct stat st {};
  int code = 0;
  if (::fstat(fd, &st) != 0)
    code = errno;
  else if (!S_ISREG(st.st_mode))
    code = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  if (code != 0) {
    ::close(fd);
    errno = code;
    return -1;
  }
  if (size) *size = static_cast<int64_t>(st.st_size);
  return fd;
}

}  // namespace

namespace {
TTestHook<const std::string&> gOpenHook;
}  // namespace

void SetFileOpenHookForTesting(std::function<void(const std::string& path)> hook) { gOpenHook.Set(std::move(hook)); }

int OpenRegularFileForReading(const std::string& path, int64_t* size) {
  return Served([&]() -> int {
    gOpenHook(path);
    if (PathHoldsNul(path)) {
      errno = EINVAL;
      return -1;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    return KeepIfRegular(fd, size);
  });
}

namespace {
TTestHook<> gCloseAsideHook;
}  // namespace

void SetCloseAsideHookForTesting(std::function<void()> hook) { gCloseAsideHook.Set(std::move(hook)); }

void CloseAside(int fd) {
  if (fd < 0) return;
  const auto hook = gCloseAsideHook.Current();
  try {
    std::thread([fd, hook] {
      if (hook) (*hook)();
      ::close(fd);
    }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the descriptor is closed here rather than kept open.
    ::close(fd);
  }
}

int ReopenRegularFileForReading(int fd, int64_t* size) {
  return Served([&]() -> int {
    const int dup = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (dup < 0) return -1;
    const int copy = KeepIfRegular(dup, size);
    if (copy < 0) return -1;
    if (::lseek(copy, 0, SEEK_SET) != 0) {
      const int code = errno;
      ::close(copy);
      errno = code;
      return -1;
    }
    return copy;
  });
}

namespace {

TTestHook<const std::string&> gWholeReadHook;

std::string ReadWholeFileHere(const std::string& path, uint64_t maxBytes) {
  gWholeReadHook(path);
  if (PathHoldsNul(path)) throw EInOutError("Cannot open file " + path + ": the name holds a NUL byte", EINVAL);
  int64_t size = 0;
  Fd fd(OpenRegularFileForReading(path, &size));
  if (fd.get() < 0) {
    if (errno == EINVAL || errno == EISDIR) throw EInOutError("Not a regular file: " + path, errno);
    throw EInOutError("Cannot open file " + path + ": " + SysErrorMessage(errno), errno);
  }
  if (static_cast<uint64_t>(size) > maxBytes) throw EInOutError("File too large: " + path, EFBIG);
  std::string data;
  data.reserve(static_cast<size_t>(size));
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EInOutError("Cannot read file " + path + ": " + SysErrorMessage(errno), errno);
    }
    if (data.size() + static_cast<size_t>(n) > maxBytes) throw EInOutError("File too large: " + path, EFBIG);
    data.append(buf, static_cast<size_t>(n));
  }
  return data;
}

}  // namespace

void SetWholeFileReadHookForTesting(std::function<void(const std::string& path)> hook) {
  gWholeReadHook.Set(std::move(hook));
}

std::string ReadWholeFile(const std::string& path, uint64_t maxBytes) {
  std::string data;
  MakeServedCall([&] { data = ReadWholeFileHere(path, maxBytes); });
  return data;
}

namespace {

// Creates a folder and its missing parents with mode 0700, as the desktop's data folders are.
bool ForcePrivateDirectories(const std::string& path) {
  return Served([&]() -> bool {
    const std::string folder = ExcludeTrailingSlash(path);
    if (folder.empty()) return Fail(ENOENT);
    if (DirectoryExists(folder)) return Succeed();
    const std::string parent = ExcludeTrailingSlash(ExtractFilePath(folder));
    if (!parent.empty() && parent != folder && !ForcePrivateDirectories(parent)) return false;
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return Fail(errno);
    if (!DirectoryExists(folder)) return Fail(ENOTDIR);
    return Succeed();
  });
}


// Opens a folder without following a link in its last part (unless told to).
int OpenFolderAt(int at, const std::string& name, bool followLink = false) {
  return ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
}

// Why an entry met with lstat cannot serve as a folder of the user's own.
std::string NotAFolderReason(const struct stat& st, const std::string& shown) {
  if (S_ISLNK(st.st_mode)) return shown + " is a link, not a folder";
  if (!S_ISDIR(st.st_mode)) return shown + " is not a folder";
  return shown + " belongs to another user";
}

// Opens the folder name inside the open folder at, making it (mode 0700) when it is missing. It
// serves only as a real folder (not a link) that the user owns; one made here must also have
// come out private. -1 with the reason otherwise. All checks are on the opened folder itself,
// so nothing swapped in after the look is taken. With followLink a link to such a folder serves
// too: only where no one else can have put it (in the user's own data folder).
int OpenOwnFolder(int at, const std::string& name, const std::string& shown, std::string& reason, int& code,
                  bool followLink = false) {
  const uid_t uid = ::getuid();
  struct stat st {};
  bool made = false;
  if (::fstatat(at, name.c_str(), &st, followLink ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) {
      code = errno;
      reason = "cannot look at " + shown + ": " + SysErrorMessage(code);
      return -1;
    }
    if (::mkdirat(at, name.c_str(), 0700) != 0 && errno != EEXIST) {
      code = errno;
      reason = "cannot create " + shown + ": " + SysErrorMessage(code);
      return -1;
    }
    made = true;
  } else if (!S_ISDIR(st.st_mode) || st.st_uid != uid) {
    code = EPERM;
    reason = NotAFolderReason(st, shown);
    return -1;
  }
  Fd fd(OpenFolderAt(at, name, followLink));
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) {
    code = errno == ELOOP || errno == ENOTDIR ? EPERM : errno;
    reason = code == EPERM ? shown + " is not a folder" : "cannot open " + shown + ": " + SysErrorMessage(code);
    return -1;
  }
  if (st.st_uid != uid) {
    code = EPERM;
    reason = shown + " belongs to another user";
    return -1;
  }
  if (made && (::fchmod(fd.get(), 0700) != 0 || ::fstat(fd.get(), &st) != 0 || (st.st_mode & 07777) != 0700)) {
    code = EPERM;
    reason = shown + " could not be made private";
    return -1;
  }
  const int result = fd.get();
  fd.Release();
  return result;
}

// An open trash folder and its "files" and "info" folders.
struct TTrashFolder {
  std::string Path;  // ending in "/"
  Fd Root, Files, Info;
};

// Opens the trash folder at path (made, private, when missing) inside the open folder at, and its
// two folders. False with the reason.
bool OpenTrashFolder(int at, const std::string& name, const std::string& path, TTrashFolder& trash,
                     std::string& reason, int& code, bool followLink = false) {
  trash.Path = IncludeTrailingSlash(path);
  trash.Root.Reset(OpenOwnFolder(at, name, path, reason, code, followLink));
  if (trash.Root.get() < 0) return false;
  trash.Files.Reset(OpenOwnFolder(trash.Root.get(), "files", trash.Path + "files", reason, code));
  if (trash.Files.get() < 0) return false;
  trash.Info.Reset(OpenOwnFolder(trash.Root.get(), "info", trash.Path + "info", reason, code));
  return trash.Info.get() >= 0;
}

// The trash folder of the user at the top of a file system: "<top>/.Trash/<uid>" when
// "<top>/.Trash" is a real folder with the sticky bit (no one else can then rename the user's
// folder away), else "<top>/.Trash-<uid>". Either must be a real folder the user owns: a link or
// another user's folder would hand the file to someone else. False with the reasons.
bool OpenTopTrash(const std::string& topIn, TTrashFolder& trash, std::string& reason, int& code) {
  const std::string top = IncludeTrailingSlash(topIn);
  const std::string uid = std::to_string(::getuid());
  Fd topFd(::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (topFd.get() < 0) {
    code = errno;
    reason = "cannot open " + top + ": " + SysErrorMessage(code);
    return false;
  }
  std::string sharedReason;
  struct stat st {};
  if (::fstatat(topFd.get(), ".Trash", &st, AT_SYMLINK_NOFOLLOW) == 0) {
    Fd shared(S_ISDIR(st.st_mode) ? OpenFolderAt(topFd.get(), ".Trash") : -1);
    if (shared.get() < 0 || ::fstat(shared.get(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      sharedReason = top + ".Trash is " + (S_ISLNK(st.st_mode) ? "a link, not a folder" : "not a folder");
    } else if ((st.st_mode & S_ISVTX) == 0) {
      sharedReason = top + ".Trash is a folder without the sticky bit";
    } else if (OpenTrashFolder(shared.get(), uid, top + ".Trash/" + uid, trash, sharedReason, code)) {
      return true;
    }
  }
  if (OpenTrashFolder(topFd.get(), ".Trash-" + uid, top + ".Trash-" + uid, trash, reason, code)) return true;
  if (!sharedReason.empty()) reason = sharedReason + "; " + reason;
  return false;
}

// The folder at the top of the file system that holds folder (a canonical path).
std::string FileSystemTop(const std::string& folder, dev_t device) {
  std::string top = ExcludeTrailingSlash(folder);
  if (top.empty()) top = "/";
  while (top != "/") {
    const size_t slash = top.rfind('/');
    const std::string parent = slash == 0 || slash == std::string::npos ? "/" : top.substr(0, slash);
    struct stat st {};
    if (::stat(parent.c_str(), &st) != 0 || st.st_dev != device) break;
    top = parent;
  }
  return IncludeTrailingSlash(top);
}

// The original path as a trash info file keeps it: escaped as in a URL, "/" left as it is.
std::string EscapeTrashPath(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// The name a file is stored under in a trash folder: its own when that fits beside its info file
// (maxName bytes with ".trashinfo"), numbered from the second try on ("photo.2.jpg", the number
// going where the one extension rule puts the extension). A name that does not fit loses bytes at
// the end of its base name, never inside a character; an extension too long to keep is cut with
// the rest. The info file keeps the whole original path, so restoring gives the real name back.
std::string TrashStoredName(const std::string& name, int n, size_t maxName) {
  static constexpr size_t kInfoSuffix = sizeof(".trashinfo") - 1;
  const size_t room = maxName > kInfoSuffix ? maxName - kInfoSuffix : 1;
  const std::string number = n > 1 ? "." + std::to_string(n) : std::string();
  const size_t dot = ExtensionDot(name);
  std::string base = dot == std::string::npos ? name : name.substr(0, dot);
  std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
  if (base.size() + number.size() + ext.size() <= room) return base + number + ext;
  // Half the room at most goes to the extension: a name is known by its beginning.
  if (number.size() + ext.size() > room / 2) {
    base += ext;
    ext.clear();
  }
  const size_t limit = room - number.size() - ext.size();
  // Back to the start of a UTF-8 sequence, so the stored name is still text.
  size_t keep = limit;
  while (keep > 0 && keep < base.size() && (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80) --keep;
  base.resize(keep > 0 ? keep : limit);
  return base + number + ext;
}

// Moves source into an open trash folder under a free name, its info file first (created with
// O_EXCL, so it also claims the name). Only a rename: a trash folder on another file system takes
// nothing, so a file is never copied away and deleted. False with the reason.
bool MoveIntoTrash(const std::string& source, const TTrashFolder& trash, std::string& reason, int& code) {
  const std::string name = ExtractFileName(source);
  const long nameMax = ::fpathconf(trash.Info.get(), _PC_NAME_MAX);
  const size_t maxName = nameMax > 0 ? static_cast<size_t>(nameMax) : NAME_MAX;
  char date[32] = "";
  const time_t now = ::time(nullptr);
  struct tm local {};
  if (::localtime_r(&now, &local)) std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
  const std::string info = "[Trash Info]\nPath=" + EscapeTrashPath(source) + "\nDeletionDate=" + date + "\n";
  for (int n = 1; n <= 10000; ++n) {
    const std::string candidate = TrashStoredName(name, n, maxName);
    const std::string infoName = candidate + ".trashinfo";
    Fd infoFd(::openat(trash.Info.get(), infoName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (infoFd.get() < 0) {
      if (errno == EEXIST) continue;
      code = errno;
      reason = "cannot write " + trash.Path + "info/" + infoName + ": " + SysErrorMessage(code);
      return false;
    }
    const auto dropInfo = [&] { ::unlinkat(trash.Info.get(), infoName.c_str(), 0); };
    if (!WriteAll(infoFd.get(), info.data(), info.size()) || infoFd.CloseChecked() != 0) {
      code = errno;
      dropInfo();
      reason = "cannot write " + trash.Path + "info/" + infoName + ": " + SysErrorMessage(code);
      return false;
    }
    if (::renameat2(AT_FDCWD, source.c_str(), trash.Files.get(), candidate.c_str(), RENAME_NOREPLACE) == 0) return true;
    const int error = errno;
    dropInfo();
    if (error == EEXIST) continue;
    code = error;
    reason = error == EXDEV ? trash.Path + " is on another file system"
                            : "cannot move it into " + trash.Path + "files: " + SysErrorMessage(error);
    return false;
  }
  code = EEXIST;
  reason = "no free name in " + trash.Path + "files";
  return false;
}

}  // namespace

std::string TopDirectoryTrash(const std::string& top, std::string& reason) {
  TTrashFolder trash;
  int code = 0;
  reason.clear();
  if (OpenTopTrash(top, trash, reason, code)) {
    SetLastErrorCode(0);
    return trash.Path;
  }
  SetLastErrorCode(code);
  return std::string();
}

namespace {
TTestHook<const std::string&> gTrashHook;
}  // namespace

void SetTrashHookForTesting(std::function<void(const std::string& path)> hook) { gTrashHook.Set(std::move(hook)); }

bool MoveToTrash(const std::string& path, std::string& error) {
  return Served([&]() -> bool {
    gTrashHook(path);
    if (PathHoldsNul(path)) {
      error = "The name holds a NUL byte";
      return Fail(EINVAL);
    }
    struct stat sourceStat {};
    const std::string given = ExpandFileName(ExcludeTrailingSlash(path));
    const std::string name = ExtractFileName(given);
    if (given.empty() || ::lstat(given.c_str(), &sourceStat) != 0) {
      const int code = given.empty() ? ENOENT : errno;
      error = SysErrorMessage(code);
      return Fail(code);
    }
    if (name.empty() || name == "." || name == "..") {
      error = "The Trash cannot take " + given;
      return Fail(EINVAL);
    }
    // The folder is resolved (the file's own name is not: a link goes to the Trash as a link), so
    // the info file names where the file really was and the top of its file system is found.
    char resolved[PATH_MAX];
    if (!::realpath(ExtractFilePath(given).c_str(), resolved)) {
      const int code = errno;
      error = "Cannot resolve the folder of " + given + ": " + SysErrorMessage(code);
      return Fail(code);
    }
    const std::string folder = IncludeTrailingSlash(resolved);
    const std::string source = folder + name;

    // Without its data folder there is no home trash; it is made where the desktop looks for it.
    const std::string dataHome = UserDataHome();
    if (!ForcePrivateDirectories(dataHome)) {
      const int code = LastErrorCode();
      error = "Cannot create the folder of the Trash " + dataHome + ": " + SysErrorMessage(code);
      return Fail(code);
    }
    struct stat homeStat {};
    if (::stat(dataHome.c_str(), &homeStat) != 0) {
      const int code = errno;
      error = "Cannot create the folder of the Trash " + dataHome + ": " + SysErrorMessage(code);
      return Fail(code);
    }

    std::string reason;
    int code = 0;
    TTrashFolder trash;
    if (sourceStat.st_dev != homeStat.st_dev &&
        OpenTopTrash(FileSystemTop(folder, sourceStat.st_dev), trash, reason, code) &&
        MoveIntoTrash(source, trash, reason, code))
      return Succeed();
    // Else the home Trash, where the file can move by a rename.
    std::string homeReason;
    Fd dataFd(::open(dataHome.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dataFd.get() < 0) {
      code = errno;
      homeReason = "cannot open " + dataHome + ": " + SysErrorMessage(code);
    } else if (OpenTrashFolder(dataFd.get(), "Trash", IncludeTrailingSlash(dataHome) + "Trash", trash, homeReason, code,
                               true) &&
               MoveIntoTrash(source, trash, homeReason, code)) {
      return Succeed();
    }
    error = "No Trash could take " + source + ", so it was left where it was: " +
            (reason.empty() ? homeReason : reason + "; " + homeReason);
    return Fail(code != 0 ? code : EIO);
  });
}

}  // namespace zelv::platform
