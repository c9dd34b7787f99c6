// The structured values of the configuration beside its scalar keys: form placements, the
// default settings of each method kind, and the JSON forms of its text lists.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/json_file.h"

namespace zelv {

// The placement of one form; -1 means none stored.
class TWindowSize {
public:
  int32_t Width = -1;
  int32_t Height = -1;
  int32_t Left = -1;
  int32_t Top = -1;
  int32_t Monitors = 1;  // monitors present when the placement was saved
  bool Maximized = false;

  // Reads each member with the field's current value as the default; a member of another JSON
  // type counts as missing. Throws EJSONError when object is not an object.
  void LoadFromJSON(const TJSONObject& object);
  // "width" and "height" only above 99, "left" and "top" always, "monitors" only above 1,
  // "maximized" only when true.
  TJSONObject SaveToJSON() const;
};

// Form name (compared exactly) to its placement. Enumeration is in name order, which keeps the
// written file stable; the order carries no meaning.
class TWindowSizeList {
public:
  using TMap = std::map<std::string, std::unique_ptr<TWindowSize>>;

  // nullptr leaves the list unchanged; an object replaces the whole list, one placement per
  // member. A member whose value is not an object raises EJSONError; with skipped given it is
  // left out instead and its message added to skipped.
  void LoadFromJSON(const TJSONObject* object, std::vector<std::string>* skipped = nullptr);
  TJSONObject SaveToJSON() const;
  void ClearItems() { items_.clear(); }

  // The stored placement, or nullptr.
  TWindowSize* Find(const std::string& formName);
  // The stored placement; a new one with the defaults is added when there is none.
  TWindowSize& GetOrAdd(const std::string& formName);
  size_t Count() const { return items_.size(); }
  const TMap& Items() const { return items_; }

private:
  TMap items_;
};

// Method id (such as "newname") to the JSON settings object of that method kind.
class TMethodDefaults {
public:
  using TMap = std::map<std::string, TJSONObject>;

  // nullptr leaves the defaults unchanged; an object replaces them with a copy of each member.
  // A member whose value is not an object raises EJSONError; with skipped given it is left out.
  void LoadFromJSON(const TJSONObject* object, std::vector<std::string>* skipped = nullptr);
  TJSONObject SaveToJSON() const;
  void ClearItems() { items_.clear(); }

  // The stored object, or nullptr; the dictionary keeps it.
  const TJSONObject* Find(const std::string& methodId) const;
  // Stores the object without its "active", "description" and "condition" members, replacing
  // what was stored under the id. Throws EArgumentException when settings is not an object.
  void Set(const std::string& methodId, TJSONObject settings);
  size_t Count() const { return items_.size(); }
  const TMap& Items() const { return items_; }

private:
  TMap items_;
};

// One favourite folder: its caption and its path.
struct TFavFolder {
  std::string Name;
  std::string Value;
  bool operator==(const TFavFolder&) const = default;
};

// The text form of a list element: strings as they are, numbers and booleans as JSON writes
// them. False for null, arrays and objects, which have none.
bool JSONTextForm(const TJSONObject& value, std::string& text);

// Empties the list, then adds every element of the array in order. nullptr (or a value that is
// not an array) leaves the list empty. An element without a text form raises EJSONError; with
// skipped given it is left out instead.
void LoadStringList(const TJSONObject* array, std::vector<std::string>& list,
                    std::vector<std::string>* skipped = nullptr);
TJSONObject StringListToJSON(const std::vector<std::string>& list);
// Like LoadStringList for {"name", "value"} objects; an element that is not an object or lacks
// either member (or whose member has no text form) raises EJSONError, or is skipped.
void LoadFavFolders(const TJSONObject* array, std::vector<TFavFolder>& list,
                    std::vector<std::string>* skipped = nullptr);
TJSONObject FavFoldersToJSON(const std::vector<TFavFolder>& list);

}  // namespace zelv
