// The condition of a method: a test of one field of an item (old or new name, extension,
// folder, full path or a metadata value) against a pattern, by one of seven match types,
// optionally inverted. The same object checks the project's filename validation rules.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/json_file.h"

namespace zelv {

class TRenInfo;
class TRegex;

enum : uint8_t {
  cfName = 0,
  cfNewName = 1,
  cfExt = 2,
  cfNewExt = 3,
  cfPath = 4,
  cfPathAndName = 5,
  cfNewPathAndName = 6,
  cfMetadata = 7,
};

enum : uint8_t {
  cmContains = 0,
  cmStartsWith = 1,
  cmEndsWith = 2,
  cmEquals = 3,
  cmRegex = 4,
  cmLengthShorter = 5,
  cmLengthLonger = 6,
};

class TBatchMethodCondition {
public:
  TBatchMethodCondition();
  ~TBatchMethodCondition();
  TBatchMethodCondition(const TBatchMethodCondition&) = delete;
  TBatchMethodCondition& operator=(const TBatchMethodCondition&) = delete;

  bool Active = false;
  std::string Pattern;
  uint8_t Field = cfName;
  std::string MetadataField;
  uint8_t Match = cmContains;
  bool NotMatching = false;
  int32_t LengthLimit = 0;

  // Store the value and prepare again.
  void SetActive(bool value);
  void SetPattern(const std::string& value);
  void SetMatch(uint8_t value);
  // Compiles the expression or splits the alternatives for the current settings.
  void Prepare();

  // True when the item passes (always true while inactive or with an empty pattern). Throws
  // ERegExpr when the regular expression does not compile, and ERegExprMatch when its search is
  // given up on this item's value (a limit, the time budget): that fails this item alone.
  bool Evaluate(TRenInfo& item);

  void LoadFromJSON(const TJSONObject& object);
  TJSONObject SaveToJSON() const;

private:
  std::unique_ptr<TRegex> regex_;
  bool regexPrepared_ = false;
  std::string regexError_;
  std::unique_ptr<std::vector<std::string>> alternatives_;  // sorted by their case-folded form
  std::vector<std::string> foldedAlternatives_;
};

uint8_t StrToConditionField(const std::string& text);
std::string ConditionFieldToStr(uint8_t field);
uint8_t StrToConditionMatch(const std::string& text);
std::string ConditionMatchToStr(uint8_t match);

}  // namespace zelv
