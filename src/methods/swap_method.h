// Swap: exchanges the text before and after the N-th occurrence of a separator in the chosen part
// of every selected item's new name ("Doe, John" becomes "John, Doe" with the separator ", ").
#pragma once

#include "methods/batch_method.h"

namespace zelv {

class TBatchMethodSwap : public TBatchMethod {
public:
  uint8_t ApplyTo = atName;
  std::string Separator;   // plain text, not a template
  int32_t Occurrence = 1;  // 1 to 10

  std::string GetCaption() const override;
  void Apply(const TRenInfoList& items, bool testMode) override;
  std::string GetId() const override { return "swap"; }
  int32_t GetTypeBit() const override { return 1024; }
  TMethodSettings Settings() const override;
};

}  // namespace zelv
