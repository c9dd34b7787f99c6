/*
 * Finds the program's and the user's folders, and splits or normalizes paths as plain text. The
 * folders normally end in "/", so a file name can be appended directly; the home folder comes
 * without one. Environment variables are read anew on each call, while the executable's folder is
 * looked up once and kept, with a non-empty override taking its place.
 */
#include "platform/paths.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <limits.h>
#include <pwd.h>
#include <string_view>
#include <unistd.h>

namespace zelv::platform {
namespace {
// A function-local static exists from its first use on, even during static initialization. Nothing
// locks it, so set the override before other threads ask for the program folder.
std::string& ProgramFolderOverride() {
  static std::string folder;
  return folder;
}

// A value of "conf" is relative and gives way to the folder under home; "/srv/conf" becomes
// "/srv/conf/".
std::string XdgFolder(const char* variable, const char* fallbackUnderHome) {
  std::string value = GetEnv(variable);
  // The XDG rules ignore relative paths.
  if (value.empty() || value[0] != '/') value = HomeFolder() + "/" + fallbackUnderHome;
  return IncludeTrailingSlash(value);
}
}  // namespace

std::string GetEnv(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  return v ? std::string(v) : std::string();
}

std::string ExecutablePath() {
  char buf[PATH_MAX + 1];
  const ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
  if (n <= 0) return {};
  // readlink writes no closing null, so the length has to come from its return value.
  return std::string(buf, static_cast<size_t>(n));
}

std::string ProgramFolder() {
  if (!ProgramFolderOverride().empty()) return ProgramFolderOverride();
  static const std::string folder = ExtractFilePath(ExecutablePath());
  return folder;
}

void SetProgramFolderOverride(const std::string& folder) { ProgramFolderOverride() = IncludeTrailingSlash(folder); }

std::string HomeFolder() {
  std::string home = GetEnv("HOME");
  if (!home.empty()) return ExcludeTrailingSlash(home);
  // An empty HOME counts as unset, and the user database decides.
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return ExcludeTrailingSlash(pw->pw_dir);
  return "/tmp";
}

std::string UserDataHome() { return XdgFolder("XDG_DATA_HOME", ".local/share"); }
std::string UserConfigHome() { return XdgFolder("XDG_CONFIG_HOME", ".config"); }

std::string TempFolder() {
  std::string t = GetEnv("TMPDIR");
  if (t.empty() || t[0] != '/') t = "/tmp";
  return IncludeTrailingSlash(t);
}

std::string IncludeTrailingSlash(const std::string& path) {
  if (path.empty() || path.back() == '/') return path;
  return path + "/";
}

std::string ExcludeTrailingSlash(const std::string& path) {
  // The size check keeps "/" whole. Just one slash goes: "/a//" becomes "/a/".
  if (path.size() > 1 && path.back() == '/') return path.substr(0, path.size() - 1);
  return path;
}

bool IsNormalAbsolutePath(const std::string& name) {
  if (name.empty() || name[0] != '/') return false;
  for (size_t start = 1; start < name.size();) {
    const size_t slash = std::min(name.find('/', start), name.size());
    const std::string_view part(name.data() + start, slash - start);
    // In "/a//b" the second part is empty with text still to come, so the path is refused. "/a/b/"
    // passes, because the loop ends once start reaches the size.
    if (part.empty() && slash < name.size()) return false;
    if (part == "." || part == "..") return false;
    start = slash + 1;
  }
  return true;
}

std::string ExpandFileName(const std::string& name) {
  if (name.empty()) return name;
  // Paths from folder listings are normal already; the path library's parse costs more than the
  // whole rest of adding an item.
  if (IsNormalAbsolutePath(name)) return name;
  std::error_code error;
  std::filesystem::path path = std::filesystem::absolute(name, error);
  // This happens when the current folder cannot be determined; the name then comes back as given,
  // still relative.
  if (error) return name;
  return path.lexically_normal().string();
}

std::string ExtractFilePath(const std::string& path) {
  const size_t p = path.rfind('/');
  return p == std::string::npos ? std::string() : path.substr(0, p + 1);
}

std::string ExtractFileName(const std::string& path) {
  const size_t p = path.rfind('/');
  return p == std::string::npos ? path : path.substr(p + 1);
}

}  // namespace zelv::platform
