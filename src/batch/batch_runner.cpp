#include "batch/batch_runner.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>

#include "batch/batch_project.h"
#include "batch/undo_list.h"
#include "core/app_paths.h"
#include "core/config.h"
#include "core/file_utils.h"
#include "core/lang.h"
#include "core/platform_utils.h"
#include "core/regex.h"
#include "core/run_parts.h"
#include "core/statistics_hook.h"
#include "core/text_utils.h"
#include "core/utf8.h"
#include "core/work_aside.h"
#include "core/work_turn.h"
#include "items/batch_list.h"
#include "items/new_value_tally.h"
#include "methods/method_condition.h"
#include "script/batch_file_store.h"
#include "platform/date_time.h"
#include "platform/exception.h"
#include "platform/file_system.h"
#include "platform/file_times.h"
#include "platform/memory.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "tags/counter_tags.h"
#include "tags/prepared_tags.h"
#include "tags/tag_context.h"
#include "tags/tag_parser.h"

namespace zelv {

namespace {

// From how many items a run's end hands the memory it worked with back to the system.
constexpr size_t kLargeRunItems = 1000;

TGPSCacherHook& GPSCacher() {
  static TGPSCacherHook cacher;
  return cacher;
}

// The last test run that ended with every checked item ready and no name changed by a check: its
// items still hold the names the methods made. A real run over the same list, with the same
// project and nothing changed in what the methods read of the items, takes those names instead of
// making them again; every check after the methods runs again all the same.
struct TTestedNames {
  const TBatchList* List = nullptr;
  const TBatchProject* Project = nullptr;
  uint64_t Stamp = 0;
};

TTestedNames& LastTest() {
  static TTestedNames tested;
  return tested;
}

// What the methods of a run read, hashed: the project's settings and methods, the renaming settings
// it takes from the configuration, and per item (in list order) what it is and what it holds;
// and what the test left in each item, so that items made anew (at the addresses of the old ones)
// or given other names since never pass for the tested ones. 0 when the project cannot be
// described: then no names are taken, and the run goes on as ever.
uint64_t TestedNamesStamp(const TBatchProject& project, const TBatchList& list) try {
  uint64_t h = 0xcbf29ce484222325ULL;
  const auto mix = [&](uint64_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  const auto text = [&](std::string_view t) {
    mix(std::hash<std::string_view>()(t));
    mix(t.size());
  };
  const auto date = [&](TDateTime d) {
    uint64_t bits = 0;
    std::memcpy(&bits, &d, sizeof bits);
    mix(bits);
  };
  text(project.ToJSON().dump(-1, ' ', false, TJSONObject::error_handler_t::replace));
  text(project.GetReplaceChar());
  mix(project.GetReplaceCharDisabled());
  text(project.GetWordSeparators());
  mix(project.GetIncNrZeroPadding());
  mix(project.GetIncNrSkipUnchecked());
  for (const std::string& word : project.GetTitleCaseExceptions()) text(word);
  mix(static_cast<uint64_t>(list.Count()));
  for (const auto& owned : list.Items) {
    const TRenInfo& item = *owned;
    mix(reinterpret_cast<uintptr_t>(&item));
    text(item.FileName);
    text(item.NameOverride.str());
    mix((item.Checked ? 1u : 0u) | (item.IsFile ? 2u : 0u));
    date(item.ModifiedDate);
    date(item.CreatedDate);
    date(item.AccessedDate);
    mix(static_cast<uint64_t>(item.Size));
    if (item.CsvValues)
      for (const std::string& value : *item.CsvValues) text(value);
    text(item.NewName);
    text(item.NewPath.str());
    mix(static_cast<uint64_t>(static_cast<uint32_t>(item.ErrorCode)));
    date(item.NewModifiedDate);
    date(item.NewCreatedDate);
    date(item.NewAccessedDate);
  }
  return h != 0 ? h : 1;
} catch (const std::exception&) {
  return 0;
}

// Renames and moves announced to the undo journal with one write and one wait for the disk: the
// first group is small, so that the first files move at once, and each next one twice as large
// up to the last size, so that a large batch waits for the disk a few dozen times at most.
constexpr size_t kFirstJournalGroup = 256;
constexpr size_t kLargestJournalGroup = 8192;

// The longest name most Linux file systems take, in bytes.
constexpr size_t kMaxNameBytes = 255;

// The nearest folder of path that exists (path itself when it does), for file-system tests of
// targets whose folders are still to be made.
std::string ExistingAncestor(std::string path) {
  path = platform::ExcludeTrailingSlash(path);
  while (!path.empty() && !platform::DirectoryExists(path)) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    path = slash == 0 ? std::string("/") : path.substr(0, slash);
    if (path == "/") break;
  }
  return path.empty() ? std::string("/") : path;
}

// Answers "is something at this path?" for the targets of one run. A folder that many targets
// go to is listed once and its names kept in a hash set (one listing instead of a path walk per
// target); other folders are asked per path. A file that appears after the listing is still
// never replaced: the operation itself refuses any existing target, and the item fails then.
class TTargetLookup {
public:
  explicit TTargetLookup(size_t itemCount) : itemCount_(itemCount) {}
  ~TTargetLookup() {
    if (ahead_) ahead_->Stop = true;
  }
  TTargetLookup(const TTargetLookup&) = delete;
  TTargetLookup& operator=(const TTargetLookup&) = delete;

  // A rename's targets stay in their items' folders: the folders that hold many of the items are
  // listed on a thread of their own from now on, while the methods make the names, and the
  // checks find their names ready instead of listing them on the run's thread.
  void ReadAhead(const std::vector<TRenInfo*>& items) {
    std::vector<std::string> folders;
    std::unordered_map<std::string_view, size_t> counts;
    // Items come folder by folder: each run of one folder is counted at once.
    for (size_t i = 0; i < items.size();) {
      size_t end = i + 1;
      while (end < items.size() && items[end]->Path == items[i]->Path) ++end;
      const std::string& folder = items[i]->Path;
      if (!folder.empty() && folder.back() == '/') {
        size_t& count = counts[folder];
        if (count < kListFrom && count + (end - i) >= kListFrom && folders.size() < kMostAhead)
          folders.push_back(folder);
        count += end - i;
      }
      i = end;
    }
    if (folders.empty()) return;
    ahead_ = std::make_shared<TAhead>();
    ahead_->Folders = std::move(folders);
    ahead_->Read.resize(ahead_->Folders.size());
    for (size_t i = 0; i < ahead_->Folders.size(); ++i) aheadAt_.emplace(ahead_->Folders[i], i);
    // The thread owns what it reads: a run that ends first leaves it to end on its own.
    try {
      StartReadingAhead();
    } catch (const std::exception&) {
      // No thread to be had: the checks read the folders themselves.
      ahead_.reset();
      aheadAt_.clear();
    }
  }

  bool Exists(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash + 1 == path.size()) return platform::PathExists(path);
    // Targets come folder by folder: the last folder is found without a look-up.
    const std::string_view folderPath(path.data(), slash + 1);
    if (!last_ || last_->first != folderPath) last_ = &*folders_.try_emplace(std::string(folderPath)).first;
    TFolder& folder = last_->second;
    if (!folder.listed && ++folder.asked == kListFrom && !TakeReadAhead(last_->first, folder))
      folder.Read(path.substr(0, slash + 1), Limit());
    if (!folder.listed) {
      folder.names.clear();
      return platform::PathExists(path);
    }
    return folder.Contains(std::string_view(path).substr(slash + 1));
  }

  // Brings the slot that Exists will read for the target folder + name into the cache ahead of
  // it, where the folder in hand is that one and read already: the checks go through the targets
  // in order, and a slot is a read of a large table anywhere.
  void Prefetch(std::string_view folder, std::string_view name) const {
    const bool slashAfter = !folder.empty() && folder.back() != '/';
    if (!last_ || !last_->second.listed || last_->first.size() != folder.size() + (slashAfter ? 1 : 0) ||
        last_->first.compare(0, folder.size(), folder) != 0)
      return;
    last_->second.Prefetch(name);
  }

private:
  // Below this many targets in one folder, asking per path costs less than reading the folder.
  static constexpr size_t kListFrom = 256;
  // Folders read ahead at most: the rest are read when the checks come to them.
  static constexpr size_t kMostAhead = 64;
  // The names of a listed folder: one buffer of NUL-ended names and an open-addressed table of
  // their offsets (plus one; 0 is a free slot), eight bytes a slot instead of a node per name.
  // Each slot also keeps the high half of its name's hash, so a probe that passes other names
  // (most targets are not there) seldom has to read them from the buffer.
  struct TFolder {
    size_t asked = 0;
    bool listed = false;
    std::string names;
    std::vector<uint64_t> slots;

    void Read(const std::string& path, size_t limit) {
      if (platform::ListNamesForLookup(path, limit, names) && names.size() < UINT32_MAX) {
        Index();
        listed = true;
      }
    }
    void Index() {
      size_t count = 0;
      for (char c : names) count += c == '\0';
      size_t size = 16;
      while (size < 2 * count) size *= 2;
      slots.assign(size, 0);
      for (size_t at = 0; at < names.size();) {
        const std::string_view name(names.data() + at);
        const uint64_t hash = Hash(name);
        for (size_t i = hash & (size - 1);; i = (i + 1) & (size - 1))
          if (slots[i] == 0) {
            slots[i] = (hash & kTagMask) | static_cast<uint32_t>(at + 1);
            break;
          }
        at += name.size() + 1;
      }
    }
    void Prefetch(std::string_view name) const {
      if (!slots.empty()) __builtin_prefetch(&slots[Hash(name) & (slots.size() - 1)]);
    }
    bool Contains(std::string_view name) const {
      const size_t mask = slots.size() - 1;
      const uint64_t hash = Hash(name);
      for (size_t i = hash & mask; slots[i] != 0; i = (i + 1) & mask)
        if ((slots[i] & kTagMask) == (hash & kTagMask) &&
            std::string_view(names.data() + static_cast<uint32_t>(slots[i]) - 1) == name)
          return true;
      return false;
    }
    static constexpr uint64_t kTagMask = ~uint64_t{0} << 32;
    static uint64_t Hash(std::string_view name) { return std::hash<std::string_view>()(name); }
  };
  // The folders being read ahead, in the items' order, and what was read of each.
  struct TAhead {
    std::vector<std::string> Folders;
    std::mutex Lock;
    std::condition_variable Ended;
    std::vector<TFolder> Read;
    size_t Done = 0;  // Folders read so far, from the first
    std::atomic<bool> Stop{false};
  };

  // Folders far larger than the batch are not worth reading whole.
  size_t Limit() const { return 16 * itemCount_ + 4096; }

  void StartReadingAhead() {
    std::thread([ahead = ahead_, limit = Limit()] {
      for (size_t i = 0; i < ahead->Folders.size(); ++i) {
        TFolder folder;
        if (!ahead->Stop) {
          try {
            folder.Read(ahead->Folders[i], limit);
          } catch (const std::exception&) {
            folder = TFolder();  // no memory: the checks ask per path
          }
        }
        const std::lock_guard<std::mutex> lock(ahead->Lock);
        ahead->Read[i] = std::move(folder);
        ++ahead->Done;
        ahead->Ended.notify_all();
      }
    }).detach();
  }

  // The folder's names from the thread that reads ahead, waited for with the run's turns. False
  // when the folder is not read ahead; true when it was, whatever came of it (a failed reading is
  // not repeated), and when the run was stopped while waiting: the folder is then asked per path.
  bool TakeReadAhead(const std::string& path, TFolder& folder) {
    const auto at = aheadAt_.find(path);
    if (at == aheadAt_.end()) return false;
    const size_t i = at->second;
    std::unique_lock<std::mutex> lock(ahead_->Lock);
    while (!ahead_->Ended.wait_for(lock, std::chrono::milliseconds(4), [&] { return ahead_->Done > i; })) {
      lock.unlock();
      ServeWorkTurn();
      const bool stopped = WorkStopped();
      lock.lock();
      if (stopped && ahead_->Done <= i) return true;
    }
    TFolder& read = ahead_->Read[i];
    folder.names = std::move(read.names);
    folder.slots = std::move(read.slots);
    folder.listed = read.listed;
    return true;
  }

  size_t itemCount_;
  std::unordered_map<std::string, TFolder> folders_;
  std::pair<const std::string, TFolder>* last_ = nullptr;  // nodes stay where they are
  std::shared_ptr<TAhead> ahead_;
  std::unordered_map<std::string, size_t> aheadAt_;
};

// The texts of a run's clash keys, packed into large blocks that live as long as the run: a
// key costs its bytes instead of a string object and an allocation of its own.
class TKeyArena {
public:
  std::string_view Intern(std::string_view text) {
    if (text.empty()) return {};
    if (text.size() > kBlock / 4) {
      large_.push_back(std::make_unique_for_overwrite<char[]>(text.size()));
      std::memcpy(large_.back().get(), text.data(), text.size());
      return {large_.back().get(), text.size()};
    }
    if (blocks_.empty() || used_ + text.size() > kBlock) {
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlock));
      used_ = 0;
    }
    char* at = blocks_.back().get() + used_;
    std::memcpy(at, text.data(), text.size());
    used_ += text.size();
    return {at, text.size()};
  }

  // Room for bytes of keys that others write into it, as long as the run.
  char* Room(size_t bytes) {
    if (bytes == 0) return nullptr;
    large_.push_back(std::make_unique_for_overwrite<char[]>(bytes));
    return large_.back().get();
  }

private:
  static constexpr size_t kBlock = size_t{1} << 20;
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::vector<std::unique_ptr<char[]>> large_;
  size_t used_ = 0;
};

// Exact old full path -> item: the items sorted by their own paths, one word an item (a third of
// a table of views of the paths); it is asked only for targets that exist on disk.
class TOldPathTable {
public:
  // The table is made when it is first asked: most runs find no target on disk, and a list in
  // natural order (IMG_2 before IMG_10) is not in byte order, which costs a sort of every path.
  // The items' paths stay as they are until the operations, after every question.
  void Build(const std::vector<TRenInfo*>& items) {
    items_ = &items;
    entries_.clear();
    built_ = false;
  }
  TRenInfo* Find(std::string_view path) {
    if (!built_) Sort();
    const auto it = std::lower_bound(entries_.begin(), entries_.end(), path,
                                     [](const TRenInfo* entry, std::string_view p) { return entry->FileName < p; });
    return it != entries_.end() && (*it)->FileName == path ? *it : nullptr;
  }

private:
  void Sort() {
    entries_.assign(items_->begin(), items_->end());
    // Byte order; among equal paths the earliest item in the list is the one found. Sorting in
    // place with the list position as the tie-break needs no buffer beside the table. A list in
    // folder order often is in that order already.
    const auto before = [](const TRenInfo* a, const TRenInfo* b) {
      const int order = a->FileName.compare(b->FileName);
      return order != 0 ? order < 0 : a->Index < b->Index;
    };
    if (!std::is_sorted(entries_.begin(), entries_.end(), before)) std::sort(entries_.begin(), entries_.end(), before);
    built_ = true;
  }
  const std::vector<TRenInfo*>* items_ = nullptr;
  std::vector<TRenInfo*> entries_;
  bool built_ = false;
};

// The items filed under one clash key, in ascending list position, in one word: nearly every key
// has a single item, held in place; more go to a vector of their own.
class TKeyBucket {
public:
  TKeyBucket() = default;
  TKeyBucket(const TKeyBucket&) = delete;
  TKeyBucket& operator=(const TKeyBucket&) = delete;
  ~TKeyBucket() { delete Many(); }

  bool empty() const { return word_ == 0; }
  size_t size() const { return Many() ? Many()->size() : (word_ != 0 ? 1 : 0); }
  TRenInfo* front() const { return Many() ? Many()->front() : One(); }
  // A copy of the items, for the rare paths that edit or walk a bucket.
  std::vector<TRenInfo*> Items() const {
    if (Many()) return *Many();
    if (word_ != 0) return {One()};
    return {};
  }
  void Set(const std::vector<TRenInfo*>& items) {
    if (items.size() > 1) {
      if (Many())
        *Many() = items;
      else
        word_ = reinterpret_cast<uintptr_t>(new std::vector<TRenInfo*>(items)) | 1;
      return;
    }
    delete Many();
    word_ = items.empty() ? 0 : reinterpret_cast<uintptr_t>(items.front());
  }
  void push_back(TRenInfo* item) {
    if (word_ == 0)
      word_ = reinterpret_cast<uintptr_t>(item);
    else if (Many())
      Many()->push_back(item);
    else
      word_ = reinterpret_cast<uintptr_t>(new std::vector<TRenInfo*>{One(), item}) | 1;
  }

private:
  // Items are aligned, so the lowest bit tells a vector from an item.
  std::vector<TRenInfo*>* Many() const {
    return (word_ & 1) != 0 ? reinterpret_cast<std::vector<TRenInfo*>*>(word_ & ~uintptr_t{1}) : nullptr;
  }
  TRenInfo* One() const { return (word_ & 1) == 0 ? reinterpret_cast<TRenInfo*>(word_) : nullptr; }
  uintptr_t word_ = 0;
};
// Hands out the room a run prepared for its tables (see TKeyMap::Prepare) while it lasts, and
// takes from the heap beyond it. The containers' allocators all read the one room of their map.
template <class T>
struct TRoomAllocator {
  using value_type = T;
  const std::unique_ptr<platform::TPreparedMemory>* Room = nullptr;
  TRoomAllocator() = default;
  explicit TRoomAllocator(const std::unique_ptr<platform::TPreparedMemory>* room) : Room(room) {}
  template <class U>
  TRoomAllocator(const TRoomAllocator<U>& other) noexcept : Room(other.Room) {}
  T* allocate(size_t n) {
    if (Room && *Room && n <= SIZE_MAX / sizeof(T))
      if (void* p = (*Room)->Take(n * sizeof(T), alignof(T))) return static_cast<T*>(p);
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T* p, size_t n) noexcept {
    if (Room && *Room && (*Room)->Holds(p)) return;  // the room goes whole, with its map
    std::allocator<T>().deallocate(p, n);
  }
  template <class U>
  bool operator==(const TRoomAllocator<U>& other) const noexcept {
    return Room == other.Room;
  }
};

// The live map of clash keys. Nearly every key is new when it is filed, and a node table sent
// each of those through three scattered reads (its bucket, the node before, the node): here a
// key costs one read of an open-addressed array of slots, each the position of its entry and the
// high half of the key's hash, so that a probe passing other keys seldom reads them. Entries stay
// where they are (found entries are held while others are filed); an erased one is only marked.
class TKeyMap {
public:
  TKeyMap() = default;
  // The tables' allocators point at this map's room.
  TKeyMap(const TKeyMap&) = delete;
  TKeyMap& operator=(const TKeyMap&) = delete;
  struct TEntry {
    std::string_view first;
    TKeyBucket second;
    bool Erased = false;
  };

  // A run of many items has the room of its table and its entries prepared off its thread from
  // here on, while the methods make the names; the first pass then fills room touched already.
  void Prepare(size_t count) {
    if (count < kPrepareFrom || room_) return;
    // The entries come in blocks of 512 bytes (the standard deque's), with a map of them that
    // grows by doubling.
    const size_t bytes = Capacity(count) * sizeof(uint64_t) + count * sizeof(TEntry) + count / 2 + 65536;
    room_ = std::make_unique<platform::TPreparedMemory>(bytes);
  }
  void reserve(size_t count) {
    const size_t capacity = Capacity(count);
    if (capacity > slots_.size()) Rehash(capacity);
  }
  TEntry* end() const { return nullptr; }

  TEntry* find(std::string_view key) { return Find(key, Hash(key)); }
  const TEntry* find(std::string_view key) const { return const_cast<TKeyMap*>(this)->find(key); }

  std::pair<TEntry*, bool> try_emplace(std::string_view key) { return try_emplace(key, Hash(key)); }
  // hash: HashOf(key), made beforehand.
  std::pair<TEntry*, bool> try_emplace(std::string_view key, uint64_t hash) {
    if (TEntry* found = Find(key, hash)) return {found, false};
    if ((entries_.size() + 1) * 10 > slots_.size() * 7) Rehash(std::max<size_t>(16, slots_.size() * 2));
    if (entries_.size() >= 0xffffffffu) throw std::length_error("Too many new names");
    TEntry& entry = entries_.emplace_back();
    entry.first = key;
    Place(hash, entries_.size());
    return {&entry, true};
  }
  TKeyBucket& operator[](std::string_view key) { return try_emplace(key).first->second; }

  void erase(TEntry* entry) {
    if (!entry || entry->Erased) return;
    entry->second.Set({});
    entry->Erased = true;
  }

  static uint64_t HashOf(std::string_view key) { return Hash(key); }
  // Brings the first slot a key of this hash is looked for in closer, ahead of its look-up.
  void Prefetch(uint64_t hash) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
  }

private:
  static constexpr size_t kPrepareFrom = 2048;
  static size_t Capacity(size_t count) {
    size_t capacity = 16;
    while (capacity * 7 < count * 10 + 10) capacity *= 2;
    return capacity;
  }
  static uint64_t Hash(std::string_view key) { return std::hash<std::string_view>()(key); }
  TEntry* Find(std::string_view key, uint64_t hash) {
    if (slots_.empty()) return nullptr;
    const size_t mask = slots_.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
      const uint64_t slot = slots_[at];
      if (slot == 0) return nullptr;
      if ((slot >> 32) != (hash >> 32)) continue;
      TEntry& entry = entries_[static_cast<size_t>(slot & 0xffffffffu) - 1];
      if (!entry.Erased && entry.first == key) return &entry;
    }
  }
  // Files the entry numbered `number` (its position plus one) under hash.
  void Place(uint64_t hash, size_t number) {
    const size_t mask = slots_.size() - 1;
    size_t at = hash & mask;
    while (slots_[at] != 0) at = (at + 1) & mask;
    slots_[at] = (hash & ~uint64_t{0xffffffffu}) | number;
  }
  void Rehash(size_t capacity) {
    slots_.assign(capacity, 0);
    for (size_t i = 0; i < entries_.size(); ++i) Place(Hash(entries_[i].first), i + 1);
  }

  std::unique_ptr<platform::TPreparedMemory> room_;  // before the tables: it outlives them
  std::deque<TEntry, TRoomAllocator<TEntry>> entries_ =
      std::deque<TEntry, TRoomAllocator<TEntry>>(TRoomAllocator<TEntry>(&room_));
  std::vector<uint64_t, TRoomAllocator<uint64_t>> slots_ =
      std::vector<uint64_t, TRoomAllocator<uint64_t>>(TRoomAllocator<uint64_t>(&room_));  // 0: free
};

size_t PathDepth(const std::string& path) { return static_cast<size_t>(std::count(path.begin(), path.end(), '/')); }

// Where the reports of a folder batch stand. Subfolders are done before the folders they sit in,
// so a folder renamed or moved takes along what was reported inside it before: the paths follow
// it, as the disk does.
class TReportFollower {
public:
  void Reported(std::string path) { standing_.emplace(std::move(path), count_++); }
  void FolderMoved(const std::string& from, const std::string& to) {
    moves_.push_back({from, to});
    // A folder's contents are the keys from "from/" up to (not including) "from0", '0' being the
    // byte after '/'.
    const std::string inside = from + "/";
    std::string past = inside;
    past.back() = static_cast<char>('/' + 1);
    std::vector<std::pair<std::string, int32_t>> hits;
    for (auto it = standing_.lower_bound(inside); it != standing_.end() && it->first < past;) {
      hits.emplace_back(it->first, it->second);
      it = standing_.erase(it);
    }
    for (auto& [path, report] : hits) {
      std::string now = to + path.substr(from.size());
      now_[report] = now;
      standing_.emplace(std::move(now), report);
    }
  }
  std::vector<std::pair<int32_t, std::string>> Reports() const { return {now_.begin(), now_.end()}; }
  const std::vector<TPathChange>& Moves() const { return moves_; }

private:
  int32_t count_ = 0;
  std::multimap<std::string, int32_t> standing_;  // where each report stands now -> its number
  std::map<int32_t, std::string> now_;             // the reports that moved
  std::vector<TPathChange> moves_;
};

}  // namespace

void SetGPSCacher(TGPSCacherHook cacher) { GPSCacher() = std::move(cacher); }

void RunInstalledGPSCacher(const std::vector<TRenInfo*>& items) {
  if (GPSCacher() && !items.empty()) GPSCacher()(items);
}

// Everything one run makes and frees.
struct TBatchRunner::TRunState {
  TTagProject* previousProject = nullptr;
  bool projectBound = false;
  bool storeBatchBegun = false;  // the script file store was told a batch began
  uint64_t start = 0;
  std::vector<TRenInfo*> all;   // Items in list order (position == Index)
  std::vector<TRenInfo*> work;  // what the methods run over, when pair followers are left out
  std::vector<TRenInfoPair> pairs;
  // The live map of new paths: lower-cased new full path -> the items that have it, in
  // ascending list position. keys[i] is the key item i is filed under.
  TKeyMap byKey;
  std::vector<std::string_view> keys;
  TKeyArena keyArena;  // holds the texts of the keys for the whole run
  // Exact old full path -> item.
  TOldPathTable byOldPath;
  // Execution order: list order for files, deepest folders first for folders, so that a parent
  // is renamed only after everything inside it. Kept only for folders (with the rank of each
  // list position in it): the lists of a large run are a good part of its memory.
  std::vector<TRenInfo*> order;
  std::vector<int32_t> rank;
  // The item whose renaming away a target relied on (-1: none), by list position.
  std::vector<int32_t> reliesOn;
  // Marks of the items being re-filed, by list position.
  std::vector<bool> moving;
  std::unique_ptr<TUndoList> undo;
  std::unique_ptr<TUndoJournal> journal;
  bool journalWaited = false;  // the operations began: the journal is theirs
  // The items whose operation succeeded, in order: the pairs of the undo list, written out only
  // when the journal cannot serve as the undo file.
  std::vector<TRenInfo*> done;
  std::unique_ptr<TTargetLookup> targets;
  // A test whose items hold their names as the methods made them (see TTestedNames).
  bool namesStand = false;
  // The checks' texts of the item in hand, kept across the items for their room.
  std::string target, lookedAt;

  const std::vector<TRenInfo*>& Work() const { return pairs.empty() ? all : work; }
  const std::vector<TRenInfo*>& Order() const { return order.empty() ? all : order; }
  int32_t Rank(size_t pos) const { return rank.empty() ? static_cast<int32_t>(pos) : rank[pos]; }
};

TBatchRunner::TBatchRunner(TBatchProject* project) : Project(project) {
  if (!project) throw EArgumentException("A batch runner requires a project");
  gpsCallback_ = [this](TRenInfo& item) { GPSLookup(item); };
  exifToolCallback_ = [this](TRenInfo& item) { LoadExifTool(item); };
}

TBatchRunner::~TBatchRunner() = default;

void TBatchRunner::BatchEnd() {
  if (TestMode || !Config.IsProgramAnalyticsOn()) return;
  try {
    SendBatchStatistics(*this);
  } catch (...) {
    // Statistics never decide the outcome of a batch.
  }
}

void TBatchRunner::Run(bool testMode) {
  if (!Items) throw EArgumentException("A batch runner requires an item list");
  // What a large real run worked with (the lookups by path and name, the journal) goes back to
  // the system at its end, after the run's state. A test run, which the window repeats after
  // every change, keeps its pages for the next one unless it left far less than it found: giving
  // back costs a walk of the allocator's free memory that holds the window meanwhile.
  struct TGiveBack {
    size_t Items;
    bool TestMode;
    int64_t HeapBefore;
    ~TGiveBack() {
      if (Items < kLargeRunItems) return;
      if (TestMode)
        platform::GiveMemoryBackAfter(HeapBefore);
      else
        platform::GiveMemoryBack();
    }
  } giveBack{static_cast<size_t>(Items->Count()), testMode, platform::HeapBytesInUse()};
  TRunState state;
  state_ = &state;
  // Every item starts the run with its whole allowance for searches, and spends it across all
  // methods, conditions and rules.
  const TRegexRun regexRun;
  try {
    Project->BeginBatch();
    state.previousProject = TagParser().Project;
    TagParser().Project = Project;
    state.projectBound = true;
    RunSteps(testMode, state);
    // Once the run has stopped taking the window's turns.
    if (state.namesStand) LastTest() = TTestedNames{Items, Project, TestedNamesStamp(*Project, *Items)};
  } catch (...) {
    FinishRun(state);
    throw;
  }
  FinishRun(state);
}

void TBatchRunner::RunSteps(bool testMode, TRunState& state) {
  state.start = platform::GetTickCount();
  TestMode = testMode;
  UndoFileName.clear();
  state.all.reserve(static_cast<size_t>(Items->Count()));
  for (int32_t i = 0; i < Items->Count(); ++i) {
    TRenInfo* item = Items->GetItem(i);
    item->Index = i;
    state.all.push_back(item);
  }
  // The compiled-template cache bounds itself (least recently used entries go first), so a run
  // never has to empty it.

  BuildWorkLists(state);

  StatusCounts.fill(0);
  FailedCount = 0;
  OKCount = 0;
  collisionResolved_ = false;
  extensionChanged_ = false;
  usedTagsBegun_ = false;

  state.undo = std::make_unique<TUndoList>();
  state.undo->UndoType = Project->FileMode ? 0 : 1;

  TBatchContext& context = BatchContext();
  context.SetBatchItems(state.all);
  uint32_t count = static_cast<uint32_t>(state.Work().size());
  if (Project->GetIncNrSkipUnchecked()) {
    uint32_t checked = 0;
    for (size_t i = 0; i < count && i < state.all.size(); ++i)
      if (state.all[i]->Checked) ++checked;
    count = checked;
  }
  context.BatchItemCount = count;
  context.BatchStartTime = Now();
  context.IncNrDirCounters.clear();

  TagParser().Randoms.clear();
  TBatchFileStore::BeginBatch();
  state.storeBatchBegun = true;
  SeedTagRandom(platform::GetTickCount());

  state.byKey.Prepare(state.all.size());
  TNameCollisionRule& rule = Project->NameCollisionRule();
  rule.Items = Items;
  rule.Prepare();

  // A real run right after a test of the same names makes them no second time.
  const TTestedNames tested = std::exchange(LastTest(), TTestedNames{});
  const bool namesTested = !testMode && tested.List == Items && tested.Project == Project && tested.Stamp != 0 &&
                           !Config.IsProgramAnalyticsOn() && tested.Stamp == TestedNamesStamp(*Project, *Items);
  ResetItems(namesTested);
  const uint64_t randomDraws = TagRandomDraws();
  context.StartTimeUsed = false;
  // The new names and folders the methods make are bounded as a whole, not only one by one.
  const TNewValueTally tally(state.all);

  if (!testMode && Config.IsProgramAnalyticsOn()) {
    BeginUsedTagsCollection();
    usedTagsBegun_ = true;
  }

  BatchStart();

  if (!testMode) {
    // The undo file is made and brought to the disk while the checks run; no operation happens
    // before it is there (PerformOperations waits for it).
    state.undo->BatchMode = Project->BatchMode;
    state.undo->DateTime = context.BatchStartTime;
    state.journal = std::make_unique<TUndoJournal>();
    state.journal->OpenAhead(GetAppPath(apUndoFolder), *state.undo);
  }

  // The window's turns between items, with how far the run is: the method or check working now
  // and how far it is through its own items, so that a slow step shows its own progress.
  const bool movesOrCopies = Project->BatchMode == bmMove || Project->BatchMode == bmCopy;
  TRunProgress progress;
  progress.Methods = static_cast<int32_t>((movesOrCopies ? 1 : 0) + Project->Methods.size());
  uint64_t stepStart = 0, stepItems = 1;
  TWorkTurn turn([&](uint64_t calls) {
    const uint64_t done = std::min(calls - stepStart, stepItems);
    progress.PerMille = static_cast<int32_t>(done * 1000 / stepItems);
    return Turn(progress);
  }, TurnInterval);
  const auto beginStep = [&](int32_t method, size_t items) {
    progress.Method = method;
    progress.PerMille = 0;
    stepStart = turn.Calls();
    stepItems = std::max<uint64_t>(items, 1);
  };
  stopped_ = false;
  StopMessage.clear();

  // A path the system could not look up last time (an I/O error, no memory) is looked up again,
  // aside while the window keeps its turns, so that the names made now take its real size and
  // dates; names kept from the test of this run stand on what that test saw.
  if (!namesTested) {
    std::vector<TRenInfo*> unknown;
    for (const auto& owned : Items->Items)
      if (owned->FileInfoError() != 0) unknown.push_back(owned.get());
    TRenInfo::LookUpAgainAfterFailure(unknown);
  }

  int32_t method = 0;
  if (movesOrCopies && !namesTested) {
    beginStep(++method, state.all.size());
    Project->OutputFolderMethod->Execute(state.all, testMode);
    ProgressStep();
  }
  for (const auto& each : Project->Methods) {
    if (namesTested) break;
    beginStep(++method, state.Work().size());
    each->Execute(state.Work(), testMode);
    ProgressStep();
  }
  // Each pass needs the whole of the one before: a stop ends the run at the next pass. The passes
  // that take turns go over every item once; the validation once per rule.
  const auto pass = [&](size_t items, auto&& step) {
    if (turn.Stopped()) return;
    if (items > 0) beginStep(0, items);
    step();
  };
  pass(0, [&] { CopyLeaderResults(state); });
  pass(state.all.size(), [&] { FirstPass(state); });
  pass(state.all.size(), [&] { SecondPass(state); });
  pass(0, [&] { SyncFollowers(state); });
  pass(state.all.size() * Project->ValidationRules.size(), [&] { ValidateProject(); });
  pass(0, [&] { VerifyMovedAway(state); });
  if (turn.Stopped() || tally.Over()) {
    EndStopped(state, tally.Message());
    return;
  }
  CountStatuses();

  if (!testMode) {
    if (FailedCount > 0 && !ConfirmErrors()) return;
    if (extensionChanged_ && !ConfirmExtensionChange()) return;
  }

  PerformOperations(state);

  // The names stand as the methods made them when the test ended with every checked item ready
  // and changed by no check, and they are made again the same way: no random number, no batch
  // time and no named counter went into them, and no script made them.
  if (testMode && FailedCount == 0 && !collisionResolved_ && !extensionChanged_ && TagRandomDraws() == randomDraws &&
      !context.StartTimeUsed && Project->NamedCounters.empty() &&
      std::none_of(Project->Methods.begin(), Project->Methods.end(),
                   [](const auto& each) { return each->GetId() == "script"; }))
    state.namesStand = true;

  if (!testMode) {
    // The files a script read may be what this batch renamed.
    TBatchFileStore::Clear();
    Project->EndBatch();
  }
  ElapsedTicks = static_cast<int32_t>(platform::GetTickCount() - state.start);
  BatchEnd();
}

void TBatchRunner::BuildWorkLists(TRunState& state) {
  const bool pairing = Project->PairRename && Project->FileMode && Items->PairedGroupCount() > 0;
  std::vector<bool> follower(state.all.size(), false);
  if (pairing) {
    for (auto& [key, members] : Items->Groups) {
      if (members.size() < 2) continue;
      TRenInfo* leader = members.front();
      leader->PairGroup = &members;
      for (size_t m = 1; m < members.size(); ++m) {
        TRenInfo* member = members[m];
        if (!member->IsFile) continue;
        state.pairs.push_back({member, leader});
        follower[static_cast<size_t>(member->Index)] = true;
      }
    }
  }
  if (!state.pairs.empty()) {
    state.work.reserve(state.all.size() - state.pairs.size());
    // all is in list order, so the work list comes out sorted by Index.
    for (TRenInfo* item : state.all)
      if (!follower[static_cast<size_t>(item->Index)]) state.work.push_back(item);
  }

  if (!Project->FileMode) {
    state.order = state.all;
    std::vector<size_t> depth(state.all.size());
    for (TRenInfo* item : state.all) depth[static_cast<size_t>(item->Index)] = PathDepth(item->FileName);
    std::stable_sort(state.order.begin(), state.order.end(), [&](const TRenInfo* a, const TRenInfo* b) {
      return depth[static_cast<size_t>(a->Index)] > depth[static_cast<size_t>(b->Index)];
    });
    state.rank.assign(state.all.size(), 0);
    for (size_t r = 0; r < state.order.size(); ++r)
      state.rank[static_cast<size_t>(state.order[r]->Index)] = static_cast<int32_t>(r);
  }
  state.byOldPath.Build(state.all);
  state.reliesOn.assign(state.all.size(), -1);
  state.moving.assign(state.all.size(), false);
  state.targets = std::make_unique<TTargetLookup>(state.all.size());
  if (Project->BatchMode != bmMove && Project->BatchMode != bmCopy) state.targets->ReadAhead(state.all);
}

namespace {

// The item's new name, folder and dates are its old ones.
void KeepOldName(TRenInfo& item) {
  // Into the room the last run's name left, where a fresh text would be made for every item.
  const size_t slash = item.FileName.rfind('/');
  item.NewName.assign(item.FileName, slash == std::string::npos ? 0 : slash + 1);
  item.NewPath = item.Path;
  item.NewAccessedDate = item.AccessedDate;
  item.SetNewCreatedDate(item.CreatedDate);
  item.SetNewModifiedDate(item.ModifiedDate);
}

// A follower shares its leader's result: 128 for an OK leader, else the leader's failure with
// the words that say what it was (a search given up reads so on every member of the pair).
void TakeLeaderStatus(TRenInfo& follower, const TRenInfo& leader) {
  if (IsStatusOK(leader.ErrorCode)) {
    follower.SetError(stFilePair);
    return;
  }
  if (leader.OwnReason) {
    follower.SetOwnReason(leader.ErrorCode, leader.ErrorMessage.str());
    return;
  }
  follower.SetError(leader.ErrorCode);
  follower.ErrorMessage = leader.ErrorMessage.str();
}

}  // namespace

static_assert(kStatusCount == kLastStatusCode - kFirstStatusCode + 1, "one count per status code");

void TBatchRunner::ResetItems(bool keepNames) {
  gpsLookedUpThisRun_ = false;
  for (const auto& owned : Items->Items) {
    TRenInfo& item = *owned;
    if (!keepNames) {
      item.SetError(stOK);
      item.ErrorMessage.clear();
      item.OSErrorCode = 0;
      KeepOldName(item);
      item.ScriptLog.clear();
    }
    item.OnGPSLookup = &gpsCallback_;
    item.OnLoadExifTool = &exifToolCallback_;
    // A file the system could not read last time (no descriptors, an I/O error) is read again
    // when this run asks for its values.
    item.ReadAgainAfterFailure();
    // So is one that ExifTool left without an answer; the run asks it at most once.
    item.AskExifToolAgainAfterFailure();
  }
  // A folder whose first file, which gives its values, could not be looked for is looked in again.
  std::vector<TRenInfo*> notListed;
  for (const auto& owned : Items->Items)
    if (owned->FirstFileNotListed()) notListed.push_back(owned.get());
  TRenInfo::SeekFirstFilesAgain(notListed);
}

void TBatchRunner::CopyLeaderResults(TRunState& state) {
  for (const TRenInfoPair& pair : state.pairs) {
    TRenInfo& follower = *pair.Item;
    const TRenInfo& leader = *pair.Leader;
    TakeLeaderStatus(follower, leader);
    follower.ScriptLog = leader.ScriptLog;
    follower.NewName = leader.GetNewBaseName() + follower.Ext;
    follower.NewPath = leader.NewPath;
    if (leader.NewAccessedDate != leader.AccessedDate) follower.NewAccessedDate = leader.NewAccessedDate;
    if (leader.NewCreatedDate != leader.CreatedDate) follower.SetNewCreatedDate(leader.NewCreatedDate);
    if (leader.NewModifiedDate != leader.ModifiedDate) follower.SetNewModifiedDate(leader.NewModifiedDate);
  }
}

namespace {

// Files item under key in the live map, keeping each bucket in ascending list position.
void FileUnder(TKeyMap& byKey, std::string_view key, TRenInfo* item) {
  TKeyBucket& filed = byKey[key];
  std::vector<TRenInfo*> bucket = filed.Items();
  const auto at = std::lower_bound(bucket.begin(), bucket.end(), item,
                                   [](const TRenInfo* a, const TRenInfo* b) { return a->Index < b->Index; });
  bucket.insert(at, item);
  filed.Set(bucket);
  // Members of a bucket of more than two are marked already.
  if (bucket.size() == 2)
    for (TRenInfo* member : bucket) member->DuplicateTarget = true;
  else if (bucket.size() > 2)
    item->DuplicateTarget = true;
}

void Unfile(TKeyMap& byKey, std::string_view key, TRenInfo* item) {
  const auto it = byKey.find(key);
  if (it == byKey.end()) return;
  std::vector<TRenInfo*> bucket = it->second.Items();
  bucket.erase(std::remove(bucket.begin(), bucket.end(), item), bucket.end());
  if (bucket.empty())
    byKey.erase(it);
  else
    it->second.Set(bucket);
}

bool IsUnchanged(const TRenInfo& item) { return item.GetNewFileName() == item.FileName; }

}  // namespace

namespace {

// A new name that needs no cleaning: no control character and no dot at its end.
bool IsCleanName(const std::string& name) {
  return (name.empty() || name.back() != '.') &&
         std::none_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 32; });
}

// The item's new name is cleaned before it is filed.
bool NewNameToClean(const TRenInfo& item) {
  return IsStatusOK(item.ErrorCode) && item.Checked && !IsCleanName(item.NewName);
}

// A "/" goes between the folder and a name.
bool SlashAfter(const std::string& folder) { return !folder.empty() && folder.back() != '/'; }

// Items whose keys are made side by side, a piece at a time, between the window's turns.
constexpr size_t kKeyPiece = 16384;
constexpr size_t kKeysPerThread = 1024;

}  // namespace

void TBatchRunner::FirstPass(TRunState& state) {
  state.byKey.reserve(state.all.size());
  state.keys.resize(state.all.size());
  // Most new names are clean already and most paths plain ASCII: their keys are made on several
  // threads, straight into room of the run's, with their hashes. What needs more (a name to
  // clean, a typed name, a path beyond ASCII) is done here, as is filing every key in order.
  const auto lower = [](std::string& text) {
    if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
      text = Utf8LowerCase(text);
      return;
    }
    for (char& c : text)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  };
  const size_t cores = platform::ProcessorCount();
  std::vector<std::string_view> made;
  std::vector<uint64_t> hashes;
  std::vector<size_t> offsets;
  for (size_t first = 0; first < state.all.size(); first += kKeyPiece) {
    const size_t count = std::min(kKeyPiece, state.all.size() - first);
    const TRenInfo* const* items = state.all.data() + first;
    offsets.resize(count + 1);
    offsets[0] = 0;
    for (size_t i = 0; i < count; ++i) {
      const TRenInfo& item = *items[i];
      const std::string& folder = item.NewPath.str();
      offsets[i + 1] = offsets[i] + folder.size() + (SlashAfter(folder) ? 1 : 0) + item.NewName.size();
    }
    char* room = state.keyArena.Room(offsets[count]);
    // A key left without text here is made below, on this thread.
    made.assign(count, std::string_view());
    hashes.assign(count, 0);
    const size_t parts = std::min<size_t>({4, cores, std::max<size_t>(1, count / kKeysPerThread)});
    RunParts(parts, [&](size_t part) {
      for (size_t i = count * part / parts, end = count * (part + 1) / parts; i < end; ++i) {
        const TRenInfo& item = *items[i];
        if (!item.NameOverride.empty() || NewNameToClean(item)) continue;
        char* at = room + offsets[i];
        char* out = at;
        bool ascii = true;
        const auto copy = [&](std::string_view text) {
          for (const char c : text) {
            ascii = ascii && static_cast<unsigned char>(c) < 0x80;
            *out++ = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
          }
        };
        const std::string& folder = item.NewPath.str();
        copy(folder);
        if (SlashAfter(folder)) *out++ = '/';
        copy(item.NewName);
        if (!ascii) continue;
        made[i] = std::string_view(at, static_cast<size_t>(out - at));
        hashes[i] = TKeyMap::HashOf(made[i]);
      }
    });
    constexpr size_t kAhead = 8;
    for (size_t i = 0; i < std::min(kAhead, count); ++i) state.byKey.Prefetch(hashes[i]);
    for (size_t i = 0; i < count; ++i) {
      TRenInfo* item = state.all[first + i];
      if (!WorkTurn()) return;
      if (i + kAhead < count) state.byKey.Prefetch(hashes[i + kAhead]);
      item->DuplicateTarget = false;
      std::string_view key = made[i];
      uint64_t hash = hashes[i];
      if (key.data() == nullptr) {
        if (NewNameToClean(*item)) item->NewName = CleanFileName(item->NewName);
        if (!item->NameOverride.empty()) {
          item->NewName = CleanFileName(item->NameOverride.str());
          item->SetError(stNameOverride);
        }
        std::string newFileName = item->GetNewFileName();
        lower(newFileName);
        key = state.keyArena.Intern(newFileName);
        hash = TKeyMap::HashOf(key);
      }
      auto [it, inserted] = state.byKey.try_emplace(key, hash);
      it->second.push_back(item);  // list order: buckets stay sorted
      if (!inserted) {
        it->second.front()->DuplicateTarget = true;
        item->DuplicateTarget = true;
      }
      state.keys[static_cast<size_t>(item->Index)] = key;
    }
  }
}

namespace {

// Another item that wants the same new path. Two items that both stay where they are do not
// clash (on a case-sensitive disk a.JPG and a.jpg are two files).
bool HasPartner(const TKeyMap& byKey, std::string_view key, const TRenInfo& item) {
  const auto it = byKey.find(key);
  if (it == byKey.end() || it->second.size() < 2) return false;
  const bool unchanged = IsUnchanged(item);
  for (const TRenInfo* other : it->second.Items()) {
    if (other == &item) continue;
    if (unchanged && IsUnchanged(*other)) continue;
    return true;
  }
  return false;
}

}  // namespace

bool TBatchRunner::IsTargetMovedAway(int32_t i, const std::string& target) const {
  if (!state_) return false;
  const TRenInfo* found = state_->byOldPath.Find(target);
  if (!found) return false;
  const TRenInfo& other = *found;
  const size_t pos = static_cast<size_t>(i);
  if (pos >= state_->all.size() || state_->Rank(static_cast<size_t>(other.Index)) > state_->Rank(pos)) return false;
  return other.Checked && IsStatusOK(other.ErrorCode) && other.ErrorCode != stIgnoreOnDuplication &&
         other.GetNewFileName() != other.FileName;
}

void TBatchRunner::SecondPass(TRunState& state) {
  std::vector<bool> follower(state.all.size(), false);
  for (const TRenInfoPair& pair : state.pairs) follower[static_cast<size_t>(pair.Item->Index)] = true;
  constexpr size_t kAhead = 8;
  for (size_t at = 0; at < state.all.size(); ++at) {
    TRenInfo* item = state.all[at];
    if (!WorkTurn()) return;
    if (at + kAhead < state.all.size()) {
      const TRenInfo& next = *state.all[at + kAhead];
      state.targets->Prefetch(next.NewPath.str(), next.NewName);
    }
    const int32_t i = item->Index;
    // Followers take their leader's final name afterwards and are checked then.
    if (follower[static_cast<size_t>(i)]) continue;
    if (!item->Checked || !IsStatusOK(item->ErrorCode)) continue;
    CheckItem(state, *item, i, true);
  }
}

void TBatchRunner::CheckItem(TRunState& state, TRenInfo& item, int32_t i, bool mayResolve) {
  TNameCollisionRule& rule = Project->NameCollisionRule();
  const size_t pos = static_cast<size_t>(i);

  // Re-files the items a rule may have changed under their new keys: each old bucket is
  // filtered once, however many of its items moved.
  auto refile = [&](const std::vector<TRenInfo*>& changed) {
    std::vector<std::pair<TRenInfo*, std::string>> moved;
    for (TRenInfo* other : changed) {
      std::string key = Utf8LowerCase(other->GetNewFileName());
      if (key != state.keys[static_cast<size_t>(other->Index)]) moved.emplace_back(other, std::move(key));
    }
    if (moved.empty()) return;
    std::vector<const std::string_view*> oldKeys;
    for (auto& [other, key] : moved) {
      state.moving[static_cast<size_t>(other->Index)] = true;
      oldKeys.push_back(&state.keys[static_cast<size_t>(other->Index)]);
    }
    for (const std::string_view* oldKey : oldKeys) {
      const auto it = state.byKey.find(*oldKey);
      if (it == state.byKey.end()) continue;
      std::vector<TRenInfo*> bucket = it->second.Items();
      bucket.erase(std::remove_if(bucket.begin(), bucket.end(),
                                  [&](const TRenInfo* m) { return state.moving[static_cast<size_t>(m->Index)]; }),
                   bucket.end());
      if (bucket.empty())
        state.byKey.erase(it);
      else
        it->second.Set(bucket);
    }
    for (auto& [other, key] : moved) {
      state.moving[static_cast<size_t>(other->Index)] = false;
      const std::string_view stored = state.keyArena.Intern(key);
      FileUnder(state.byKey, stored, other);
      state.keys[static_cast<size_t>(other->Index)] = stored;
    }
  };
  auto resolve = [&]() {
    collisionResolved_ = true;
    if (!mayResolve || !rule.ChangesNames()) return;
    std::vector<TRenInfo*> candidates;
    if (rule.Walks()) {
      const auto it = state.byKey.find(state.keys[pos]);
      if (it != state.byKey.end()) candidates = it->second.Items();
      if (std::find(candidates.begin(), candidates.end(), &item) == candidates.end()) {
        candidates.push_back(&item);
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const TRenInfo* a, const TRenInfo* b) { return a->Index < b->Index; });
      }
    } else {
      candidates.push_back(&item);
    }
    rule.ResolveAmong(item, i, candidates);
    refile(candidates);
  };
  // Whether something is at a path on disk, looked at once per path and item.
  std::string& lookedAt = state.lookedAt;
  lookedAt.clear();
  bool exists = false;
  auto targetTaken = [&](const std::string& target) {
    if (lookedAt.empty() || target != lookedAt) {
      lookedAt = target;
      exists = state.targets->Exists(target);
    }
    if (!exists) return false;
    if (IsTargetMovedAway(i, target)) {
      state.reliesOn[pos] = state.byOldPath.Find(target)->Index;
      return false;
    }
    // The item itself (a case-only rename on a case-insensitive disk) is no clash.
    return !platform::SameFile(target, item.FileName);
  };

  if (item.NewName.empty()) {
    item.SetError(stNoFileName);
    return;
  }
  bool collision = false;
  std::string& target = state.target;
  item.GetNewFileName(target);
  state.reliesOn[pos] = -1;
  if (target != item.FileName && targetTaken(target)) {
    collision = true;
    resolve();
    item.DuplicateTarget = true;
    item.GetNewFileName(target);
  }
  if (item.DuplicateTarget && HasPartner(state.byKey, state.keys[pos], item)) {
    collision = true;
    resolve();
    item.GetNewFileName(target);
  }
  if (!IsStatusOK(item.ErrorCode)) return;
  if (item.NewName.empty()) {
    item.SetError(stNoFileName);
    return;
  }
  if (collision && HasPartner(state.byKey, state.keys[pos], item)) item.SetError(stPossibleDuplicate);
  // An unchanged item needs no further checks; a case-only rename does (another file may have
  // the new spelling on a case-sensitive disk).
  if (target == item.FileName) return;
  if (HasInvalidFileNameChar(item.NewName)) item.SetError(stInvalidChars);
  if (!IsStatusOK(item.ErrorCode)) return;
  state.reliesOn[pos] = -1;
  if (item.NewName.size() > kMaxNameBytes) {
    item.SetError(stNameTooLong);
  } else if (!item.IsFile && !platform::SameFileSystem(item.FileName, ExistingAncestor(item.NewPath))) {
    item.SetError(stFolderToOtherDrive);
  } else if (targetTaken(target)) {
    item.SetError(stFileExists);
  }
  if (!IsStatusOK(item.ErrorCode) || !item.IsFile) return;
  const std::string newExt = platform::ExtractFileExt(item.NewName);
  if (!newExt.empty() && newExt != item.Ext && Utf8LowerCase(newExt) != Utf8LowerCase(item.Ext)) {
    item.SetError(stExtensionChanged);
    extensionChanged_ = true;
  }
}

void TBatchRunner::SyncFollowers(TRunState& state) {
  for (const TRenInfoPair& pair : state.pairs) {
    TRenInfo& follower = *pair.Item;
    const TRenInfo& leader = *pair.Leader;
    // A name typed for the follower itself stands.
    if (!follower.NameOverride.empty()) {
      if (follower.Checked && IsStatusOK(follower.ErrorCode)) CheckItem(state, follower, follower.Index, false);
      continue;
    }
    TakeLeaderStatus(follower, leader);
    follower.NewName = CleanFileName(leader.GetNewBaseName() + follower.Ext);
    follower.NewPath = leader.NewPath;
    const size_t p = static_cast<size_t>(follower.Index);
    std::string key = Utf8LowerCase(follower.GetNewFileName());
    if (key != state.keys[p]) {
      Unfile(state.byKey, state.keys[p], &follower);
      const std::string_view stored = state.keyArena.Intern(key);
      FileUnder(state.byKey, stored, &follower);
      state.keys[p] = stored;
    }
  }
  // Checked once every follower is filed under its final key.
  for (const TRenInfoPair& pair : state.pairs) {
    TRenInfo& follower = *pair.Item;
    if (!follower.NameOverride.empty() || !follower.Checked || !IsStatusOK(follower.ErrorCode)) continue;
    const int32_t code = follower.ErrorCode;
    CheckItem(state, follower, follower.Index, false);
    // A follower keeps its own extension, so 115 can only come from its leader's status.
    if (follower.ErrorCode == stExtensionChanged) follower.SetError(code);
  }
}

void TBatchRunner::ValidateProject() {
  if (Project->ValidationRules.empty()) return;
  TBatchMethodCondition condition;
  condition.Field = cfNewName;
  for (const TFilenameValidationRule& rule : Project->ValidationRules) {
    condition.SetActive(false);
    condition.SetMatch(rule.Match);
    condition.SetPattern(rule.Pattern);
    condition.SetActive(true);
    for (const auto& owned : Items->Items) {
      TRenInfo& item = *owned;
      if (!WorkTurn()) return;
      if (!IsStatusOK(item.ErrorCode)) continue;
      const TRegexItemScope scope(item.RegexAllowance);
      bool valid = false;
      try {
        valid = condition.Evaluate(item);
      } catch (const ERegExprMatch& e) {
        // A rule that cannot be checked on this name does not pass it, and says why; the other
        // items go on.
        item.SetRegexError(e, ConditionMatchToStr(rule.Match) + " " + rule.Pattern);
        continue;
      }
      if (!valid) {
        item.SetError(stProjectValidationFailed);
        item.ErrorMessage = ConditionMatchToStr(rule.Match) + " " + rule.Pattern;
      }
    }
  }
}

void TBatchRunner::EndStopped(TRunState& state, const std::string& reason) {
  stopped_ = true;
  StopMessage = reason;
  // Methods work one after another over all items, so no item has its whole new name yet: none
  // keeps a part of one.
  for (TRenInfo* item : state.all) {
    KeepOldName(*item);
    item->DuplicateTarget = false;
    item->SetOwnReason(stUnknownError, !reason.empty() ? reason : TestMode ? kTestStopped : kBatchStopped);
  }
  StatusCounts.fill(0);
  CountStatuses();
  OKCount = 0;
  ElapsedTicks = static_cast<int32_t>(platform::GetTickCount() - state.start);
  // A stopped test still shows what it left; a stopped real batch ends like a refused one.
  if (TestMode) BatchEnd();
}

void TBatchRunner::VerifyMovedAway(TRunState& state) {
  // A target counted as free because an earlier item moves its file away is free only if that
  // item still moves: validation or a clash may have stopped it since. Dependencies always point
  // to earlier items of the execution order, so one pass in that order settles chains.
  for (TRenInfo* item : state.Order()) {
    const int32_t on = state.reliesOn[static_cast<size_t>(item->Index)];
    if (on < 0 || !item->Checked || !IsStatusOK(item->ErrorCode)) continue;
    const TRenInfo& other = *state.all[static_cast<size_t>(on)];
    const bool moves = other.Checked && IsStatusOK(other.ErrorCode) && other.ErrorCode != stIgnoreOnDuplication &&
                       other.GetNewFileName() != other.FileName;
    if (!moves) item->SetError(stFileExists);
  }
}

void TBatchRunner::CountStatuses() {
  // The counts speak of the batch, and the batch works on the checked items only: an unchecked
  // item neither adds to what the summary reports nor makes the batch ask about errors.
  FailedCount = 0;
  for (const auto& owned : Items->Items) {
    if (!owned->Checked) continue;
    const int32_t code = owned->ErrorCode;
    if (!IsStatusOK(code)) ++FailedCount;
    if (code >= 100 && code < 100 + kStatusCount) ++StatusCounts[static_cast<size_t>(code - 100)];
  }
}

namespace {

// What the operations' thread did with one checked item. That thread only reads the items; the
// run's thread writes this onto them, in their order.
struct TOperationOutcome {
  TRenInfo* Item = nullptr;
  bool Done = false;    // the operation happened: it is the undo's
  bool Failed = false;  // the item fails, with Code and Message
  uint32_t Code = 0;
  std::string Message;            // the failure; on an item that did not fail, a note for it
  std::vector<std::string> Made;  // the folders the operation made for its target
  void Fail(int code, std::string message) {
    Failed = true;
    Code = static_cast<uint32_t>(code);
    Message = std::move(message);
  }
};

// Puts the item's changed dates on path (nothing when none changed or the item failed).
void SetNewDates(const TRenInfo& item, const std::string& path, TOperationOutcome& outcome) {
  if (outcome.Failed) return;
  if (item.NewModifiedDate == item.ModifiedDate && item.NewAccessedDate == item.AccessedDate &&
      item.NewCreatedDate == item.CreatedDate)
    return;
  try {
    const auto changedOrKeep = [](TDateTime value, TDateTime old) { return value == old ? TDateTime(0) : value; };
    if (item.IsFile)
      TPlatformUtils::SetFileTimes(path, item.NewCreatedDate, changedOrKeep(item.NewAccessedDate, item.AccessedDate),
                                   changedOrKeep(item.NewModifiedDate, item.ModifiedDate));
    else
      TPlatformUtils::SetFolderTimes(path, item.NewCreatedDate, changedOrKeep(item.NewModifiedDate, item.ModifiedDate));
    if (item.NewCreatedDate != item.CreatedDate && !TPlatformUtils::CanSetCreationTime())
      outcome.Message = "The creation time cannot be set on this system";
  } catch (const std::exception& e) {
    outcome.Fail(platform::LastErrorCode(), e.what());
  }
}

// A copy takes the original's dates.
void KeepOldDates(const TRenInfo& item, const std::string& target, TOperationOutcome& outcome) {
  // Dates the original's look-up could not tell are none to give: the copy keeps the time of
  // copying, which the detail text tells.
  if (item.FileInfoError() != 0) {
    outcome.Message = item.FileInfoFailure();
    return;
  }
  try {
    TPlatformUtils::SetFileTimes(target, item.CreatedDate, item.AccessedDate, item.ModifiedDate);
  } catch (const std::exception& e) {
    // The copy is whole; a file system that cannot keep the original's times (a FAT stick and a
    // file of 1975) leaves it with the time of copying, which the detail text tells.
    if (platform::LastErrorCode() == EOVERFLOW) {
      outcome.Message = e.what();
      return;
    }
    outcome.Fail(platform::LastErrorCode(), e.what());
  }
}

// Records how an operation went in the journal, with the folders it made for its target.
void Operated(TUndoJournal& journal, bool ok, int code, std::vector<std::string>& made, TOperationOutcome& outcome) {
  try {
    journal.End(ok, made);
  } catch (const std::exception&) {
    // The operation is done; a journal that misses its end still reverts it (undo checks the disk).
  }
  if (ok) {
    outcome.Done = true;
    // Undo removes these again once it has left them empty.
    outcome.Made.swap(made);
    return;
  }
  outcome.Fail(code, code == 0 ? std::string("Error") : platform::SysErrorMessage(code));
}

std::string TargetOf(const TRenInfo& item) { return platform::IncludeTrailingSlash(item.NewPath) + item.NewName; }

// Renames and moves are announced to the journal a group at a time: one write and one wait for
// the disk for the records of a group instead of one per operation. Copies keep a record each,
// so that a copy cut short by a kill is the only unconfirmed one there can be.
void OperateInOrder(const std::vector<TRenInfo*>& order, TUndoJournal& journal, int32_t mode, bool keepOldDates,
                    const std::function<void(TOperationOutcome&&)>& report) {
  // No journal, no operation: this throws before any file is touched.
  journal.WaitOpen();
  const auto operates = [](const TRenInfo& item) {
    return item.Checked && IsStatusOK(item.ErrorCode) && item.ErrorCode != stIgnoreOnDuplication;
  };
  const bool blocks = mode != bmCopy;
  // A group's operations and their records, announced before the first of them runs.
  struct TGroup {
    size_t Start = 0, End = 0;
    TUndoJournal::TOperations Block;
    std::vector<TRenInfo*> Items;
    // The records could not be written: none of the group's operations may happen.
    bool Refused = false;
    int Code = 0;
    std::string Why;
  };
  std::vector<std::string> made;  // the folders an operation made for its target
  // Most renames stay in the folder of the one before: that folder is held open for them.
  platform::TFolderMoves moves;
  const auto groupAt = [&](size_t start, size_t size) {
    TGroup group;
    group.Start = start;
    group.End = std::min(order.size(), start + size);
    if (blocks) {
      for (size_t i = group.Start; i < group.End; ++i) {
        TRenInfo& item = *order[i];
        if (!operates(item)) continue;
        group.Block.emplace_back(&item.FileName, TargetOf(item));
        group.Items.push_back(&item);
      }
    }
    return group;
  };
  const auto refuse = [](TGroup& group, const std::exception& e) {
    group.Refused = true;
    group.Code = platform::LastErrorCode();
    group.Why = e.what();
    group.Block.clear();
    group.Items.clear();
  };
  size_t groupSize = kFirstJournalGroup;
  TGroup group = groupAt(0, groupSize);
  if (blocks) {
    try {
      journal.BeginBlock(group.Block);
    } catch (const std::exception& e) {
      refuse(group, e);
    }
  }
  // The records of each next group go to the disk while this one's operations run, and are
  // waited for before its first operation.
  for (bool announcedAhead = false; group.Start < order.size(); announcedAhead = true) {
    if (blocks && announcedAhead) {
      try {
        group.Block = journal.WaitBlockAhead();
      } catch (const std::exception& e) {
        refuse(group, e);
      }
    }
    groupSize = std::min(2 * groupSize, kLargestJournalGroup);
    TGroup nextGroup = groupAt(group.End, groupSize);
    if (blocks) {
      try {
        journal.BeginBlockAhead(std::move(nextGroup.Block));
      } catch (const std::exception& e) {
        refuse(nextGroup, e);
      }
      nextGroup.Block.clear();
    }
    const auto& block = group.Block;
    const auto& blockItems = group.Items;
    size_t next = 0;  // the next operation of the block
    for (size_t i = group.Start; i < group.End; ++i) {
      // A rename fills the caches with the system's own work: what the loop reads of the item
      // after next, and the next one's paths, are brought back ahead of it.
      if (i + 2 < order.size()) {
        const TRenInfo& ahead = *order[i + 2];
        __builtin_prefetch(&ahead.FileName);
        __builtin_prefetch(&ahead.Checked);
        __builtin_prefetch(&ahead.ErrorCode);
        __builtin_prefetch(&ahead.AccessedDate);
        __builtin_prefetch(&ahead.NewModifiedDate);
      }
      if (i + 1 < order.size()) __builtin_prefetch(order[i + 1]->FileName.data());
      if (next + 1 < block.size()) __builtin_prefetch(block[next + 1].second.data());
      TRenInfo* item = order[i];
      if (!item->Checked) continue;
      TOperationOutcome outcome;
      outcome.Item = item;
      if (blocks) {
        if (next < blockItems.size() && blockItems[next] == item) {
          // The dates go on just before the operation: renaming what a folder holds changes the
          // folder's own modification time.
          SetNewDates(*item, item->FileName, outcome);
          if (!outcome.Failed) {
            made.clear();
            const bool ok = FileOperation(mode, item->FileName, block[next].second, &made, &moves);
            Operated(journal, ok, ok ? 0 : platform::LastErrorCode(), made, outcome);
          } else {
            journal.End(false);  // announced, but not done
          }
          ++next;
        } else if (group.Refused && operates(*item)) {
          // Without a record of it, the operation must not happen.
          outcome.Fail(group.Code, group.Why);
        }
      } else if (operates(*item)) {
        const std::string target = TargetOf(*item);
        bool recorded = true;
        try {
          journal.Begin(item->FileName, target);
        } catch (const std::exception& e) {
          // Without a record of it, the operation must not happen.
          outcome.Fail(platform::LastErrorCode(), e.what());
          recorded = false;
        }
        if (recorded) {
          made.clear();
          const bool ok = FileOperation(mode, item->FileName, target, &made);
          Operated(journal, ok, ok ? 0 : platform::LastErrorCode(), made, outcome);
          if (ok && keepOldDates) KeepOldDates(*item, target, outcome);
          // A copy gets the new dates; the source keeps its own.
          SetNewDates(*item, target, outcome);
        }
      }
      report(std::move(outcome));
    }
    group = std::move(nextGroup);
  }
  journal.Close();
}

}  // namespace

void TBatchRunner::PerformOperations(TRunState& state) {
  FailedCount = 0;
  if (TestMode) {
    // A test touches no file: each checked item is reported as the checks left it.
    for (TRenInfo* item : state.Order()) {
      if (!item->Checked) continue;
      if (IsStatusOK(item->ErrorCode))
        ++OKCount;
      else
        ++FailedCount;
      ItemDone(*item);
    }
    return;
  }
  // The operations, their journal and its waits for the disk run on a thread of their own, so
  // that a disk that holds a rename, a sync or a large copy for seconds leaves the window its
  // turns. That thread only reads the items: what became of each comes back here, in order, and
  // is written onto the item and reported.
  std::optional<TReportFollower> follower;
  if (Project->BatchMode != bmCopy && !Project->FileMode) follower.emplace();
  THandOver<TOperationOutcome> outcomes;
  const auto report = [&](TOperationOutcome&& outcome) { outcomes.Put(std::move(outcome)); };
  TUndoList& undo = *state.undo;
  const auto attach = [&]() -> uint64_t {
    std::vector<TOperationOutcome>& taken = outcomes.Take();
    for (TOperationOutcome& outcome : taken) {
      TRenInfo& item = *outcome.Item;
      if (outcome.Done) {
        state.done.push_back(&item);
        undo.CreatedFolders.insert(undo.CreatedFolders.end(), outcome.Made.begin(), outcome.Made.end());
        if (follower && !item.IsFile) follower->FolderMoved(item.FileName, TargetOf(item));
      }
      if (outcome.Failed) {
        item.SetError(stUnknownError);
        item.OSErrorCode = outcome.Code;
        item.ErrorMessage = std::move(outcome.Message);
      } else if (!outcome.Message.empty()) {
        item.ErrorMessage = std::move(outcome.Message);
      }
      if (IsStatusOK(item.ErrorCode))
        ++OKCount;
      else
        ++FailedCount;
      ItemDone(item);
      if (follower) follower->Reported(ReportedPath(item));
    }
    return taken.size();
  };
  state.journalWaited = true;
  TUndoJournal& journal = *state.journal;
  const int32_t mode = Project->BatchMode;
  const bool keepOldDates = mode == bmCopy && Config.PreserveTimestamps;
  const std::string undoFolder = GetAppPath(apUndoFolder);
  try {
    RunAside(
        [&] {
          OperateInOrder(state.Order(), journal, mode, keepOldDates, report);
          TUndoList::PruneFolder(undoFolder);
        },
        attach);
  } catch (...) {
    UndoFileName = journal.FileName();
    throw;
  }
  UndoFileName = journal.FileName();
  // The journal holds every pair already and is the undo file, unless a record of it was lost:
  // then the complete form, from what this run knows, replaces it.
  if (!journal.IsWhole()) {
    RunAside([&] {
      try {
        for (const TRenInfo* item : state.done) undo.Add(item->FileName, TargetOf(*item));
        undo.SaveToFile(UndoFileName);
      } catch (const Exception&) {
        // The journal stays in place; undo checks the disk for the operations it did not confirm.
      }
    });
  }
  if (follower && !follower->Moves().empty() && OnFoldersMoved) OnFoldersMoved(follower->Reports(), follower->Moves());
}

std::string TBatchRunner::ReportedPath(const TRenInfo& item) {
  return IsStatusOK(item.ErrorCode) ? item.GetNewFileName() : item.FileName;
}

void TBatchRunner::FinishRun(TRunState& state) {
  if (state.storeBatchBegun) {
    TBatchFileStore::EndBatch();
    state.storeBatchBegun = false;
  }
  if (usedTagsBegun_) {
    EndUsedTagsCollection();
    usedTagsBegun_ = false;
  }
  for (const auto& owned : Items->Items) {
    owned->OnGPSLookup = nullptr;
    owned->OnLoadExifTool = nullptr;
    owned->PairGroup = nullptr;
  }
  TBatchContext& context = BatchContext();
  context.Clear();
  context.BatchStartTime = 0;
  ClearFolderCounts();
  if (state.journal) {
    // The journal's last wait for the disk, or the removal of one that no operation used, leaves
    // the window its turns.
    const TWorkTurn turn(
        [this](uint64_t) {
          ServeWindow();
          return true;
        },
        TurnInterval);
    try {
      RunAside([&] {
        // A run that ended before its operations leaves no undo file.
        if (state.journalWaited)
          state.journal->Close();
        else
          state.journal->Discard();
      });
    } catch (...) {
    }
  }
  ElapsedTicks = static_cast<int32_t>(platform::GetTickCount() - state.start);
  if (state.projectBound) TagParser().Project = state.previousProject;
  state_ = nullptr;
}

void TBatchRunner::GPSLookup(TRenInfo& item) {
  // One run per batch covers every position of the list; an item the service failed for stays
  // not looked up, so the next batch asks again, but this batch does not.
  if (!gpsLookedUpThisRun_) {
    gpsLookedUpThisRun_ = true;
    try {
      if (GPSCacher()) GPSCacher()(BatchContext().BatchItems);
    } catch (...) {
      // Place names stay empty; the cacher has marked what failed.
    }
  }
  if (!item.GPSLookedUp && item.GPSFailureCode != 0 && item.ErrorCode < 101) {
    item.SetError(item.GPSFailureCode);
    item.ErrorMessage = item.GPSFailureDetail.str();
  }
}

void TBatchRunner::LoadExifTool(TRenInfo& item) {
  // The item and those after it not read yet, as many as the list's metadata store has room for:
  // a batch works through the list in order, and a read of more would let go the values of the
  // first before the batch reaches them.
  std::vector<TRenInfo*> pending =
      ItemsToReadAlong(item, Items, [](const TRenInfo& other) { return !other.ExifToolLoaded; });
  if (item.ExifToolLoaded) pending.erase(pending.begin());
  LoadExifToolValuesAhead(pending);
}

}  // namespace zelv
