// Replace: finds search terms (tag templates, "*" as a wildcard) or one regular expression in the
// chosen part of every selected item's new name and replaces every match, or only the N-th, with
// a tag template evaluated per item.
#pragma once

#include "methods/batch_method.h"

namespace zelv {

class TBatchMethodReplace : public TBatchMethod {
public:
  // Search terms separated by "/" or "\", or one regular expression; a tag template either way.
  std::string SearchText;
  std::string ReplaceWith;  // tag template
  bool CaseSensitive = false;
  uint8_t ApplyTo = atName;
  bool RegularExpressions = false;
  int32_t Occurrence = 0;  // 0 every match, N only the N-th

  std::string GetCaption() const override;
  void Apply(const TRenInfoList& items, bool testMode) override;
  std::string GetId() const override { return "replace"; }
  int32_t GetTypeBit() const override { return 64; }
  TMethodSettings Settings() const override;
};

}  // namespace zelv
