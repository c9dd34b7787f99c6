// The helper's error box, loaded only when there is one to show: the helper itself starts
// without the toolkit's widget libraries, which would cost more than its whole hand-off.
#include <QApplication>
#include <QMessageBox>

#include "ui/base/app_icon.h"

extern "C" __attribute__((visibility("default"))) void ZelvcmShowErrorBox(const char* text) {
  static int argc = 1;
  static char name[] = "zelvcm";
  static char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  QApplication::setWindowIcon(zelv::AppIcon());
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Zelvan Studio"), QString::fromUtf8(text), QMessageBox::Ok);
  box.exec();
}
