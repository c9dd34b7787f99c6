// The project's output folder for Move and Copy: a tag template, absolute or relative to each
// item's own folder, that becomes every item's new folder. Not a user method: the project owns
// one and the batch runner runs it first.
#pragma once

#include "methods/batch_method.h"

namespace zelv {

class TBatchMethodOutputFolder : public TBatchMethod {
public:
  std::string OutputFolder;

  std::string GetCaption() const override { return {}; }
  void Apply(const TRenInfoList& items, bool testMode) override;
  std::string GetId() const override { return "outputfolder"; }
  TMethodSettings Settings() const override;
};

}  // namespace zelv
