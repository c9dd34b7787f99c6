// TRenInfo: one file or folder of the item list with its old path and the parts derived from it,
// the new name and folder the methods compute, old and new dates, the status of the last batch
// and every value gathered about the item on demand (metadata, ExifTool values, GPS position and
// place names, digests, CSV values).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "items/compact_text.h"
#include "metadata/base/meta_data.h"
#include "platform/date_time.h"
#include "platform/file_times.h"

namespace zelv {

class TRenInfo;
class TBatchList;

using TItemCallback = std::function<void(TRenInfo&)>;

// The full Unicode lower case of another text of the same record, made the first time it is
// read: few items ever need it, and until then it costs two pointers instead of a second copy of
// the path.
class TLowerCaseText {
public:
  explicit TLowerCaseText(const std::string& source) : source_(&source) {}
  TLowerCaseText(const TLowerCaseText&) = delete;
  TLowerCaseText& operator=(const TLowerCaseText&) = delete;

  const std::string& str() const;
  operator const std::string&() const { return str(); }
  friend bool operator==(const TLowerCaseText& a, std::string_view b) { return a.str() == b; }
  friend std::ostream& operator<<(std::ostream& out, const TLowerCaseText& t) { return out << t.str(); }

private:
  const std::string* source_;
  mutable std::unique_ptr<std::string> text_;
};

// A path that is most often another text of the same record (a file's metadata path is the file
// itself): it refers to that text, and holds a copy of its own only when it differs.
class TSameOrOwnText {
public:
  explicit TSameOrOwnText(const std::string& same) : same_(&same) {}
  TSameOrOwnText(const TSameOrOwnText&) = delete;
  TSameOrOwnText& operator=(const TSameOrOwnText&) = delete;
  TSameOrOwnText& operator=(const std::string& text) {
    if (text == *same_)
      own_.reset();
    else
      own_ = std::make_unique<std::string>(text);
    return *this;
  }

  const std::string& str() const { return own_ ? *own_ : *same_; }
  operator const std::string&() const { return str(); }
  bool empty() const { return str().empty(); }
  size_t size() const { return str().size(); }
  friend bool operator==(const TSameOrOwnText& a, std::string_view b) { return a.str() == b; }
  friend std::ostream& operator<<(std::ostream& out, const TSameOrOwnText& t) { return out << t.str(); }

private:
  const std::string* same_;
  std::unique_ptr<std::string> own_;
};

// The members of one pair group in group order; member 0 leads.
using TPairMembers = std::vector<TRenInfo*>;

// Item status codes. 100 is OK; IsStatusOK tells which others do not block the file operation.
enum : int32_t {
  stOK = 100,
  stUnknownError = 101,
  stInvalidChars = 102,
  stNameTooLong = 104,
  stFileExists = 105,
  stSourceNotFound = 107,
  stNoFileName = 108,
  stPossibleDuplicate = 109,
  stInvalidTimestamp = 114,
  stExtensionChanged = 115,
  stInvalidTag = 116,
  stInvalidRegex = 117,
  stPatternNotFound = 118,
  stNoGeoResult = 119,
  stInvalidGeoResult = 120,
  stNoGPSInfo = 122,
  stFolderToOtherDrive = 123,
  stInvalidScript = 124,
  stExifToolError = 125,
  stIgnoreOnDuplication = 127,
  stFilePair = 128,
  stNameOverride = 129,
  stCollisionRuleApplied = 130,
  stProjectValidationFailed = 132,
};

class TRenInfo {
public:
  TRenInfo(const std::string& path, bool isFile);
  ~TRenInfo();
  TRenInfo(const TRenInfo&) = delete;
  TRenInfo& operator=(const TRenInfo&) = delete;

  // ---- Dates (local time, 0 = none) ----
  TDateTime AccessedDate = 0;
  TDateTime NewAccessedDate = 0;
  TDateTime CreatedDate = 0;
  TDateTime NewCreatedDate = 0;
  TDateTime ModifiedDate = 0;
  TDateTime NewModifiedDate = 0;

  // ---- Metadata ----
  std::unique_ptr<TMetaData> MetaReader;  // made by the reader factory for MetadataPath
  uint32_t Width = 0;
  uint32_t Height = 0;
  int32_t Resolution = 0;
  TDateTime MediaDate = 0;
  TCompactText MediaDateSubSec;
  TCompactText FrameRate;
  uint32_t Track = 0;
  uint32_t TrackCount = 0;
  uint32_t Disc = 0;
  uint32_t DiscCount = 0;
  TCompactText Year;

  // ---- GPS position and place names ----
  TCompactText GPSCity;
  TCompactText GPSState;
  TCompactText GPSStateShort;
  TCompactText GPSCountry;
  TCompactText GPSCountryShort;
  double GPSLatDeg = 0, GPSLatMin = 0, GPSLatSec = 0;
  double GPSLngDeg = 0, GPSLngMin = 0, GPSLngSec = 0;
  double GPSAltitude = 0;
  TCompactText GPSLatRef;
  TCompactText GPSLngRef;
  bool GPSExists = false;
  bool GPSLookedUp = false;
  bool GPSParsed = false;

  // ---- Folder counts of the item's folder (files: the folder holding them) ----
  int32_t FileCount = 0;
  int32_t FolderCount = 0;

  // ---- Old path and its parts ----
  bool IsFile = true;
  std::string FileName;       // full old path, no trailing "/"; never changed
  TLowerCaseText FileNameLower{FileName};  // FileName in full Unicode lower case (clash keys)
  std::string Name;           // files: name without the last extension; folders: the whole name
  std::string Path;           // folder holding the item, with a trailing "/"
  std::string Ext;            // last extension with its dot ("" when none); folders too
  std::string ExtLower;       // Ext with A..Z lowered
  TSameOrOwnText MetadataPath{FileName};  // the file read for metadata ("" for a folder without files)
  int64_t Size = -1;          // bytes; -1 = not read (and for folders)

  // ---- New values ----
  std::string NewPath;  // the new folder
  std::string NewName;  // the new name WITH extension: what every method edits
  TCompactText NameOverride;

  // ---- Status ----
  int32_t ErrorCode = 0;
  uint32_t OSErrorCode = 0;
  std::string ErrorMessage;

  // ---- Values on demand ----
  bool ExifToolLoaded = false;
  std::unique_ptr<std::vector<std::string>> CsvValues;
  TCompactText MD5;
  TCompactText SHA1;
  TCompactText FileTypeName;
  TCompactText ScriptLog;
  TCompactText FileContentCache, FileContentKey;
  TCompactText FileLineCache, FileLineKey;
  std::unique_ptr<std::vector<std::string>> SubfolderNames;

  // ---- Media kind of the file ----
  bool IsImage = false;
  bool IsAudio = false;
  bool IsVideo = false;
  bool IsDocument = false;

  // ---- List state ----
  bool Checked = true;
  bool AddedByWatchFolder = false;
  bool PairFollower = false;
  bool DuplicateTarget = false;
  int32_t Index = 0;
  int32_t IconIndex = -1;   // the views look icons up themselves
  int32_t ThumbnailId = 0;
  const TPairMembers* PairGroup = nullptr;  // set by the batch runner on a group's first member
  TBatchList* OwnerItems = nullptr;         // the list the item was added to (not owned)

  // Installed by the batch runner for the length of a run; the runner owns the callbacks, so an
  // item carries two pointers instead of two function objects.
  const TItemCallback* OnGPSLookup = nullptr;
  const TItemCallback* OnLoadExifTool = nullptr;

  // ---- Loading ----
  // (Re)reads size, dates, folder counts and metadata. A vanished path gives size 0 and no dates;
  // a damaged file leaves whatever was read before the damage.
  void LoadFileInfo();
  // Hands the next LoadFileInfo what a look-up on disk has just learnt, so that it need not ask
  // again; any later LoadFileInfo asks the disk itself.
  void SetKnownFileInfo(const platform::TFileStat& info);
  // A fresh reader from the factory for MetadataPath (not loaded: call LoadFileInfo).
  void RecreateMetaReader();

  // ---- Status ----
  // Overwrites unconditionally; callers keep the first error by testing ErrorCode < 101 first.
  void SetError(int32_t code);
  // The status text of the code, ": " and ErrorMessage when there is one; "" outside 100..132.
  std::string GetErrorText() const;

  // ---- New values ----
  std::string GetNewFileName() const;
  std::string GetNewExt() const;
  std::string GetNewBaseName() const;
  bool IsChanged() const;

  // ---- Dates and sizes with their texts ----
  void SetCreatedDate(TDateTime value) { CreatedDate = value; }
  void SetNewCreatedDate(TDateTime value) { NewCreatedDate = value; }
  void SetModifiedDate(TDateTime value) { ModifiedDate = value; }
  void SetNewModifiedDate(TDateTime value) { NewModifiedDate = value; }
  void SetSize(int64_t value) { Size = value; }
  // Texts are made when asked instead of being kept beside each value.
  std::string SizeText() const;
  std::string CreatedDateText() const;
  std::string NewCreatedDateText() const;
  std::string ModifiedDateText() const;
  std::string NewModifiedDateText() const;
  // The form of the path handed to outside programs; Linux has no short names.
  const std::string& ShortFileName() const { return FileName; }

  // ---- Values on demand ----
  std::string GetMetadataValue(const std::string& name) const;
  std::string GetOwnMetadataValue(const std::string& name) const;
  int32_t GetMetadataIntValue(const std::string& name) const;
  TMetaDataDictionary& GetExifToolValues();
  // The dictionary as it stands, without starting ExifTool.
  TMetaDataDictionary& ExifToolValues();
  std::string GetOwnExifToolValue(const std::string& name);
  std::string ExifToolValue(const std::string& name);
  void ReloadExifToolValues();
  std::string GetGPSLatitudeText() const;
  std::string GetGPSLongitudeText() const;
  std::string GetGPSCity();
  std::string GetGPSState();
  std::string GetGPSStateShort();
  std::string GetGPSCountry();
  std::string GetGPSCountryShort();
  void DoGPSLookup();
  std::string GetMediaType() const;
  bool HasMediaKind() const { return IsImage || IsVideo || IsAudio; }
  std::string GetFileTypeName();
  std::string GetPathPart(int32_t index) const;
  const std::vector<std::string>& GetSubfolderNames();
  std::string GetCsvValue(int32_t column) const;
  // Digests of the file content; "" for empty files and files that cannot be read.
  std::string GetMD5();
  std::string GetSHA1();

  // True when the reader reads nothing itself and ExifTool supplies the values.
  bool HasExifToolOnlyReader() const;

private:
  void AddCommonImageKeys();
  void AddCommonAudioKeys();
  void AddCommonVideoKeys();
  void AddCommonDocumentKeys();
  void AddChannelKeys();
  void ParseGPS();
  void SetMediaKinds();
  bool IsKindSwitchedOff() const;

  std::unique_ptr<TMetaDataDictionary> exifToolValues_;
  bool infoKnown_ = false;  // size and dates were just read by SetKnownFileInfo
};

// A follower of a pair group with the group's leader, whose result it copies.
struct TRenInfoPair {
  TRenInfo* Item = nullptr;
  TRenInfo* Leader = nullptr;
};

// Lower-cased new full path -> item, for flagging duplicate targets.
using TRenInfoDictionary = std::map<std::string, TRenInfo*>;

// Runs ExifTool once over a group of items and stores the values in each item's ExifToolValues.
// The ExifTool bridge installs it; without it ExifTool-only files stay without values.
using TExifToolLoader = std::function<void(const std::vector<TRenInfo*>& items)>;
void SetExifToolLoader(TExifToolLoader loader);
// Runs the installed loader once over the items (a failure leaves them without values) and marks
// every one of them as read, so that no item starts ExifTool a second time.
void LoadExifToolValuesOf(const std::vector<TRenInfo*>& items);

}  // namespace zelv
