// List: new names taken line by line from a list the user typed or pasted. Line 1 goes to the
// first item of the list, line 2 to the second, and so on; lines may hold tags.
#pragma once

#include <string>
#include <string_view>

#include "methods/batch_method.h"

namespace zelv {

class TBatchMethodList : public TBatchMethod {
public:
  TStringList NewNames;  // one new name (or tag template) per line
  uint8_t ApplyTo = atName;

  std::string GetCaption() const override;
  // The method's condition is not consulted: the lines belong to list positions, not to items
  // that happen to pass a test. Only items whose status is exactly OK get a name.
  void Apply(const TRenInfoList& items, bool testMode) override;
  void LoadFromStrings(const TStringList& values) override;
  void SaveToStrings(TStringList& values) const override;
  std::string GetId() const override { return "list"; }
  int32_t GetTypeBit() const override { return 256; }
  void LoadFromJSON(const TJSONObject& object) override;
  TJSONObject SaveToJSON() const override;
  TMethodSettings Settings() const override;
};

// The lines of a multi-line setting, broken at CR LF, CR or LF; a break at the very end starts
// no further line, so "" gives no line and "\r\n" one empty line.
TStringList ListTextToLines(std::string_view text);
// Every line followed by CR LF (the inverse of ListTextToLines for lines without breaks).
std::string LinesToListText(const TStringList& lines);

}  // namespace zelv
