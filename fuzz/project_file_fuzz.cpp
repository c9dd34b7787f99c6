// fuzz-corpus: none
// A project file, JSON or the older INI form, read as the window opens one: its methods made, its
// long texts cut and refused, its kept keys handed over. A file that loads keeps no text past the
// bound.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "batch/method_list_file.h"
#include "fuzz_input_file.h"
#include "methods/batch_method.h"
#include "platform/exception.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = [] {
    // A small bound, so that cut texts are met in inputs of a few kilobytes.
    zelv::SetMethodTextBoundForTesting(512);
    return "/tmp/zelv-project-fuzz-" + std::to_string(::getpid()) + ".zelv";
  }();
  if (!zelv::fuzz::WriteInputFile(path, data, size)) return 0;
  zelv::TMethodObjectList methods;
  std::unique_ptr<zelv::TNameCollisionRule> rule;
  zelv::TMethodListSettings settings;
  zelv::TJSONObject keys;
  try {
    zelv::TBatchMethodPersist::LoadFromFile(path, methods, rule, settings, &keys);
  } catch (const zelv::Exception&) {
    return 0;
  }
  // What loaded went through the bound: no key it keeps holds a longer text (a throw here is a
  // finding), and its methods write themselves back.
  zelv::RefuseLongTexts(keys, "the kept keys");
  for (const auto& method : methods) (void)method->SaveToJSON();
  return 0;
}
