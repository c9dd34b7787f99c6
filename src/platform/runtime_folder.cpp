#include "platform/runtime_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/exception.h"
#include "platform/file_system.h"
#include "platform/paths.h"

namespace zelv::platform {

namespace {

[[noreturn]] void Refuse(const std::string& folder, const std::string& why, int code = 0) {
  throw EInOutError("The folder " + folder + " is not private to this user (" + why +
                        "). It is not used; once it is removed, the file manager can hand files to "
                        "Zelvan Studio again.",
                    code);
}

// The checks of the entry at folder; a folder this process has just made passes them after the
// mode was set, one left by someone else must pass them as it stands.
void CheckPrivate(const std::string& folder) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) {
    const int code = errno;
    Refuse(folder, SysErrorMessage(code), code);
  }
  if (S_ISLNK(st.st_mode)) Refuse(folder, "a symbolic link");
  if (!S_ISDIR(st.st_mode)) Refuse(folder, "not a folder");
  if (st.st_uid != ::getuid())
    Refuse(folder, "owned by user id " + std::to_string(st.st_uid) + ", not " + std::to_string(::getuid()));
  // Only the access bits count: a set-group-id bit inherited from the temporary folder is harmless.
  if ((st.st_mode & 0777) != 0700) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    Refuse(folder, std::string("mode ") + mode + ", not 0700");
  }
}

}  // namespace

std::string RuntimeFolder() {
  const std::string runtime = GetEnv("XDG_RUNTIME_DIR");
  if (!runtime.empty() && runtime[0] == '/') return IncludeTrailingSlash(runtime);
  const std::string folder = TempFolder() + "zelvan-studio-" + std::to_string(::getuid());
  if (::mkdir(folder.c_str(), 0700) == 0) {
    // The umask may have taken the owner's own bits back; they are set again on the folder just
    // made, never through a link that may stand at its name by now.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      (void)::fchmod(fd, 0700);
      ::close(fd);
    }
  } else if (errno != EEXIST) {
    const int code = errno;
    throw EInOutError("Cannot create the folder " + folder + ": " + SysErrorMessage(code), code);
  }
  CheckPrivate(folder);
  return folder + "/";
}

std::string OpenInstanceMarker() {
  try {
    const std::string path = RuntimeFolder() + "ZelvBatchStudio";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return "Cannot open the instance marker " + path + ": " + SysErrorMessage(errno);
    // Kept open until the process ends; a second call holds the newer one.
    static int held = -1;
    if (held >= 0) ::close(held);
    held = fd;
    return std::string();
  } catch (const Exception& e) {
    return e.what();
  }
}

}  // namespace zelv::platform
