#include "items/batch_list.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "core/columns.h"
#include "core/date_utils.h"
#include "core/file_utils.h"
#include "core/free_aside.h"
#include "core/merge_sort.h"
#include "core/regex.h"
#include "core/text_utils.h"
#include "core/utf8.h"
#include "core/work_turn.h"
#include "items/metadata_store.h"
#include "platform/block_pool.h"
#include "platform/file_system.h"
#include "platform/file_times.h"
#include "platform/memory.h"
#include "platform/paths.h"
#include "platform/test_hook.h"

namespace zelv {
namespace {

TItemExtractedHook& ExtractedHook() {
  static TItemExtractedHook hook;
  return hook;
}

platform::TTestHook<const TRenInfo&>& FreeHook() {
  static auto* hook = new platform::TTestHook<const TRenInfo&>;
  return *hook;
}

// Shows the bytes of a broken name as \xNN so the message itself stays valid text.
std::string Printable(const std::string& path) {
  std::string out;
  size_t pos = 0;
  while (pos < path.size()) {
    const size_t len = CodePointSize(path, pos);
    const std::string_view piece(path.data() + pos, len);
    if (IsValidUtf8(piece)) {
      out.append(piece);
    } else {
      static const char* hex = "0123456789ABCDEF";
      for (unsigned char c : piece) {
        out += "\\x";
        out += hex[c >> 4];
        out += hex[c & 15];
      }
    }
    pos += len;
  }
  return out;
}

}  // namespace

void SetItemExtractedHook(TItemExtractedHook hook) { ExtractedHook() = std::move(hook); }

void SetItemFreeHookForTesting(std::function<void(const TRenInfo& item)> hook) { FreeHook().Set(std::move(hook)); }

TListSortState& ListSortState() {
  static TListSortState state;
  return state;
}

TBatchList::TBatchList() = default;
TBatchList::~TBatchList() = default;

std::string TBatchList::GroupKey(const std::string& fileName) {
  const std::string lower = LowerCaseAscii(fileName);
  return lower.substr(0, lower.size() - platform::ExtractFileExt(lower).size());
}

std::string_view TBatchList::GroupKeyOf(const std::string& fileName) {
  return std::string_view(fileName).substr(0, fileName.size() - platform::ExtractFileExt(fileName).size());
}

bool TBatchList::TGroupKeyLess::operator()(std::string_view a, std::string_view b) const {
  const size_t n = std::min(a.size(), b.size());
  // Keys of one folder share a long prefix: equal bytes are skipped eight at a time.
  size_t i = 0;
  for (uint64_t wa, wb; i + 8 <= n; i += 8) {
    std::memcpy(&wa, a.data() + i, 8);
    std::memcpy(&wb, b.data() + i, 8);
    if (wa != wb) break;
  }
  for (; i < n; ++i) {
    const auto ca = static_cast<unsigned char>(a[i] >= 'A' && a[i] <= 'Z' ? a[i] + 32 : a[i]);
    const auto cb = static_cast<unsigned char>(b[i] >= 'A' && b[i] <= 'Z' ? b[i] + 32 : b[i]);
    if (ca != cb) return ca < cb;
  }
  return a.size() < b.size();
}

platform::TBlockPool& TBatchList::GroupNodes() {
  // The node of the standard library's map: its links and the value.
  return GroupNodePool<sizeof(std::_Rb_tree_node<TGroups::value_type>)>();
}

TRenInfo* TBatchList::Add(std::unique_ptr<TRenInfo> item) {
  if (!IsValidUtf8(item->FileName))
    throw EInvalidPathException("The name is not valid UTF-8 and cannot be renamed safely: " + Printable(item->FileName));
  const std::string_view key = GroupKeyOf(item->FileName);
  // Listings come sorted, so most new keys go after the last one: no search for those.
  const bool last = Groups.empty() || Groups.key_comp()(Groups.rbegin()->first, key);
  auto [first, end] = last ? std::pair(Groups.end(), Groups.end()) : Groups.equal_range(key);
  auto found = Groups.end();
  for (auto group = first; group != end; ++group) {
    bool twin = false;
    for (TRenInfo* member : group->second) {
      if (member->FileName == item->FileName) throw EAlreadyInListException(member);
      twin = twin || member->ExtLower == item->ExtLower;
    }
    if (!twin && found == Groups.end()) found = group;
  }
  TPairMembers& members = found != Groups.end() ? found->second : Groups.emplace_hint(end, key, TPairMembers{})->second;
  TRenInfo* raw = item.get();
  if (!members.empty() && raw->IsFile) {
    const TRenInfo* leader = members.front();
    bool first = false;
    if (leader->IsVideo)
      first = false;
    else if (raw->IsVideo)
      first = true;
    else if (leader->IsAudio)
      first = false;
    else if (raw->IsAudio || raw->IsImage)
      first = true;
    members.insert(first ? members.begin() : members.end(), raw);
  } else {
    members.push_back(raw);
  }
  if (members.size() == 2) ++pairedGroups_;
  const bool leaderIsMedia = members.front()->HasMediaKind();
  for (size_t i = 0; i < members.size(); ++i) members[i]->PairFollower = i > 0 && leaderIsMedia;
  Items.push_back(std::move(item));
  return raw;
}

namespace {

// An empty path or a shortcut file is skipped (false); else path becomes the absolute path
// without its trailing "/" (the root stays "/"), so one folder never enters the list twice.
bool AbsolutePathToAdd(std::string_view given, std::string& path) {
  path.assign(given);
  if (path.empty() || IsShortcutFile(path)) {
    path.clear();
    return false;
  }
  // Paths from folder listings are normal already and keep their one copy.
  if (!platform::IsNormalAbsolutePath(path)) path = platform::ExpandFileName(path);
  if (path.size() > 1 && path.back() == '/') path.pop_back();  // as ExcludeTrailingSlash, without a copy
  return true;
}

// The rest of the add once the path was looked at (known: with what info told; exists: whether
// anything, a dangling link included, stands there).
// made: the item a worker made of the path already (detached), or nullptr.
TAddResult AddLookedUpPath(TBatchList& list, std::string& path, bool isFile, bool known, bool exists,
                           const platform::TFileStat& info, TRenInfo*& item, std::unique_ptr<TRenInfo> made = nullptr) {
  item = nullptr;
  if (!known && !exists) return arNotFound;
  std::unique_ptr<TRenInfo> owned;
  if (made) {
    // The item holds the path's string; a name the list refuses gives it back to be reported.
    if (!IsValidUtf8(made->FileName)) {
      path = std::move(made->FileName);
      return arInvalidUtf8;
    }
    owned = std::move(made);
    owned->Attach();
  } else {
    owned = std::make_unique<TRenInfo>(path, isFile);
    if (known) owned->SetKnownFileInfo(info);
  }
  owned->OwnerItems = &list;
  try {
    item = list.Add(std::move(owned));
    return arAdded;
  } catch (const EAlreadyInListException& e) {
    item = e.Item;
    return arAlreadyInList;
  } catch (const EInvalidPathException&) {
    return arInvalidUtf8;
  }
}

// An add of this many paths or more has its items' room prepared (about half a slab of items).
constexpr size_t kPrepareItemsFrom = 1024;

// A path a look-up thread could not prepare (no memory there), which the calling thread adds itself.
constexpr uint8_t kRedoHere = 2;

// One piece of paths looked up on the worker, from position First of the given list.
struct TLookedUpPiece {
  size_t First = 0;
  std::vector<std::string> Paths;
  std::vector<uint8_t> Skipped;
  std::vector<platform::TFileStat> Infos;
  std::vector<uint8_t> Known;
  std::vector<uint8_t> Exists;
  // The items made beside the look-ups (nullptr where the calling thread makes its own).
  std::vector<std::unique_ptr<TRenInfo>> Items;
};

}  // namespace

TAddResult AddPathToList(TBatchList& list, const std::string& given, bool isFile, std::string& path, TRenInfo*& item) {
  item = nullptr;
  if (!AbsolutePathToAdd(given, path)) return arSkipped;
  platform::TFileStat info;
  const bool known = platform::StatPath(path, info);
  return AddLookedUpPath(list, path, isFile, known, known || platform::PathExists(path), info, item);
}

namespace {

// The paths of one add as its worker reads them: a copy in one block of the caller's list, or the
// caller's own strings, which the items then take over without a copy.
class TGivenPaths {
public:
  explicit TGivenPaths(const std::vector<std::string>& given) {
    // Copying 100,000 strings one by one cost the window's thread as much as a tenth of the add.
    size_t total = 0;
    for (const std::string& path : given) total += path.size();
    bytes_.reserve(total);
    ends_.reserve(given.size());
    for (const std::string& path : given) {
      bytes_ += path;
      ends_.push_back(bytes_.size());
    }
  }
  explicit TGivenPaths(std::vector<std::string>&& given) : owned_(std::move(given)), taken_(true) {}
  size_t Count() const { return taken_ ? owned_.size() : ends_.size(); }
  std::string_view At(size_t at) const {
    if (taken_) return owned_[at];
    const size_t begin = at == 0 ? 0 : ends_[at - 1];
    return std::string_view(bytes_).substr(begin, ends_[at] - begin);
  }
  // The path at `at` made ready to add, as AbsolutePathToAdd makes it (false: skipped). A path of
  // the caller's own that needs no change is moved into path. The list is read at a position
  // again only where this threw, and then nothing was moved from there.
  bool Prepare(size_t at, std::string& path) {
    if (taken_ && platform::IsNormalAbsolutePath(owned_[at]) && !IsShortcutFile(owned_[at])) {
      path = std::move(owned_[at]);
      if (path.size() > 1 && path.back() == '/') path.pop_back();
      return true;
    }
    return AbsolutePathToAdd(At(at), path);
  }

private:
  std::string bytes_;
  std::vector<size_t> ends_;
  std::vector<std::string> owned_;
  bool taken_ = false;
};

void AddGivenPaths(TBatchList& list, std::shared_ptr<TGivenPaths> given, bool isFile, const TAddPathHandler& onPath) {
  // The items' memory is made ready on another thread while the disk is asked: touching fresh
  // pages first cost the window's thread most of the time it takes to make an item.
  struct TPreparedRoom {
    bool Asked;
    explicit TPreparedRoom(size_t count) : Asked(count >= kPrepareItemsFrom) {
      if (!Asked) return;
      PrepareItems(count);
      TBatchList::GroupNodes().Prepare(count);
    }
    ~TPreparedRoom() {
      if (!Asked) return;
      EndPrepareItems();
      TBatchList::GroupNodes().EndPrepare();
    }
  } room(given->Count());
  list.Items.reserve(list.Items.size() + given->Count());
  // The disk is asked on a worker, a piece at a time, and the calling thread (the window's)
  // attaches each piece as it comes, in order, with its turns between: however slow the disk,
  // it never waits on it. A stop drops the worker, which ends after its piece.
  // The worker reads the paths, and takes over the caller's own; this thread reads again only a
  // path the worker gave back untouched, once the worker is done with its piece.
  TWorkerFeed<TLookedUpPiece> feed([given, isFile](TWorkerFeed<TLookedUpPiece>::TSink& sink) {
    // A piece takes a small part of a turn's interval however slow the disk, so that a stop
    // costs little and the pieces stay small.
    TPieceSize size(8, 8192);
    const size_t paths = given->Count();
    for (size_t first = 0; first < paths && !sink.Stopped();) {
      TLookedUpPiece piece;
      piece.First = first;
      const size_t count = std::min(size.Get(), paths - first);
      piece.Paths.resize(count);
      piece.Skipped.assign(count, 0);
      piece.Exists.assign(count, 0);
      piece.Items.resize(count);
      const auto began = std::chrono::steady_clock::now();
      // The look-up threads each take their share whole: its absolute paths, their look-ups, and
      // the items, which the calling thread then only attaches to the list.
      const auto prepare = [&piece, &given, first](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) {
          try {
            piece.Skipped[i] = !given->Prepare(first + i, piece.Paths[i]);
          } catch (const std::exception&) {
            piece.Skipped[i] = kRedoHere;  // no memory for the path here: the calling thread tries
            piece.Paths[i].clear();
          }
        }
      };
      const auto make = [&piece, isFile](size_t from, size_t to) {
        // The share's items are set apart in one go: the look-up threads would otherwise pass
        // the pool's lock back and forth for every item.
        size_t count = 0;
        for (size_t i = from; i < to; ++i) count += !piece.Skipped[i] && piece.Known[i];
        const platform::TBlockPool::TReserve reserve(ItemPool(), count);
        for (size_t i = from; i < to; ++i) {
          if (piece.Skipped[i] || !piece.Known[i]) continue;
          try {
            // The item takes the path's string; it is the item's FileName from here on.
            piece.Items[i] = TRenInfo::MakeDetached(std::move(piece.Paths[i]), isFile);
            piece.Items[i]->SetKnownFileInfo(piece.Infos[i]);
          } catch (const std::exception&) {
            piece.Items[i].reset();  // the calling thread tries again
          }
        }
      };
      platform::StatPaths(piece.Paths, piece.Infos, piece.Known, make, prepare);
      // What cannot be looked at may still be a dangling link, which counts as there.
      for (size_t i = 0; i < count; ++i)
        if (!piece.Skipped[i] && !piece.Known[i]) piece.Exists[i] = platform::PathExists(piece.Paths[i]);
      size.Took(std::chrono::steady_clock::now() - began);
      first += count;
      if (!sink.Put(std::move(piece))) return;
    }
  });
  while (std::optional<TLookedUpPiece> piece = feed.Next()) {
    for (size_t i = 0; i < piece->Paths.size(); ++i) {
      TRenInfo* item = nullptr;
      TAddResult result;
      if (piece->Skipped[i] == kRedoHere)
        result = AddPathToList(list, std::string(given->At(piece->First + i)), isFile, piece->Paths[i], item);
      else if (piece->Skipped[i])
        result = arSkipped;
      else
        result = AddLookedUpPath(list, piece->Paths[i], isFile, piece->Known[i] != 0, piece->Exists[i] != 0,
                                 piece->Infos[i], item, std::move(piece->Items[i]));
      // An item made on the worker holds the path's string.
      if (!onPath(piece->First + i, result, item ? item->FileName : piece->Paths[i], item)) return;
    }
  }
}

}  // namespace

void AddPathsToList(TBatchList& list, const std::vector<std::string>& given, bool isFile, const TAddPathHandler& onPath) {
  if (given.empty()) return;
  AddGivenPaths(list, std::make_shared<TGivenPaths>(given), isFile, onPath);
}

void AddPathsToList(TBatchList& list, std::vector<std::string>&& given, bool isFile, const TAddPathHandler& onPath) {
  if (given.empty()) return;
  AddGivenPaths(list, std::make_shared<TGivenPaths>(std::move(given)), isFile, onPath);
}

namespace {

std::string BarePath(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Moves each of paths through the changes, in their order: a path that a change moved (itself or
// a folder above it) gets where it stands now, one that went (a change to "") gets "". The marks
// say which paths a change touched. A folder's contents are the keys from "folder/" up to (not
// including) "folder0", '0' being the byte after '/'; a path may be listed more than once.
std::vector<uint8_t> FollowThrough(std::vector<std::string>& paths, const std::vector<TPathChange>& changes) {
  std::vector<uint8_t> moved(paths.size(), 0);
  std::multimap<std::string, size_t> at;
  for (size_t i = 0; i < paths.size(); ++i) at.emplace(paths[i], i);
  std::vector<std::pair<std::string, size_t>> hits;
  for (const TPathChange& change : changes) {
    // An undo of a large batch hands over as many changes as it had pairs.
    ServeWorkTurn();
    const std::string from = BarePath(change.From);
    if (from.empty()) continue;
    const std::string to = change.To.empty() ? std::string() : BarePath(change.To);
    hits.clear();
    const auto [first, last] = at.equal_range(from);
    for (auto it = first; it != last; ++it) hits.emplace_back(it->first, it->second);
    at.erase(first, last);
    const std::string inside = from == "/" ? from : from + "/";
    std::string past = inside;
    past.back() = static_cast<char>('/' + 1);
    for (auto it = at.lower_bound(inside); it != at.end() && it->first < past;) {
      hits.emplace_back(it->first, it->second);
      it = at.erase(it);
    }
    for (auto& [path, slot] : hits) {
      moved[slot] = 1;
      if (to.empty()) {
        paths[slot].clear();
        continue;
      }
      paths[slot] = to + path.substr(from.size());
      at.emplace(paths[slot], slot);
    }
  }
  return moved;
}

// Puts the list's items back in the order they had (order), each followed item in the place of
// the one it replaces; returns the followed items.
std::vector<TRenInfo*> PutInPlaces(TBatchList& list, const std::vector<TRenInfo*>& order,
                                   const std::unordered_map<TRenInfo*, TRenInfo*>& replacement) {
  std::unordered_map<TRenInfo*, std::unique_ptr<TRenInfo>> owned;
  owned.reserve(list.Items.size());
  for (auto& item : list.Items) {
    TRenInfo* raw = item.get();
    owned.emplace(raw, std::move(item));
  }
  list.Items.clear();
  std::vector<TRenInfo*> followed;
  for (TRenInfo* item : order) {
    const auto replaced = replacement.find(item);
    TRenInfo* wanted = replaced != replacement.end() ? replaced->second : item;
    auto found = owned.find(wanted);
    if (found == owned.end()) continue;
    list.Items.push_back(std::move(found->second));
    owned.erase(found);
    if (replaced != replacement.end()) followed.push_back(wanted);
  }
  return followed;
}

}  // namespace

std::vector<TRenInfo*> FollowPathChanges(TBatchList& list, const std::vector<TPathChange>& changes) {
  if (changes.empty() || list.Items.empty()) return {};
  std::vector<std::string> target;
  target.reserve(list.Items.size());
  for (const auto& item : list.Items) target.push_back(item->FileName);
  const std::vector<uint8_t> moved = FollowThrough(target, changes);

  std::vector<TRenInfo*> leaving;
  for (size_t i = 0; i < moved.size(); ++i)
    if (moved[i]) leaving.push_back(list.Items[i].get());
  if (leaving.empty()) return {};
  // The new items take the places of the ones they follow; the others keep theirs.
  std::vector<TRenInfo*> order;
  order.reserve(list.Items.size());
  for (const auto& item : list.Items) order.push_back(item.get());
  std::unordered_map<TRenInfo*, TRenInfo*> replacement;
  std::vector<std::unique_ptr<TRenInfo>> gone = list.ExtractItems(leaving);
  std::unordered_map<TRenInfo*, size_t> slotOf;
  for (size_t i = 0; i < order.size(); ++i) slotOf.emplace(order[i], i);
  for (const std::unique_ptr<TRenInfo>& old : gone) {
    // Each new place is looked up on disk: a large undo follows many items, a slow disk takes
    // long over each, and the list is whole between two of them.
    ServeWorkTurn();
    const std::string& path = target[slotOf.at(old.get())];
    if (path.empty()) continue;
    std::string added;
    TRenInfo* item = nullptr;
    if (AddPathToList(list, path, old->IsFile, added, item) != arAdded || !item) continue;
    item->Checked = old->Checked;
    replacement.emplace(old.get(), item);
  }
  std::vector<TRenInfo*> followed = PutInPlaces(list, order, replacement);
  TRenInfo::LoadFilesInfo(followed);
  return followed;
}

TFollowedPaths TakeFollowedPaths(const TBatchList& list) {
  TFollowedPaths taken;
  taken.Entries.resize(list.Items.size());
  for (size_t i = 0; i < list.Items.size(); ++i) {
    const TRenInfo& item = *list.Items[i];
    TFollowedPaths::TEntry& entry = taken.Entries[i];
    entry.Item = &item;
    entry.From = item.FileName;
    entry.IsFile = item.IsFile;
  }
  return taken;
}

void LookUpFollowedPaths(TFollowedPaths& paths, const std::vector<TPathChange>& changes) {
  std::vector<std::string> target;
  target.reserve(paths.Entries.size());
  for (const TFollowedPaths::TEntry& entry : paths.Entries) target.push_back(entry.From);
  const std::vector<uint8_t> moved = FollowThrough(target, changes);
  size_t kept = 0;
  for (size_t i = 0; i < paths.Entries.size(); ++i) {
    if (!moved[i]) continue;
    TFollowedPaths::TEntry& entry = paths.Entries[i];
    entry.To.clear();
    std::string path;
    if (!target[i].empty() && AbsolutePathToAdd(target[i], path)) {
      entry.Known = platform::StatPath(path, entry.Info);
      entry.Exists = entry.Known || platform::PathExists(path);
      entry.To = std::move(path);
    }
    if (kept != i) paths.Entries[kept] = std::move(entry);
    ++kept;
  }
  paths.Entries.resize(kept);
}

std::vector<TRenInfo*> ApplyFollowedPaths(TBatchList& list, const TFollowedPaths& paths) {
  if (paths.Entries.empty() || list.Items.empty()) return {};
  std::unordered_map<const TRenInfo*, const TFollowedPaths::TEntry*> entryOf;
  entryOf.reserve(paths.Entries.size());
  for (const TFollowedPaths::TEntry& entry : paths.Entries) entryOf.emplace(entry.Item, &entry);
  // Only an item still in the list under the path it was taken with follows.
  std::vector<TRenInfo*> leaving, order;
  order.reserve(list.Items.size());
  for (const auto& item : list.Items) {
    order.push_back(item.get());
    const auto found = entryOf.find(item.get());
    if (found != entryOf.end() && found->second->From == item->FileName && found->second->IsFile == item->IsFile)
      leaving.push_back(item.get());
  }
  if (leaving.empty()) return {};
  std::unordered_map<TRenInfo*, TRenInfo*> replacement;
  std::vector<std::unique_ptr<TRenInfo>> gone = list.ExtractItems(leaving);
  for (const std::unique_ptr<TRenInfo>& old : gone) {
    const TFollowedPaths::TEntry& entry = *entryOf.at(old.get());
    if (entry.To.empty()) continue;
    std::string path = entry.To;
    TRenInfo* item = nullptr;
    if (AddLookedUpPath(list, path, old->IsFile, entry.Known, entry.Exists, entry.Info, item) != arAdded || !item)
      continue;
    item->Checked = old->Checked;
    replacement.emplace(old.get(), item);
  }
  return PutInPlaces(list, order, replacement);
}

void FollowPaths(std::vector<std::string>& paths, const std::vector<TPathChange>& changes) {
  if (changes.empty() || paths.empty()) return;
  const std::vector<uint8_t> moved = FollowThrough(paths, changes);
  // A path that went leaves the list.
  size_t kept = 0;
  for (size_t i = 0; i < paths.size(); ++i) {
    if (moved[i] && paths[i].empty()) continue;
    if (kept != i) paths[kept] = std::move(paths[i]);
    ++kept;
  }
  paths.resize(kept);
}

void TBatchList::RemoveFromGroup(TRenInfo* item) {
  auto [group, end] = Groups.equal_range(GroupKeyOf(item->FileName));
  while (group != end && std::find(group->second.begin(), group->second.end(), item) == group->second.end()) ++group;
  if (group == end) return;
  TPairMembers& members = group->second;
  const size_t before = members.size();
  members.erase(std::remove(members.begin(), members.end(), item), members.end());
  if (before >= 2 && members.size() < 2) --pairedGroups_;
  if (members.empty()) {
    Groups.erase(group);
    return;
  }
  members.front()->PairFollower = false;
  // The key must not outlive the path it views: a member that stays lends it its own.
  if (group->first.data() == item->FileName.data()) {
    auto node = Groups.extract(group);
    node.key() = GroupKeyOf(node.mapped().front()->FileName);
    Groups.insert(std::move(node));
  }
}

std::unique_ptr<TRenInfo> TBatchList::Extract(TRenInfo* item) {
  auto it = std::find_if(Items.begin(), Items.end(), [&](const auto& p) { return p.get() == item; });
  if (it == Items.end()) return nullptr;
  RemoveFromGroup(item);
  if (ExtractedHook()) ExtractedHook()(*item);
  std::unique_ptr<TRenInfo> owned = std::move(*it);
  Items.erase(it);
  return owned;
}

void TBatchList::Remove(TRenInfo* item) { Extract(item); }

std::vector<std::unique_ptr<TRenInfo>> TBatchList::ExtractItems(const std::vector<TRenInfo*>& items) {
  const std::unordered_set<TRenInfo*> wanted(items.begin(), items.end());
  std::vector<std::unique_ptr<TRenInfo>> out;
  std::vector<std::unique_ptr<TRenInfo>> kept;
  kept.reserve(Items.size());
  for (auto& p : Items) (wanted.count(p.get()) ? out : kept).push_back(std::move(p));
  Items = std::move(kept);
  // The list holds only what stays from here on; what leaves goes from its group and is handed to
  // whoever points at it one by one, the window keeping its turns when most of a large list leaves.
  for (const std::unique_ptr<TRenInfo>& item : out) {
    RemoveFromGroup(item.get());
    if (ExtractedHook()) ExtractedHook()(*item);
    ServeWorkTurn();
  }
  return out;
}

namespace {

// From how many items, or how many bytes of their metadata, a free is large enough to give the
// allocator's free pages back to the system.
constexpr size_t kLargeFreeItems = 1000;
constexpr int64_t kLargeFreeMetadataBytes = int64_t{16} << 20;

// Frees items on the freeing thread (free_aside.h): freeing a hundred thousand items with what
// they read from their files takes as long as the allocator makes it, and the window does not wait
// for it. They are out of the list already, and whoever pointed at them was told when they were
// taken out; they leave the metadata store here, which only the window's thread touches. After a
// large free the memory goes back to the system, which would otherwise see the program keep it all.
void FreeItems(std::vector<std::unique_ptr<TRenInfo>>& items) {
  if (items.empty()) {
    items.shrink_to_fit();
    return;
  }
  const int64_t metadataBefore = MetadataStore().Bytes();
  const size_t count = items.size();
  for (const std::unique_ptr<TRenInfo>& item : items) MetadataStore().LeaveBeforeFreeing(*item);
  const bool large = count >= kLargeFreeItems || metadataBefore - MetadataStore().Bytes() >= kLargeFreeMetadataBytes;
  auto held = std::make_shared<std::vector<std::unique_ptr<TRenInfo>>>(std::move(items));
  items.clear();
  items.shrink_to_fit();
  FreeAsideRun([held = std::move(held), large] {
    for (std::unique_ptr<TRenInfo>& item : *held) {
      FreeHook()(*item);
      item.reset();
    }
    held->clear();
    held->shrink_to_fit();
    if (large) platform::GiveMemoryBack();
  });
}

}  // namespace

void TBatchList::RemoveItems(const std::vector<TRenInfo*>& items) {
  std::vector<std::unique_ptr<TRenInfo>> gone = ExtractItems(items);
  FreeItems(gone);
}

void TBatchList::Swap(TBatchList& other) noexcept {
  // The group keys view the items' own paths, which stay where they are.
  Items.swap(other.Items);
  Groups.swap(other.Groups);
  std::swap(pairedGroups_, other.pairedGroups_);
}

void TBatchList::Clear() {
  Groups.clear();
  pairedGroups_ = 0;
  std::vector<std::unique_ptr<TRenInfo>> gone = std::move(Items);
  Items.clear();
  FreeItems(gone);
}

int32_t TBatchList::CheckedCount() const {
  return static_cast<int32_t>(std::count_if(Items.begin(), Items.end(), [](const auto& p) { return p->Checked; }));
}

void TBatchList::Move(int32_t from, int32_t to) {
  if (from < 0 || to < 0 || from >= Count() || to >= Count() || from == to) return;
  auto item = std::move(Items[static_cast<size_t>(from)]);
  Items.erase(Items.begin() + from);
  Items.insert(Items.begin() + to, std::move(item));
}

bool TBatchList::CheckByMask(bool uncheckMatching, bool invert, const std::string& mask, bool isRegex) {
  std::unique_ptr<TRegex> regex;
  std::unique_ptr<TFileMask> wildcard;
  if (isRegex) {
    regex = std::make_unique<TRegex>(mask, false);
    regex->Compile();
  } else {
    wildcard = std::make_unique<TFileMask>(mask.find('*') == std::string::npos ? "*" + mask + "*" : mask);
  }
  // The marks change only once every name was tested: a command given up or stopped halfway
  // would leave a list that is neither the old nor the asked-for one.
  const TRegexOperation operation(Items.size());
  std::vector<std::pair<TRenInfo*, bool>> marks;
  for (auto& item : Items) {
    if (!WorkTurn()) return false;
    if (item->Checked && !uncheckMatching) continue;
    std::string name = platform::ExtractFileName(item->FileName);
    bool match;
    if (regex) {
      try {
        match = regex->Exec(name);
      } catch (const ERegExprMatch&) {
        break;  // the operation knows why
      }
    } else {
      if (name.find('.') == std::string::npos) name += '.';
      match = wildcard->Matches(name);
    }
    if (invert) match = !match;
    marks.emplace_back(item.get(), uncheckMatching ? !match : match);
  }
  operation.RaiseIfGivenUp();
  for (const auto& [item, mark] : marks) item->Checked = mark;
  return true;
}

namespace {

struct TSortKey {
  TRenInfo* Item = nullptr;
  size_t Index = 0;  // position before the sort
  std::string Text;
  TDateTime Date = 0;
  std::string SubSecond;     // value of Field + "SubSecond"
  std::string SubSecField;   // value of Field with its first "date" replaced by "SubSec"
};

int Sign(int32_t r) { return r < 0 ? -1 : (r > 0 ? 1 : 0); }

int CompareBytes(const std::string& a, const std::string& b) {
  const int r = a.compare(b);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

}  // namespace

bool SortItemsByColumn(std::vector<std::unique_ptr<TRenInfo>>& items, const TColumn& column, bool descending) {
  if (!column.Sortable) return false;

  const bool isDate = column.IsDateColumn();
  std::string subSecName;
  if (isDate && !column.Field.empty()) {
    const std::string lower = LowerCaseAscii(column.Field);
    const size_t at = lower.find("date");
    subSecName = column.Field;
    if (at != std::string::npos) subSecName.replace(at, 4, "SubSec");
  }
  // The keys are taken and sorted apart from the list, which stays as it is until the end: the
  // window may take its turns meanwhile (a column of metadata reads every file).
  std::vector<TSortKey> keys(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    ServeWorkTurn();
    TSortKey& k = keys[i];
    k.Item = items[i].get();
    k.Index = i;
    k.Text = column.GetSortValue(*k.Item);
    if (isDate) {
      k.Date = ParseDateTimeText(k.Text);
      if (!column.Field.empty()) {
        k.SubSecond = k.Item->GetMetadataValue(column.Field + "SubSecond");
        k.SubSecField = k.Item->GetMetadataValue(subSecName);
      }
    }
  }
  // Values read again for the keys were stopped: a key may be missing, so the order stays.
  if (WorkStopped()) return false;
  TListSortState& state = ListSortState();
  state.SortColumn = TColumn::CreateCopy(column);
  state.SortDescending = descending;
  auto subSecond = [&](const TSortKey& a, const TSortKey& b) {
    if (column.Field.empty()) return 0;
    const int r = CompareBytes(a.SubSecond, b.SubSecond);
    return r != 0 ? r : CompareBytes(a.SubSecField, b.SubSecField);
  };
  auto textCompare = [&](const TSortKey& a, const TSortKey& b) {
    ServeWorkTurn();
    int r = Sign(NaturalCompare(a.Text, b.Text));
    if (r == 0 && isDate) r = subSecond(a, b);
    return descending ? -r : r;
  };
  auto dateCompare = [&](const TSortKey& a, const TSortKey& b) {
    if (a.Date == 0 || b.Date == 0) return textCompare(a, b);
    int r = a.Date < b.Date ? -1 : (a.Date > b.Date ? 1 : 0);
    if (r == 0) r = subSecond(a, b);
    return descending ? -r : r;
  };
  if (isDate)
    MergeSortStable(keys, dateCompare);
  else
    MergeSortStable(keys, textCompare);

  std::vector<std::unique_ptr<TRenInfo>> sorted;
  sorted.reserve(items.size());
  for (const TSortKey& k : keys) sorted.push_back(std::move(items[k.Index]));
  items = std::move(sorted);
  return true;
}

}  // namespace zelv
