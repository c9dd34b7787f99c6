// File-system operations. None of them ever replaces an existing file or folder that is not
// the source itself: a target that exists makes the operation fail with EEXIST.
// Every operation returning bool sets the thread's last error (LastErrorCode/LastErrorMessage).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelv::platform {

// A NUL byte ends a name for the system, which would act on the shorter name before it: every
// operation here refuses such a path (EINVAL), and text from outside that becomes a path is
// checked with this before it gets that far.
bool PathHoldsNul(std::string_view path);

// errno of the last failed operation of this thread (0 after a success).
int LastErrorCode();
void SetLastErrorCode(int code);
// The system's message for an error number ("No such file or directory").
std::string SysErrorMessage(int code);
inline std::string LastErrorMessage() { return SysErrorMessage(LastErrorCode()); }

// Tests slow or count the look-ups of paths that commands make one by one over many items
// (FileExists, DirectoryExists, PathExists, StatPath, StatPaths, ListDirectory): the hook runs
// before each look-up, on the thread that makes it. An empty function removes it.
void SetPathLookupHookForTesting(std::function<void(const std::string& path)> hook);
// Runs the hook when one is installed.
void PathLookupHook(const std::string& path);
// Tests slow or count the entries of folder listings (ListDirectory, ListDirectoryEach,
// ListNamesForLookup): the hook runs for each entry read, on the thread that lists. An empty
// function removes it.
void SetListEntryHookForTesting(std::function<void(const std::string& folder, const std::string& name)> hook);
// Tests fail folder listings (ListDirectory, ListDirectoryEach): the hook runs before the folder
// is opened, and an error it sets fails the listing with that system error, as a program without
// descriptors left or a failing disk would. An empty function removes it.
void SetListFaultHookForTesting(std::function<void(const std::string& folder, int& error)> hook);

// Existence tests (symbolic links are followed, as a file manager shows them).
bool FileExists(const std::string& path);       // an entry that is not a folder
bool DirectoryExists(const std::string& path);  // a folder
bool PathExists(const std::string& path);       // any entry, a dangling link included
bool IsRegularFile(const std::string& path);
bool IsSymlink(const std::string& path);
// Both paths name the same file-system object (same device and inode).
bool SameFile(const std::string& a, const std::string& b);
// Both paths lie on the same file system.
bool SameFileSystem(const std::string& a, const std::string& b);
// Size of a file in bytes, -1 when it cannot be read.
int64_t FileSize(const std::string& path);
// A name starting with "." counts as hidden; a path that cannot be read counts as hidden too.
bool IsHidden(const std::string& path);

// Creates a folder and all missing parents; true when it exists afterwards.
bool ForceDirectories(const std::string& path);
// Removes a file (not a folder).
bool DeleteFile(const std::string& path);
// Removes an empty folder.
bool RemoveDir(const std::string& path);

// Renames or moves a file or folder without replacing anything. A case-only change of a name on a
// case-insensitive file system goes through a temporary name. Files move across file systems by
// copy and delete; folders do not (EXDEV).
bool MoveNoReplace(const std::string& source, const std::string& target);
// The renames of one batch, made in order: one whose name stays in the folder of the one before it
// renames by name in that folder, held open, where a rename by path walks the folder's path
// again for both names; anything else goes as MoveNoReplace, as does the first rename in a folder
// and a rename the folder refuses (a name taken, a case-only change), so that the outcome and the
// error are MoveNoReplace's. The held folder is checked against its path at every checkEvery-th
// rename in it and let go when something else stands there now: what stands at the path is held
// from there on, as a rename by path would find it. Not for several threads.
class TFolderMoves {
public:
  explicit TFolderMoves(size_t checkEvery = 256);
  ~TFolderMoves();
  TFolderMoves(const TFolderMoves&) = delete;
  TFolderMoves& operator=(const TFolderMoves&) = delete;
  bool MoveNoReplace(const std::string& source, const std::string& target);

private:
  void CloseHeld();
  void LetGo();
  size_t checkEvery_;
  size_t sinceCheck_ = 0;
  std::string folder_;  // the folder of the last rename in one folder
  int fd_ = -1;          // folder_ held open, from the second rename in it on
  uint64_t device_ = 0, inode_ = 0;
};
// Copies a regular file to a target that must not exist (O_EXCL). Keeps the permission bits and,
// with keepTimes, the access and modification times. A failed copy removes the partial target.
// Folders are refused (EISDIR).
bool CopyFileNoReplace(const std::string& source, const std::string& target, bool keepTimes = true);

// One entry of a folder listing.
struct TDirEntry {
  std::string Name;
  bool IsDir = false;      // a folder (a link to a folder counts, see IsLink)
  bool IsLink = false;     // the entry itself is a symbolic link
  bool Hidden = false;     // the name starts with "."
};
// The entries of a folder without "." and ".." in the order the file system gives them.
// False (with the last error) when the folder cannot be read.
bool ListDirectory(const std::string& folder, std::vector<TDirEntry>& entries);
// The same, handing each entry to each as it is read, so that a caller that needs only some of a
// huge folder stops early: each returns false to stop (the listing still counts as read).
// folderBytes, when given, receives the folder's own size as the system tells it (0 when it
// does not), before the first entry: a hint of how many entries are coming.
bool ListDirectoryEach(const std::string& folder, const std::function<bool(TDirEntry&)>& each,
                       int64_t* folderBytes = nullptr);

// The names in a folder (without "." and ".."), each followed by a NUL byte in one buffer, read
// at once for answering many "is something there?" questions with one listing. False, with
// nothing listed, when the folder cannot be read, when its file system may match names ignoring
// case (a listing could miss "A.jpg" for "a.jpg" there), or when it holds far more entries than
// maxEntries: callers then ask per path.
bool ListNamesForLookup(const std::string& folder, size_t maxEntries, std::string& names);

// The process's file-creation mask, read without changing it.
mode_t CurrentUmask();

// Writes bytes to path atomically: a temporary file in the same folder (target + "." + GUID +
// ".tmp") is written, flushed to disk and renamed over the target, then the folder is flushed.
// A file that is replaced keeps its permission bits; a new one gets 0666 minus the umask.
// A failure leaves the old file intact and no temporary behind. Throws EInOutError. With mode the
// file gets that mode, new or replaced (a file that only its owner may read).
void WriteFileAtomic(const std::string& path, const std::string& bytes, std::optional<unsigned> mode = std::nullopt);
// The same, for text made piece by piece: each Write goes to the temporary file at once (so a
// large text need not be held whole), and the disk starts on every full megabyte while the
// caller makes the next. Commit flushes and renames; destroyed without Commit (a failure, an
// exception of the caller), the temporary is removed and the target left as it was. Write and
// Commit throw EInOutError. Both, the opening and WriteFileAtomic make what may wait on the disk
// through the calling thread's server (served_calls.h).
class TAtomicFileWriter {
public:
  explicit TAtomicFileWriter(const std::string& path, std::optional<unsigned> mode = std::nullopt);
  ~TAtomicFileWriter();
  TAtomicFileWriter(const TAtomicFileWriter&) = delete;
  TAtomicFileWriter& operator=(const TAtomicFileWriter&) = delete;

  void Write(std::string_view bytes);
  void Commit();

private:
  void Open(std::optional<unsigned> mode);
  [[noreturn]] void Fail(int code);

  std::string path_;      // as given, for messages
  std::string target_;    // a symbolic link resolved
  std::string temp_;
  unsigned mode_ = 0644;
  int fd_ = -1;
  uint64_t written_ = 0;
  uint64_t flushStarted_ = 0;  // bytes handed to the disk already
};
// Tests hold or watch the writes: the hook runs as each TAtomicFileWriter (and WriteFileAtomic)
// starts to commit its file, on the thread that commits it.
void SetFileWriteHookForTesting(std::function<void(const std::string& path)> hook);
// Removes the temporary file a killed TAtomicFileWriter left: only a regular file (not a link)
// whose name ends in ".tmp", last written more than minAgeSeconds ago, that no writer of any
// process still holds. True when it was removed.
bool RemoveAbandonedTemporary(const std::string& path, int64_t minAgeSeconds);
// Moves an already written temporary file over a target, replacing it, written through to disk.
// False with the last error on failure (the temporary is then still there).
bool ReplaceFileDurably(const std::string& temp, const std::string& target);
// Opens a regular file for reading without ever blocking: a FIFO, device or folder is refused
// after the open (so one swapped in between cannot hang the caller). Returns the descriptor, or -1
// with errno set; the caller closes it. size receives the file size when given.
int OpenRegularFileForReading(const std::string& path, int64_t* size = nullptr);
// Tests hold or watch OpenRegularFileForReading: the hook runs as it starts, on the thread that
// opens.
void SetFileOpenHookForTesting(std::function<void(const std::string& path)> hook);
// A descriptor of its own for the regular file fd has open, read from the file's start (the two
// share one offset, so fd is rewound too), whatever the file's name stands for now. Returns -1
// with errno set when fd is not a regular file; the caller closes what it gets.
int ReopenRegularFileForReading(int fd, int64_t* size = nullptr);
// Closes fd on a thread of its own and returns at once. The last close of a file whose name was
// replaced or removed meanwhile frees its blocks, which takes as long as the file is large: a
// caller that may not wait on the disk (the window's thread) closes such a file this way. The
// descriptor is the closer's from now on.
void CloseAside(int fd);
// Tests slow or watch CloseAside: the hook runs just before the descriptor is closed, on the
// thread that closes it.
void SetCloseAsideHookForTesting(std::function<void()> hook);
// Reads a whole regular file; throws EInOutError on failure, or when the file exceeds maxBytes.
// On a thread that lent its calls to a server (served_calls.h) the read goes through it.
std::string ReadWholeFile(const std::string& path, uint64_t maxBytes = UINT64_MAX);
// Tests hold or watch ReadWholeFile: the hook runs as it starts, on the thread that reads.
void SetWholeFileReadHookForTesting(std::function<void(const std::string& path)> hook);

// Sends a file or folder (a link as the link itself) to the freedesktop.org trash: the user's home
// trash (its data folder is created, mode 0700, when missing) for a file on its file system, else
// the folder TopDirectoryTrash (trash.h) picks at the top of the file's own file system. Only a
// rename: a file is never copied away and deleted. False with the reasons when no trash may take
// it; the file then stays where it was.
bool MoveToTrash(const std::string& path, std::string& error);
// Tests hold or watch the moves to the Trash: the hook runs at the start of each MoveToTrash, on
// the thread that makes it. An empty function removes it.
void SetTrashHookForTesting(std::function<void(const std::string& path)> hook);

}  // namespace zelv::platform
