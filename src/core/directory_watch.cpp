#include "core/directory_watch.h"

#include <sys/stat.h>

#include "core/file_utils.h"
#include "core/regex.h"
#include "core/text_utils.h"
#include "platform/exception.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/served_calls.h"

namespace zelv {

TDirectoryWatch::TDirectoryWatch() = default;

TDirectoryWatch::~TDirectoryWatch() { Stop(); }

void TDirectoryWatch::Start() {
  Stop();
  regex_.reset();
  if (!RegexText.empty()) {
    auto regex = std::make_unique<TRegex>(RegexText);
    regex->Compile();  // an invalid expression stops the start here
    regex_ = std::move(regex);
  }
  mask_ = Mask.empty() ? nullptr : std::make_unique<TFileMask>(Mask);
  root_ = platform::IncludeTrailingSlash(Path);
  std::string error;
  if (!watcher_.Start(root_, Subfolders, error)) throw EInOutError(error + ": " + Path, 0);
}

void TDirectoryWatch::Stop() {
  // Nothing the thread collected reaches the filters after this returns.
  watcher_.Stop();
}

bool TDirectoryWatch::Running() const { return watcher_.Running(); }

bool TDirectoryWatch::Ended(std::string* reason) const { return watcher_.Ended(reason); }

bool TDirectoryWatch::Matches(const std::string& fileName) {
  std::string name = fileName;
  if (name.find('.') == std::string::npos) name += '.';
  if (mask_ && !mask_->Matches(name)) return false;
  if (regex_) {
    try {
      if (!regex_->Exec(name)) return false;
    } catch (const ERegExprMatch&) {
      return false;  // a name the expression is given up on is left where it is
    }
  }
  return true;
}

bool TDirectoryWatch::IsWatchedPath(const std::string& path) const {
  if (root_.empty() || path.size() <= root_.size() || path.compare(0, root_.size(), root_) != 0) return false;
  return Subfolders || path.find('/', root_.size()) == std::string::npos;
}

std::vector<std::string> TDirectoryWatch::ScanFiles() {
  std::vector<std::string> found;
  std::vector<std::string> all;
  FindFilesByMask(root_, Subfolders, all, "*");
  const TRegexOperation operation(all.size());
  for (std::string& path : all) {
    if (Matches(platform::ExtractFileName(path))) found.push_back(std::move(path));
    if (operation.GivenUp()) break;
  }
  operation.RaiseIfGivenUp();
  return found;
}

bool TDirectoryWatch::TakeChanges(TDelivery& delivery) { return SortChanges(watcher_.Take(), delivery); }

bool TDirectoryWatch::SortChanges(platform::TWatchChanges changes, TDelivery& delivery) {
  if (changes.Paths.empty() && !changes.Overflow) return false;
  delivery.Rescan = changes.Overflow;
  // One allowance for the names of this delivery: a name the expression is given up on ends it,
  // and it delivers nothing.
  const TRegexOperation operation(changes.Paths.size());
  const auto givenUp = [&] {
    delivery = TDelivery();
    operation.RaiseIfGivenUp();
  };
  for (auto& [path, event] : changes.Paths) {
    if (operation.GivenUp()) givenUp();
    using platform::TWatchEvent;
    if (event == TWatchEvent::FolderGone) {
      delivery.GoneFolders.push_back(path);
      continue;
    }
    if (event == TWatchEvent::FolderAppeared) continue;
    if (!Matches(platform::ExtractFileName(path))) continue;
    // The disk decides, now: a file deleted and made again is there, one made and deleted is not.
    // It is asked where the calling thread lends its calls (the window's, to another thread).
    enum TNow { kGone, kPassed, kArrived };
    const TNow now = platform::Served([&path = path, event = event] {
      platform::PathLookupHook(path);
      struct stat entry {};
      if (::lstat(path.c_str(), &entry) != 0) return kGone;
      if (S_ISDIR(entry.st_mode) || event == TWatchEvent::Removed) return kPassed;
      struct stat target = entry;
      if (S_ISLNK(entry.st_mode) && ::stat(path.c_str(), &target) != 0) return kPassed;
      if (!S_ISREG(target.st_mode)) return kPassed;
      // A file that was only created may still be being written; its closing brings it. A new
      // hard link or symbolic link names something complete and brings no closing.
      if (event == TWatchEvent::Created && !S_ISLNK(entry.st_mode) && entry.st_nlink < 2) return kPassed;
      return kArrived;
    });
    if (now == kGone) delivery.Deleted.push_back(path);
    if (now == kArrived) delivery.Added.push_back(path);
  }
  if (operation.GivenUp()) givenUp();
  NaturalSortStrings(delivery.Added);
  return true;
}

}  // namespace zelv
