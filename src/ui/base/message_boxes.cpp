/*
 * Turns a question or report into a modal box and the button that closed it into an answer. The
 * public functions differ in the kind they pass and in how far they narrow the answer, and their
 * text goes through Show. Show gives way to an installed handler, which is one for the whole
 * program, and builds a real box only when there is none.
 */
#include "ui/base/message_boxes.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>
#include <memory>

#include "core/lang.h"
#include "core/version.h"

namespace zelv {
namespace {

// Made at first use and returned by reference, so that SetMessageBoxHandler can assign to the very
// object that Show tests.
TMessageBoxHandler& Handler() {
  static TMessageBoxHandler handler;
  return handler;
}

TMsgAnswer Show(QWidget* parent, TMsgKind kind, const std::string& text) {
  if (Handler()) return Handler()(kind, text);
  const std::unique_ptr<QMessageBox> box = CreateMessageBox(parent, kind, text);
  switch (box->exec()) {
    case QMessageBox::Yes: return TMsgAnswer::Yes;
    case QMessageBox::No: return TMsgAnswer::No;
    case QMessageBox::Cancel: return TMsgAnswer::Cancel;
    // Ok ends here, like any result not listed above. For a yes/no question such a result must
    // read as No, so that nothing is agreed to without the Yes button.
    default: return kind == TMsgKind::YesNo ? TMsgAnswer::No : TMsgAnswer::OK;
  }
}

}  // namespace

std::string CountWording(long long count, const char* one, const char* many) {
  return TLang::Translate(count == 1 ? one : many);
}

std::unique_ptr<QMessageBox> CreateMessageBox(QWidget* parent, TMsgKind kind, const std::string& text) {
  // Error and Information keep the single Ok button and change the icon; the three questions keep
  // this icon and change the buttons.
  QMessageBox::Icon icon = QMessageBox::Question;
  QMessageBox::StandardButtons buttons = QMessageBox::Ok;
  QMessageBox::StandardButton byDefault = QMessageBox::Ok;
  switch (kind) {
    case TMsgKind::Error: icon = QMessageBox::Critical; break;
    case TMsgKind::Information: icon = QMessageBox::Information; break;
    case TMsgKind::Confirmation:
      buttons = QMessageBox::Ok | QMessageBox::Cancel;
      // Enter pressed without reading must not confirm, so Cancel is the default here; a plain
      // yes/no question defaults to Yes.
      byDefault = QMessageBox::Cancel;
      break;
    case TMsgKind::YesNo:
      buttons = QMessageBox::Yes | QMessageBox::No;
      byDefault = QMessageBox::Yes;
      break;
    case TMsgKind::YesNoCancel:
      buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
      byDefault = QMessageBox::Cancel;
      break;
  }
  auto box = std::make_unique<QMessageBox>(icon, QString::fromUtf8(kProgramName), QString::fromStdString(text),
                                           buttons, parent);
  box->setDefaultButton(byDefault);
  // Messages are plain text (paths may hold "<"), and can be selected and copied, for instance
  // a path or an address to paste elsewhere.
  box->setTextFormat(Qt::PlainText);
  box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  // The box sizes itself by its text only; a short message would cut the title in the title bar.
  // The window manager's title font is not known here, so the window font with room for the
  // title bar's buttons stands in for it.
  const QFontMetrics metrics(box->font());
  // A title 100 pixels wide in a font 16 high asks for 100 + 16 * 8 = 228 pixels.
  const int titleWidth = metrics.horizontalAdvance(box->windowTitle()) + metrics.height() * 8;
  // An item of no height in a new last row, across all columns, widens the box without adding
  // anything visible.
  if (auto* grid = qobject_cast<QGridLayout*>(box->layout()))
    grid->addItem(new QSpacerItem(titleWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                  grid->columnCount());
  return box;
}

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
  // Any answer but Yes is false, also an OK that a handler returns.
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
