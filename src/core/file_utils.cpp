#include "core/file_utils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>

#include "core/config_keys.h"
#include "core/regex.h"
#include "core/text_utils.h"
#include "core/utf8.h"
#include "core/work_turn.h"
#include "platform/exception.h"
#include "platform/file_system.h"
#include "platform/served_calls.h"
#include "platform/file_times.h"
#include "platform/keep_aside.h"
#include "platform/paths.h"
#include "platform/test_hook.h"
#include "platform/system.h"

namespace zelv {
namespace {

using platform::IncludeTrailingSlash;

constexpr size_t kMaxTextLineBytes = 1 << 20;

// ---- Wildcard masks ----

struct MaskToken {
  enum Kind { Literal, Any, Star, Set } kind = Literal;
  char32_t ch = 0;
  bool negate = false;
  std::vector<std::pair<char32_t, char32_t>> ranges;
};

std::vector<char32_t> CodePoints(const std::string& text) {
  std::vector<char32_t> out;
  size_t pos = 0;
  while (pos < text.size()) out.push_back(NextCodePoint(text, pos));
  return out;
}

std::vector<MaskToken> ParseMask(const std::vector<char32_t>& mask) {
  std::vector<MaskToken> tokens;
  for (size_t i = 0; i < mask.size(); ++i) {
    MaskToken t;
    if (mask[i] == U'*') {
      if (!tokens.empty() && tokens.back().kind == MaskToken::Star) continue;
      t.kind = MaskToken::Star;
    } else if (mask[i] == U'?') {
      t.kind = MaskToken::Any;
    } else if (mask[i] == U'[') {
      size_t close = i + 1;
      while (close < mask.size() && mask[close] != U']') ++close;
      if (close >= mask.size()) {
        t.ch = U'[';  // an unclosed bracket is an ordinary character
      } else {
        t.kind = MaskToken::Set;
        size_t j = i + 1;
        if (j < close && mask[j] == U'!') {
          t.negate = true;
          ++j;
        }
        for (; j < close; ++j) {
          if (j + 2 < close && mask[j + 1] == U'-') {
            t.ranges.emplace_back(mask[j], mask[j + 2]);
            j += 2;
          } else {
            t.ranges.emplace_back(mask[j], mask[j]);
          }
        }
        i = close;
      }
    } else {
      t.ch = mask[i];
    }
    tokens.push_back(std::move(t));
  }
  return tokens;
}

bool TokenMatches(const MaskToken& t, char32_t c) {
  switch (t.kind) {
    case MaskToken::Literal: return t.ch == c;
    case MaskToken::Any: return true;
    case MaskToken::Set: {
      bool in = false;
      for (const auto& [lo, hi] : t.ranges)
        if (c >= lo && c <= hi) in = true;
      return in != t.negate;
    }
    case MaskToken::Star: return false;
  }
  return false;
}

// Every token but "*" takes exactly one character, so remembering the last star is enough:
// linear in practice and never exponential.
bool MatchTokens(const std::vector<MaskToken>& tokens, const std::vector<char32_t>& text) {
  size_t t = 0, s = 0, starToken = SIZE_MAX, starText = 0;
  while (s < text.size()) {
    if (t < tokens.size() && tokens[t].kind == MaskToken::Star) {
      starToken = t++;
      starText = s;
    } else if (t < tokens.size() && TokenMatches(tokens[t], text[s])) {
      ++t;
      ++s;
    } else if (starToken != SIZE_MAX) {
      t = starToken + 1;
      s = ++starText;
    } else {
      return false;
    }
  }
  while (t < tokens.size() && tokens[t].kind == MaskToken::Star) ++t;
  return t == tokens.size();
}

// Compiled masks: parsing is cheaper once per search than once per file.
struct CompiledMask {
  std::vector<MaskToken> tokens;
  // "*" and "*.*" (a name without "." is tested with one appended) take every name; a folder of
  // 100,000 files is listed without converting each name for the match.
  bool matchesAll = false;
};

CompiledMask CompileMask(const std::string& mask) {
  return {ParseMask(CodePoints(Utf8LowerCase(mask))), mask == "*" || mask == "*.*"};
}

std::map<std::string, std::unique_ptr<TItemCount>>& FolderCounts();

// The window's turn between two names of a listing; false once the work was stopped.
bool ListingTurn() {
  ServeWorkTurn();
  return !WorkStopped();
}

// How many names a folder of `bytes` (its size as the system tells it) may hold, for its
// listing's room: most file systems give a folder a dozen bytes or more a name, so this is more
// than it holds there (where it falls short, the room grows as the names come), and no more
// than the caller takes.
size_t NamesExpected(int64_t bytes, size_t limit) {
  constexpr size_t kMostExpected = size_t{1} << 20;
  const size_t expected = bytes > 0 ? static_cast<size_t>(bytes) / 12 : 0;
  return std::min({expected, kMostExpected, limit == SIZE_MAX ? limit : limit + 1});
}

// False when the filter was given up on a name: the search ends there. A search that has
// found more than limit files stops too, halfway through a folder's listing: the caller only
// needs to know that. Each folder listed whole has its count added to counts.
bool FindFilesIn(const std::string& folderIn, bool recursive, std::vector<std::string>& results,
                 const std::vector<CompiledMask>& masks, TRegex* regex, bool notMatching, TFolderCounts& counts,
                 size_t limit) {
  const std::string folder = IncludeTrailingSlash(folderIn);
  std::vector<std::string> kept, subfolders;
  // The listing counts the folder as CountFolderItems would: the files found here are loaded
  // next, and each asks for the count of its folder, which then needs no listing of its own.
  TItemCount count;
  bool givenUp = false, past = false;
  // The names' room is made once, from the folder's size, where growing it would make it anew
  // (fresh memory each time) as often as it doubles. Room beyond what the names take is never
  // touched, so it costs no memory.
  int64_t folderBytes = 0;
  bool roomMade = false;
  const bool listed = platform::ListDirectoryEach(folder, [&](platform::TDirEntry& e) {
    if (!roomMade) {
      roomMade = true;
      kept.reserve(NamesExpected(folderBytes, limit - std::min(limit, results.size())));
    }
    // Past the limit, the caller refuses the files whatever they are: the rest of a huge
    // folder is not worth reading.
    if (results.size() + kept.size() > limit) {
      past = true;
      return false;
    }
    // A folder of many names, or a mask that lets few through, gives the window its turns (not
    // counted as steps of the work that searches).
    if (!ListingTurn()) {
      givenUp = true;
      return false;
    }
    if (regex) TRegexOperation::AddSubjects(1);
    if (e.Hidden) return true;
    if (e.IsDir)
      ++count.Folders;
    else
      ++count.Files;
    if (e.IsDir || IsShortcutFile(e.Name)) {
      // Links to folders are not entered: a link back up the tree would never end.
      if (recursive && e.IsDir && !e.IsLink) subfolders.push_back(folder + e.Name);
      return true;
    }
    std::vector<char32_t> name;
    for (const auto& mask : masks) {
      if (!mask.matchesAll) {
        if (name.empty()) {
          std::string test = e.Name;
          if (test.find('.') == std::string::npos) test += '.';
          name = CodePoints(Utf8LowerCase(test));
        }
        if (!MatchTokens(mask.tokens, name)) continue;
      }
      bool accept = regex == nullptr;
      if (!accept) {
        try {
          accept = regex->Exec(e.Name) != notMatching;
        } catch (const ERegExprMatch&) {
          givenUp = true;  // the whole search ends: its operation knows why
          return false;
        }
      }
      if (accept) kept.push_back(std::move(e.Name));  // the entry is done with
      break;
    }
    return true;
  }, &folderBytes);
  if (!listed) {
    // The search goes on without it, and says which folder it could not read and why.
    const int error = platform::LastErrorCode();
    const int32_t failed = -(error > 0 ? error : EIO);
    counts.emplace_back(folder, TItemCount{failed, failed});
    return true;
  }
  if (givenUp) return false;
  if (!past) counts.emplace_back(folder, count);
  // The names alone sort as their paths would (the folder is one prefix ending in "/"), with a
  // third of the bytes to compare.
  std::vector<uint32_t> order;
  if (results.size() + kept.size() <= limit && kept.size() < UINT32_MAX) order = NaturalOrder(kept);
  // Made on this thread: paths made on others would take their memory from those threads' own
  // heaps, which this one cannot use again once the paths are gone.
  results.reserve(results.size() + kept.size());
  for (size_t i = 0; i < kept.size(); ++i) results.push_back(folder + kept[order.empty() ? i : order[i]]);
  for (const auto& sub : subfolders) {
    if (results.size() > limit) break;
    if (!FindFilesIn(sub, true, results, masks, regex, notMatching, counts, limit)) return false;
  }
  return true;
}

std::map<std::string, std::unique_ptr<TItemCount>>& FolderCounts() {
  static std::map<std::string, std::unique_ptr<TItemCount>> counts;
  return counts;
}

std::string FormatOneDecimal(double value) {
  // to_chars ignores the process locale, so the separator is always "." before it is replaced.
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 1);
  std::string s(buf, res.ptr);
  const size_t dot = s.find('.');
  if (dot != std::string::npos) s.replace(dot, 1, platform::DecimalSeparator());
  return s;
}

// Copies a file over an existing one in two steps so a failure never leaves a half-written file.
bool CopyFileReplacing(const std::string& source, const std::string& target, bool keepTimes) {
  if (!platform::FileExists(target)) return platform::CopyFileNoReplace(source, target, keepTimes);
  const std::string temp = target + "." + platform::CreateGuid() + ".tmp";
  if (!platform::CopyFileNoReplace(source, temp, keepTimes)) return false;
  if (!platform::ReplaceFileDurably(temp, target)) {
    platform::DeleteFile(temp);
    return false;
  }
  return true;
}

bool CopyFolderTree(const std::string& source, const std::string& target, bool resetTimes, int depth) {
  if (depth > 512) return false;
  if (!platform::ForceDirectories(target)) return false;
  std::vector<platform::TDirEntry> entries;
  if (!platform::ListDirectory(source, entries)) return false;
  bool ok = true;
  for (const auto& e : entries) {
    // A copy run aside ends at its caller's stop, between two entries.
    if (!WorkTurn(0)) return false;
    if (e.Hidden) continue;
    if (e.IsDir) {
      if (e.IsLink) continue;
      ok = CopyFolderTree(source + e.Name + "/", target + e.Name + "/", resetTimes, depth + 1) && ok;
    } else {
      ok = CopyFileReplacing(source + e.Name, target + e.Name, !resetTimes) && ok;
    }
  }
  return ok;
}

}  // namespace

struct TFileMask::Impl {
  CompiledMask mask;
};

TFileMask::TFileMask(const std::string& mask) : impl_(std::make_unique<Impl>()) { impl_->mask = CompileMask(mask); }
TFileMask::~TFileMask() = default;
TFileMask::TFileMask(TFileMask&&) noexcept = default;
TFileMask& TFileMask::operator=(TFileMask&&) noexcept = default;

bool TFileMask::Matches(const std::string& name) const {
  return MatchTokens(impl_->mask.tokens, CodePoints(Utf8LowerCase(name)));
}

bool MatchesMask(const std::string& name, const std::string& mask) {
  return MatchTokens(CompileMask(mask).tokens, CodePoints(Utf8LowerCase(name)));
}

namespace {

void FindFilesCounting(const std::string& folder, bool recursive, std::vector<std::string>& results,
                       const std::vector<std::string>& masks, const std::string& regex, bool notMatching,
                       TFolderCounts* counts, size_t limit = SIZE_MAX) {
  std::vector<CompiledMask> compiled;
  compiled.reserve(masks.size());
  for (const auto& m : masks) compiled.push_back(CompileMask(m));
  std::unique_ptr<TRegex> re;
  if (!regex.empty()) {
    re = std::make_unique<TRegex>(regex, true);
    re->Compile();
  }
  // One allowance for the filter over every name of the search: the first name it is given up on
  // ends the search, which then adds nothing to results.
  const TRegexOperation operation;
  const size_t before = results.size();
  TFolderCounts listed;
  FindFilesIn(folder, recursive, results, compiled, re.get(), notMatching, listed, limit);
  if (counts) {
    counts->reserve(counts->size() + listed.size());
    std::move(listed.begin(), listed.end(), std::back_inserter(*counts));
  }
  // A stopped search adds nothing either; the caller asks WorkStopped().
  if (WorkStopped()) results.resize(before);
  if (operation.GivenUp()) {
    results.resize(before);
    operation.RaiseIfGivenUp();
  }
}

// A table of the bytes: every new name of a run is checked, and a search for any of a set looks
// for each of the name's bytes in the set.
constexpr std::array<bool, 256> kInvalidNameBytes = [] {
  std::array<bool, 256> table{};
  for (const unsigned char c : std::string_view(kForbiddenFileNameChars)) table[c] = true;
  return table;
}();

}  // namespace

bool IsInvalidFileNameChar(char c) { return kInvalidNameBytes[static_cast<unsigned char>(c)]; }

bool HasInvalidFileNameChar(std::string_view name) {
  return std::any_of(name.begin(), name.end(), IsInvalidFileNameChar);
}

void FindFiles(const std::string& folder, bool recursive, std::vector<std::string>& results,
               const std::vector<std::string>& masks, const std::string& regex, bool notMatching) {
  TFolderCounts counts;
  FindFilesCounting(folder, recursive, results, masks, regex, notMatching, &counts);
  KeepFolderCounts(std::move(counts));
}

void FindFilesUpTo(const std::string& folder, bool recursive, std::vector<std::string>& results,
                   const std::vector<std::string>& masks, const std::string& regex, bool notMatching, size_t limit) {
  TFolderCounts counts;
  FindFilesUpTo(folder, recursive, results, masks, regex, notMatching, limit, counts);
  KeepFolderCounts(std::move(counts));
}

void FindFilesUpTo(const std::string& folder, bool recursive, std::vector<std::string>& results,
                   const std::vector<std::string>& masks, const std::string& regex, bool notMatching, size_t limit,
                   TFolderCounts& counts) {
  const size_t before = results.size();
  FindFilesCounting(folder, recursive, results, masks, regex, notMatching, &counts,
                    limit > SIZE_MAX - before ? SIZE_MAX : before + limit);
}

void FindFilesByMask(const std::string& folder, bool recursive, std::vector<std::string>& results,
                     const std::string& mask, const std::string& regex, bool notMatching) {
  FindFiles(folder, recursive, results, std::vector<std::string>{mask}, regex, notMatching);
}

std::string FirstFileInFolder(const std::string& folder, int* error) {
  std::vector<std::string> results;
  // A folder item asks for this; its own count is kept under another key.
  TFolderCounts listed;
  FindFilesCounting(folder, false, results, {"*"}, "", false, &listed);
  if (error) *error = listed.empty() ? 0 : FolderCountError(listed.front().second.Files);
  return results.empty() ? std::string() : results.front();
}

namespace {

// Appends until list holds more than last entries; false once it does. A folder that could not be
// listed goes to notListed (when given) with its error.
bool ListSubfoldersTo(const std::string& folderIn, std::vector<std::string>& list, bool recursive, size_t last,
                      TFolderCounts* notListed) {
  const std::string folder = IncludeTrailingSlash(folderIn);
  // Each subfolder is followed into as soon as it is read, and a listing past the limit ends at
  // once, however many entries its folder holds.
  bool goOn = true;
  const bool listed = platform::ListDirectoryEach(folder, [&](const platform::TDirEntry& e) {
    goOn = ListingTurn();
    if (!goOn) return false;
    if (e.Hidden || !e.IsDir) return true;
    list.push_back(folder + e.Name);
    goOn = list.size() <= last &&
           (!recursive || e.IsLink || ListSubfoldersTo(folder + e.Name, list, true, last, notListed));
    return goOn;
  });
  if (!listed && notListed) {
    // The listing goes on without it, and the caller says which folder it could not read and why.
    const int error = platform::LastErrorCode();
    const int32_t failed = -(error > 0 ? error : EIO);
    notListed->emplace_back(folder, TItemCount{failed, failed});
  }
  return goOn;
}

}  // namespace

void ListSubfolders(const std::string& folder, std::vector<std::string>& list, bool recursive) {
  ListSubfoldersTo(folder, list, recursive, SIZE_MAX, nullptr);
}

void ListSubfoldersUpTo(const std::string& folder, std::vector<std::string>& list, bool recursive, size_t limit,
                        TFolderCounts* notListed) {
  const size_t before = list.size();
  const size_t failedBefore = notListed ? notListed->size() : 0;
  ListSubfoldersTo(folder, list, recursive, limit > SIZE_MAX - before ? SIZE_MAX : before + limit, notListed);
  if (WorkStopped()) {
    list.resize(before);
    if (notListed) notListed->resize(failedBefore);
  }
}

bool ListSubfolderNames(const std::string& folder, std::vector<std::string>& list) {
  std::vector<platform::TDirEntry> entries;
  if (!platform::ListDirectory(IncludeTrailingSlash(folder), entries)) return false;
  for (const auto& e : entries)
    if (!e.Hidden && e.IsDir) list.push_back(e.Name);
  return true;
}

std::string FolderCountFailure(int32_t count, const std::string& folder) {
  const int error = FolderCountError(count);
  return error ? "Cannot count the items of folder \"" + folder + "\". " + platform::SysErrorMessage(error) : std::string();
}

void CountFolderItems(const std::string& folder, int32_t& files, int32_t& folders) {
  files = 0;
  folders = 0;
  std::vector<platform::TDirEntry> entries;
  if (!platform::ListDirectory(IncludeTrailingSlash(folder), entries)) {
    const int error = platform::LastErrorCode();
    files = folders = -(error > 0 ? error : EIO);
    return;
  }
  for (const auto& e : entries) {
    if (e.Hidden) continue;
    if (e.IsDir)
      ++folders;
    else
      ++files;
  }
}

const TItemCount& GetFolderCount(const std::string& folder) {
  auto& counts = FolderCounts();
  auto it = counts.find(folder);
  if (it != counts.end()) return *it->second;
  auto count = std::make_unique<TItemCount>();
  CountFolderItems(folder, count->Files, count->Folders);
  if (FolderCountError(count->Files) != 0) {
    // Whatever kept the folder from being listed (no descriptors left, a failing disk) may pass.
    thread_local TItemCount failed;
    failed = *count;
    return failed;
  }
  return *counts.emplace(folder, std::move(count)).first->second;
}

void ClearFolderCounts() { FolderCounts().clear(); }

void KeepFolderCounts(TFolderCounts counts) {
  auto& kept = FolderCounts();
  for (auto& [folder, count] : counts)
    if (FolderCountError(count.Files) == 0) kept[folder] = std::make_unique<TItemCount>(count);
}

std::vector<std::string> FoldersNotListed(const TFolderCounts& counts) {
  std::vector<std::string> failures;
  for (const auto& [folder, count] : counts)
    if (FolderCountError(count.Files) != 0)
      failures.push_back(platform::ExcludeTrailingSlash(folder) + ": " + platform::SysErrorMessage(FolderCountError(count.Files)));
  return failures;
}

double SizeInUnit(int64_t bytes, int32_t unit) {
  double divisor = 1;
  if (unit >= 1 && unit <= 4)
    for (int i = 0; i < unit; ++i) divisor *= 1024;
  return static_cast<double>(bytes) / divisor;
}

std::string SizeInUnitText(int64_t bytes, int32_t unit) { return FormatOneDecimal(SizeInUnit(bytes, unit)); }

std::string FormatFileSize(int64_t bytes) {
  constexpr int64_t k = 1024;
  if (bytes < k) return std::to_string(bytes) + " b";
  if (bytes < k * k) return SizeInUnitText(bytes, 1) + " kb";
  if (bytes < k * k * k) return SizeInUnitText(bytes, 2) + " mb";
  if (bytes < k * k * k * k) return SizeInUnitText(bytes, 3) + " gb";
  return SizeInUnitText(bytes, 4) + " tb";
}

namespace {
[[noreturn]] void ThrowUnknownBatchMode(int32_t mode) {
  throw EArgumentException("Unknown batch mode (" + std::to_string(mode) + ")");
}
}  // namespace

namespace {
platform::TTestHook<const std::string&, const std::string&> gOperationHook;
}  // namespace

void SetFileOperationHookForTesting(std::function<void(const std::string& source, const std::string& target)> hook) {
  gOperationHook.Set(std::move(hook));
}

bool FileOperation(int32_t mode, const std::string& source, const std::string& target,
                   std::vector<std::string>* createdFolders, platform::TFolderMoves* moves) {
  if (mode < 0 || mode > 2) ThrowUnknownBatchMode(mode);
  gOperationHook(source, target);
  const auto attempt = [&] {
    if (mode == 2) return platform::CopyFileNoReplace(source, target);
    return moves ? moves->MoveNoReplace(source, target) : platform::MoveNoReplace(source, target);
  };
  // Most targets' folders exist: try first, and make the folder only when it is what is missing.
  if (attempt()) return true;
  const std::string folder = platform::ExtractFilePath(platform::ExcludeTrailingSlash(target));
  if (platform::LastErrorCode() != ENOENT || folder.empty() || platform::DirectoryExists(folder)) return false;
  if (!platform::PathExists(source)) {
    platform::SetLastErrorCode(ENOENT);
    return false;
  }
  // The folders that are missing on the way are the ones this operation makes, outermost first.
  std::vector<std::string> missing;
  for (std::string at = platform::ExcludeTrailingSlash(folder); !at.empty() && at != "/" && !platform::PathExists(at);) {
    missing.insert(missing.begin(), at);
    const size_t slash = at.rfind('/');
    if (slash == std::string::npos) break;
    at.resize(slash);
  }
  if (platform::ForceDirectories(folder) && attempt()) {
    if (createdFolders) createdFolders->insert(createdFolders->end(), missing.begin(), missing.end());
    return true;
  }
  // Nothing is left behind by an operation that did not happen; a folder something else has put
  // anything into meanwhile stays.
  const int code = platform::LastErrorCode();
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) platform::RemoveDir(*it);
  platform::SetLastErrorCode(code);
  return false;
}

bool UndoFileOperation(int32_t mode, const std::string& current, const std::string& oldPath, std::string* error,
                       std::unordered_set<std::string>* standing) {
  if (mode < 0 || mode > 2) ThrowUnknownBatchMode(mode);
  const auto fail = [&](int code) {
    platform::SetLastErrorCode(code);
    if (error) *error = platform::SysErrorMessage(code);
    return false;
  };
  const std::string folder = platform::ExtractFilePath(platform::ExcludeTrailingSlash(oldPath));
  const auto makeFolder = [&] {
    if (!platform::ForceDirectories(folder)) return false;
    if (standing) standing->insert(folder);
    return true;
  };
  const bool known = standing && !folder.empty() && standing->count(folder) > 0;
  if (!folder.empty() && !known && !makeFolder()) return fail(platform::LastErrorCode());
  if (mode == 2) {
    // The copy goes only while the original is still there, and never when both names are one
    // file. It may have been edited since the batch, so it goes to the Trash, never away for good.
    if (!platform::PathExists(oldPath)) return fail(ENOENT);
    if (platform::SameFile(oldPath, current)) return fail(EINVAL);
    std::string trashError;
    if (platform::MoveToTrash(current, trashError)) return true;
    const int code = platform::LastErrorCode() != 0 ? platform::LastErrorCode() : EIO;
    platform::SetLastErrorCode(code);
    if (error) *error = trashError.empty() ? platform::SysErrorMessage(code) : trashError;
    return false;
  }
  if (platform::MoveNoReplace(current, oldPath)) return true;
  // A folder the run found earlier may have been taken away since: it is made once more.
  if (known && platform::LastErrorCode() == ENOENT && !platform::DirectoryExists(folder)) {
    standing->erase(folder);
    if (!makeFolder()) return fail(platform::LastErrorCode());
    if (platform::MoveNoReplace(current, oldPath)) return true;
  }
  return fail(platform::LastErrorCode());
}

std::string UniqueFileName(const std::string& path) {
  if (!platform::PathExists(path)) return path;
  const std::string folder = platform::ExtractFilePath(path);
  const std::string fileName = platform::ExtractFileName(path);
  const std::string ext = platform::ExtractFileExt(fileName);
  const std::string name = fileName.substr(0, fileName.size() - ext.size());
  for (int64_t n = 2;; ++n) {
    const std::string candidate = folder + name + std::to_string(n) + ext;
    if (!platform::PathExists(candidate)) return candidate;
  }
}

bool CopyFolder(const std::string& sourceIn, const std::string& targetIn, bool resetTimes) {
  const std::string source = IncludeTrailingSlash(sourceIn);
  const std::string target = IncludeTrailingSlash(targetIn);
  if (!platform::DirectoryExists(source)) return false;
  // A target inside the source would copy itself for ever.
  char resolvedSource[PATH_MAX];
  if (!::realpath(source.c_str(), resolvedSource)) return false;
  const std::string src = IncludeTrailingSlash(resolvedSource);
  std::string probe = platform::ExcludeTrailingSlash(target);
  // Resolve the longest existing part of the target.
  std::string rest;
  char resolved[PATH_MAX];
  while (!probe.empty() && !::realpath(probe.c_str(), resolved)) {
    const size_t slash = probe.rfind('/');
    if (slash == std::string::npos) break;
    rest = probe.substr(slash) + rest;
    probe = probe.substr(0, slash);
  }
  const std::string dst = IncludeTrailingSlash(std::string(probe.empty() ? "" : resolved) + rest);
  if (dst.compare(0, src.size(), src) == 0) return false;
  return CopyFolderTree(source, target, resetTimes, 0);
}

namespace {

platform::TTestHook<const std::string&, int64_t, int&> gTextReadFaultHook;

// Opens path for ReadTextFile and ReadTextLine; -1 when it cannot, with error set when the
// reason may pass (the file's own faults leave the text empty, as for no file at all).
int OpenTextFile(const std::string& path, int64_t* size, int* error) {
  int fault = 0;
  gTextReadFaultHook(path, -1, fault);
  const int fd = fault ? -1 : platform::OpenRegularFileForReading(path, size);
  if (fd >= 0) return fd;
  const int code = fault ? fault : errno;
  if (error && !platform::ReadFailureKeepsAside(code) && code != ENOTDIR) *error = code;
  return -1;
}

// One read of a text file at offset (-1: the file's position), the hook's fault first.
ssize_t ReadTextPiece(int fd, const std::string& path, char* buf, size_t size, int64_t offset, int64_t at) {
  int fault = 0;
  gTextReadFaultHook(path, at, fault);
  if (fault) {
    errno = fault;
    return -1;
  }
  return offset >= 0 ? ::pread(fd, buf, size, offset) : ::read(fd, buf, size);
}

}  // namespace

void SetTextReadFaultHookForTesting(std::function<void(const std::string& path, int64_t offset, int& error)> hook) {
  gTextReadFaultHook.Set(std::move(hook));
}

std::string ReadTextFile(const std::string& path, int64_t offset, int64_t count, int* error) {
  if (error) *error = 0;
  return platform::Served([&]() -> std::string {
    if (offset < 0 || count <= 0) return {};
    int64_t size = 0;
    const int fd = OpenTextFile(path, &size, error);
    if (fd < 0) return {};
    std::string data;
    if (offset < size) {
      const int64_t n = std::min<int64_t>(count, size - offset);
      data.resize(static_cast<size_t>(n));
      size_t got = 0;
      while (got < data.size()) {
        const int64_t at = offset + static_cast<int64_t>(got);
        const ssize_t r = ReadTextPiece(fd, path, data.data() + got, data.size() - got, at, at);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
          // What was read so far is not the text asked for.
          if (error) *error = errno;
          ::close(fd);
          return {};
        }
        if (r == 0) break;
        got += static_cast<size_t>(r);
      }
      data.resize(got);
    }
    ::close(fd);
    // A slice may end inside a character; the broken tail is dropped instead of shown as garbage.
    DropIncompleteUtf8Tail(data);
    return data;
  });
}

namespace {

// Picks line number index (from 0) out of text given in pieces.
class TLinePicker {
public:
  explicit TLinePicker(int32_t index) : index_(index) {}
  // False once the line is complete: nothing after it is needed.
  bool Feed(std::string_view piece) {
    for (const char c : piece) {
      if (afterCR_) {
        afterCR_ = false;
        if (c == '\n') continue;  // the LF of a CR LF pair
      }
      if (c == '\n' || c == '\r') {
        afterCR_ = c == '\r';
        if (current_ == index_) return false;
        ++current_;
        continue;
      }
      // A single line is capped so one huge line cannot take all memory.
      if (current_ == index_ && line_.size() < kMaxTextLineBytes) line_ += c;
    }
    return true;
  }
  // "" when the text ended before the line.
  std::string Line() { return current_ == index_ ? std::move(line_) : std::string(); }

private:
  int32_t index_;
  int32_t current_ = 0;
  bool afterCR_ = false;
  std::string line_;
};

}  // namespace

std::string ReadTextLine(const std::string& path, int32_t index, int* error) {
  if (error) *error = 0;
  return platform::Served([&]() -> std::string {
    if (index < 0) return {};
    const int fd = OpenTextFile(path, nullptr, error);
    if (fd < 0) return {};
    TLinePicker picker(index);
    char buf[1 << 16];
    int64_t at = 0;
    for (;;) {
      const ssize_t n = ReadTextPiece(fd, path, buf, sizeof buf, -1, at);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        // The line may lie in what could not be read.
        if (error) *error = errno;
        ::close(fd);
        return {};
      }
      if (n == 0) break;
      at += n;
      if (!picker.Feed(std::string_view(buf, static_cast<size_t>(n)))) break;
    }
    ::close(fd);
    return picker.Line();
  });
}

std::string TextLine(std::string_view text, int32_t index) {
  if (index < 0) return {};
  TLinePicker picker(index);
  picker.Feed(text);
  return picker.Line();
}

bool IsShortcutFile(const std::string& name) {
  if (name.size() < 4) return false;
  return LowerCaseAscii(name.substr(name.size() - 4)) == ".lnk";
}

bool IsHiddenFile(const std::string& path) { return platform::IsHidden(path); }

const std::vector<std::string>& ForbiddenRootFolders() {
  static const std::vector<std::string> roots = {"/bin", "/boot", "/dev", "/etc", "/lib", "/lib64",
                                                 "/proc", "/run", "/sbin", "/sys", "/usr", "/var"};
  return roots;
}

std::string ForbiddenRootOf(const std::string& path) {
  for (const std::string& root : ForbiddenRootFolders()) {
    if (path.size() < root.size()) continue;
    bool same = true;
    for (size_t i = 0; i < root.size() && same; ++i) {
      char c = path[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
      same = c == root[i];
    }
    if (same) return root;
  }
  return {};
}

}  // namespace zelv
