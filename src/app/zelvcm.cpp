// "zelvcm": the file managers' "Add to Zelvan Studio" runs this with the selected paths.
#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <memory>

#include "integration/context_menu_handler.h"
#include "platform/paths.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  // The toolkit starts only when there is something to show.
  std::unique_ptr<QApplication> app;
  const auto showError = [&](const std::string& text) {
    const bool display = !zelv::platform::GetEnv("DISPLAY").empty() || !zelv::platform::GetEnv("WAYLAND_DISPLAY").empty();
    if (!display) {
      std::fprintf(stderr, "%s\n", text.c_str());
      return;
    }
    if (!app) app = std::make_unique<QApplication>(argc, argv);
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Zelvan Studio"), QString::fromStdString(text), QMessageBox::Ok);
    box.exec();
  };
  return zelv::RunContextMenuHelper(arguments, showError);
}
