/*
 * Both choosers are preset and share one helper; the other two members start empty, so a caller
 * tests them before the call. The host is built on the first call and handed out by reference, so
 * what a caller assigns to a member holds for later users too.
 */
#include "ui/methods/method_frame_host.h"

#include "ui/base/file_chooser.h"

namespace zelv {

namespace {

std::string RunFileDialog(QWidget* parent, const std::string& title, const std::string& filter, bool save) {
  // The frame asks its own overwrite question.
  const TFileChoice choice{.Title = title, .Filter = filter, .ConfirmOverwrite = false};
  return save ? ChooseFileToSave(parent, choice) : ChooseFileToOpen(parent, choice);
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
