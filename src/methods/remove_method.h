// Remove: deletes characters from the chosen part of every selected item's new name: a span by
// start and count, search terms or a regular expression, diacritics, word or non-word characters,
// upper- or lower-case letters, listed characters, digits or non-digits; several kinds only at the
// start or the end of the text.
#pragma once

#include "methods/batch_method.h"

namespace zelv {

// What the Remove method removes.
enum : uint8_t {
  rtPosition = 0,
  rtPattern = 1,
  rtDiacritics = 2,
  rtWordChars = 3,
  rtNonWordChars = 4,
  rtUpperCase = 5,
  rtLowerCase = 6,
  rtCharList = 7,
  rtNumbers = 8,
  rtNotNumbers = 9,
};

// Where the pattern and character-class kinds may match.
enum : uint8_t {
  rlAnywhere = 0,
  rlStart = 1,
  rlEnd = 2,
};

class TBatchMethodRemove : public TBatchMethod {
public:
  uint8_t RemoveType = rtPosition;
  std::string Start = "1";  // tag template of the first position
  std::string Count = "1";  // tag template of the number of characters
  std::string Pattern;      // search terms separated by "/" or "\", or one regular expression
  std::string CharList;     // characters to remove
  std::string CharExceptions;  // characters to keep (word, non-word, digit and non-digit kinds)
  bool Backwards = false;
  bool CaseSensitive = false;
  uint8_t ApplyTo = atName;
  bool RegularExpressions = false;
  uint8_t Location = rlAnywhere;

  std::string GetCaption() const override;
  // Throws ERegExpr, before any item is changed, when the expression of the pattern or a
  // character-class kind does not compile or the pattern expression is empty.
  void Apply(const TRenInfoList& items, bool testMode) override;
  std::string GetId() const override { return "remove"; }
  int32_t GetTypeBit() const override { return 8; }
  TMethodSettings Settings() const override;

private:
  void ApplyPlainPattern(const TRenInfoList& items);
  // The expression of the pattern and character-class kinds with the location added; "" for the
  // other kinds.
  std::string BuildExpression() const;
};

std::string RemoveTypeToStr(uint8_t value);
uint8_t StrToRemoveType(const std::string& text);
std::string RemoveLocationToStr(uint8_t value);
uint8_t StrToRemoveLocation(const std::string& text);

}  // namespace zelv
