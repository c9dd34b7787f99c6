/*
 * Converts window placements, method defaults, text lists and favourite folders to and from JSON.
 * The loaders share one error scheme: without a skipped vector the first bad element throws, and
 * what was loaded before it stays in place; with one, the bad element is left out and its message
 * collected. The two map classes check the outer value before they clear, so a wrong type leaves
 * the old content untouched. The savers build fresh JSON values and change nothing in the lists.
 */
#include "core/config_lists.h"

#include <limits>

#include "platform/exception.h"

namespace zelv {
namespace {

// Integers outside 32 bits count as a value of another type: they cannot be a placement.
void ReadInt32(const TJSONObject& object, const char* name, int32_t& field) {
  // The field is written only when a fitting integer is found, so what it held before acts as the
  // default. A value such as 100.0 is a float to the JSON library and is passed over.
  auto it = object.find(name);
  if (it == object.end() || !it->is_number_integer()) return;
  // Unsigned values need a branch of their own: 18446744073709551615 read as int64 would turn into
  // -1 and pass the range check below.
  if (it->is_number_unsigned()) {
    const auto v = it->get<uint64_t>();
    if (v <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) field = static_cast<int32_t>(v);
    return;
  }
  const auto v = it->get<int64_t>();
  if (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max())
    field = static_cast<int32_t>(v);
}

void RequireObject(const TJSONObject& value, const std::string& what) {
  if (!value.is_object())
    throw EJSONError(what + " must be a JSON object, but is " + value.type_name());
}

}  // namespace

void TWindowSize::LoadFromJSON(const TJSONObject& object) {
  // A lookup by name in a non-object finds nothing, so without this check an array or a text would
  // load as a placement full of defaults.
  RequireObject(object, "A window placement");
  ReadInt32(object, "width", Width);
  ReadInt32(object, "height", Height);
  ReadInt32(object, "left", Left);
  ReadInt32(object, "top", Top);
  ReadInt32(object, "monitors", Monitors);
  if (auto it = object.find("maximized"); it != object.end() && it->is_boolean()) Maximized = it->get<bool>();
}

TJSONObject TWindowSize::SaveToJSON() const {
  TJSONObject object = TJSONObject::object();
  // A width of 99 or less, the unset -1 included, leaves no member, so a new placement loaded from
  // this JSON has -1 again; 100 is written.
  if (Width > 99) object["width"] = Width;
  if (Height > 99) object["height"] = Height;
  // Negative positions are real on a screen left of or above the main one, so no value is filtered
  // out here.
  object["left"] = Left;
  object["top"] = Top;
  if (Monitors > 1) object["monitors"] = Monitors;
  if (Maximized) object["maximized"] = true;
  return object;
}

void TWindowSizeList::LoadFromJSON(const TJSONObject* object, std::vector<std::string>* skipped) {
  if (!object) return;
  RequireObject(*object, "Window placements");
  // Pointers handed out by Find end here, because the map owns the placements.
  ClearItems();
  for (const auto& [name, value] : object->items()) {
    // Stored only after it has loaded, so a failing member leaves no half-filled entry under its
    // name.
    auto size = std::make_unique<TWindowSize>();
    try {
      size->LoadFromJSON(value);
    } catch (const Exception& e) {
      if (!skipped) throw;
      skipped->push_back("windowsizes." + name + ": " + e.Message());
      continue;
    }
    items_[name] = std::move(size);
  }
}

TJSONObject TWindowSizeList::SaveToJSON() const {
  TJSONObject object = TJSONObject::object();
  for (const auto& [name, size] : items_) object[name] = size->SaveToJSON();
  return object;
}

TWindowSize* TWindowSizeList::Find(const std::string& formName) {
  auto it = items_.find(formName);
  return it == items_.end() ? nullptr : it->second.get();
}

TWindowSize& TWindowSizeList::GetOrAdd(const std::string& formName) {
  // A new name first gets an empty pointer, which the next line fills; SaveToJSON and Find's
  // callers rely on no slot staying empty.
  auto& slot = items_[formName];
  if (!slot) slot = std::make_unique<TWindowSize>();
  return *slot;
}

void TMethodDefaults::LoadFromJSON(const TJSONObject* object, std::vector<std::string>* skipped) {
  if (!object) return;
  RequireObject(*object, "Method defaults");
  ClearItems();
  for (const auto& [id, value] : object->items()) {
    if (!value.is_object()) {
      const std::string message = "methods.defaults." + id + " must be a JSON object, but is " + value.type_name();
      if (!skipped) throw EJSONError(message);
      skipped->push_back(message);
      continue;
    }
    items_[id] = value;
  }
}

TJSONObject TMethodDefaults::SaveToJSON() const {
  TJSONObject object = TJSONObject::object();
  for (const auto& [id, settings] : items_) object[id] = settings;
  return object;
}

// The pointer leads into the map: a later Set for the same id changes what it shows, and
// ClearItems or a load ends it.
const TJSONObject* TMethodDefaults::Find(const std::string& methodId) const {
  auto it = items_.find(methodId);
  return it == items_.end() ? nullptr : &it->second;
}

void TMethodDefaults::Set(const std::string& methodId, TJSONObject settings) {
  // Must come before the loop, since erasing by name from a non-object throws an error of the JSON
  // library instead. Erasing a member that is absent does nothing.
  if (!settings.is_object()) throw EArgumentException("Method defaults must be a JSON object");
  // What a method does to one list (on or off, its note, its condition) is no default for the
  // next method of its kind.
  for (const char* name : {"active", "description", "condition"}) settings.erase(name);
  items_[methodId] = std::move(settings);
}

bool JSONTextForm(const TJSONObject& value, std::string& text) {
  if (value.is_string()) {
    text = value.get<std::string>();
    return true;
  }
  if (value.is_number() || value.is_boolean()) {
    // 12 becomes "12" and true becomes "true", so such an element is written back as a JSON
    // string.
    text = value.dump();
    return true;
  }
  return false;
}

void LoadStringList(const TJSONObject* array, std::vector<std::string>& list, std::vector<std::string>* skipped) {
  // Cleared before the null check, unlike in the map loaders: here a missing array means an empty
  // list.
  list.clear();
  if (!array || !array->is_array()) return;
  for (const TJSONObject& element : *array) {
    std::string text;
    if (JSONTextForm(element, text)) {
      list.push_back(std::move(text));
      continue;
    }
    const std::string message = std::string("A list element must be a text, but is ") + element.type_name();
    if (!skipped) throw EJSONError(message);
    skipped->push_back(message);
  }
}

TJSONObject StringListToJSON(const std::vector<std::string>& list) {
  // Starting from an explicit array makes an empty list come out as [] and not as null.
  TJSONObject array = TJSONObject::array();
  for (const std::string& text : list) array.push_back(text);
  return array;
}

void LoadFavFolders(const TJSONObject* array, std::vector<TFavFolder>& list, std::vector<std::string>* skipped) {
  list.clear();
  if (!array || !array->is_array()) return;
  for (const TJSONObject& element : *array) {
    TFavFolder folder;
    bool ok = element.is_object();
    if (ok) {
      auto name = element.find("name");
      auto value = element.find("value");
      // The order matters: both iterators are compared with end before either is read. A name read
      // before a bad value is dropped with the local folder.
      ok = name != element.end() && value != element.end() && JSONTextForm(*name, folder.Name) &&
           JSONTextForm(*value, folder.Value);
    }
    if (ok) {
      list.push_back(std::move(folder));
      continue;
    }
    const std::string message = "A favourite folder must be an object with \"name\" and \"value\": " + element.dump();
    if (!skipped) throw EJSONError(message);
    skipped->push_back(message);
  }
}

TJSONObject FavFoldersToJSON(const std::vector<TFavFolder>& list) {
  TJSONObject array = TJSONObject::array();
  for (const TFavFolder& folder : list) array.push_back(TJSONObject{{"name", folder.Name}, {"value", folder.Value}});
  return array;
}

}  // namespace zelv
