// fuzz-corpus: js
// Arbitrary script text run by the engine over three items: the natives, the prelude and the
// conversions must hold whatever a script does, and a run always ends.
#include <memory>
#include <string>
#include <vector>

#include "items/ren_info.h"
#include "metadata/base/meta_data.h"
#include "script/script_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zelv;
  static const bool init = [] {
    script_test_hooks::SetTimeoutMs(200);
    return true;
  }();
  (void)init;
  std::vector<std::unique_ptr<TRenInfo>> owned;
  std::vector<TRenInfo*> items;
  for (const char* name : {"/tmp/zelv-fuzz/a.jpg", "/tmp/zelv-fuzz/b.txt", "/tmp/zelv-fuzz/c"}) {
    owned.push_back(std::make_unique<TRenInfo>(name, true));
    TRenInfo& item = *owned.back();
    item.NewName = item.Name + item.Ext;
    item.NewPath = item.Path;
    item.MetaReader = std::make_unique<TMetaData>();
    item.MetaReader->AddValue("Artist", "Ann");
    item.CsvValues = std::make_unique<std::vector<std::string>>(std::vector<std::string>{"one", "two"});
    item.ExifToolLoaded = true;
    items.push_back(&item);
  }
  const std::string text(reinterpret_cast<const char*>(data), size);
  const size_t split = text.find('\x01');
  TBatchMethod_Script_QuickJS engine;
  engine.Items = items;
  engine.PreScript = split == std::string::npos ? std::string() : text.substr(split + 1);
  engine.Script = text.substr(0, split);
  engine.ApplyTo = size > 0 ? static_cast<uint8_t>(data[0] % 3) : 0;
  engine.Execute();
  return 0;
}
