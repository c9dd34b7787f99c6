// The helper's error box, loaded only when there is one to show: the helper itself starts
// without the toolkit's widget libraries, which would cost more than its whole hand-off.
#include <QApplication>
#include <QMessageBox>

extern "C" __attribute__((visibility("default"))) void ZelvcmShowErrorBox(const char* text) {
  static int argc = 1;
  static char name[] = "zelvcm";
  static char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Zelvan Studio"), QString::fromUtf8(text), QMessageBox::Ok);
  box.exec();
}
