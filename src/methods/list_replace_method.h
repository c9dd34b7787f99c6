// List Replace: a table of search-and-replace pairs applied in order to the chosen part of every
// selected item's new name. Search lines may hold tags, the "*" wildcard (with alternatives
// separated by "\") or, for the whole table, regular expressions.
#pragma once

#include "methods/batch_method.h"

namespace zelv {

class TBatchMethodListReplace : public TBatchMethod {
public:
  TStringList SearchList;   // JSON "replace"
  TStringList ReplaceList;  // JSON "replacewith", paired with SearchList by index
  bool CaseSensitive = false;
  uint8_t ApplyTo = atName;
  bool RegularExpressions = false;

  std::string GetCaption() const override;
  void Apply(const TRenInfoList& items, bool testMode) override;
  void LoadFromStrings(const TStringList& values) override;
  void SaveToStrings(TStringList& values) const override;
  std::string GetId() const override { return "listreplace"; }
  int32_t GetTypeBit() const override { return 512; }
  // "replace" or "replacewith" present but not an array throws EJSONError: a damaged table is
  // refused rather than loaded empty and saved over.
  void LoadFromJSON(const TJSONObject& object) override;
  TJSONObject SaveToJSON() const override;
};

}  // namespace zelv
