/*
 * Hands the item list, both scripts and the target part to a QuickJS engine, then reads the run's
 * outcome from the shared script run state. A failed run is remembered together with its script
 * texts, which later decides what is saved as defaults for new methods. Loading and saving as
 * strings must mirror each other's line break escaping.
 */
#include "methods/script_method.h"

#include "core/lang.h"
#include "items/ren_info.h"
#include "script/script_engine.h"

namespace zelv {

TBatchMethodScript::TBatchMethodScript() = default;

std::string TBatchMethodScript::GetCaption() const { return Lang(TLangId::methodname_script); }

void TBatchMethodScript::Apply(const TRenInfoList& items, bool /*testMode*/) {
  TBatchMethod_Script_QuickJS engine;
  engine.Items = items;
  engine.Script = Script;
  engine.PreScript = PreScript;
  engine.ApplyTo = ApplyTo;
  engine.Execute();
  const std::string& error = ScriptRunState().ScriptErrorText;
  // Set on each run, so a later successful run clears the remembered failure and its texts.
  lastRunFailed_ = !error.empty();
  failedScript_ = lastRunFailed_ ? Script : std::string();
  failedPreScript_ = lastRunFailed_ ? PreScript : std::string();
  if (error.empty()) return;
  for (TRenInfo* item : items) {
    item->SetError(stInvalidScript);
    item->ErrorMessage = error;
  }
}

TJSONObject TBatchMethodScript::SaveDefaultsToJSON() const {
  TJSONObject object = SaveToJSON();
  // Editing either script after the failure breaks this match, so the new text is kept; otherwise
  // just the two script keys are overwritten.
  if (lastRunFailed_ && Script == failedScript_ && PreScript == failedPreScript_) {
    object["script"] = kDefaultScript;
    object["prescript"] = "";
  }
  return object;
}

namespace {

// The scripts are JSON-only rows: the older form writes them by hand with escaped line breaks.
const TMethodSetting kSettings[] = {
    JSONOnly(TextSetting("script", &TBatchMethodScript::Script, TBatchMethodScript::kDefaultScript)),
    JSONOnly(TextSetting("prescript", &TBatchMethodScript::PreScript)),
    ApplyToSetting(&TBatchMethodScript::ApplyTo),
};

}  // namespace

TMethodSettings TBatchMethodScript::Settings() const { return kSettings; }

void TBatchMethodScript::LoadFromStrings(const TStringList& values) {
  TBatchMethod::LoadFromStrings(values);
  Script = UnescapeLineBreaks(StringsValue(values, "script"));
  // An empty item script becomes the default body, while an empty pre-batch script stays empty.
  if (Script.empty()) Script = kDefaultScript;
  PreScript = UnescapeLineBreaks(StringsValue(values, "prescript"));
}

void TBatchMethodScript::SaveToStrings(TStringList& values) const {
  TBatchMethod::SaveToStrings(values);
  StringsSetValue(values, "script", EscapeLineBreaks(Script));
  StringsSetValue(values, "prescript", EscapeLineBreaks(PreScript));
}

}  // namespace zelv
