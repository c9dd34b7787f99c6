#include "ui/base/message_boxes.h"

#include <QMessageBox>

#include "core/version.h"

namespace zelv {
namespace {

TMessageBoxHandler& Handler() {
  static TMessageBoxHandler handler;
  return handler;
}

TMsgAnswer Show(QWidget* parent, TMsgKind kind, const std::string& text) {
  if (Handler()) return Handler()(kind, text);
  const QString title = QString::fromUtf8(kProgramName);
  const QString message = QString::fromStdString(text);
  switch (kind) {
    case TMsgKind::Error:
      QMessageBox::critical(parent, title, message);
      return TMsgAnswer::OK;
    case TMsgKind::Information:
      QMessageBox::information(parent, title, message);
      return TMsgAnswer::OK;
    case TMsgKind::Confirmation:
      return QMessageBox::question(parent, title, message, QMessageBox::Ok | QMessageBox::Cancel,
                                   QMessageBox::Cancel) == QMessageBox::Ok
                 ? TMsgAnswer::OK
                 : TMsgAnswer::Cancel;
    case TMsgKind::YesNo:
      return QMessageBox::question(parent, title, message, QMessageBox::Yes | QMessageBox::No) ==
                     QMessageBox::Yes
                 ? TMsgAnswer::Yes
                 : TMsgAnswer::No;
    case TMsgKind::YesNoCancel: {
      const auto answer = QMessageBox::question(parent, title, message,
                                                QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                                                QMessageBox::Cancel);
      if (answer == QMessageBox::Yes) return TMsgAnswer::Yes;
      if (answer == QMessageBox::No) return TMsgAnswer::No;
      return TMsgAnswer::Cancel;
    }
  }
  return TMsgAnswer::OK;
}

}  // namespace

void ShowErrorBox(QWidget* parent, const std::string& text) { Show(parent, TMsgKind::Error, text); }
void ShowExceptionBox(QWidget* parent, const std::string& message) {
  Show(parent, TMsgKind::Error, "Error\n\n" + message);
}
bool RunShowingErrors(QWidget* parent, const std::function<void()>& action) {
  try {
    action();
    return true;
  } catch (const std::exception& e) {
    ShowExceptionBox(parent, e.what());
  } catch (...) {
    ShowExceptionBox(parent, "Unknown error");
  }
  return false;
}
void ShowInfoBox(QWidget* parent, const std::string& text) { Show(parent, TMsgKind::Information, text); }
bool AskYesNo(QWidget* parent, const std::string& text) {
  return Show(parent, TMsgKind::YesNo, text) == TMsgAnswer::Yes;
}
bool AskOKCancel(QWidget* parent, const std::string& text) {
  return Show(parent, TMsgKind::Confirmation, text) == TMsgAnswer::OK;
}
TMsgAnswer AskYesNoCancel(QWidget* parent, const std::string& text) {
  return Show(parent, TMsgKind::YesNoCancel, text);
}
void SetMessageBoxHandler(TMessageBoxHandler handler) { Handler() = std::move(handler); }

}  // namespace zelv
