// New Name: replaces the chosen part of every selected item's new name with one tag template.
#pragma once

#include "methods/batch_method.h"

namespace zelv {

class TBatchMethodNewName : public TBatchMethod {
public:
  std::string Mask;
  uint8_t ApplyTo = atName;
  int32_t TagPage = 0;  // the editor's last tag page; no effect on renaming

  std::string GetCaption() const override;
  void Apply(const TRenInfoList& items, bool testMode) override;
  std::string GetId() const override { return "newname"; }
  int32_t GetTypeBit() const override { return 1; }
  TMethodSettings Settings() const override;
};

}  // namespace zelv
