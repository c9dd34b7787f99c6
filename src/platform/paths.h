// Where the program lives and where the desktop keeps per-user and temporary data.
#pragma once

#include <string>
#include <string_view>

namespace zelv::platform {

// Full path of the running executable.
std::string ExecutablePath();
// The folder of the running executable, with a trailing "/".
std::string ProgramFolder();
// Tests point the program folder elsewhere; an empty text restores the real one.
void SetProgramFolderOverride(const std::string& folder);
// $XDG_DATA_HOME, else ~/.local/share, with a trailing "/" (not created here).
std::string UserDataHome();
// $XDG_CONFIG_HOME, else ~/.config, with a trailing "/".
std::string UserConfigHome();
// $TMPDIR, else /tmp, with a trailing "/".
std::string TempFolder();
// The user's home folder (without a trailing "/").
std::string HomeFolder();
// The value of an environment variable, "" when unset.
std::string GetEnv(const std::string& name);

// Adds a trailing "/" when missing (an empty path stays empty).
std::string IncludeTrailingSlash(const std::string& path);
// Removes one trailing "/" unless the path is the root.
std::string ExcludeTrailingSlash(const std::string& path);
// An absolute path with "." and ".." folded away lexically; a relative name is taken against the
// current folder. A trailing "/" stays. An empty name stays empty.
std::string ExpandFileName(const std::string& name);
// An absolute path without empty, "." or ".." parts (one trailing "/" allowed): what
// ExpandFileName gives back unchanged.
bool IsNormalAbsolutePath(const std::string& name);
// The folder part of a path, with its trailing "/" ("" when the path has none).
std::string ExtractFilePath(const std::string& path);
// The part after the last "/".
std::string ExtractFileName(const std::string& path);
// Where the last name of path splits into base name and extension: the byte index of the dot that
// starts its last extension, npos when it has none. This is the one place that decides it; every
// other split (item parts, tags, methods, pair groups, clash and extension checks) asks here.
// The last dot starts the extension, but the dots a name begins with belong to the base name: a
// leading dot marks a hidden file, not an extension. So ".bashrc", "..x", "." and ".." have none,
// ".a.b.c" is ".a.b" and ".c", and "a." keeps "." as its extension.
size_t ExtensionDot(std::string_view path);
// The last extension with its dot ("" when none), as ExtensionDot finds it.
std::string ExtractFileExt(const std::string& path);

}  // namespace zelv::platform
