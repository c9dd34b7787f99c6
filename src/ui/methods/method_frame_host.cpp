#include "ui/methods/method_frame_host.h"

#include <QFileDialog>

namespace zelv {

namespace {

std::string RunFileDialog(QWidget* parent, const std::string& title, const std::string& filter, bool save) {
  QFileDialog dialog(parent, QString::fromStdString(title), QString(), QString::fromStdString(filter));
  dialog.setObjectName(save ? "SaveDialog1" : "OpenDialog1");
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  // The frame asks its own overwrite question.
  if (save) dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().front().toStdString();
}

TMethodFrameHost MakeHost() {
  TMethodFrameHost host;
  host.ChooseOpenFile = [](QWidget* parent, const std::string& title, const std::string& filter) {
    return RunFileDialog(parent, title, filter, false);
  };
  host.ChooseSaveFile = [](QWidget* parent, const std::string& title, const std::string& filter) {
    return RunFileDialog(parent, title, filter, true);
  };
  return host;
}

}  // namespace

TMethodFrameHost& MethodFrameHost() {
  static TMethodFrameHost host = MakeHost();
  return host;
}

}  // namespace zelv
