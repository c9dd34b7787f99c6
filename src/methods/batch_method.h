// The base of every renaming method: a description, an active flag, a condition, one operation
// that renames the whole item list in memory, and loading and saving in JSON and in the older
// name=value form. A method only edits items (new name, new folder, new dates, status); it never
// touches a file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/json_file.h"
#include "core/regex.h"
#include "methods/method_condition.h"
#include "methods/method_settings.h"

namespace zelv {

class TRenInfo;

// The items a method runs over, in list order (not owned).
using TRenInfoList = std::vector<TRenInfo*>;
// The older name=value form: one "name=value" entry per line (declared in method_settings.h).

// The part of the new name a method works on.
enum : uint8_t {
  atName = 0,              // the name without its last extension
  atExtension = 1,         // the last extension without its dot
  atNameAndExtension = 2,  // the whole name
};

class TBatchMethod {
public:
  TBatchMethod();
  virtual ~TBatchMethod();
  TBatchMethod(const TBatchMethod&) = delete;
  TBatchMethod& operator=(const TBatchMethod&) = delete;

  std::string Description;
  bool Active = true;
  std::unique_ptr<TBatchMethodCondition> Condition;  // never null, inactive after construction

  // The display name of the method kind (language text).
  virtual std::string GetCaption() const = 0;
  // The renaming work over the whole list, in list order.
  virtual void Apply(const TRenInfoList& items, bool testMode) = 0;
  // The method's own settings in the older name=value form (by default the rows of Settings()
  // that belong to it).
  virtual void LoadFromStrings(const TStringList& values);
  virtual void SaveToStrings(TStringList& values) const;
  // The persistent id ("newname").
  virtual std::string GetId() const = 0;
  // The method-type bit (distinct powers of two; 0 for the output-folder method).
  virtual int32_t GetTypeBit() const { return 0; }
  // The base keys, then each method's own keys (by default the rows of Settings()). Reading takes
  // a default for every absent key or key of another JSON type; an unknown keyword (applyto,
  // condition field, ...) throws.
  virtual void LoadFromJSON(const TJSONObject& object);
  virtual TJSONObject SaveToJSON() const;
  // What a new method of this kind takes over from this one when new methods start with the last
  // used settings.
  virtual TJSONObject SaveDefaultsToJSON() const { return SaveToJSON(); }
  // The method's plain settings in key order, read and written by the four functions above.
  // Empty here; a method whose own keys interleave with custom fields keeps it empty and calls
  // the table functions of method_settings.h itself.
  virtual TMethodSettings Settings() const { return {}; }

  // The common start of an item's turn: false for an item that fails the condition, and for
  // every passing item while the method's templates do not compile (such an item is marked 116
  // unless it carries an error already).
  bool PassesAndCompiled(TRenInfo& item, bool compiled);
  // Whether the item passes the condition. In a run (Execute), an item that has failed already
  // does not: it keeps its result and costs no more work. A condition expression given up on
  // this item's value (a limit, the time budget) fails the item with the reason, and it does not
  // pass.
  bool Passes(TRenInfo& item);
  // The start of an item's turn for the methods that have no condition. In a run (Execute), the
  // searches from here on draw on the item's allowance, the window may take its turn, and an item
  // that has failed in this run, like every item of a stopped run, gives false.
  bool BeginItem(TRenInfo& item);

  // Apply, unless the list is empty, the method is inactive or the run was stopped: the batch
  // runner's way in. An item whose new name the method made longer than kMaxNewNameBytes fails
  // (104, saying so) and gets its own name back.
  void Execute(const TRenInfoList& items, bool testMode);
  // Loads from one line of the older INI form: "methoddescription", "active" and the method's
  // own names.
  void LoadFromParamLine(const std::string& line);

  // "name", "extension", "nameandextension"; throws "Unknown ApplyTo (%d)" for other values.
  static std::string ApplyToToStr(uint8_t value);
  // Lower-cased first; "" and "name" give 0. Throws "ApplyTo not recognized (%s)" otherwise.
  static uint8_t StrToApplyTo(const std::string& text);
  // CR -> "$?$13$:$", then LF -> "$?$10$:$"; and back, in the same order.
  static std::string EscapeLineBreaks(const std::string& text);
  static std::string UnescapeLineBreaks(const std::string& text);
  static void JSONArrayToStrings(const TJSONObject& array, TStringList& lines);
  static TJSONObject StringsToJSONArray(const TStringList& lines);

private:
  void FailOverlongNames(const TRenInfoList& items) const;
  // Open while Execute runs: BeginItem moves it from item to item.
  TRegexItemScope* itemScope_ = nullptr;
};

// Decodes one line of the older parameter form (name:"value";name:"value";...) into name=value
// entries. Pairs without their closing quote and semicolon, and pairs with an empty value, are
// dropped; "$?$34$:$" and "$?$59$:$" in values stand for '"' and ';'.
void DecodeParamLine(TStringList& values, const std::string& line);
// The decoded entries of a parameter line.
TStringList ParamLineToStrings(const std::string& line);
// The value of name in a name=value list (the first entry whose name matches exactly); "" when
// there is none.
std::string StringsValue(const TStringList& values, const std::string& name);
// Whether the list holds an entry for name.
bool StringsHasName(const TStringList& values, const std::string& name);
// Sets name=value, replacing an existing entry of that name.
void StringsSetValue(TStringList& values, const std::string& name, const std::string& value);

// Typed JSON reads with a default for absent keys and keys of another JSON type.
std::string JSONString(const TJSONObject& object, const char* key, const std::string& def = {});
bool JSONBool(const TJSONObject& object, const char* key, bool def);
int32_t JSONInt32(const TJSONObject& object, const char* key, int32_t def);
int64_t JSONInt64(const TJSONObject& object, const char* key, int64_t def);

}  // namespace zelv
