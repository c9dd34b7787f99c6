// File-system services shared by the item list, the tags, the batch runner and the undo window:
// searching folders by masks and expressions, folder counts, size texts, the rename/move/copy of
// a batch and its undo, free file names and reading parts of text files.
//
// Hidden entries (names starting with ".") are never found, listed, counted or copied, and
// recursive walks never follow symbolic links to folders, so a link loop cannot trap them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/folder_text.h"

namespace zelv {

namespace platform {
class TFolderMoves;
}

// ---- Names ----

// The characters a name may not hold on some disk (kForbiddenFileNameChars): kept out of new names
// even where Linux would take them, so that names stay valid on every disk the files may be
// copied to.
bool IsInvalidFileNameChar(char c);
bool HasInvalidFileNameChar(std::string_view name);

// ---- File search ----

// The entries directly inside a folder. A count that could not be made (the folder could not be
// listed) holds the system's error number, negated, in both fields: no wrong number passes for one.
struct TItemCount {
  int32_t Folders = 0;
  int32_t Files = 0;
};
// The counts of the folders a search listed, in the order it listed them.
using TFolderCounts = std::vector<std::pair<std::string, TItemCount>>;

// Appends the full paths of the files in folder whose name matches one of masks (wildcards "*",
// "?", bracketed sets; ignoring case) and, when regex is not empty, whose name does (or, with
// notMatching, does not) contain a match of it. A name without "." is tested with one appended,
// so "*.*" matches README. Each folder's files come in natural order, before its subfolders'.
// Shortcut files (".lnk") are never returned. Throws the expression's error for an invalid regex.
// The count of each folder listed (as CountFolderItems gives it) is kept for GetFolderCount.
void FindFiles(const std::string& folder, bool recursive, std::vector<std::string>& results,
               const std::vector<std::string>& masks, const std::string& regex = "", bool notMatching = false);
// The same, for a caller that takes at most limit files: once more than limit have been found
// the search stops, and results then holds limit + 1 of them (not all, nor in order), which is
// enough to tell that there are too many.
void FindFilesUpTo(const std::string& folder, bool recursive, std::vector<std::string>& results,
                   const std::vector<std::string>& masks, const std::string& regex, bool notMatching, size_t limit);
void FindFilesByMask(const std::string& folder, bool recursive, std::vector<std::string>& results,
                     const std::string& mask, const std::string& regex = "", bool notMatching = false);
// The first file FindFiles finds directly in folder with the mask "*", "" when none. With error,
// the system's error number when the folder could not be listed (then "" says nothing), else 0.
std::string FirstFileInFolder(const std::string& folder, int* error = nullptr);
// Appends the full path of every subfolder; with recursive, each is followed at once by its own.
void ListSubfolders(const std::string& folder, std::vector<std::string>& list, bool recursive);
// The same, for a caller that takes at most limit folders: once more than limit have been
// appended the listing stops, and no further folder is read. A folder that could not be listed
// (folder itself or one of its subfolders: no descriptors left, a failing disk, no right to read
// it) costs its own subfolders alone; with notListed, it goes there with the system's error in
// place of its count (FolderCountError), for FoldersNotListed to name it.
void ListSubfoldersUpTo(const std::string& folder, std::vector<std::string>& list, bool recursive, size_t limit,
                        TFolderCounts* notListed = nullptr);
// Appends the names of the subfolders directly inside folder; false (with the last error, nothing
// appended) when the folder cannot be listed.
bool ListSubfolderNames(const std::string& folder, std::vector<std::string>& list);
// Wildcard match of a file name against one mask, ignoring case.
bool MatchesMask(const std::string& name, const std::string& mask);

// A mask compiled once for matching many names ("*", "?", bracketed sets and ranges, "[!...]"
// for a negated set; ignoring case). Matching is linear in practice and never exponential.
class TFileMask {
public:
  explicit TFileMask(const std::string& mask);
  ~TFileMask();
  TFileMask(TFileMask&&) noexcept;
  TFileMask& operator=(TFileMask&&) noexcept;
  bool Matches(const std::string& name) const;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// ---- Folder counts ----

// A count field (TItemCount, or an item's copy of one) that is not a count: the system's error
// number that kept it from being made, else 0.
inline int FolderCountError(int32_t count) { return count < 0 ? -count : 0; }
// Why such a field of folder is not a count, with the system's message; "" for a count.
std::string FolderCountFailure(int32_t count, const std::string& folder);

// Counts the entries directly inside folder; anything that is not a folder is a file.
// A folder that cannot be listed gives both as the negated error number (FolderCountError).
void CountFolderItems(const std::string& folder, int32_t& files, int32_t& folders);
// The cached count of a folder (keyed exactly as passed), counted on first use unless FindFiles
// listed the folder (key ending in "/") since the counts were last cleared. A count that could not
// be made is not kept: the next call lists the folder again.
const TItemCount& GetFolderCount(const std::string& folder);
// Forgets every cached count; called whenever the list is refreshed or a batch changed files.
void ClearFolderCounts();
// FindFilesUpTo on a thread other than the window's: the counts of the folders listed go to
// counts (for KeepFolderCounts on the window's thread) instead of being kept at once.
void FindFilesUpTo(const std::string& folder, bool recursive, std::vector<std::string>& results,
                   const std::vector<std::string>& masks, const std::string& regex, bool notMatching, size_t limit,
                   TFolderCounts& counts);
// A folder the search could not list (no descriptors left, a failing disk, no right to read it)
// is in counts too, with the system's error in place of its count (FolderCountError): the search
// goes on without its files, and the caller tells the user which folders it could not read.
// Keeps counts that a search on another thread made, as a search here would; a count that could
// not be made is not kept.
void KeepFolderCounts(TFolderCounts counts);
// The folders of counts that could not be listed, each as "folder: the system's reason", in the
// order the search met them.
std::vector<std::string> FoldersNotListed(const TFolderCounts& counts);

// ---- Sizes (units are powers of 1024: 0 bytes, 1 kb, 2 mb, 3 gb, 4 tb) ----

double SizeInUnit(int64_t bytes, int32_t unit);
// SizeInUnit with one decimal and the locale's decimal separator.
std::string SizeInUnitText(int64_t bytes, int32_t unit);
// "1023 b", "1.0 kb", "1024.0 mb", "1.0 gb", ...
std::string FormatFileSize(int64_t bytes);

// ---- File operations of a batch ----

// Mode 0 and 1 rename or move, 2 copies; the target's folder is created first. Never replaces an
// existing file or folder. False on failure, with the cause in platform::LastErrorCode(); the
// folders made for a failed operation are removed again (those that are still empty). On success
// createdFolders (when given) receives the folders the operation made, outermost first.
// Throws EArgumentException "Unknown batch mode (%d)" for any other mode.
// A batch's run of operations gives its moves (when given) to carry out its renames in order.
bool FileOperation(int32_t mode, const std::string& source, const std::string& target,
                   std::vector<std::string>* createdFolders = nullptr, platform::TFolderMoves* moves = nullptr);
// Tests hold, watch or interfere with a batch's operations: the hook runs at the start of each
// FileOperation, on the thread that makes it. An empty function removes it.
void SetFileOperationHookForTesting(std::function<void(const std::string& source, const std::string& target)> hook);
// Reverts one FileOperation: modes 0 and 1 move current back to oldPath (never replacing what
// stands there now); mode 2 moves the copy current (file or folder) to the Trash, but only while
// the original oldPath still exists. Nothing is deleted when no trash takes the copy. On failure
// error (when given) receives the cause. Within a run over many pairs, standing (when given)
// holds the folders the run has already made or found, so each is made once per run and not once
// per pair; a folder in it that has gone since is made again.
bool UndoFileOperation(int32_t mode, const std::string& current, const std::string& oldPath,
                       std::string* error = nullptr, std::unordered_set<std::string>* standing = nullptr);
// path when nothing exists there, else folder + name + n + extension for n = 2, 3, ... with the
// first n under which no file or folder exists (photo.jpg -> photo2.jpg).
std::string UniqueFileName(const std::string& path);
// Copies a folder tree (links to folders are not followed, hidden entries are skipped), keeping
// file times unless resetTimes. Files already in the target are replaced by the source's copy.
// False when anything could not be copied or when target lies inside source. The caller's turns
// (WorkTurn) come between two entries, and a stop ends the copy there, false.
bool CopyFolder(const std::string& source, const std::string& target, bool resetTimes);

// ---- Text files ----

// count bytes from byte offset as UTF-8 text; count is capped by what the file holds, only
// regular files are read, an incomplete last UTF-8 character is dropped. "" on any error.
// error, when given, receives the system's error number when the text is not what the file
// holds for a reason that may pass: an open that failed for no fault of the file's (no
// descriptors or memory left, an I/O error), or any read that failed after the open; else 0.
std::string ReadTextFile(const std::string& path, int64_t offset, int64_t count, int* error = nullptr);
// Line number index (from 0); lines end at LF, CR LF or CR; a line is cut at 1 MiB. Only regular
// files are read. "" when missing or unreadable; error as for ReadTextFile.
std::string ReadTextLine(const std::string& path, int32_t index, int* error = nullptr);
// Tests fail the opens (offset -1) and reads (their offset) of ReadTextFile and ReadTextLine: an
// error the hook sets fails the call with that system error. An empty function removes it.
void SetTextReadFaultHookForTesting(std::function<void(const std::string& path, int64_t offset, int& error)> hook);
// The same line picked out of text held in memory.
std::string TextLine(std::string_view text, int32_t index);

// ---- Small tests ----

// The system folders that scripts may never read from, in the order they are tested.
const std::vector<std::string>& ForbiddenRootFolders();
// The first forbidden root that path begins with (plain text, letter case ignored, so "/usr"
// also covers "/usrlocal"); "" when none does.
std::string ForbiddenRootOf(const std::string& path);

bool IsShortcutFile(const std::string& name);
// Hidden file; a path that cannot be read counts as hidden.
bool IsHiddenFile(const std::string& path);

}  // namespace zelv
