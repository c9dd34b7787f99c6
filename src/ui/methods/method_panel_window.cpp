/*
 * Moves an editor widget out of its own layout into a modal dialog and later back to the same
 * place. SetFrame records where the widget came from, and ReleaseFrame uses that record once and
 * clears it. Closing the dialog does not return the widget by itself: that takes ReleaseFrame, a
 * SetFrame with another widget, or the destructor.
 */
#include "ui/methods/method_panel_window.h"

#include <QBoxLayout>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <exception>

#include "core/config.h"
#include "core/lang.h"
#include "ui/base/app_gui_helper.h"
#include "ui/base/message_boxes.h"

namespace zelv {

namespace {

// Shared by all windows of this class; while it is empty, ShowModal passes no replacement for the
// modal loop.
TMethodPanelWnd::TExecHook gExecHook;

}  // namespace

TMethodPanelWnd::TMethodPanelWnd(QWidget* owner) : QDialog(owner) {
  setObjectName("MethodPanelWnd");
  setSizeGripEnabled(true);

  pnlClient = new QWidget(this);
  pnlClient->setObjectName("pnlClient");
  auto* clientLayout = new QVBoxLayout(pnlClient);
  clientLayout->setContentsMargins(0, 0, 0, 0);

  const TDialogButtons buttons = CreateDialogButtons(this, kDesignWidth, QString::fromStdString(Lang(TLangId::txtok)),
                                                     QString::fromStdString(TLang::Translate("Cancel")));
  btnBottom = buttons.Panel;
  btnBottom->setObjectName("btnBottom");
  btnOK = buttons.OK;
  btnCancel = buttons.Cancel;

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pnlClient, 1);
  layout->addWidget(btnBottom);

  connect(btnOK, &QPushButton::clicked, this, &TMethodPanelWnd::accept);
  connect(btnCancel, &QPushButton::clicked, this, &TMethodPanelWnd::reject);

  resize(TAppGuiHelper::ScaleToMainMonitor(kDesignWidth), TAppGuiHelper::ScaleToMainMonitor(kDesignHeight));
  // Comes after resize, so that a restored placement wins over the design size.
  TAppGuiHelper::RestoreFormPlacement(this);
}

TMethodPanelWnd::~TMethodPanelWnd() { ReleaseFrame(); }

void TMethodPanelWnd::SetFrame(QWidget* frame) {
  // Setting the held frame again must not overwrite its recorded origin with pnlClient.
  if (frame == frame_.data()) return;
  ReleaseFrame();
  if (frame == nullptr) return;
  frame_ = frame;
  oldParent_ = frame->parentWidget();
  // isHidden is the widget's own flag, so a frame inside a parent not yet shown does not count as
  // hidden.
  oldHidden_ = frame->isHidden();
  oldLayoutIndex_ = -1;
  if (oldParent_ != nullptr && oldParent_->layout() != nullptr) {
    oldLayoutIndex_ = oldParent_->layout()->indexOf(frame);
    if (oldLayoutIndex_ >= 0) oldParent_->layout()->removeWidget(frame);
  }
  frame->setParent(pnlClient);
  pnlClient->layout()->addWidget(frame);
  // setParent hides a widget, so it has to be shown again.
  frame->show();
}

void TMethodPanelWnd::ReleaseFrame() {
  QWidget* frame = frame_.data();
  frame_.clear();
  if (frame == nullptr) return;
  pnlClient->layout()->removeWidget(frame);
  QWidget* parent = oldParent_.data();
  frame->setParent(parent);
  // A box layout takes the frame back at its old index, say 1 between two neighbours; other
  // layouts can only append it.
  if (parent != nullptr && oldLayoutIndex_ >= 0) {
    if (auto* box = qobject_cast<QBoxLayout*>(parent->layout()))
      box->insertWidget(oldLayoutIndex_, frame);
    else if (parent->layout() != nullptr)
      parent->layout()->addWidget(frame);
  }
  frame->setHidden(oldHidden_);
  oldParent_.clear();
  oldLayoutIndex_ = -1;
}

bool TMethodPanelWnd::ShowModal() {
  return ExecDialog(*this, gExecHook ? std::function<void()>([this] { gExecHook(*this); }) : nullptr);
}

void TMethodPanelWnd::SetExecHookForTesting(TExecHook hook) { gExecHook = std::move(hook); }

void TMethodPanelWnd::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  TAppGuiHelper::ArrangeDialogButtons(btnOK, btnCancel);
  // Spontaneous events come from the window system, such as a restore after minimising, and must
  // not move the window.
  if (!event->spontaneous()) TAppGuiHelper::KeepOnScreen(this);
}

void TMethodPanelWnd::done(int result) {
  try {
    // A failed save is reported, but the dialog still closes with its result.
    TAppGuiHelper::SaveFormPlacement(this);
    Config.Save();
  } catch (const std::exception& e) {
    ShowErrorBox(this, e.what());
  }
  QDialog::done(result);
}

}  // namespace zelv
