// Script: the user's JavaScript renames the items. A pre-batch script runs once, the item script
// once per item; its result replaces the chosen part of the new name, and it may also set the new
// folder and the new file dates.
#pragma once

#include <string>

#include "methods/batch_method.h"

namespace zelv {

class TBatchMethodScript : public TBatchMethod {
public:
  static constexpr const char* kDefaultScript = "return item.newBasename;";

  TBatchMethodScript();

  std::string Script = kDefaultScript;
  std::string PreScript;
  uint8_t ApplyTo = atName;

  std::string GetCaption() const override;
  // Every item goes to the script, whatever its status and the condition: the script decides.
  // A failing script marks every item 124 with the failure text.
  void Apply(const TRenInfoList& items, bool testMode) override;
  void LoadFromStrings(const TStringList& values) override;
  void SaveToStrings(TStringList& values) const override;
  // Scripts whose last run failed or timed out are no start for a new method: it gets the default
  // body (and no pre-batch script) instead.
  TJSONObject SaveDefaultsToJSON() const override;
  std::string GetId() const override { return "script"; }
  int32_t GetTypeBit() const override { return 8192; }
  TMethodSettings Settings() const override;

private:
  // The two scripts as they last ran, when that run failed.
  bool lastRunFailed_ = false;
  std::string failedScript_, failedPreScript_;
};

}  // namespace zelv
