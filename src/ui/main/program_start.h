// The program's main block: an administration run without a window, or the application with
// its configuration, appearance and main window.
#pragma once

#include <QApplication>
#include <functional>
#include <string>
#include <vector>

namespace zelv {

// The application object: an exception that leaves an event handler is shown in the error box
// ("Error", a blank line, the message) and the program goes on.
class TZelvApplication : public QApplication {
public:
  TZelvApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

// Runs one event delivery; an exception is shown in the error box and the event counts as not
// handled.
bool DeliverCatchingExceptions(const std::function<bool()>& deliver);

// Carries out command-line administration words; answers true only when every parameter was
// one of them (the program then ends without a window). None is installed by default.
using TCommandLineHandler = std::function<bool(const std::vector<std::string>& parameters)>;
void SetCommandLineHandler(TCommandLineHandler handler);

// Gives scripts the page texts of PDF files (the script file store asks through this hook).
void InstallPdfPageTextsReader();

// Everything before the main window is created: configuration, appearance, metadata readers.
// The application object must exist.
void PrepareApplication(QApplication& app);

int RunProgram(int argc, char** argv);

}  // namespace zelv
