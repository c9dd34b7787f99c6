// File times, copying and the trash in the terms the batch runner and the undo window use:
// date-times in local time and failures raised with the messages the user sees.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/date_time.h"
#include "platform/file_system.h"

namespace zelv {

class TPlatformUtils {
public:
  // Milliseconds from a fixed point.
  static uint64_t GetTickCount();
  // Folders hidden from folder trees; the list starts empty and nothing adds to it.
  static bool IsExcludedPath(const std::string& path);
  // Tests keep folders out of the trees: the hook answers for every path asked (with its trailing
  // "/"), on whatever thread asks. An empty function removes it.
  static void SetExcludedPathHookForTesting(std::function<void(const std::string& path, bool& excluded)> hook);
  // What a folder tree shows of folder (a path without a trailing "/", the root "/"): its
  // subfolders, links to folders included, and with files its other entries too, leaving out
  // what IsExcludedPath keeps out of trees. Hidden entries come marked, for the tree to decide.
  // Folders come first, each group in natural order of the names. False, with the last error,
  // when the folder cannot be listed. It may wait on the disk: not for the window's thread.
  static bool ListForFolderTree(const std::string& folder, bool files, std::vector<platform::TDirEntry>& entries);
  // Copies a file; false when the target exists or the copy fails (nothing is replaced).
  static bool CopyFile(const std::string& source, const std::string& target);
  // Sets the times of a file, each in local time; 0 or below leaves a time unchanged. Linux keeps
  // no settable creation time: created is skipped (see CanSetCreationTime).
  // Raises "Could not open file" or "Could not change timestamp".
  static void SetFileTimes(const std::string& path, TDateTime created, TDateTime accessed, TDateTime modified);
  // Sets the creation and last-write times of a folder or file; 0 or below leaves a time as it is,
  // the access time is never changed. Raises "Could not open path" or "Could not change timestamp".
  static void SetFolderTimes(const std::string& path, TDateTime created, TDateTime modified);
  // Whether a creation time given to the setters reaches the disk.
  static bool CanSetCreationTime();
  // Sends a file or folder to the trash without asking. Raises "File or directory does not exist: "
  // + path, or "Failed to move file to Trash: " + the reason + ". Error code: %d".
  static void MoveToRecycleBin(const std::string& path);
};

// A date-time as a Windows file time (100-nanosecond units since 1601-01-01 UTC); with isLocal
// the value is converted from local time with the zone rules in force on that date.
int64_t DateTimeToFileTimeUTC(TDateTime value, bool isLocal);

}  // namespace zelv
