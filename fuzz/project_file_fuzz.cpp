// fuzz-corpus: none
// A project file, JSON or the older INI form, read as the window opens one: its methods made, its
// long texts cut and refused, its kept keys handed over. A file that loads keeps no text past the
// bound. It is read twice: whole, and keeping only its first methods (the rest read past and
// counted), as the window reads a project aside.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "batch/method_list_file.h"
#include "batch/method_list_read.h"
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

  // Kept short, the read builds no more than it keeps and counts what it read past.
  constexpr uint64_t kKeep = 2;
  zelv::TMethodListRead read = zelv::ReadMethodListFile(path, kKeep);
  const auto list = read.Object.find("methods");
  if (!read.Ini && list != read.Object.end() && list->is_array() &&
      (list->size() > kKeep || read.MethodCount < list->size()))
    std::abort();
  zelv::TMethodObjectList kept;
  std::unique_ptr<zelv::TNameCollisionRule> keptRule;
  zelv::TMethodListSettings keptSettings;
  zelv::LoadMethodListRead(read, kept, keptRule, keptSettings, nullptr);
  if (!read.Ini && kept.size() > std::min<size_t>(methods.size(), kKeep)) std::abort();
  return 0;
}
