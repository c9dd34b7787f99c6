// Add: inserts a tag template's text into the chosen part of every selected item's new name, at a
// position given as a number, a text to look for or a regular expression, counted from the start
// or from the end.
#pragma once

#include "methods/batch_method.h"

namespace zelv {

class TBatchMethodAdd : public TBatchMethod {
public:
  std::string Position = "1";  // tag template: a number, a text or a regular expression
  std::string AddText;         // tag template
  bool Backwards = false;
  uint8_t ApplyTo = atName;
  bool RegularExpressions = false;  // Position is an expression; positions then count bytes

  std::string GetCaption() const override;
  void Apply(const TRenInfoList& items, bool testMode) override;
  std::string GetId() const override { return "add"; }
  int32_t GetTypeBit() const override { return 128; }
  TMethodSettings Settings() const override;
};

}  // namespace zelv
