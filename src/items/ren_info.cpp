#include "items/ren_info.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <charconv>
#include <mutex>
#include <cmath>
#include <typeinfo>
#include <utility>

#include "core/config.h"
#include "core/date_utils.h"
#include "core/file_utils.h"
#include "core/gps_utils.h"
#include "core/lang.h"
#include "core/text_utils.h"
#include "core/utf8.h"
#include "core/wait_hook.h"
#include "core/work_aside.h"
#include "core/work_turn.h"
#include "items/batch_list.h"
#include "items/exiftool_access.h"
#include "items/item_read_job.h"
#include "items/metadata_store.h"
#include "metadata/base/meta_file_factory.h"
#include "metadata/base/meta_file_read.h"
#include "platform/block_pool.h"
#include "platform/file_system.h"
#include "platform/served_calls.h"
#include "platform/file_times.h"
#include "platform/keep_aside.h"
#include "platform/paths.h"
#include "platform/test_hook.h"

namespace zelv {
namespace {

TExifToolLoader& ExifToolLoader() {
  static TExifToolLoader loader;
  return loader;
}

// Files are read on worker threads too.
platform::TTestHook<const std::string&>& MetadataReadHook() {
  static auto* hook = new platform::TTestHook<const std::string&>;
  return *hook;
}

std::string DateText(TDateTime value) { return value == 0 ? std::string() : DateTimeToText(value); }

// An integer from text, 0 when it is not one.
int32_t IntOrZero(const std::string& text) {
  int32_t v = 0;
  return TryStrToInt32(text, v) ? v : 0;
}

// The year a text starts with: four digits not followed by a fifth; "" otherwise.
std::string LeadingYear(const std::string& text) {
  const auto digit = [&](size_t i) { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
  if (!digit(0) || !digit(1) || !digit(2) || !digit(3) || digit(4)) return {};
  return text.substr(0, 4);
}

// Music files keep their year in many places: the year field, the ID3 2.3 year frame, the
// ID3 2.4 recording time, the date of Vorbis comments, the iTunes release date ("\xA9" "day",
// A9 being the copyright sign of the item types). The first that starts with a year gives it;
// when none does, the year field stays as the file gives it.
std::string AudioYear(const TMetaData& r) {
  const std::string field = r.GetValue("Year");
  for (const std::string& text : {field, r.GetFormatValue("TYER"), r.GetValue("Recording time"), r.GetValue("Date"),
                                  r.GetFormatValue("\xA9" "day")}) {
    std::string year = LeadingYear(text);
    if (!year.empty()) return year;
  }
  return field;
}

// Splits at "/", "\", " of " or " ", tried in that order at each position; empty parts are kept.
std::vector<std::string> SplitTrackText(const std::string& text) {
  std::vector<std::string> parts;
  std::string cur;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '/' || text[i] == '\\') {
      parts.push_back(cur);
      cur.clear();
      ++i;
    } else if (text.compare(i, 4, " of ") == 0) {
      parts.push_back(cur);
      cur.clear();
      i += 4;
    } else if (text[i] == ' ') {
      parts.push_back(cur);
      cur.clear();
      ++i;
    } else {
      cur += text[i++];
    }
  }
  parts.push_back(cur);
  return parts;
}

std::string FormatDegrees(double value) {
  char buf[64];
  if (!std::isfinite(value)) return {};
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 4);
  return std::string(buf, res.ptr);
}

// Digest of a regular file read in large blocks; "" with the last error set when it cannot be
// read.
std::string FileDigest(const std::string& path, const EVP_MD* md, bool upper) {
  return platform::Served([&]() -> std::string {
    const int fd = platform::OpenRegularFileForReading(path);
    if (fd < 0) {
      platform::SetLastErrorCode(errno);
      return {};
    }
    int code = 0;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    bool ok = ctx && EVP_DigestInit_ex(ctx, md, nullptr) == 1;
    std::vector<unsigned char> buf(1 << 17);
    while (ok) {
      const ssize_t n = ::read(fd, buf.data(), buf.size());
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        code = errno;
        ok = false;
        break;
      }
      ok = EVP_DigestUpdate(ctx, buf.data(), static_cast<size_t>(n)) == 1;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (ok) ok = EVP_DigestFinal_ex(ctx, digest, &len) == 1;
    EVP_MD_CTX_free(ctx);
    ::close(fd);
    if (!ok) {
      platform::SetLastErrorCode(code != 0 ? code : EIO);
      return {};
    }
    static const char* lowerDigits = "0123456789abcdef";
    static const char* upperDigits = "0123456789ABCDEF";
    const char* digits = upper ? upperDigits : lowerDigits;
    std::string out;
    for (unsigned int i = 0; i < len; ++i) {
      out += digits[digest[i] >> 4];
      out += digits[digest[i] & 15];
    }
    return out;
  });
}

}  // namespace

void SetExifToolLoader(TExifToolLoader loader) { ExifToolLoader() = std::move(loader); }

void SetMetadataReadHookForTesting(std::function<void(const std::string& path)> hook) {
  MetadataReadHook().Set(std::move(hook));
}

void RunMetadataReadHook(const std::string& path) { MetadataReadHook()(path); }

namespace {

// Why an item whose values the store let go has none: the read again was stopped.
constexpr const char* kValuesNotReadAgain = "The values of the file were let go to keep the list within its metadata budget and reading them again was stopped";
// Why an item whose ExifTool values the store let go has none after asking for them again.
constexpr const char* kExifToolNotReadAgain = "The ExifTool values of the file were let go to keep the list within its metadata budget and could not be read again";

// Runs the loader over items in groups that the store has room for, each group held in the store
// while ExifTool's values for it are stored: values of the group never go under the run. With
// markRead, every item of a group is marked as read after its run, those without values with the
// reason when the values could not be had. With firstGroupOnly the run ends after the first
// group: the items after it are only read along when there is room for them.
void RunExifToolLoader(const std::vector<TRenInfo*>& items, bool markRead, bool firstGroupOnly = false) {
  if (items.empty()) return;
  size_t at = 0;
  while (at < items.size() && !(firstGroupOnly && at > 0)) {
    const size_t count = std::min(items.size() - at, MetadataStore().ItemsThatFit());
    std::vector<TRenInfo*> group(items.begin() + static_cast<std::ptrdiff_t>(at),
                                 items.begin() + static_cast<std::ptrdiff_t>(at + count));
    at += count;
    const TMetadataHold hold(group);
    std::string failure;
    try {
      if (ExifToolLoader()) ExifToolLoader()(group);
    } catch (const EExifToolError&) {
      throw;
    } catch (const std::exception& e) {
      failure = std::string("ExifTool: ") + e.what();
    } catch (...) {
      failure = "ExifTool: the read failed";
    }
    if (!markRead) {
      // A file that only ExifTool reads gets its values from this read alone: a read that failed
      // leaves them unknown, to be asked again, rather than none.
      if (!failure.empty())
        for (TRenInfo* item : group)
          if (!item->ExifToolLoaded && item->HasExifToolOnlyReader()) {
            item->ExifToolFailure = failure;
            item->ExifToolUnanswered = true;
            item->ExifToolLoaded = true;
          }
      continue;
    }
    for (TRenInfo* item : group) {
      if (item->ExifToolLoaded) continue;
      if (!failure.empty())
        item->ExifToolFailure = failure;
      else if (item->ExifToolLetGo())
        item->ExifToolFailure = std::string(kExifToolNotReadAgain);
      // Whatever failed here was not ExifTool's answer about the file.
      if (!item->ExifToolFailure.empty()) item->ExifToolUnanswered = true;
      item->ExifToolLoaded = true;
    }
  }
}

}  // namespace

void LoadExifToolValuesOf(const std::vector<TRenInfo*>& items) { RunExifToolLoader(items, true); }

void LoadExifToolValuesAhead(const std::vector<TRenInfo*>& items) { RunExifToolLoader(items, true, true); }

std::vector<TRenInfo*> ItemsToReadAlong(TRenInfo& item, const TBatchList* list,
                                        const std::function<bool(const TRenInfo&)>& wanted) {
  std::vector<TRenInfo*> items{&item};
  const int32_t count = list ? list->Count() : 0;
  // From the item on where its position is known, else from the list's start.
  const bool placed = item.Index >= 0 && item.Index < count && list->GetItem(item.Index) == &item;
  const size_t room = MetadataStore().ItemsThatFit();
  for (int32_t i = placed ? item.Index + 1 : 0; i < count && items.size() < room; ++i) {
    TRenInfo* other = list->GetItem(i);
    if (other != &item && wanted(*other)) items.push_back(other);
  }
  return items;
}

const std::string& TLowerCaseText::str() const {
  if (!text_) text_ = std::make_unique<std::string>(Utf8LowerCase(*source_));
  return *text_;
}

platform::TBlockPool& ItemPool() {
  // Aligned as an item needs and no more, so that an item costs its own size.
  static auto* pool = new platform::TBlockPool(sizeof(TRenInfo), alignof(TRenInfo));  // never deleted: see TBlockPool
  return *pool;
}

void PrepareItems(size_t count) { ItemPool().Prepare(count); }

void EndPrepareItems() { ItemPool().EndPrepare(); }

void* TRenInfo::operator new(size_t bytes) {
  return bytes == sizeof(TRenInfo) ? ItemPool().Allocate() : ::operator new(bytes);
}

void TRenInfo::operator delete(void* item, size_t bytes) noexcept {
  if (bytes == sizeof(TRenInfo))
    ItemPool().Free(item);
  else
    ::operator delete(item);
}

TRenInfo::TRenInfo(const std::string& path, bool isFile) : TRenInfo(std::string(path), isFile, TDetached{false}) {}

std::unique_ptr<TRenInfo> TRenInfo::MakeDetached(const std::string& path, bool isFile) {
  return std::unique_ptr<TRenInfo>(new TRenInfo(std::string(path), isFile, TDetached{true}));
}

std::unique_ptr<TRenInfo> TRenInfo::MakeDetached(std::string&& path, bool isFile) {
  return std::unique_ptr<TRenInfo>(new TRenInfo(std::move(path), isFile, TDetached{true}));
}

void TRenInfo::Attach() {
  if (!detached_) return;
  detached_ = false;
  RecreateMetaReader();
}

namespace {
// Items are made on the workers of an add too, which may still run as the program ends: never
// destroyed.
platform::TTestHook<>& ItemMadeHook() {
  static auto* hook = new platform::TTestHook<>;
  return *hook;
}
}  // namespace

void SetItemMadeHookForTesting(std::function<void()> hook) { ItemMadeHook().Set(std::move(hook)); }

namespace {
// Items are made on the workers of an add as well as on the list's own thread.
std::atomic<uint64_t> gNextItemSerial{1};
}  // namespace

TRenInfo::TRenInfo(std::string&& path, bool isFile, TDetached detached)
    : IsFile(isFile), serial_(gNextItemSerial.fetch_add(1, std::memory_order_relaxed)) {
  ItemMadeHook()();
  // As ExcludeTrailingSlash, in place: the root keeps its "/".
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  // The folder, name and extension are cut out of the path (as ExtractFilePath, ExtractFileName
  // and ExtractFileExt cut them) before the item takes the path's string as its FileName: an
  // item that cannot be made leaves the caller's string as it was.
  const size_t slash = path.rfind('/');
  const std::string_view whole(path);
  const std::string_view folder = slash == std::string::npos ? std::string_view() : whole.substr(0, slash + 1);
  const std::string_view fileName = slash == std::string::npos ? whole : whole.substr(slash + 1);
  const size_t dot = platform::ExtensionDot(fileName);
  const std::string_view ext = dot == std::string_view::npos ? std::string_view() : fileName.substr(dot);
  Path = folder;
  Ext.assign(ext);
  ExtLower = LowerCaseAscii(Ext);
  Name.assign(isFile ? fileName.substr(0, fileName.size() - ext.size()) : fileName);
  FileName = std::move(path);
  // A file is read for its own metadata, which MetadataPath gives without a copy. A folder's is
  // its first file's, which whoever reads the folder item looks for: listing the folder here
  // would hold whoever makes items (the window) on the disk.
  if (!isFile) {
    try {
      MetadataPath = std::string_view();
    } catch (...) {
      path = std::move(FileName);
      throw;
    }
  }
  // A worker's item touches nothing shared: the reader and the store wait for Attach.
  detached_ = detached.Value;
  if (!detached_) RecreateMetaReader();
}

TRenInfo::~TRenInfo() {
  if (!detached_) MetadataStore().Leave(*this);
  delete rare_.block;
}

void TRenInfo::RecreateMetaReader() {
  MetadataStore().Forget(*this);
  MetadataStore().Changed(*this);
  metaLetGo_ = false;
  MetaReader = MetadataPath.empty() ? nullptr : TMetaFileFactory::CreateReader(MetadataPath);
  SetMediaKinds();
}

namespace {
thread_local TValuesNotRead* gValuesNotRead = nullptr;
}

TValuesNotRead::TValuesNotRead() : outer_(gValuesNotRead) { gValuesNotRead = this; }
TValuesNotRead::~TValuesNotRead() { gValuesNotRead = outer_; }
TValuesNotRead* TValuesNotRead::Open() { return gValuesNotRead; }

void TValuesNotRead::Note(TRenInfo& item) {
  // A cell asks an item and its pair's members: a handful.
  if (std::find(missed_.begin(), missed_.end(), &item) == missed_.end()) missed_.push_back(&item);
}

TMetaData* TRenInfo::Metadata() const {
  // Reading again changes what the item holds, not what it is: callers ask through const items.
  auto& self = const_cast<TRenInfo&>(*this);
  if (metaLetGo_ && gValuesNotRead) {
    gValuesNotRead->Note(self);
  } else if (metaLetGo_) {
    MetadataStore().NoteReadAgain();
    self.LoadMetadata();
  } else if (metaCounted_) {
    MetadataStore().Touch(self);
  }
  return MetaReader.get();
}

void TRenInfo::LetGoMetadata() {
  // ExifTool's values go too: whoever asks next has them read again.
  const bool exifToolHeld = ExifToolLoaded && rare_.block && rare_.block->ExifToolValues &&
                            rare_.block->ExifToolFailure.empty();
  ForgetExifToolValues();
  exifToolLetGo_ = exifToolHeld;
  if (!MetaReader) return;
  MetadataStore().Changed(*this);
  MetaReader = TMetaFileFactory::CreateReader(MetadataPath);
  metaLetGo_ = MetaReader != nullptr;
}

void TRenInfo::CountMetadata() {
  const TMetaData* reader = MetaReader.get();
  const TMetaDataDictionary* exifTool = rare_.block ? rare_.block->ExifToolValues.get() : nullptr;
  const bool readerHolds = reader && (reader->Values.Count() > 0 || reader->Children.Count() > 0);
  const bool exifToolHolds = exifTool && exifTool->Count() > 0;
  if (!readerHolds && !exifToolHolds) {
    // Nothing to let go.
    MetadataStore().Forget(*this);
    return;
  }
  MetadataStore().Keep(*this, (readerHolds ? reader->HeldBytes() : 0) + (exifToolHolds ? exifTool->HeldBytes() : 0));
}

void TRenInfo::SetMediaKinds() {
  const TMetaFileTypes types = MetaReader ? MetaReader->FileTypes
                                          : TMetaFileFactory::GetFileTypes(platform::ExtractFileExt(MetadataPath.empty() ? FileName : MetadataPath.str()));
  IsImage = MetaFileTypesContain(types, TMetaFileType::mftImage);
  IsAudio = MetaFileTypesContain(types, TMetaFileType::mftAudio);
  IsVideo = MetaFileTypesContain(types, TMetaFileType::mftVideo);
  IsDocument = MetaFileTypesContain(types, TMetaFileType::mftDocument);
}

bool TRenInfo::HasExifToolOnlyReader() const {
  return MetaReader && typeid(*MetaReader) == typeid(TExifToolMeta);
}

bool TRenInfo::IsKindSwitchedOff() const {
  return (Config.ImageDontAnalyze && IsImage) || (Config.MusicDontAnalyze && IsAudio) ||
         (Config.VideoDontAnalyze && IsVideo) || (Config.DocumentDontAnalyze && IsDocument);
}

void TRenInfo::SetKnownFileInfo(const platform::TFileStat& info) {
  TakeFileInfo(info, true);
  infoKnown_ = true;
}

void TRenInfo::TakeFileInfo(const platform::TFileStat& info, bool found) {
  infoError_ = 0;
  if (found) {
    if (IsFile) SetSize(info.Size);
    CreatedDate = info.Times.Created;
    ModifiedDate = info.Times.Modified;
    AccessedDate = info.Times.Accessed;
    return;
  }
  CreatedDate = ModifiedDate = AccessedDate = 0;
  // A path that is gone has nothing to tell; any other failure (an I/O error, no memory, no
  // descriptors, no permission) leaves what the file holds unknown, not 0.
  if (info.Error == 0 || info.Error == ENOENT || info.Error == ENOTDIR) {
    SetSize(0);
    return;
  }
  SetSize(-1);
  infoError_ = static_cast<uint8_t>(info.Error > 0 && info.Error <= UINT8_MAX ? info.Error : EIO);
}

std::string TRenInfo::FileInfoFailure() const {
  if (infoError_ == 0) return std::string();
  return "Cannot read the size and dates of \"" + FileName + "\". " + platform::SysErrorMessage(infoError_);
}

void TRenInfo::LookUpAgainAfterFailure(const std::vector<TRenInfo*>& items) {
  std::vector<TRenInfo*> failed;
  std::vector<std::string> paths;
  for (TRenInfo* item : items) {
    if (item->infoError_ == 0 || item->reading_) continue;
    failed.push_back(item);
    paths.push_back(item->FileName);
  }
  if (failed.empty()) return;
  std::vector<platform::TFileStat> infos;
  std::vector<uint8_t> known;
  // The look-ups end in order: those before looked were made, whatever stopped the rest.
  std::atomic<size_t> looked{0};
  StatPathsAside(paths, infos, known, [&](size_t, size_t last) { looked = last; });
  const size_t count = looked.load();
  for (size_t i = 0; i < count; ++i) {
    TRenInfo& item = *failed[i];
    const TDateTime accessed = item.AccessedDate, created = item.CreatedDate, modified = item.ModifiedDate;
    item.TakeFileInfo(infos[i], known[i] != 0);
    // New dates that still stand for the unknown old ones follow what is known now.
    if (item.NewAccessedDate == accessed) item.NewAccessedDate = item.AccessedDate;
    if (item.NewCreatedDate == created) item.SetNewCreatedDate(item.CreatedDate);
    if (item.NewModifiedDate == modified) item.SetNewModifiedDate(item.ModifiedDate);
  }
}

void TRenInfo::FinishFileInfo(const TItemCount* counted) {
  NewAccessedDate = AccessedDate;
  NewCreatedDate = CreatedDate;
  NewModifiedDate = ModifiedDate;
  const TItemCount& count = counted ? *counted : GetFolderCount(CountedFolder());
  FileCount = count.Files;
  FolderCount = count.Folders;
}

void TRenInfo::RecountFolder() {
  if (FolderCountError(FileCount) == 0 && FolderCountError(FolderCount) == 0) return;
  const TItemCount& count = GetFolderCount(CountedFolder());
  FileCount = count.Files;
  FolderCount = count.Folders;
}

void TRenInfo::SeekFirstFile() {
  int error = 0;
  const std::string first = FirstFileInFolder(FileName, &error);
  TakeFirstFile(first, error);
}

void TRenInfo::TakeFirstFile(const std::string& file, int error) {
  firstFileSought_ = true;
  MetadataPath = file;
  // A listing that failed for a passing reason says nothing of the folder's files: the item has no
  // values until a run looks again. One the user may not list, or that is gone, has no file.
  const int32_t kept = error != 0 && !platform::ReadFailureKeepsAside(error) ? error : 0;
  if (kept != 0 || rare_.block) rare_.Make().FirstFileError = kept;
  RecreateMetaReader();
}

std::string TRenInfo::FirstFileFailure() const {
  if (!FirstFileNotListed()) return std::string();
  return "Cannot look for the first file of folder \"" + FileName + "\". " +
         platform::SysErrorMessage(rare_.block->FirstFileError);
}

void TRenInfo::LoadFileInfo() {
  // The window's thread, which serves a wait hook, never reads a file itself.
  if (HasWaitHook()) {
    LoadFilesInfo({this});
    return;
  }
  if (FirstFileUnsought()) SeekFirstFile();
  if (infoKnown_) {
    infoKnown_ = false;
  } else {
    platform::TFileStat info;
    const bool found = platform::StatPath(FileName, info);
    TakeFileInfo(info, found);
  }
  FinishFileInfo();
  LoadMetadata();
}

namespace {

// Takes a read job's results as they come, the calling thread serving its wait hook meanwhile
// (its progress counts the results attach took); false when the wait was stopped.
bool TakeServed(TItemReadJob& job, size_t count, const std::function<bool(size_t at, TItemReadResult&& read)>& attach) {
  const TWaitScope scope(TLang::Translate("Reading files..."));
  size_t attached = 0;
  while (!job.AllTaken()) {
    std::vector<std::pair<size_t, TItemReadResult>> piece = job.Take(count);
    for (auto& [at, read] : piece)
      if (attach(at, std::move(read))) ++attached;
    if (!piece.empty()) continue;
    SetWaitProgress(static_cast<int64_t>(attached), static_cast<int64_t>(count));
    if (!CallWaitHook(static_cast<int64_t>(attached), static_cast<int64_t>(count))) return false;
    job.WaitReady(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace

bool TRenInfo::ReadAgainServed() {
  // Whoever asks goes through the list in order (a sort, a batch, an export): the let-go items
  // after this one come along, as many as the store has room for.
  const std::vector<TRenInfo*> group = ItemsToReadAlong(
      *this, OwnerItems, [](const TRenInfo& other) { return other.MetadataLetGo() && other.ReadsOwnValues(); });
  std::vector<TItemReadSubject> subjects;
  subjects.reserve(group.size());
  for (const TRenInfo* item : group) subjects.push_back(TItemReadJob::ValuesOf(*item));
  // Kept while they are read and attached, whatever else is read meanwhile.
  const TMetadataHold hold(group);
  TItemReadJob job(std::move(subjects), std::min<size_t>(group.size(), 2));
  job.Start();
  for (TRenInfo* item : group) item->reading_ = true;
  const bool ended = TakeServed(job, group.size(), [&](size_t at, TItemReadResult&& read) {
    TRenInfo& item = *group[at];
    if (!item.AttachValues(std::move(read))) return false;
    if (&item != this) MetadataStore().NoteReadAgain();  // the asker counted itself
    return true;
  });
  job.Stop();
  for (TRenInfo* item : group) item->reading_ = false;
  // Whatever made the wait stop ends the work that asked.
  if (!ended) StopWork();
  return !metaLetGo_;
}

void TRenInfo::LoadFilesInfo(const std::vector<TRenInfo*>& items) {
  if (items.empty()) return;
  // The window's thread, which serves a wait hook, never reads a file itself.
  if (!HasWaitHook()) {
    for (TRenInfo* item : items) item->LoadFileInfo();
    return;
  }
  std::vector<TItemReadSubject> subjects;
  subjects.reserve(items.size());
  for (TRenInfo* item : items) {
    item->infoKnown_ = false;
    item->reading_ = true;
    subjects.push_back(TItemReadJob::SubjectOf(*item));
  }
  TItemReadJob job(std::move(subjects));
  job.Start();
  const bool ended = TakeServed(job, items.size(), [&](size_t at, TItemReadResult&& read) {
    items[at]->AttachRead(std::move(read));
    return true;
  });
  job.Stop();
  for (TRenInfo* item : items) item->reading_ = false;
  // The items not read keep what they held; the work that asked ends.
  if (!ended) StopWork();
}

void TRenInfo::SeekFirstFilesAgain(const std::vector<TRenInfo*>& items) {
  std::vector<TRenInfo*> again;
  for (TRenInfo* item : items)
    if (item->FirstFileNotListed() && !item->reading_ && item->metaHolds_ == 0) again.push_back(item);
  if (again.empty()) return;
  // The window's thread, which serves a wait hook, never lists a folder itself.
  if (!HasWaitHook()) {
    for (TRenInfo* item : again) {
      item->SeekFirstFile();
      item->LoadMetadata();
    }
    return;
  }
  std::vector<TItemReadSubject> subjects;
  subjects.reserve(again.size());
  for (TRenInfo* item : again) {
    TItemReadSubject subject;
    subject.FileName = item->FileName;
    subject.FindFirstFile = true;
    subjects.push_back(std::move(subject));
    item->reading_ = true;
  }
  TItemReadJob job(std::move(subjects));
  job.Start();
  const bool ended = TakeServed(job, again.size(), [&](size_t at, TItemReadResult&& read) {
    TRenInfo& item = *again[at];
    item.reading_ = false;
    item.TakeFirstFile(read.FirstFile, read.FirstFileError);
    if (read.Reader && item.ReadsOwnValues() && typeid(*read.Reader) == typeid(*item.MetaReader)) {
      item.TakeReader(std::move(read.Reader));
    } else if (item.MetaReader) {
      item.LoadMetadata();  // ExifTool's values, read on this thread
    } else {
      item.FinishMetadata();
    }
    return true;
  });
  job.Stop();
  for (TRenInfo* item : again) item->reading_ = false;
  if (!ended) StopWork();
}

void TRenInfo::LoadMetadata() {
  const bool again = metaLetGo_;
  // The window's thread, which serves a wait hook, never reads a file itself.
  if (again && ReadsOwnValues() && HasWaitHook()) {
    if (ReadAgainServed()) return;
    if (OnLoadExifTool && *OnLoadExifTool && ErrorCode < 101)
      SetOwnReason(stUnknownError, kValuesNotReadAgain);
    return;
  }
  metaLetGo_ = false;
  MetadataStore().Changed(*this);
  // What is read now is kept until it is counted, whatever the others read meanwhile.
  const TMetadataHold hold(*this);
  try {
    RunMetadataReadHook(MetadataPath.empty() ? FileName : MetadataPath.str());
    if (MetaReader && !IsKindSwitchedOff()) {
      if (HasExifToolOnlyReader()) {
        // Those of its list not read yet come along, unless its values were let go: then only
        // this item asks.
        std::vector<TRenInfo*> group =
            ItemsToReadAlong(*this, again ? nullptr : OwnerItems,
                             [](const TRenInfo& other) { return !other.ExifToolLoaded && other.HasExifToolOnlyReader(); });
        if (ExifToolLoaded) group.erase(group.begin());
        RunExifToolLoader(group, false, true);
      } else {
        MetaReader->LoadFromFile(MetadataPath);
      }
    }
  } catch (...) {
    // A damaged or vanished file keeps what was read before the damage.
  }
  FinishMetadata();
}

void TRenInfo::FinishMetadata() {
  try {
    if (MetaReader) {
      if (IsImage) AddCommonImageKeys();
      if (IsAudio) AddCommonAudioKeys();
      if (IsVideo) AddCommonVideoKeys();
      if (IsDocument) AddCommonDocumentKeys();
    }
  } catch (...) {
    // What the reader holds stays as it is.
  }
  CountMetadata();
}

bool TRenInfo::ReadsOwnValues() const { return MetaReader && !IsKindSwitchedOff() && !HasExifToolOnlyReader(); }

void TRenInfo::TakeReader(std::unique_ptr<TMetaData> reader) {
  metaLetGo_ = false;
  MetadataStore().Changed(*this);
  MetaReader = std::move(reader);
  FinishMetadata();
}

bool TRenInfo::AttachValues(TItemReadResult&& read) {
  reading_ = false;
  // A reader made afresh meanwhile (its path changed) is read again when next asked.
  if (!metaLetGo_ || !read.Reader || !MetaReader || typeid(*read.Reader) != typeid(*MetaReader)) return false;
  TakeReader(std::move(read.Reader));
  return true;
}

bool TRenInfo::AttachExifToolRead(TExifToolItemRead& read) {
  if (!metaLetGo_ || !MetaReader || !HasExifToolOnlyReader()) return false;
  metaLetGo_ = false;
  MetadataStore().Changed(*this);
  // What is stored now is kept until it is counted, whatever the others read meanwhile.
  const TMetadataHold hold(*this);
  if (!IsKindSwitchedOff() && !ExifToolLoaded) {
    try {
      read.Store(*this);
    } catch (const EExifToolError&) {
      // No ExifTool to ask: the values stay unknown, as a read on this thread leaves them.
    } catch (const std::exception& e) {
      // A read that failed leaves them unknown, to be asked again, rather than none.
      ExifToolFailure = std::string("ExifTool: ") + e.what();
      ExifToolUnanswered = true;
      ExifToolLoaded = true;
    }
  }
  FinishMetadata();
  return true;
}

void TRenInfo::AttachRead(TItemReadResult&& read) {
  reading_ = false;
  if (read.FirstFileSought && FirstFileUnsought()) TakeFirstFile(read.FirstFile, read.FirstFileError);
  TakeFileInfo(read.Info, read.Found);
  infoKnown_ = false;
  FinishFileInfo(read.Counted ? &read.Count : nullptr);
  if (FirstFileUnsought()) SeekFirstFile();  // a job that did not look (nothing asked it to)
  if (read.Reader && ReadsOwnValues() && typeid(*read.Reader) == typeid(*MetaReader)) {
    TakeReader(std::move(read.Reader));
  } else if (MetaReader) {
    // Values only this thread may read (ExifTool's), or a reader that changed meanwhile.
    LoadMetadata();
  } else {
    FinishMetadata();
  }
}

void TRenInfo::AddCommonImageKeys() {
  TMetaData& r = *MetaReader;
  const int32_t width = r.GetFirstIntValue({"width", "pixelxdimension", "imagewidth"});
  r.AddIntValue("Width", width);
  Width = width > 0 ? static_cast<uint32_t>(width) : 0;
  const int32_t height = r.GetFirstIntValue({"height", "pixelydimension", "imageheight", "imagelength"});
  r.AddIntValue("Height", height);
  Height = height > 0 ? static_cast<uint32_t>(height) : 0;
  r.AddValue("Author", r.GetFirstValue({"artist", "author", "creator"}));
  r.AddValue("Copyright", r.GetFirstValue({"copyright", "copyrightnotice", "rights"}));
  r.AddValue("Subject", r.GetFirstValue({"subject", "imagedescription"}));
  r.AddValue("Title", r.GetFirstValue({"title", "imagedescription", "description"}));
  r.AddValue("Model", r.GetFirstValue({"model", "cameramodel"}));
  r.AddValue("DateTaken", r.GetFirstValue({"createdate", "datetimeoriginal", "datecreated", "creationdate", "datetime"}));
  r.AddValue("DateTakenSubSecond", r.GetFirstValue({"subseccreatedate", "subsectimeoriginal"}));
  Resolution = r.GetIntValue("xresolution");
  if (Resolution == 0) Resolution = 72;
  static const struct {
    const char* date;
    const char* subSec;
  } dateFields[] = {{"DateTaken", "DateTakenSubSecond"}, {"TimeDigitized", "SubSecTimeDigitized"},
                    {"DateTimeOriginal", "SubSecTimeOriginal"}, {"GPSDateTime", nullptr},
                    {"ModifyDate", nullptr}, {"DateCreated", nullptr}, {"CreateDate", "SubSecCreateDate"}};
  if (Config.ImageDateField <= 6) {
    const auto& f = dateFields[Config.ImageDateField];
    MediaDate = r.GetDateValue(f.date);
    MediaDateSubSec = f.subSec ? r.GetValue(f.subSec) : std::string();
  }
  ParseGPS();
}

void TRenInfo::AddChannelKeys() {
  TMetaData& r = *MetaReader;
  r.AddValue("Channels", r.GetFirstValue({"audiochannels", "channels"}));
  r.AddValue("SampleRate", r.GetFirstValue({"audiosamplerate", "samplerate"}));
  const int32_t channels = r.GetIntValue("audiochannels");
  if (channels > 0) r.AddValue("AudioChannelsText", AudioChannelsText(channels));
}

void TRenInfo::AddCommonAudioKeys() {
  TMetaData& r = *MetaReader;
  Year = AudioYear(r);
  auto numberPair = [&](std::initializer_list<std::string> names, uint32_t& number, uint32_t& count,
                        const char* numberKey, const char* countKey) {
    const std::vector<std::string> parts = SplitTrackText(r.GetFirstValue(std::vector<std::string>(names)));
    if (!parts.empty()) {
      const int32_t n = IntOrZero(parts[0]);
      number = n > 0 ? static_cast<uint32_t>(n) : 0;
    }
    if (parts.size() == 2) {
      const int32_t c = IntOrZero(parts[1]);
      count = c > 0 ? static_cast<uint32_t>(c) : 0;
    }
    r.AddIntValue(numberKey, static_cast<int32_t>(number));
    r.AddIntValue(countKey, static_cast<int32_t>(count));
  };
  numberPair({"track", "tracknumber", "track number"}, Track, TrackCount, "Track", "TrackCount");
  numberPair({"disc", "disknumber", "partofset"}, Disc, DiscCount, "Disc", "DiscCount");
  r.AddValue("Artist", r.GetFirstValue({"artist", "lead performer", "author"}));
  r.AddValue("Album", r.GetFirstValue({"album", "albumtitle"}));
  AddChannelKeys();
}

void TRenInfo::AddCommonVideoKeys() {
  TMetaData& r = *MetaReader;
  const int32_t width = r.GetFirstIntValue({"imagewidth", "sourceimagewidth", "width"});
  r.AddIntValue("Width", width);
  Width = width > 0 ? static_cast<uint32_t>(width) : 0;
  const int32_t height = r.GetFirstIntValue({"imageheight", "sourceimageheight", "height"});
  r.AddIntValue("Height", height);
  Height = height > 0 ? static_cast<uint32_t>(height) : 0;
  FrameRate = r.GetFirstValue({"videoframerate", "framerate"});
  r.AddValue("FrameRate", FrameRate);
  r.AddValue("DateTaken",
             r.GetFirstValue({"mediacreatedate", "createdate", "datetimeoriginal", "creationtime", "modifytime"}));
  MediaDate = r.GetDateValue("DateTaken");
  AddChannelKeys();
  ParseGPS();
}

void TRenInfo::AddCommonDocumentKeys() {
  TMetaData& r = *MetaReader;
  r.AddIntValue("Pages", r.GetFirstIntValue({"pages", "pagecount", "slides"}));
}

void TRenInfo::ParseGPS() {
  if (GPSParsed || !MetaReader) return;
  GPSParsed = true;
  const std::string lat = MetaReader->GetValue("GPSLatitude");
  const std::string lng = MetaReader->GetValue("GPSLongitude");
  GPSExists = !lat.empty() && !lng.empty();
  if (!GPSExists) return;
  std::string latRef, lngRef;
  double latDeg = 0, latMin = 0, latSec = 0, lngDeg = 0, lngMin = 0, lngSec = 0;
  ParseGPSText(lat, latDeg, latMin, latSec, latRef);
  ParseGPSText(lng, lngDeg, lngMin, lngSec, lngRef);
  GPSLatDeg = latDeg;
  GPSLatMin = latMin;
  GPSLatSec = latSec;
  GPSLngDeg = lngDeg;
  GPSLngMin = lngMin;
  GPSLngSec = lngSec;
  GPSLatRef = latRef;
  GPSLngRef = lngRef;
  bool allZero = true;
  for (double v : {latDeg, latMin, latSec, lngDeg, lngMin, lngSec})
    if (!std::isfinite(v) || std::round(v) != 0) allZero = false;
  if (allZero) GPSExists = false;
  GPSAltitude = ParseLeadingFloat(MetaReader->GetValue("GPSAltitude"));
}

void TRenInfo::SetError(int32_t code) {
  ErrorCode = code;
  OwnReason = false;
  if (code != stUnknownError) OSErrorCode = 0;
  if (code == stOK) ErrorMessage.clear();
}

void TRenInfo::SetOwnReason(int32_t code, std::string reason) {
  SetError(code);
  ErrorMessage = std::move(reason);
  OwnReason = !ErrorMessage.empty();
}

void TRenInfo::SetRegexError(const std::exception& e, const std::string& context) {
  const std::string prefix = context.empty() ? std::string() : context + ": ";
  if (dynamic_cast<const ERegExprMatch*>(&e)) {
    SetOwnReason(stRegexGaveUp, std::string(kRegexGaveUp) + " (" + prefix + e.what() + ")");
    return;
  }
  SetError(stInvalidRegex);
  ErrorMessage = prefix + StripRegexErrorPrefix(e.what());
}

std::string TRenInfo::GetErrorText() const {
  if (ErrorCode < kFirstStatusCode || ErrorCode > kLastStatusCode) return {};
  if (OwnReason && !ErrorMessage.empty()) return ErrorMessage.str();
  std::string text = GetStatusText(ErrorCode);
  if (!ErrorMessage.empty()) text += ": " + ErrorMessage.str();
  return text;
}

std::string TRenInfo::GetNewFileName() const {
  // Asked several times per item and batch: one allocation instead of a copy of the folder and
  // then the joined text.
  std::string out;
  GetNewFileName(out);
  return out;
}

void TRenInfo::GetNewFileName(std::string& out) const {
  const std::string& folder = NewPath;
  const bool slash = !folder.empty() && folder.back() != '/';
  out.clear();
  out.reserve(folder.size() + (slash ? 1 : 0) + NewName.size());
  out += folder;
  if (slash) out += '/';
  out += NewName;
}

std::string TRenInfo::GetNewExt() const { return platform::ExtractFileExt(NewName); }

std::string TRenInfo::GetNewBaseName() const { return NewName.substr(0, NewName.size() - GetNewExt().size()); }

bool TRenInfo::IsChanged() const {
  return GetNewFileName() != FileName || NewPath != Path || NewModifiedDate != ModifiedDate ||
         NewCreatedDate != CreatedDate || NewAccessedDate != AccessedDate;
}

std::string TRenInfo::SizeText() const { return IsFile && Size >= 0 ? FormatFileSize(Size) : std::string(); }
std::string TRenInfo::CreatedDateText() const { return DateText(CreatedDate); }
std::string TRenInfo::NewCreatedDateText() const { return DateText(NewCreatedDate); }
std::string TRenInfo::ModifiedDateText() const { return DateText(ModifiedDate); }
std::string TRenInfo::NewModifiedDateText() const { return DateText(NewModifiedDate); }

std::string TRenInfo::GetOwnMetadataValue(const std::string& name) const {
  const TMetaData* reader = Metadata();
  return reader ? reader->GetValue(name) : std::string();
}

std::string TRenInfo::GetMetadataValue(const std::string& name) const {
  std::string value = GetOwnMetadataValue(name);
  if (value.empty() && PairGroup) {
    for (const TRenInfo* member : *PairGroup) {
      if (member == this) continue;
      value = member->GetOwnMetadataValue(name);
      if (!value.empty()) break;
    }
  }
  return value;
}

int32_t TRenInfo::GetMetadataIntValue(const std::string& name) const {
  std::string value = GetMetadataValue(name);
  const size_t dot = value.find('.');
  if (dot != std::string::npos) value.resize(dot);
  return IntOrZero(value);
}

EMetadataUnknownError EMetadataUnknownError::NotRead(const std::string& what) {
  return EMetadataUnknownError("No " + what +
                           " in the part of the file's metadata that was read: the metadata is too large to read whole");
}

namespace {

// The first answer of ask that is not empty (false, "") over the readers of item and then of the
// other files of its pair, whose values its tags may take.
template <typename TAsk>
auto FirstOverPair(const TRenInfo& item, const TAsk& ask) -> decltype(ask(std::declval<const TMetaData&>())) {
  using TAnswer = decltype(ask(std::declval<const TMetaData&>()));
  const auto of = [&](const TRenInfo& member) {
    const TMetaData* reader = member.Metadata();
    return reader ? ask(*reader) : TAnswer{};
  };
  TAnswer answer = of(item);
  if (answer != TAnswer{} || !item.PairGroup) return answer;
  for (const TRenInfo* member : *item.PairGroup)
    if (member != &item && (answer = of(*member)) != TAnswer{}) break;
  return answer;
}

}  // namespace

bool TRenInfo::MetadataCut() const {
  return FirstOverPair(*this, [](const TMetaData& reader) { return reader.ReadCut; });
}

std::string TRenInfo::MetadataReadFailure() const {
  std::string why = FirstOverPair(*this, [](const TMetaData& reader) { return reader.ReadFailure; });
  if (!why.empty()) return why;
  // A file that only ExifTool reads has ExifTool's values as its own: a run that left it without
  // an answer (killed, timed out, not started) read none of them. Asked after the readers, which
  // may have just asked ExifTool again.
  const auto unanswered = [](const TRenInfo& member) {
    return member.HasExifToolOnlyReader() && member.ExifToolUnanswered ? member.ExifToolFailure.str() : std::string();
  };
  why = unanswered(*this);
  if (why.empty() && PairGroup)
    for (const TRenInfo* member : *PairGroup)
      if (member != this && !(why = unanswered(*member)).empty()) break;
  return why;
}

void TRenInfo::ReadAgainAfterFailure() {
  if (!MetaReader || MetaReader->ReadFailure.empty() || metaLetGo_ || reading_ || metaHolds_ > 0) return;
  MetadataStore().Forget(*this);
  MetadataStore().Changed(*this);
  MetaReader = TMetaFileFactory::CreateReader(MetadataPath);
  metaLetGo_ = MetaReader != nullptr;
}

void TRenInfo::AskExifToolAgainAfterFailure() {
  if (!ExifToolLoaded || !ExifToolUnanswered || reading_ || metaHolds_ > 0) return;
  ForgetExifToolValues();
  // A file that only ExifTool reads has its reader filled by ExifTool: whoever asks next for its
  // values has it filled again.
  if (HasExifToolOnlyReader() && !metaLetGo_) {
    MetadataStore().Forget(*this);
    MetaReader = TMetaFileFactory::CreateReader(MetadataPath);
    metaLetGo_ = MetaReader != nullptr;
  }
}

void TRenInfo::CheckMetadataWhole(const std::string& what) const {
  if (const std::string why = FirstFileFailure(); !why.empty()) throw EMetadataUnknownError("No " + what + ": " + why);
  if (MetadataCut()) throw EMetadataUnknownError::NotRead(what);
  if (const std::string why = MetadataReadFailure(); !why.empty())
    throw EMetadataUnknownError("No " + what + " in what could be read of the file's metadata: " + why);
}

namespace {

// A value that reached the bound of what a value may keep is not known whole: whoever needs it
// whole fails instead of using a part of it.
void RefuseCutValue(const std::string& value, const std::string& what) {
  if (MetaValueMayBeCut(value))
    throw EMetadataUnknownError("The " + what + " reaches the " + std::to_string(kMaxMetaValueBytes) +
                                " bytes a value may keep: the rest of it was not read");
}

}  // namespace

std::string TRenInfo::NeedMetadataValue(const std::string& name) const {
  std::string value = GetMetadataValue(name);
  if (value.empty()) CheckMetadataWhole("value \"" + name + "\"");
  RefuseCutValue(value, "value \"" + name + "\"");
  return value;
}

TMetaDataDictionary& TRenInfo::ExifToolValues() {
  std::unique_ptr<TMetaDataDictionary>& values = rare_.Make().ExifToolValues;
  if (!values) {
    values = std::make_unique<TMetaDataDictionary>();
    values->FileTypes = MetaFileTypeBit(TMetaFileType::mftExifTool);
  }
  return *values;
}

TMetaDataDictionary& TRenInfo::GetExifToolValues() {
  const bool inBatch = OnLoadExifTool && *OnLoadExifTool;
  if (!ExifToolLoaded && (inBatch || ExifToolLetGo())) {
    // Kept while they are read and handed out, whatever else is read meanwhile.
    const TMetadataHold hold(*this);
    const bool again = ExifToolLetGo();
    if (inBatch) (*OnLoadExifTool)(*this);
    // Values the store let go are read again by whoever asks, in a batch or not, with those of
    // the next items that were let go too: whoever asks goes through the list in order.
    if (!ExifToolLoaded)
      LoadExifToolValuesAhead(ItemsToReadAlong(*this, OwnerItems, [](const TRenInfo& other) { return other.ExifToolLetGo(); }));
    if (again) MetadataStore().NoteReadAgain();
    // What ExifTool read counts in the list's budget with the rest of the item's values.
    CountMetadata();
  }
  if (inBatch && ErrorCode < 101 && !ExifToolFailure.empty()) {
    // A read that failed fails the item, in this batch and the next, until the values are reloaded.
    SetError(stExifToolError);
    ErrorMessage = ExifToolFailure.str();
  }
  return ExifToolValues();
}

std::string TRenInfo::GetOwnExifToolValue(const std::string& name) {
  const std::string* v = GetExifToolValues().Find(LowerCaseAscii(name));
  return v ? *v : std::string();
}

std::string TRenInfo::ExifToolValue(const std::string& name) {
  std::string value = GetOwnExifToolValue(name);
  if (value.empty() && PairGroup) {
    for (TRenInfo* member : *PairGroup) {
      if (member == this) continue;
      value = member->GetOwnExifToolValue(name);
      if (!value.empty()) break;
    }
  }
  return value;
}

std::string TRenInfo::NeedExifToolValue(const std::string& name) {
  std::string value = ExifToolValue(name);
  RefuseCutValue(value, "ExifTool value \"" + name + "\"");
  if (!value.empty()) return value;
  const auto check = [&name](TRenInfo& item) {
    if (const std::string why = item.FirstFileFailure(); !why.empty())
      throw EMetadataUnknownError("No ExifTool value \"" + name + "\": " + why);
    if (item.GetExifToolValues().Find(LowerCaseAscii(kMetaReadCutName)))
      throw EMetadataUnknownError::NotRead("ExifTool value \"" + name + "\"");
    if (item.ExifToolUnanswered) throw EMetadataUnknownError(item.ExifToolFailure.str());
  };
  check(*this);
  if (PairGroup)
    for (TRenInfo* member : *PairGroup)
      if (member != this) check(*member);
  return value;
}

void TRenInfo::ForgetExifToolValues() {
  ExifToolLoaded = false;
  exifToolLetGo_ = false;
  MetadataStore().Changed(*this);
  if (rare_.block) {
    rare_.block->ExifToolValues.reset();
    rare_.block->ExifToolFailure = TCompactText();
    rare_.block->ExifToolUnanswered = false;
  }
}

void TRenInfo::ReloadExifToolValues() {
  try {
    ForgetExifToolValues();
    if (!ExifToolLoader()) return;
    // Those of its list not read yet come along.
    RunExifToolLoader(ItemsToReadAlong(*this, OwnerItems, [](const TRenInfo& other) { return !other.ExifToolLoaded; }),
                      false, true);
  } catch (...) {
    // A failed ExifTool run leaves the item without those values; the item itself is fine.
  }
}

std::string TRenInfo::GetGPSLatitudeText() const {
  return FormatDegrees(DMSToDegrees(GPSLatDeg, GPSLatMin, GPSLatSec, GPSLatRef.str()));
}

std::string TRenInfo::GetGPSLongitudeText() const {
  return FormatDegrees(DMSToDegrees(GPSLngDeg, GPSLngMin, GPSLngSec, GPSLngRef.str()));
}

void TRenInfo::DoGPSLookup() {
  if (!GPSExists || !OnGPSLookup || !*OnGPSLookup) return;
  if (!GPSLookedUp) {
    (*OnGPSLookup)(*this);
  } else if (GPSFailureCode != 0 && ErrorCode < 101) {
    // The service's verdict on this position stands for every later batch.
    SetError(GPSFailureCode);
    ErrorMessage = GPSFailureDetail.str();
  }
}

std::string TRenInfo::GetGPSCity() {
  DoGPSLookup();
  return GPSCity;
}
std::string TRenInfo::GetGPSState() {
  DoGPSLookup();
  return GPSState;
}
std::string TRenInfo::GetGPSStateShort() {
  DoGPSLookup();
  return GPSStateShort;
}
std::string TRenInfo::GetGPSCountry() {
  DoGPSLookup();
  return GPSCountry;
}
std::string TRenInfo::GetGPSCountryShort() {
  DoGPSLookup();
  return GPSCountryShort;
}

std::string TRenInfo::GetMediaType() const {
  if (IsVideo) return "video";
  if (IsImage) return "image";
  if (IsAudio) return "audio";
  if (IsDocument) return "document";
  return "other";
}

std::string TRenInfo::GetFileTypeName() {
  if (FileTypeName.empty()) FileTypeName = IsFile ? TMetaFileFactory::GetTypeName(FileName) : Lang(TLangId::txtfolder);
  return FileTypeName;
}

std::string TRenInfo::GetPathPart(int32_t index) const {
  // The parts of the old folder; the root "/" gives an empty first part, as a drive would lead.
  const std::string& path = Path;
  const std::string folder = path.size() > 1 && path.back() == '/' ? path.substr(0, path.size() - 1) : path;
  std::vector<std::string> parts;
  std::string cur;
  for (char c : folder) {
    if (c == '/') {
      parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  parts.push_back(cur);
  const int64_t count = static_cast<int64_t>(parts.size());
  int64_t i = index < 0 ? -static_cast<int64_t>(index) - 1 : count - index;
  if (i < 0 || i > count - 1) i = count - 1;
  return parts[static_cast<size_t>(i)];
}

const std::vector<std::string>* TRenInfo::GetSubfolderNames() {
  if (!SubfolderNames) {
    auto names = std::make_unique<std::vector<std::string>>();
    // Nothing is kept for a folder that could not be listed: the next ask lists it again.
    if (!ListSubfolderNames(CountedFolder(), *names)) return nullptr;
    NaturalSortStrings(*names);
    SubfolderNames = std::move(names);
  }
  return SubfolderNames.get();
}

std::string TRenInfo::GetCsvValue(int32_t column) const {
  if (!CsvValues || column < 1 || static_cast<size_t>(column) > CsvValues->size()) return {};
  return (*CsvValues)[static_cast<size_t>(column) - 1];
}

std::string TRenInfo::GetMD5() {
  if (MD5.empty() && Size > 0) MD5 = FileDigest(FileName, EVP_md5(), false);
  return MD5;
}

std::string TRenInfo::GetSHA1() {
  if (SHA1.empty() && Size > 0) SHA1 = FileDigest(FileName, EVP_sha1(), true);
  return SHA1;
}

}  // namespace zelv
