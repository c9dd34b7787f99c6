#include "script/batch_file_store.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "core/config.h"
#include "core/file_utils.h"
#include "core/utf8.h"
#include "platform/exception.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/read_only_file.h"

namespace zelv {

namespace {

constexpr int64_t kBinaryCheckBytes = 8192;
// What an entry costs besides its texts: the entry, its place in the dictionary and the blocks
// the allocator adds around them.
constexpr int64_t kEntryOverhead = 256;
// A read goes this much at a time: a few milliseconds of copying between two chances to stop.
constexpr int64_t kPieceBytes = int64_t{4} << 20;

struct TStoreEntry {
  bool InUse = false;
  bool IsPages = false;
  std::string Text;
  std::vector<std::string> Pages;
  std::string ErrorText;
  std::string RealName;                // what was opened
  platform::TFileIdentity Identity;    // of what was opened, to notice an edit
  uint64_t CheckedInBatch = 0;         // the batch in which the identity was last compared
  int64_t Held = 0;                    // what the entry was last counted as, key included

  // The bytes of text the entry gives back.
  int64_t Size() const {
    if (!IsPages) return static_cast<int64_t>(Text.size());
    int64_t size = 0;
    for (const std::string& page : Pages) size += static_cast<int64_t>(page.size());
    return size;
  }
};

// What an entry holds in memory: its key, the name it keeps, its message, its texts as allocated
// and its fixed part. The cache's limit is counted in these, so that many small entries with
// long names fill it as surely as a few large texts.
int64_t EntryCost(size_t keyBytes, const TStoreEntry& entry) {
  int64_t cost = kEntryOverhead + static_cast<int64_t>(keyBytes + entry.RealName.size() + entry.ErrorText.size());
  cost += static_cast<int64_t>(entry.Text.capacity());
  cost += static_cast<int64_t>(entry.Pages.capacity() * sizeof(std::string));
  for (const std::string& page : entry.Pages) cost += static_cast<int64_t>(page.capacity());
  return cost;
}

// The cost of an entry not made yet, before its text is read.
int64_t NewEntryCost(const std::string& key, const std::string& realName, int64_t textBytes) {
  return kEntryOverhead + static_cast<int64_t>(key.size() + realName.size()) + textBytes;
}

struct TStoreState {
  std::unordered_map<std::string, std::unique_ptr<TStoreEntry>> Cache;
  int64_t CachedBytes = 0;  // text only
  int64_t HeldBytes = 0;    // every entry's whole cost: what the limit bounds
  uint64_t Batch = 1;
  uint64_t DiskReads = 0;
  int64_t ReadLimit = TBatchFileStore::kReadLimit;
  int64_t CacheLimit = TBatchFileStore::kCacheLimit;
  TPdfPageTextsReader PdfReader;
  int64_t PieceBytes = kPieceBytes;
  std::function<void()> EachPiece;
};

TStoreState& State() {
  static TStoreState state;
  return state;
}

[[noreturn]] void Fail(const std::string& message) { throw Exception(message); }

std::string SizeLimitMessage() {
  return "File size exceeds limit (" + std::to_string(State().ReadLimit / 1048576) + "mb)";
}

std::string CacheFullMessage() {
  return "File cache is full (limit: " + std::to_string(State().CacheLimit / 1048576) + "mb)";
}

void DropEntry(const std::string& key) {
  TStoreState& state = State();
  auto it = state.Cache.find(key);
  if (it == state.Cache.end()) return;
  state.CachedBytes -= it->second->Size();
  state.HeldBytes -= it->second->Held;
  state.Cache.erase(it);
}

// Counts the entry again after it changed.
void Recount(const std::string& key, TStoreEntry& entry) {
  const int64_t cost = EntryCost(key.size(), entry);
  State().HeldBytes += cost - entry.Held;
  entry.Held = cost;
}

bool Fits(int64_t cost) {
  const TStoreState& state = State();
  return state.HeldBytes + cost <= state.CacheLimit;
}

// The cached entry for key, unless the file it was read from has changed since (compared once per
// batch: an edit between a preview and the real batch must not rename by the old content).
TStoreEntry* FindEntry(const std::string& key) {
  TStoreState& state = State();
  auto it = state.Cache.find(key);
  if (it == state.Cache.end()) return nullptr;
  TStoreEntry& entry = *it->second;
  if (entry.CheckedInBatch != state.Batch) {
    platform::TFileIdentity now;
    if (!platform::FileIdentity(entry.RealName, now) || !(now == entry.Identity)) {
      DropEntry(key);
      return nullptr;
    }
    entry.CheckedInBatch = state.Batch;
  }
  return &entry;
}

std::string ExpandName(const std::string& name) {
  std::string expanded = platform::ExpandFileName(name);
  if (Utf8Length(expanded) < 5) Fail("Invalid filename");
  return expanded;
}

// The extension of the last name part, A-Z lowered (".bashrc" has none, ".x.txt" is ".txt").
std::string LowerExtension(const std::string& path) { return LowerCaseAscii(platform::ExtractFileExt(path)); }

void CheckTextExtension(const std::string& expanded) {
  const std::string ext = LowerExtension(expanded);
  std::vector<std::string> allowed;
  for (const std::string& item : Config.ReadFileExtensions) allowed.push_back(Utf8LowerCase(item));
  std::sort(allowed.begin(), allowed.end());
  if (ext.size() >= 2 && std::find(allowed.begin(), allowed.end(), ext) != allowed.end()) return;
  std::string list;
  for (const std::string& item : allowed) list += (list.empty() ? "" : ";") + item;
  Fail("File extension not in approved list (see Settings). Allowed extensions: " + list);
}

// The checks of a request not answered from the cache, in their order; opens the file.
void OpenChecked(const std::string& given, const std::string& expanded, bool pdf,
                 platform::TReadOnlyFile& file, std::string& realName) {
  if (given.size() >= 2 && given[0] == '/' && given[1] == '/') Fail("UNC path not allowed");
  TBatchFileStore::CheckRootFolder(expanded);
  if (pdf) {
    if (LowerExtension(expanded) != ".pdf")
      Fail("This method can only be used on files with the .pdf file extension");
  } else {
    CheckTextExtension(expanded);
  }
  int error = 0;
  if (!platform::RealPath(expanded, realName, error)) {
    if (error == ENOENT || error == ENOTDIR || error == ELOOP) throw EFileStoreNotFound("File not found");
    Fail(platform::SysErrorMessage(error));
  }
  // A link out of the user's folders into a system folder is refused like the folder itself, and
  // a link named like an allowed type to a file that is not one like the file itself.
  TBatchFileStore::CheckRootFolder(realName);
  if (pdf) {
    if (LowerExtension(realName) != ".pdf")
      Fail("This method can only be used on files with the .pdf file extension");
  } else {
    CheckTextExtension(realName);
  }
  error = file.Open(realName);
  if (error == ENOENT) throw EFileStoreNotFound("File not found");
  if (error != 0) Fail(platform::SysErrorMessage(error));
  if (!file.IsRegular()) throw EFileStoreNotFound("File not found");
}

TStoreEntry& AddEntry(const std::string& key, const std::string& realName, const platform::TFileIdentity& identity) {
  TStoreState& state = State();
  DropEntry(key);
  auto entry = std::make_unique<TStoreEntry>();
  entry->InUse = true;
  entry->RealName = realName;
  entry->Identity = identity;
  entry->CheckedInBatch = state.Batch;
  TStoreEntry& ref = *entry;
  state.Cache[key] = std::move(entry);
  Recount(key, ref);
  return ref;
}

// Remembers the failure with its key, where the cache has room for it; raises it either way.
[[noreturn]] void FailEntry(const std::string& key, TStoreEntry& entry, const std::string& message) {
  entry.ErrorText = message;
  Recount(key, entry);
  if (State().HeldBytes > State().CacheLimit) DropEntry(key);
  Fail(message);
}


// A whole file or a range, read a piece at a time into the text that becomes the cache's.
class TTextRead final : public TFileStoreRead {
public:
  explicit TTextRead(const std::string* cached) : result_(cached) {}
  TTextRead(std::string key, std::string realName, std::unique_ptr<platform::TReadOnlyFile> file, int64_t from,
            int64_t bytes, bool whole)
      : key_(std::move(key)), realName_(std::move(realName)), file_(std::move(file)), from_(from), bytes_(bytes),
        checked_(whole ? std::min(bytes, kBinaryCheckBytes) : bytes) {}

  bool Step(const std::function<bool()>& timeUp) override {
    if (result_) return true;
    TStoreState& state = State();
    if (!started_) {
      started_ = true;
      if (bytes_ > 0) ++state.DiskReads;
      data_.reserve(static_cast<size_t>(bytes_));
    }
    while (done_ < bytes_) {
      if (state.EachPiece) state.EachPiece();
      const int64_t want = std::min(state.PieceBytes, bytes_ - done_);
      data_.resize(static_cast<size_t>(done_ + want));
      int64_t got = 0;
      const int error = file_->ReadAt(from_ + done_, want, data_.data() + done_, got);
      if (error != 0) {
        // A read the system failed (an I/O error, no memory) says nothing about the file: it is
        // not remembered, and the next request reads the file again.
        file_->Close();
        Fail(platform::SysErrorMessage(error));
      }
      if (done_ < checked_) {
        const int64_t look = std::min(got, checked_ - done_);
        if (std::string_view(data_.data() + done_, static_cast<size_t>(look)).find('\0') != std::string_view::npos)
          FailRead("File is binary");
      }
      done_ += got;
      if (got < want) break;  // the file shrank since it was measured
      if (done_ < bytes_ && timeUp()) return false;
    }
    data_.resize(static_cast<size_t>(done_));
    // Another read may have filled the cache meanwhile; like the check before reading, this
    // refusal is not remembered.
    DropEntry(key_);
    if (!Fits(NewEntryCost(key_, realName_, static_cast<int64_t>(data_.capacity())))) Fail(CacheFullMessage());
    TStoreEntry& entry = AddEntry(key_, realName_, file_->Identity());
    file_->Close();
    state.CachedBytes += done_;
    entry.Text = std::move(data_);
    Recount(key_, entry);
    result_ = &entry.Text;
    return true;
  }
  const std::string& Text() const override { return *result_; }

private:
  [[noreturn]] void FailRead(const std::string& message) {
    TStoreEntry& entry = AddEntry(key_, realName_, file_->Identity());
    file_->Close();
    FailEntry(key_, entry, message);
  }

  const std::string* result_ = nullptr;
  std::string key_, realName_;
  std::unique_ptr<platform::TReadOnlyFile> file_;
  int64_t from_ = 0, bytes_ = 0, checked_ = 0, done_ = 0;
  bool started_ = false;
  std::string data_;
};

std::string PageText(const TStoreEntry& entry, int32_t page) {
  if (page == 0) {
    std::string all;
    for (size_t i = 0; i < entry.Pages.size(); ++i) {
      if (i > 0) all += "\r\n";
      all += entry.Pages[i];
    }
    return all;
  }
  if (static_cast<size_t>(page) > entry.Pages.size()) return {};
  return entry.Pages[static_cast<size_t>(page) - 1];
}

// The page texts of a PDF, extracted on a thread of their own: the reader's work on a large or
// crafted file must not hold the window. A request dropped before its texts are there (the
// time-out, Cancel) tells the extraction to stop, which the reader hears at its next check of
// its work, and leaves the thread: it has its own copies of all it uses and ends on its own, so
// neither the next request, nor clearing the store, nor the program's end waits for it.
class TPdfRead final : public TFileStoreRead {
public:
  explicit TPdfRead(std::string text) : text_(std::move(text)), answered_(true) {}
  TPdfRead(std::string key, std::string realName, platform::TFileIdentity identity, int32_t page, int64_t budget)
      : key_(std::move(key)), realName_(std::move(realName)), identity_(identity), page_(page), budget_(budget),
        shared_(std::make_shared<TShared>()) {}
  ~TPdfRead() override {
    if (!thread_.joinable()) return;
    shared_->Stop.store(true, std::memory_order_relaxed);
    thread_.detach();
  }

  bool Step(const std::function<bool()>& timeUp) override {
    if (answered_) return true;
    TStoreState& state = State();
    if (!thread_.joinable()) {
      ++state.DiskReads;
      // The thread has its own copies of all it uses: it may outlive this request.
      thread_ = std::thread([shared = shared_, reader = state.PdfReader, each = state.EachPiece, path = realName_,
                             budget = budget_] {
        TPdfTextsStatus status = TPdfTextsStatus::Failed;
        std::vector<std::string> pages;
        std::string error;
        try {
          if (each) each();
          status = reader(path, budget, shared->Stop, pages, error);
        } catch (const std::exception& e) {
          error = e.what();
        } catch (...) {
          error = "The PDF text could not be read";
        }
        const std::lock_guard<std::mutex> lock(shared->Mutex);
        shared->Status = status;
        shared->Pages = std::move(pages);
        shared->Error = std::move(error);
        shared->Done = true;
        shared->Ended.notify_all();
      });
    }
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(shared_->Mutex);
        if (shared_->Ended.wait_for(lock, std::chrono::milliseconds(5), [&] { return shared_->Done; })) break;
      }
      if (timeUp()) return false;
    }
    thread_.join();
    // A read the system failed says nothing about the file: not remembered, read again next time.
    if (shared_->Status == TPdfTextsStatus::NotRead)
      Fail(shared_->Error.empty() ? "The PDF file could not be read" : shared_->Error);
    const bool ok = shared_->Status == TPdfTextsStatus::Ok;
    const std::vector<std::string>& pages = shared_->Pages;
    int64_t total = 0, held = static_cast<int64_t>(pages.capacity() * sizeof(std::string));
    for (const std::string& text : pages) {
      total += static_cast<int64_t>(text.size());
      held += static_cast<int64_t>(text.capacity());
    }
    const bool overBudget = shared_->Status == TPdfTextsStatus::OverBudget || (ok && total > budget_);
    // The budget was the room the cache had left, below the limit of one read, or the texts no
    // longer fit what the cache holds now: the refusal is the cache's, not the file's. It is
    // not remembered, and the next request reads the file again.
    if ((overBudget && budget_ < state.ReadLimit) || (ok && !overBudget && !Fits(held))) Fail(CacheFullMessage());
    TStoreEntry& entry = AddEntry(key_, realName_, identity_);
    entry.IsPages = true;
    if (overBudget) FailEntry(key_, entry, SizeLimitMessage());
    if (!ok) FailEntry(key_, entry, shared_->Error.empty() ? "The PDF text could not be read" : shared_->Error);
    entry.Pages = std::move(shared_->Pages);
    Recount(key_, entry);
    state.CachedBytes += total;
    text_ = PageText(entry, page_);
    answered_ = true;
    return true;
  }
  const std::string& Text() const override { return text_; }

private:
  struct TShared {
    std::atomic<bool> Stop{false};
    std::mutex Mutex;
    std::condition_variable Ended;
    bool Done = false;
    TPdfTextsStatus Status = TPdfTextsStatus::Failed;
    std::vector<std::string> Pages;
    std::string Error;
  };
  std::string text_;
  bool answered_ = false;
  std::string key_, realName_;
  platform::TFileIdentity identity_;
  int32_t page_ = 0;
  int64_t budget_ = 0;
  std::shared_ptr<TShared> shared_;
  std::thread thread_;
};

bool NeverTimeUp() { return false; }

}  // namespace

std::unique_ptr<TFileStoreRead> TBatchFileStore::StartReadText(const std::string& name, int64_t offset,
                                                               int64_t count) {
  TStoreState& state = State();
  if (offset < 0) offset = 0;
  if (count < 0) count = 0;
  const std::string expanded = ExpandName(name);
  const std::string key =
      count == 0 ? expanded : expanded + "???" + std::to_string(offset) + "???" + std::to_string(count);
  if (TStoreEntry* hit = FindEntry(key)) {
    if (!hit->ErrorText.empty()) Fail(hit->ErrorText);
    return std::make_unique<TTextRead>(&hit->Text);
  }

  auto file = std::make_unique<platform::TReadOnlyFile>();
  std::string realName;
  OpenChecked(name, expanded, false, *file, realName);
  const int64_t size = file->Identity().Size;
  int64_t bytes = 0;
  if (count == 0)
    bytes = size;
  else if (offset < size)
    bytes = std::min(count, size - offset);  // a range past the end reads nothing
  if (bytes > state.ReadLimit) Fail(SizeLimitMessage());
  if (!Fits(NewEntryCost(key, realName, bytes))) Fail(CacheFullMessage());
  return std::make_unique<TTextRead>(key, realName, std::move(file), count == 0 ? 0 : offset, bytes, count == 0);
}

const std::string& TBatchFileStore::ReadText(const std::string& name, int64_t offset, int64_t count,
                                             std::string* keyOut) {
  if (keyOut) {
    const std::string expanded = ExpandName(name);
    *keyOut = count <= 0 ? expanded
                         : expanded + "???" + std::to_string(std::max<int64_t>(offset, 0)) + "???" +
                               std::to_string(count);
  }
  const std::unique_ptr<TFileStoreRead> read = StartReadText(name, offset, count);
  read->Step(&NeverTimeUp);
  return read->Text();
}

std::unique_ptr<TFileStoreRead> TBatchFileStore::StartReadPdfPage(const std::string& name, int32_t page) {
  TStoreState& state = State();
  if (page < 0) page = 0;
  const std::string expanded = ExpandName(name);
  const std::string key = expanded + "!!!PDF!!!";
  if (TStoreEntry* entry = FindEntry(key)) {
    if (!entry->ErrorText.empty()) Fail(entry->ErrorText);
    return std::make_unique<TPdfRead>(PageText(*entry, page));
  }
  platform::TReadOnlyFile file;
  std::string realName;
  OpenChecked(name, expanded, true, file, realName);
  const int64_t size = file.Identity().Size;
  if (size > state.ReadLimit) Fail(SizeLimitMessage());
  if (!Fits(NewEntryCost(key, realName, size))) Fail(CacheFullMessage());
  if (!state.PdfReader) Fail("Reading the text of PDF files is not available");
  const platform::TFileIdentity identity = file.Identity();
  file.Close();
  // The texts inflated from a PDF can be far larger than the file: the extraction gets a budget.
  const int64_t budget =
      std::min(state.ReadLimit, state.CacheLimit - state.HeldBytes - NewEntryCost(key, realName, 0));
  return std::make_unique<TPdfRead>(key, realName, identity, page, budget);
}

std::string TBatchFileStore::ReadPdfPage(const std::string& name, int32_t page) {
  const std::unique_ptr<TFileStoreRead> read = StartReadPdfPage(name, page);
  read->Step(&NeverTimeUp);
  return read->Text();
}

void TBatchFileStore::CheckRootFolder(const std::string& path) {
  const std::string root = ForbiddenRootOf(path);
  if (!root.empty()) Fail("Root folder \"" + root + "\" is not allowed");
}

void TBatchFileStore::BeginBatch() {
  TStoreState& state = State();
  ++state.Batch;
  for (auto& [key, entry] : state.Cache) entry->InUse = false;
}

void TBatchFileStore::EndBatch() {
  TStoreState& state = State();
  for (auto it = state.Cache.begin(); it != state.Cache.end();) {
    if (it->second->InUse) {
      ++it;
      continue;
    }
    state.CachedBytes -= it->second->Size();
    state.HeldBytes -= it->second->Held;
    it = state.Cache.erase(it);
  }
  state.Cache.rehash(0);  // the dictionary's table shrinks with what it holds
}

void TBatchFileStore::Clear() {
  TStoreState& state = State();
  state.Cache.clear();
  state.Cache.rehash(0);
  state.CachedBytes = 0;
  state.HeldBytes = 0;
}

void TBatchFileStore::SetPdfPageTextsReader(TPdfPageTextsReader reader) { State().PdfReader = std::move(reader); }

void TBatchFileStore::SetLimitsForTest(int64_t readLimit, int64_t cacheLimit) {
  State().ReadLimit = readLimit > 0 ? readLimit : kReadLimit;
  State().CacheLimit = cacheLimit > 0 ? cacheLimit : kCacheLimit;
}

void TBatchFileStore::SetPiecesForTest(int64_t pieceBytes, std::function<void()> eachPiece) {
  State().PieceBytes = pieceBytes > 0 ? pieceBytes : kPieceBytes;
  State().EachPiece = std::move(eachPiece);
}

uint64_t TBatchFileStore::DiskReads() { return State().DiskReads; }
int64_t TBatchFileStore::CachedBytes() { return State().CachedBytes; }
int64_t TBatchFileStore::HeldBytes() { return State().HeldBytes; }
size_t TBatchFileStore::EntryCount() { return State().Cache.size(); }

}  // namespace zelv
