// "zelvcm": the file managers' "Add to Zelvan Studio" runs this with the selected paths.
#include <dlfcn.h>

#include <cstdio>
#include <string>
#include <vector>

#include "integration/context_menu_handler.h"
#include "platform/paths.h"

namespace {

// The box comes from a module beside the helper; without a display, or without the module, the
// text goes to stderr.
void ShowError(const std::string& text) {
  const bool display = !zelv::platform::GetEnv("DISPLAY").empty() || !zelv::platform::GetEnv("WAYLAND_DISPLAY").empty();
  if (display) {
    const std::string module = zelv::platform::ExtractFilePath(zelv::platform::ExecutablePath()) + "zelvcm_box.so";
    if (void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL)) {
      using TShow = void (*)(const char*);
      if (auto show = reinterpret_cast<TShow>(::dlsym(handle, "ZelvcmShowErrorBox"))) {
        show(text.c_str());
        return;
      }
    }
  }
  std::fprintf(stderr, "%s\n", text.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return zelv::RunContextMenuHelper(arguments, &ShowError);
}
