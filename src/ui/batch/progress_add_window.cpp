#include "ui/batch/progress_add_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QHideEvent>
#include <QKeyEvent>
#include <QShowEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <exception>

#include "core/lang.h"

namespace zelv {

TProgressAdd* ProgressAdd = nullptr;

namespace {

QString Tr(const char* english) { return QString::fromStdString(TLang::Translate(english)); }

constexpr int kBarWidth = 300;

}  // namespace

TProgressAdd::TProgressAdd(QWidget* mainWindow, std::function<void()> onCancel)
    : QDialog(mainWindow), mainWindow_(mainWindow), onCancel_(std::move(onCancel)) {
  setObjectName("ProgressAdd");
  setWindowTitle(Tr("Please Wait"));
  setAttribute(Qt::WA_DeleteOnClose);
  setModal(false);

  lblAddingFiles_ = new QLabel(QString::fromStdString(Lang(TLangId::txtaddingfiles)), this);
  lblAddingFiles_->setObjectName("lblAddingFiles");
  progressBar_ = new QProgressBar(this);
  progressBar_->setObjectName("barProgress");
  progressBar_->setRange(0, 100);
  progressBar_->setValue(0);
  progressBar_->setMinimumWidth(kBarWidth);
  btnCancel_ = new QPushButton(Tr("Cancel"), this);
  btnCancel_->setObjectName("btnCancel");
  connect(btnCancel_, &QPushButton::clicked, this, &TProgressAdd::btnCancelClick);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnCancel_);
  buttons->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->addWidget(lblAddingFiles_);
  layout->addWidget(progressBar_);
  layout->addLayout(buttons);

  // A wait inside a test that gives way to edits leaves the keyboard in the field being typed in:
  // what is typed stops the test and acts once it is over, instead of landing in this window.
  leavesKeyboard_ = TWindowGate::Instance().GivesWay();
  if (leavesKeyboard_) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    btnCancel_->setFocusPolicy(Qt::NoFocus);
  }

  ProgressAdd = this;
}

TProgressAdd::~TProgressAdd() {
  TWindowGate::Instance().ClearStop(this);
  ReleaseMainWindow();
  if (ProgressAdd == this) ProgressAdd = nullptr;
}

void TProgressAdd::SetLabel(const std::string& text) { lblAddingFiles_->setText(QString::fromStdString(text)); }
void TProgressAdd::SetMaximum(int maximum) { progressBar_->setMaximum(maximum); }
void TProgressAdd::SetPosition(int position) { progressBar_->setValue(position); }

bool TProgressAdd::event(QEvent* event) {
  // A system that makes this window active all the same sends it what the user types into the
  // field under it: the keys go on to that field (Esc stays the wait's Cancel).
  const QEvent::Type type = event->type();
  const bool typed = type == QEvent::KeyPress || type == QEvent::KeyRelease || type == QEvent::ShortcutOverride ||
                     type == QEvent::InputMethod;
  QWidget* field = leavesKeyboard_ && mainWindow_ ? mainWindow_->focusWidget() : nullptr;
  if (typed && field && field->isEnabled() &&
      !((type == QEvent::KeyPress || type == QEvent::KeyRelease) &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)) {
    QCoreApplication::sendEvent(field, event);
    return true;
  }
  return QDialog::event(event);
}

void TProgressAdd::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (event->spontaneous()) return;
  if (mainWindow_ && !leavesKeyboard_) {
    // An owner that someone else disabled stays so when this window goes.
    if (mainWindow_->isEnabled()) {
      mainWindow_->setEnabled(false);
      mainWindowDisabled_ = true;
    }
    // Disabling a widget disables its child windows too, this one included; Cancel must still act.
    setEnabled(true);
  }
  progressBar_->setValue(0);
  // The job's Esc is its Cancel, wherever the focus is: in this window, or in the disabled
  // window under it that the system may still send the keys to.
  TWindowGate::Instance().SetStop([this] { btnCancelClick(); }, btnCancel_, this);
}

void TProgressAdd::hideEvent(QHideEvent* event) {
  TWindowGate::Instance().ClearStop(this);
  QDialog::hideEvent(event);
}

// Only the owner's close (when the work ends) takes the window away. The user's close button
// asks for a cancel instead: the work goes on until it sees the cancel and then closes the
// window, so the main window never comes back to life under a running add.
void TProgressAdd::closeEvent(QCloseEvent* event) {
  if (event->spontaneous()) {
    event->ignore();
    btnCancelClick();
    return;
  }
  ReleaseMainWindow();
  if (ProgressAdd == this) ProgressAdd = nullptr;
  event->accept();
}

// Esc is a cancel request as well, never a silent hide that would leave the main window disabled.
void TProgressAdd::reject() { btnCancelClick(); }

void TProgressAdd::btnCancelClick() {
  try {
    if (onCancel_) onCancel_();
  } catch (const std::exception& e) {
    QMessageBox::critical(this, QString::fromStdString(Lang(TLangId::msgtitle_error)), QString::fromStdString(e.what()));
  }
}

void TProgressAdd::ReleaseMainWindow() {
  if (mainWindowDisabled_ && mainWindow_) mainWindow_->setEnabled(true);
  mainWindowDisabled_ = false;
}

// ---- TServedWork

TServedWork::TServedWork(QWidget* owner, std::string label, int64_t steps)
    : owner_(owner), label_(std::move(label)), steps_(steps), turn_([this](uint64_t calls) { return Turn(calls); }) {
  since_.start();
  TWindowGate::Instance().SetStop([this] { cancel_ = true; }, nullptr, this);
}

TServedWork::~TServedWork() {
  TWindowGate::Instance().ClearStop(this);
  if (window_) window_->close();
}

bool TServedWork::Turn(uint64_t calls) {
  if (!window_ && since_.elapsed() >= kShowAfterMs) {
    // Owned by the window the command works in, which it disables while it shows.
    window_ = new TProgressAdd(owner_, [this] { cancel_ = true; });
    window_->SetLabel(label_);
    // Work that cannot tell how far it is (0 steps) shows a busy bar.
    window_->SetMaximum(static_cast<int>(std::clamp<int64_t>(steps_, 0, INT32_MAX)));
    window_->show();
  }
  if (window_ && steps_ > 0) window_->SetPosition(static_cast<int>(std::min<uint64_t>(calls, INT32_MAX)));
  // The gate is held: the window paints, and only this work's own window and Esc take input.
  QCoreApplication::processEvents();
  return !cancel_;
}

}  // namespace zelv
