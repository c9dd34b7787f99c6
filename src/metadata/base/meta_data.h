// The base of every metadata reader: values as text under field names, child readers for
// embedded blocks, and the process-wide registry of every field name seen so far.
//
// Value contract every reader follows: values are valid UTF-8 without NUL or trailing blanks
// and control characters (the dictionary enforces the first two, TMetaData::AddValue the
// rest); field names are capitalised words without separators ("DateTimeOriginal"), looked up
// case-insensitively; the first value of a field wins; a reader's own values win over its
// children's, and children are asked in ascending priority; integers are decimal text; dates
// are text that ParseMetaDate reads ("yyyy-mm-dd hh:nn:ss" when a reader computes one);
// "Duration" is in seconds.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "metadata/base/meta_key_registry.h"
#include "metadata/base/meta_types.h"
#include "metadata/base/streams.h"
#include "platform/date_time.h"
#include "platform/exception.h"

namespace zelv {

class TMetaData;

// The field a reader's own values carry when its file's metadata passed the file's reading budget
// (meta_file_read.h): the item keeps what was read, and the details and tags can tell it.
inline constexpr const char* kMetaReadCutName = "MetadataIncomplete";
inline constexpr const char* kMetaReadCutText = "The metadata of the file is too large to read whole; only its first part was read";

// A key is not where a list expected it (a dictionary key missing from the registry).
class EListError : public Exception {
public:
  using Exception::Exception;
};

// A floating value to an integer; NaN, infinities and values out of range give 0, since C++
// leaves those conversions undefined and the values come from files.
int32_t FloatToInt32(double value);
int64_t FloatToInt64(double value);

// A reader's own values: lower-cased key to value, plus the file types recorded in the key
// registry for keys first added through it.
class TMetaDataDictionary {
public:
  using TMap = std::unordered_map<std::string, std::string>;

  TMetaFileTypes FileTypes = 0;

  // Adds the pair unless the key is present (the first value wins) and registers the key; a key
  // the registry's caps refuse keeps its spelling here. The value is cut at its first NUL and
  // made valid UTF-8 (bad bytes become U+FFFD), so it can go into a file name, a JSON file or a
  // view, and cut to kMaxMetaValueBytes; the name is cleaned the same way. Within a file's
  // reading the pair is left when the item's bounds are full (TMetaFileRead::Keep). Empty names
  // or values are not refused here: callers that store directly check that themselves.
  void AddValue(const std::string& name, const std::string& value);
  // Replaces the value of a key (cleaned like AddValue), for readers completing a value they
  // stored earlier; the registry is not touched. A key not present yet is added as AddValue
  // does, so every key has its spelling.
  void SetValue(const std::string& name, const std::string& value);
  // Registers key (lower case) under name with this dictionary's file types; false when the
  // registry's caps refused it.
  bool RegisterKey(const std::string& key, const std::string& name) const;

  bool Contains(const std::string& name) const;
  // The value of name (any case), or nullptr.
  const std::string* Find(const std::string& name) const;
  size_t Count() const { return items_.size(); }
  const TMap& Items() const { return items_; }
  // What the dictionary holds on the heap: each pair's texts, its node and its bucket, and the
  // spellings kept beside them.
  int64_t HeldBytes() const;

  // The spelling of a key (lower case) of this dictionary: the registry's, else the one kept
  // for a key the registry refused, else the key itself.
  std::string NameOf(const std::string& key) const;

  // "Name=Value" for every pair, Name spelt as NameOf gives it, sorted case-insensitively.
  // Throws EListError for a key that has no spelling anywhere.
  std::vector<std::string> GetNameValueList() const;
  // The names of every registry entry except those seen only in ExifTool output, sorted: a
  // snapshot kept up to date as names arrive, so reading it again costs nothing.
  static TMetaKeyNames GetAllKeyNames() { return MetaKeyNamesAll(); }
  // The names of every registry entry seen in fileType, sorted, kept the same way.
  static TMetaKeyNames GetKeyNamesOfType(TMetaFileType fileType) { return MetaKeyNamesOfType(fileType); }

private:
  TMap items_;
  // The spelling of each key the registry's caps refused, by key.
  std::unordered_map<std::string, std::string> ownNames_;
};

// The child readers of a reader, owned, in ascending Priority.
class TMetaDataList {
public:
  TMetaDataList();
  ~TMetaDataList();
  TMetaDataList(const TMetaDataList&) = delete;
  TMetaDataList& operator=(const TMetaDataList&) = delete;

  // Given to every child this list creates.
  TMetaFileTypes FileTypes = 0;

  // Creates a child of class T with the priority, gives it this list's file types and keeps
  // the list in priority order. Children of equal priority keep the order they were added in.
  template <class T>
  T* AddChild(int32_t priority);
  // Takes a reader made elsewhere, like AddChild.
  TMetaData* Add(std::unique_ptr<TMetaData> child, int32_t priority);
  // Takes child out of the list and hands it to the caller; nullptr when it is not there.
  std::unique_ptr<TMetaData> Extract(TMetaData* child);
  // The first child whose class is exactly T (a class derived from T does not match).
  template <class T>
  T* FindChild() const;
  // FindChild, else AddChild. An existing child keeps its priority; further data of the same
  // kind goes into its values, where the first value wins.
  template <class T>
  T* GetOrCreateChild(int32_t priority);

  size_t Count() const { return items_.size(); }
  TMetaData& operator[](size_t index) const { return *items_[index]; }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

private:
  TMetaData* FindExact(const std::type_info& type) const;

  std::vector<std::unique_ptr<TMetaData>> items_;
};

class TMetaData {
public:
  TMetaData();
  virtual ~TMetaData();
  TMetaData(const TMetaData&) = delete;
  TMetaData& operator=(const TMetaData&) = delete;

  TMetaDataList Children;
  // The rank among siblings, lower first; 0 for a reader made by the factory.
  int32_t Priority = 0;
  TMetaFileTypes FileTypes = 0;
  // Where an embedded JPEG preview lies in the reader's file; 0 when there is none.
  int64_t EmbeddedOffset = 0;
  int64_t EmbeddedLength = 0;
  TMetaDataDictionary Values;
  // The last LoadFromFile passed the file's reading budget: not every value of the file is here.
  bool ReadCut = false;
  // Why the last LoadFromFile could not read the file for a passing reason (no descriptors or
  // memory left, an I/O error), "" when it could: the values read before stay, and a value not
  // found may lie in what was not read. A file that is not there, not a regular file or not
  // readable by the user, and a damaged file, are no such reason.
  std::string ReadFailure;
  // Values a reader keeps beside its fields, under the file format's own id, for the item's
  // common keys only: they make no key, column or tag (the ID3 2.3 "TYER" frame, the iTunes
  // release-date item). Readers store the first value of an id only.
  std::unordered_map<std::string, std::string> FormatValues;

  // An XML element or attribute name as a field name: the prefix up to the first ':' goes,
  // "#comment" gives "", the first letter and each letter after '-' or '_' go upper case, then
  // '-' and '_' go (exif:DateTimeOriginal -> DateTimeOriginal, x-default -> XDefault).
  virtual std::string NormalizeKey(const std::string& key) const;
  // Stores value under name with trailing blanks and control characters removed (and
  // anything from a NUL on); nothing when name or the result is empty.
  virtual void AddValue(const std::string& name, const std::string& value);
  // Parses the format from the stream's position; the base reads nothing. Every exception
  // passes to the caller, and values stored before it stay.
  virtual void LoadFromStream(TStream& stream);
  // Opens the file read-only (others keep full access) and calls LoadFromStream, as one file's
  // reading (TMetaFileRead). A reading that passes the file's budget is not an error: the values
  // read stay, ReadCut is set and the field kMetaReadCutName says so. Other exceptions pass to
  // the caller, after the same note when the budget was reached too. A failure of the system to
  // open or read the file sets ReadFailure as well.
  virtual void LoadFromFile(const std::string& fileName);
  // This reader's value of name (any case), even an empty one; else the first non-empty value
  // of the children in priority order.
  virtual std::string GetValue(const std::string& name) const;
  // This reader's FormatValues entry for id, else the first non-empty one of the children in
  // priority order.
  std::string GetFormatValue(const std::string& id) const;
  // GetValue cut at its first '.' and read as an integer; 0 when that fails.
  virtual int32_t GetIntValue(const std::string& name) const;
  // GetValue through ParseMetaDate; 0 when it does not read.
  virtual TDateTime GetDateValue(const std::string& name) const;

  // What the reader and its children hold: their values, format values and their own heads
  // (a derived reader's members counted as a fixed part).
  int64_t HeldBytes() const;
  // Stores the decimal text of value unless it is 0 or name is empty.
  void AddIntValue(const std::string& name, int32_t value);
  // Sets the file types of the reader, its values and its children list.
  void SetFileTypes(TMetaFileTypes types);
  bool HasEmbeddedImage() const;
  // The reader's name as people see it: its class name in capitals without the leading T and a
  // trailing META (TExif gives EXIF, TEmlMeta gives EML).
  std::string ReaderName() const;
  // A copy of the embedded preview, positioned at 0; nullptr when there is none or it lies
  // beyond the end of the file. Throws when the file cannot be opened.
  std::unique_ptr<TMemoryStream> ExtractEmbeddedImage(const std::string& fileName) const;
  // The first non-empty GetValue of names, in order.
  std::string GetFirstValue(const std::vector<std::string>& names) const;
  // GetFirstValue read as an integer (no cut at '.'); 0 when that fails.
  int32_t GetFirstIntValue(const std::vector<std::string>& names) const;

  // Reads "yyyy?mm?dd" and "yyyy?mm?dd?hh?nn?ss..." (EXIF, ISO 8601 and the like; anything
  // after the seconds is ignored); a leading "UTC" marks universal time, which is turned into
  // local time. 0 when the text does not read.
  static TDateTime ParseMetaDate(const std::string& text);

protected:
  // Called first by every LoadFromStream; a hook for readers that reset parse state.
  void BeginParse() {}
};

// The reader of file types only ExifTool reads: it has no parsing of its own; the ExifTool
// bridge stores the values it reports in it.
class TExifToolMeta : public TMetaData {};

// ---- template members ----

template <class T>
T* TMetaDataList::AddChild(int32_t priority) {
  return static_cast<T*>(Add(std::make_unique<T>(), priority));
}

template <class T>
T* TMetaDataList::FindChild() const {
  return static_cast<T*>(FindExact(typeid(T)));
}

template <class T>
T* TMetaDataList::GetOrCreateChild(int32_t priority) {
  if (T* existing = FindChild<T>()) return existing;
  return AddChild<T>(priority);
}

}  // namespace zelv
