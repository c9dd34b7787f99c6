// What the benchmark programs that race peer tools share: finding the input files, taking their
// own flags out of the command line and running a peer with its output in a file, where the
// values are checked against ours before anything is timed.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

extern char** environ;

namespace zelv::bench {

// Runs a peer (args[0], looked up on PATH) with its standard output in outputPath and its errors
// dropped. False when it could not start or failed; exit status 1 is no failure, since exiftool
// and exiv2 give it when some file lacks what was asked for.
inline bool RunPeerTool(std::vector<std::string> args, const std::string& outputPath) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) <= 1;
}

// The same over files, which follow args.
inline bool RunPeerTool(std::vector<std::string> args, const std::vector<std::string>& files,
                        const std::string& outputPath) {
  args.insert(args.end(), files.begin(), files.end());
  return RunPeerTool(std::move(args), outputPath);
}

// The regular files directly in folder whose extension is one of extensions, sorted.
inline std::vector<std::string> FilesIn(const std::string& folder, const std::set<std::string>& extensions) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.is_regular_file() && extensions.count(entry.path().extension().string()))
      files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

// Takes the program's own "--name=value" flags (each prefix with its "=") out of the command
// line into the strings they point at; what is left, argv[0] first, is for the benchmark library.
inline std::vector<char*> TakeFlags(int argc, char** argv,
                                    const std::vector<std::pair<std::string_view, std::string*>>& flags) {
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    bool taken = false;
    for (const auto& [prefix, value] : flags) {
      if (arg.substr(0, prefix.size()) == prefix) {
        *value = std::string(arg.substr(prefix.size()));
        taken = true;
        break;
      }
    }
    if (!taken) rest.push_back(argv[i]);
  }
  return rest;
}

}  // namespace zelv::bench
