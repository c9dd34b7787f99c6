// New Case: changes letter case in the chosen part of every selected item's new name, to lower,
// upper, inverse or title case, over the whole text, its first letter, the first letter of every
// word, the matches of a pattern, or a span given by position.
#pragma once

#include "methods/batch_method.h"
#include "tags/text_case.h"

namespace zelv {

// Where the case is applied (NewCaseLocation).
enum : uint8_t {
  clAll = 0,
  clFirstLetter = 1,
  clFirstLetterWord = 2,
  clPattern = 3,
  clPosition = 4,
};

class TBatchMethodNewCase : public TBatchMethod {
public:
  uint8_t NewCaseType = ctLower;  // ctLower, ctUpper, ctInverse, ctTitle (tags/text_case.h)
  uint8_t NewCaseLocation = clAll;
  uint8_t ApplyTo = atName;
  std::string Pattern;  // tag template of the text to find (pattern location)
  bool RegularExpressions = false;
  std::string PosStart;  // position texts (position location); plain text, not templates
  std::string PosCount;
  bool ApplyLowerCaseFirst = false;
  bool IgnoreWordsAllCaps = false;

  std::string GetCaption() const override;
  void Apply(const TRenInfoList& items, bool testMode) override;
  void LoadFromStrings(const TStringList& values) override;
  void SaveToStrings(TStringList& values) const override;
  std::string GetId() const override { return "newcase"; }
  int32_t GetTypeBit() const override { return 2; }
  void LoadFromJSON(const TJSONObject& object) override;
  TJSONObject SaveToJSON() const override;

  // The case conversion the tag modifiers and the user interface share (tags/text_case.h); title
  // case follows the word separators and exceptions of the project bound to the tag parser.
  static std::string ApplyCase(const std::string& text, uint8_t caseType);

  // "lower", "upper", "inverse", "title"; lower-cased first, "" gives lower. Throws
  // "NewCaseType not recognized (%s)" / "Unknown NewCaseType (%d)".
  static uint8_t StrToNewCaseType(const std::string& text);
  static std::string NewCaseTypeToStr(uint8_t value);
  // "all", "firstletter", "firstletter_word", "pattern", "position"; same rules. Throws
  // "NewCaseLocation not recognized (%s)" / "Unknown NewCaseLocation (%d)".
  static uint8_t StrToNewCaseLocation(const std::string& text);
  static std::string NewCaseLocationToStr(uint8_t value);
  // The older keyword that holds both ("uppercase_firstletter", "invert", ...); "" means
  // "lowercase". Throws "CaseType not recognized (%s)".
  static void StrToCaseType(const std::string& text, uint8_t& caseType, uint8_t& location);

private:
  std::string ConvertWorkText(const std::string& text, const TTextCaseRules& rules, const std::string& pattern) const;
};

}  // namespace zelv
