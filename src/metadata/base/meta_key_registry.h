// The process-wide registry of field names: every name a reader stored, by lower-cased key, with
// the file types it was seen in. The dialogs, the columns, the tags and the script console offer
// its lists. It only grows, within caps: one file's reading adds at most so many names, and the
// registry holds at most so many, so crafted files cannot fill the program with names. A name the
// caps refuse is still stored with its file's values; it is only not offered in the lists.
//
// The lists are kept sorted as names arrive and handed out as shared snapshots: reading one costs
// nothing while no new name came in. Files may be read on worker threads: the registry takes
// their names under its own lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "metadata/base/meta_file_read.h"
#include "metadata/base/meta_types.h"

namespace zelv {

// One entry of the key registry.
struct TMetaKey {
  std::string Name;  // the spelling of the first registration
  TMetaFileTypes FileTypes = 0;  // every type the key was seen in
};

using TMetaKeyRegistry = std::unordered_map<std::string, TMetaKey>;

// How many names the registry takes, and how many bytes they may cost (a name's cost is its key,
// its spelling, the entry's fixed share, and its place and copy in every list it may join).
struct TMetaKeyLimits {
  size_t FileKeys = 2000;  // new names from one file's reading
  size_t FileBytes = size_t{2} << 20;
  size_t Keys = 50000;  // names in the registry
  size_t Bytes = size_t{32} << 20;
};

// What one name costs the registry.
size_t MetaKeyCost(const std::string& key, const std::string& name);

// Every field name registered in this run, by lower-cased key. Names may join it from other
// threads: hold MetaKeyRegistryLock while looking at it.
const TMetaKeyRegistry& MetaKeyRegistry();
std::shared_lock<std::shared_mutex> MetaKeyRegistryLock();
// The cost of every name in the registry together.
size_t MetaKeyRegistryBytes();
// Adds key under name with types, or adds types to the key's entry. Returns false when the key is
// not in the registry afterwards: the caps of the file being read or of the registry refused it.
bool RegisterMetaKey(const std::string& key, const std::string& name, TMetaFileTypes types);

// Empties the registry and its lists (tests and fuzz targets, which read many unrelated inputs).
void ClearMetaKeyRegistry();
// The caps in force; tests set small ones. Returns the caps that were in force before.
const TMetaKeyLimits& MetaKeyLimits();
TMetaKeyLimits SetMetaKeyLimits(const TMetaKeyLimits& limits);
// How often a list was put together since the program started: a list is put together when it
// is read after a name joined it, never on a read that finds it as it was.
uint64_t MetaKeyListBuilds();

// One of the registry's lists of names, sorted case-insensitively: a snapshot that stays as it is
// however the registry grows afterwards.
class TMetaKeyNames {
public:
  using value_type = std::string;
  using const_iterator = std::vector<std::string>::const_iterator;
  using iterator = const_iterator;

  TMetaKeyNames();
  explicit TMetaKeyNames(std::shared_ptr<const std::vector<std::string>> names);

  const_iterator begin() const { return names_->begin(); }
  const_iterator end() const { return names_->end(); }
  size_t size() const { return names_->size(); }
  bool empty() const { return names_->empty(); }
  const std::string& operator[](size_t index) const { return (*names_)[index]; }
  const std::vector<std::string>& Names() const { return *names_; }
  // True when both are the same snapshot (no name joined the list between the two reads).
  bool SameSnapshot(const TMetaKeyNames& other) const { return names_ == other.names_; }

private:
  std::shared_ptr<const std::vector<std::string>> names_;
};

// The names of every registry entry except those seen only in ExifTool output.
TMetaKeyNames MetaKeyNamesAll();
// The names of every registry entry seen in fileType.
TMetaKeyNames MetaKeyNamesOfType(TMetaFileType fileType);

}  // namespace zelv
