// fuzz-corpus:
// Arbitrary bytes as a script worker's messages to the program: whatever the worker sends, the
// program reads it within its bounds, applies only what names real items and refuses the rest.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "items/ren_info.h"
#include "metadata/base/meta_data.h"
#include "script/script_engine.h"
#include "script/script_host.h"
#include "script/script_wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zelv;
  // Each input is a run of its own, and a run starts with an empty console log.
  ScriptRunState().ScriptConsoleLog.clear();
  std::vector<std::unique_ptr<TRenInfo>> owned;
  std::vector<TRenInfo*> items;
  for (const char* name : {"/tmp/zelv-fuzz/a.jpg", "/tmp/zelv-fuzz/b.txt"}) {
    owned.push_back(std::make_unique<TRenInfo>(name, true));
    TRenInfo& item = *owned.back();
    item.NewName = item.Name + item.Ext;
    item.NewPath = item.Path;
    item.MetaReader = std::make_unique<TMetaData>();
    item.MetaReader->AddValue("Artist", "Ann");
    item.ExifToolLoaded = true;
    items.push_back(&item);
  }
  TScriptHost host(items, 1 << 20, [] { return uint64_t{0}; });
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::string out;
  for (;;) {
    script_wire::TMsg type{};
    std::string_view payload;
    size_t used = 0;
    uint32_t limit = 0;
    if (script_wire::SplitMessage(rest, &script_wire::WorkerMessageLimit, type, payload, used, limit) !=
        script_wire::TSplit::Whole)
      break;
    rest.remove_prefix(used);
    // Calls that would read files are left out: the fuzzer's inputs name none of the test's.
    if (type == script_wire::TMsg::Call && !payload.empty() && (payload[0] == 5 || payload[0] == 6)) continue;
    if (host.Handle(type, payload, out, false) != TScriptHost::TStatus::Going) break;
    out.clear();
  }
  host.RestoreItems();
  return 0;
}
