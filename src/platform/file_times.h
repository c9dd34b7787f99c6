// File times as local date-times. Linux keeps no settable creation time: the birth time is read
// where the file system records one (else 0) and is never written.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/date_time.h"

namespace zelv::platform {

struct TFileTimes {
  TDateTime Created = 0;   // birth time, 0 when the file system does not record one
  TDateTime Accessed = 0;
  TDateTime Modified = 0;
};

// What one look at a path tells: kind, size and times (links followed).
struct TFileStat {
  bool IsDir = false;
  int Error = 0;  // the system's error number when the path could not be looked at, else 0
  int64_t Size = 0;
  TFileTimes Times;
};
// False with the last error (in info.Error too) when the path cannot be looked at.
bool StatPath(const std::string& path, TFileStat& info);
// Tests fail look-ups of paths (StatPath, StatPaths): the hook runs before each look-up, and an
// error it sets fails that look-up with that system error, as a failing disk or a program without
// memory would. An empty function removes it.
void SetStatFaultHookForTesting(std::function<void(const std::string& path, int& error)> hook);
// Looks at many absolute paths, each as StatPath would (links followed), for one command that
// adds them. A run of paths in one folder is looked up relative to that folder, which is opened
// once for the run and closed before the call returns (a kept folder could answer for one no
// longer at its path); a long list is shared among a few threads, which take it a run of paths
// at a time as each is free. known[i] tells whether paths[i] could be looked at, infos[i] what it
// told (its Error why not). The two steps, when given, run on the thread that took a run, for that run [first, last)
// alone, and must not throw: prepare before its look-ups (it may fill in those paths, of which
// paths holds as many as are to be looked at), then after them.
using TPathShareStep = std::function<void(size_t first, size_t last)>;
void StatPaths(const std::vector<std::string>& paths, std::vector<TFileStat>& infos, std::vector<uint8_t>& known,
               const TPathShareStep& then = {}, const TPathShareStep& prepare = {});

// Reads the times of a file or folder (links followed); false with the last error on failure.
bool GetFileTimes(const std::string& path, TFileTimes& times);
// Sets access and modification times; a value of 0 or below leaves that time unchanged.
// False with the last error on failure. The times are read back: when the file system kept
// another time than the one asked for (it clamps what lies outside its range), the file gets its
// earlier times back and the call fails with EOVERFLOW, kept (when given) telling what the file
// system would have kept instead.
bool SetFileTimes(const std::string& path, TDateTime accessed, TDateTime modified, TDateTime* kept = nullptr);
// The first and last second (since 1970, UTC) that the file system holding path can keep as a
// file time, where its kind tells (ext2/3/4, FAT, exFAT); false when unknown or unlimited for
// dates of years 1 to 9999. Another limit (an ext4 of small inodes keeps less) still shows when
// the time is set and read back.
bool FileTimeRange(const std::string& path, int64_t& first, int64_t& last);
// Whether the creation time can be set on this platform (it cannot on Linux).
constexpr bool CanSetCreationTime() { return false; }

}  // namespace zelv::platform
