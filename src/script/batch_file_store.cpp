#include "script/batch_file_store.h"

#include <algorithm>
#include <cerrno>
#include <memory>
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
// The byte limit counts text only; a script asking for millions of tiny ranges would otherwise
// fill memory with the entries themselves.
constexpr size_t kMaxEntries = 1000000;

struct TStoreEntry {
  bool InUse = false;
  bool IsPages = false;
  std::string Text;
  std::vector<std::string> Pages;
  std::string ErrorText;
  std::string RealName;                // what was opened
  platform::TFileIdentity Identity;    // of what was opened, to notice an edit
  uint64_t CheckedInBatch = 0;         // the batch in which the identity was last compared

  int64_t Size() const {
    if (!IsPages) return static_cast<int64_t>(Text.size());
    int64_t size = 0;
    for (const std::string& page : Pages) size += static_cast<int64_t>(page.size());
    return size;
  }
};

struct TStoreState {
  std::unordered_map<std::string, std::unique_ptr<TStoreEntry>> Cache;
  int64_t CachedBytes = 0;
  uint64_t Batch = 1;
  uint64_t DiskReads = 0;
  int64_t ReadLimit = TBatchFileStore::kReadLimit;
  int64_t CacheLimit = TBatchFileStore::kCacheLimit;
  TPdfPageTextsReader PdfReader;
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
  state.Cache.erase(it);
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
  // A link out of the user's folders into a system folder is refused like the folder itself.
  TBatchFileStore::CheckRootFolder(realName);
  error = file.Open(realName);
  if (error == ENOENT) throw EFileStoreNotFound("File not found");
  if (error != 0) Fail(platform::SysErrorMessage(error));
  if (!file.IsRegular()) throw EFileStoreNotFound("File not found");
}

TStoreEntry& AddEntry(const std::string& key, const std::string& realName, const platform::TReadOnlyFile& file) {
  TStoreState& state = State();
  auto entry = std::make_unique<TStoreEntry>();
  entry->InUse = true;
  entry->RealName = realName;
  entry->Identity = file.Identity();
  entry->CheckedInBatch = state.Batch;
  TStoreEntry& ref = *entry;
  state.Cache[key] = std::move(entry);
  return ref;
}

[[noreturn]] void FailEntry(TStoreEntry& entry, const std::string& message) {
  entry.ErrorText = message;
  Fail(message);
}

}  // namespace

const std::string& TBatchFileStore::ReadText(const std::string& name, int64_t offset, int64_t count,
                                             std::string* keyOut) {
  TStoreState& state = State();
  if (offset < 0) offset = 0;
  if (count < 0) count = 0;
  const std::string expanded = ExpandName(name);
  const std::string key =
      count == 0 ? expanded : expanded + "???" + std::to_string(offset) + "???" + std::to_string(count);
  if (keyOut) *keyOut = key;
  if (TStoreEntry* hit = FindEntry(key)) {
    if (!hit->ErrorText.empty()) Fail(hit->ErrorText);
    return hit->Text;
  }

  platform::TReadOnlyFile file;
  std::string realName;
  OpenChecked(name, expanded, false, file, realName);
  const int64_t size = file.Identity().Size;
  int64_t bytes = 0;
  if (count == 0)
    bytes = size;
  else if (offset < size)
    bytes = std::min(count, size - offset);  // a range past the end reads nothing
  if (bytes > state.ReadLimit) Fail(SizeLimitMessage());
  if (state.CachedBytes + bytes > state.CacheLimit || state.Cache.size() >= kMaxEntries) Fail(CacheFullMessage());

  TStoreEntry& entry = AddEntry(key, realName, file);
  if (bytes > 0) {
    std::string data;
    ++state.DiskReads;
    const int error = file.Read(count == 0 ? 0 : offset, bytes, data);
    if (error != 0) FailEntry(entry, platform::SysErrorMessage(error));
    const size_t checked = count == 0 ? std::min<size_t>(data.size(), kBinaryCheckBytes) : data.size();
    if (std::string_view(data.data(), checked).find('\0') != std::string_view::npos)
      FailEntry(entry, "File is binary");
    state.CachedBytes += static_cast<int64_t>(data.size());
    entry.Text = std::move(data);
  }
  return entry.Text;
}

std::string TBatchFileStore::ReadPdfPage(const std::string& name, int32_t page) {
  TStoreState& state = State();
  if (page < 0) page = 0;
  const std::string expanded = ExpandName(name);
  const std::string key = expanded + "!!!PDF!!!";
  TStoreEntry* entry = FindEntry(key);
  if (entry) {
    if (!entry->ErrorText.empty()) Fail(entry->ErrorText);
  } else {
    platform::TReadOnlyFile file;
    std::string realName;
    OpenChecked(name, expanded, true, file, realName);
    const int64_t size = file.Identity().Size;
    if (size > state.ReadLimit) Fail(SizeLimitMessage());
    if (state.CachedBytes + size > state.CacheLimit || state.Cache.size() >= kMaxEntries) Fail(CacheFullMessage());
    if (!state.PdfReader) Fail("Reading the text of PDF files is not available");
    file.Close();

    entry = &AddEntry(key, realName, file);
    entry->IsPages = true;
    ++state.DiskReads;
    // The texts inflated from a PDF can be far larger than the file: the extraction gets a budget.
    const int64_t budget = std::min(state.ReadLimit, state.CacheLimit - state.CachedBytes);
    std::vector<std::string> pages;
    std::string error;
    TPdfTextsStatus status = TPdfTextsStatus::Failed;
    try {
      status = state.PdfReader(realName, budget, pages, error);
    } catch (const std::exception& e) {
      error = e.what();
    }
    if (status == TPdfTextsStatus::OverBudget) FailEntry(*entry, SizeLimitMessage());
    if (status != TPdfTextsStatus::Ok) FailEntry(*entry, error.empty() ? "The PDF text could not be read" : error);
    int64_t total = 0;
    for (const std::string& text : pages) total += static_cast<int64_t>(text.size());
    if (total > budget) FailEntry(*entry, SizeLimitMessage());
    if (state.CachedBytes + total > state.CacheLimit) FailEntry(*entry, CacheFullMessage());
    entry->Pages = std::move(pages);
    state.CachedBytes += total;
  }
  if (page == 0) {
    std::string all;
    for (size_t i = 0; i < entry->Pages.size(); ++i) {
      if (i > 0) all += "\r\n";
      all += entry->Pages[i];
    }
    return all;
  }
  if (static_cast<size_t>(page) > entry->Pages.size()) return {};
  return entry->Pages[static_cast<size_t>(page) - 1];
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
    it = state.Cache.erase(it);
  }
}

void TBatchFileStore::Clear() {
  TStoreState& state = State();
  state.Cache.clear();
  state.CachedBytes = 0;
}

void TBatchFileStore::SetPdfPageTextsReader(TPdfPageTextsReader reader) { State().PdfReader = std::move(reader); }

void TBatchFileStore::SetLimitsForTest(int64_t readLimit, int64_t cacheLimit) {
  State().ReadLimit = readLimit > 0 ? readLimit : kReadLimit;
  State().CacheLimit = cacheLimit > 0 ? cacheLimit : kCacheLimit;
}

uint64_t TBatchFileStore::DiskReads() { return State().DiskReads; }
int64_t TBatchFileStore::CachedBytes() { return State().CachedBytes; }
size_t TBatchFileStore::EntryCount() { return State().Cache.size(); }

}  // namespace zelv
