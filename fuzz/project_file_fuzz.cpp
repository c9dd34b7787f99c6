// fuzz-corpus: none
// A project file, JSON or the older INI form, read as the window opens one: its methods made, its
// long texts cut and refused, its kept keys handed over. A file that loads keeps no text past the
// bound.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "batch/method_list_file.h"
#include "methods/batch_method.h"
#include "platform/exception.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = [] {
    // A small bound, so that cut texts are met in inputs of a few kilobytes.
    zelv::SetMethodTextBoundForTesting(512);
    return "/tmp/zelv-project-fuzz-" + std::to_string(::getpid()) + ".zelv";
  }();
  {
    const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) return 0;
    size_t done = 0;
    while (done < size) {
      const ssize_t n = ::write(out, data + done, size - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::close(out);
    if (done != size) return 0;
  }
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
