// Remove Pattern: deletes every occurrence of one or more search terms (which may hold tags and a
// "*" wildcard), or every match of one regular expression, from the chosen part of every
// selected item's new name.
#pragma once

#include "methods/batch_method.h"

namespace zelv {

class TBatchMethodRemovePattern : public TBatchMethod {
public:
  // The search terms separated by "/" or "\", or one regular expression; may hold tags.
  std::string Pattern;
  bool CaseSensitive = false;
  uint8_t ApplyTo = atName;
  bool RegularExpressions = false;

  std::string GetCaption() const override;
  void Apply(const TRenInfoList& items, bool testMode) override;
  std::string GetId() const override { return "removepattern"; }
  int32_t GetTypeBit() const override { return 16; }
  TMethodSettings Settings() const override;
};

}  // namespace zelv
