// Items and runs for the script tests: items made in memory, a run of the engine over them, and
// the run state read back.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/config.h"
#include "items/ren_info.h"
#include "script/batch_file_store.h"
#include "script/script_engine.h"

namespace zelv::test {

class ScriptTest : public testing::Test {
protected:
  void SetUp() override {
    Config.ScriptStrict = false;
    script_test_hooks::SetTimeoutMs(0);
    script_test_hooks::SetFailEngineStart(false);
    script_test_hooks::SetLogLimit(0);
    script_test_hooks::SetTickSource(nullptr);
    TBatchFileStore::Clear();
  }
  void TearDown() override { SetUp(); }

  TRenInfo& Add(const std::string& name, const std::string& folder = "/tmp/items/") {
    owned_.push_back(std::make_unique<TRenInfo>(folder + name, true));
    TRenInfo& item = *owned_.back();
    item.NewName = name;
    item.NewPath = item.Path;
    item.SetError(stOK);
    return item;
  }
  std::vector<TRenInfo*> List() const {
    std::vector<TRenInfo*> list;
    for (const auto& item : owned_) list.push_back(item.get());
    return list;
  }
  // Runs the scripts over every item; true when the run succeeded.
  bool RunScript(const std::string& script, const std::string& preScript = "", uint8_t applyTo = 0) {
    TBatchMethod_Script_QuickJS engine;
    engine.Items = List();
    engine.Script = script;
    engine.PreScript = preScript;
    engine.ApplyTo = applyTo;
    engine.Execute();
    return ScriptRunState().ScriptErrorText.empty();
  }
  // The value of an expression evaluated before the loop, as "type:text".
  std::string Eval(const std::string& expression) {
    RunScript("", "var __v = (" + expression +
                      "); appLog(-1, (__v === null ? 'null' : typeof __v) + ':' + String(__v));");
    if (!ScriptRunState().ScriptErrorText.empty()) return "error:" + ScriptRunState().ScriptErrorText;
    const auto& log = ScriptRunState().ScriptConsoleLog;
    return log.empty() ? std::string("nothing") : log.back();
  }
  std::string NewNames() const {
    std::string out;
    for (const auto& item : owned_) out += (out.empty() ? "" : "|") + item->NewName;
    return out;
  }
  static const std::vector<std::string>& Log() { return ScriptRunState().ScriptConsoleLog; }
  static const std::string& Error() { return ScriptRunState().ScriptErrorText; }

  std::vector<std::unique_ptr<TRenInfo>> owned_;
};

}  // namespace zelv::test
