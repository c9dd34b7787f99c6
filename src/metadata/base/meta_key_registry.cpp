#include "metadata/base/meta_key_registry.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <shared_mutex>

namespace zelv {

namespace {

// An entry's share beyond its text: the hash node with its two strings and its types.
constexpr size_t kKeyEntryOverhead = 96;
// A name's share of each list it may join: its place in the sorted list and its copy in the
// list's snapshot, counted for every list, so that types a name gains later cost nothing more.
constexpr size_t kListShare = 40;

using TEntry = TMetaKeyRegistry::value_type;

// One list the registry offers, kept sorted by key as names join it. Entries of an unordered map
// stay where they are while the map grows, so the list points at them.
struct TNameList {
  std::vector<const TEntry*> Sorted;
  std::vector<const TEntry*> Joined;  // not sorted in yet
  bool Stale = false;  // a name left the list: it is put together from the registry again
  std::shared_ptr<const std::vector<std::string>> Snapshot;
};

// The general list first, then one per file type by ordinal.
constexpr size_t kAllList = 0;
constexpr size_t kTypeCount = 7;
constexpr size_t kListCount = 1 + kTypeCount;

struct TRegistryState {
  // Files are read on worker threads while the window offers the lists: names join under the
  // lock held alone, lookups share it.
  std::shared_mutex Mutex;
  TMetaKeyRegistry Registry;
  size_t Bytes = 0;
  TMetaKeyLimits Limits;
  std::array<TNameList, kListCount> Lists;
  uint64_t Builds = 0;
};

// Never destroyed: a read that was dropped may still be going on a worker as the program ends.
TRegistryState& State() {
  static auto* state = new TRegistryState;
  return *state;
}

bool InGeneralList(TMetaFileTypes types) { return types != MetaFileTypeBit(mftExifTool); }

bool InList(size_t list, TMetaFileTypes types) {
  if (list == kAllList) return InGeneralList(types);
  return MetaFileTypesContain(types, static_cast<TMetaFileType>(list - 1));
}

bool ByKey(const TEntry* a, const TEntry* b) { return a->first < b->first; }

// The entry joined or left the lists as its types went from before to after.
void Rearrange(TRegistryState& state, const TEntry& entry, TMetaFileTypes before, TMetaFileTypes after, bool isNew) {
  for (size_t list = 0; list < state.Lists.size(); ++list) {
    const bool was = !isNew && InList(list, before);
    const bool is = InList(list, after);
    if (was == is) continue;
    TNameList& names = state.Lists[list];
    if (is)
      names.Joined.push_back(&entry);
    else
      names.Stale = true;  // a set without types that gained ExifTool alone
    names.Snapshot.reset();
  }
}

TMetaKeyNames ReadList(size_t list) {
  TRegistryState& state = State();
  const std::unique_lock lock(state.Mutex);
  TNameList& names = state.Lists[list];
  if (names.Snapshot) return TMetaKeyNames(names.Snapshot);
  if (names.Stale) {
    names.Sorted.clear();
    names.Joined.clear();
    for (const TEntry& entry : state.Registry)
      if (InList(list, entry.second.FileTypes)) names.Joined.push_back(&entry);
    names.Stale = false;
  }
  if (!names.Joined.empty()) {
    std::sort(names.Joined.begin(), names.Joined.end(), ByKey);
    const size_t middle = names.Sorted.size();
    names.Sorted.insert(names.Sorted.end(), names.Joined.begin(), names.Joined.end());
    std::inplace_merge(names.Sorted.begin(), names.Sorted.begin() + static_cast<std::ptrdiff_t>(middle),
                       names.Sorted.end(), ByKey);
    names.Joined.clear();
    names.Joined.shrink_to_fit();
  }
  auto snapshot = std::make_shared<std::vector<std::string>>();
  snapshot->reserve(names.Sorted.size());
  for (const TEntry* entry : names.Sorted) snapshot->push_back(entry->second.Name);
  names.Snapshot = std::move(snapshot);
  ++state.Builds;
  return TMetaKeyNames(names.Snapshot);
}

}  // namespace

size_t MetaKeyCost(const std::string& key, const std::string& name) {
  return key.size() + name.size() + kKeyEntryOverhead + kListCount * (name.size() + kListShare);
}

const TMetaKeyRegistry& MetaKeyRegistry() { return State().Registry; }

size_t MetaKeyRegistryBytes() {
  const std::shared_lock lock(State().Mutex);
  return State().Bytes;
}

std::shared_lock<std::shared_mutex> MetaKeyRegistryLock() { return std::shared_lock(State().Mutex); }

bool RegisterMetaKey(const std::string& key, const std::string& name, TMetaFileTypes types) {
  TRegistryState& state = State();
  const std::unique_lock lock(state.Mutex);
  const auto found = state.Registry.find(key);
  if (found != state.Registry.end()) {
    const TMetaFileTypes before = found->second.FileTypes;
    const auto after = static_cast<TMetaFileTypes>(before | types);
    if (after != before) {
      found->second.FileTypes = after;
      Rearrange(state, *found, before, after, false);
    }
    return true;
  }
  const size_t cost = MetaKeyCost(key, name);
  const TMetaKeyLimits& limits = state.Limits;
  if (state.Registry.size() >= limits.Keys || cost > limits.Bytes - std::min(limits.Bytes, state.Bytes)) return false;
  TMetaFileRead* read = TMetaFileRead::Current();
  if (read && (read->Keys >= limits.FileKeys || cost > limits.FileBytes - std::min(limits.FileBytes, read->KeyBytes)))
    return false;
  const auto added = state.Registry.emplace(key, TMetaKey{name, types}).first;
  state.Bytes += cost;
  if (read) {
    ++read->Keys;
    read->KeyBytes += cost;
  }
  Rearrange(state, *added, 0, types, true);
  return true;
}

void ClearMetaKeyRegistry() {
  TRegistryState& state = State();
  const std::unique_lock lock(state.Mutex);
  for (TNameList& names : state.Lists) names = TNameList();
  state.Registry.clear();
  state.Bytes = 0;
}

const TMetaKeyLimits& MetaKeyLimits() { return State().Limits; }

TMetaKeyLimits SetMetaKeyLimits(const TMetaKeyLimits& limits) {
  const std::unique_lock lock(State().Mutex);
  const TMetaKeyLimits before = State().Limits;
  State().Limits = limits;
  return before;
}

uint64_t MetaKeyListBuilds() { return State().Builds; }

TMetaKeyNames::TMetaKeyNames() : names_(std::make_shared<const std::vector<std::string>>()) {}

TMetaKeyNames::TMetaKeyNames(std::shared_ptr<const std::vector<std::string>> names) : names_(std::move(names)) {}

TMetaKeyNames MetaKeyNamesAll() { return ReadList(kAllList); }

TMetaKeyNames MetaKeyNamesOfType(TMetaFileType fileType) {
  const auto ordinal = static_cast<size_t>(fileType);
  if (ordinal >= kTypeCount) return TMetaKeyNames();
  return ReadList(1 + ordinal);
}

}  // namespace zelv
