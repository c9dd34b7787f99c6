// Timestamp: touches no name. Sets the new creation, last-access and last-write times that the
// batch runner later writes to the items' files, from another of the item's times, its image
// date, a fixed date, a shift of the current value, a date read from the file or folder name
// with a pattern, the batch start time, or a metadata field.
#pragma once

#include "methods/batch_method.h"
#include "platform/date_time.h"

namespace zelv {

// TimesToChange bits
enum : uint8_t {
  ttcCreated = 1,
  ttcAccessed = 2,
  ttcModified = 4,
};

// Change: where the new time comes from
enum : uint8_t {
  tscCreated = 0,
  tscAccessed = 1,
  tscModified = 2,
  tscImage = 3,            // the media date, when there is one
  tscAbsolute = 4,         // Year-Month-Day Hour:Minute:Second
  tscRelative = 5,         // the current new value shifted by the six amounts
  tscFileNamePattern = 6,  // read from the old name (without extension) with Pattern
  tscDirNamePattern = 7,   // read from the name of the item's folder with Pattern
  tscNow = 8,              // the batch start time
  tscMetadata = 9,         // the metadata value of MetadataField
};

class TBatchMethodTimestamp : public TBatchMethod {
public:
  static constexpr const char* kDefaultPattern = "<Year>-<Month>-<Day>";

  uint8_t TimesToChange = 0;  // ttcCreated | ttcAccessed | ttcModified
  uint8_t Change = tscCreated;
  int32_t Day = 0, Month = 0, Year = 0;
  int32_t Hour = 0, Minute = 0, Second = 0;
  std::string Pattern;  // "<Year>-<Month>-<Day>" after any load that finds it empty
  std::string MetadataField;

  std::string GetCaption() const override;
  // Consults the items' checked flags instead of the condition.
  void Apply(const TRenInfoList& items, bool testMode) override;
  void LoadFromStrings(const TStringList& values) override;
  void SaveToStrings(TStringList& values) const override;
  std::string GetId() const override { return "timestamp"; }
  int32_t GetTypeBit() const override { return 4096; }
  void LoadFromJSON(const TJSONObject& object) override;
  TJSONObject SaveToJSON() const override;

  // "created", "accessed", "modified", "image", "absolute", "relative", "filenamepattern",
  // "dirnamepattern", "now", "metadata"; lower-cased first, "" gives "absolute". Throws
  // "TimestanmpChnage not recognized (%s)" / "Unknown TimestanmpChange (%d)".
  static uint8_t StrToChange(const std::string& text);
  static std::string ChangeToStr(uint8_t value);
  // Comma-separated "created", "accessed", "modified" (in this order for the bits set); ""
  // is the empty set. Throws "TimestanmpApplyTo not recognized (%s)" for another word.
  static uint8_t StrToTimesToChange(const std::string& text);
  static std::string TimesToChangeToStr(uint8_t value);
};

}  // namespace zelv
