/*
 * Asks how a Script method should be loaded and returns lsActive, lsSkip or lsInactive. The
 * constructor fills the controls from Config, ControlChanged keeps the check box in line with the
 * chosen button, and done() writes the choice back to Config after OK. Execute is the entry point
 * and skips the question when Config says not to ask. The answer is always taken from the radio
 * buttons, shown or not.
 */
#include "ui/dialogs/load_script_dialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <algorithm>

#include "core/config.h"
#include "core/lang.h"
#include "ui/base/app_gui_helper.h"
#include "ui/base/message_boxes.h"

namespace zelv {

namespace {

QString Tr(const char* english) { return QString::fromStdString(TLang::Translate(english)); }

TfrmLoadScript::TExecHook gExecHook;

constexpr int kDesignWidth = 420;

}  // namespace

TfrmLoadScript::TfrmLoadScript(QWidget* owner) : QDialog(owner) {
  setObjectName("frmLoadScript");
  setWindowTitle(Tr("Load script"));

  lblText_ = new QLabel(Tr("This method list contains an active Script method. Only load scripts from trusted "
                           "sources.\n\nHow do you want to load the Script method?"),
                        this);
  lblText_->setObjectName("lblText");
  lblText_->setWordWrap(true);
  rbInactive_ = new QRadioButton(Tr("Inactive"), this);
  rbInactive_->setObjectName("rbInactive");
  rbActive_ = new QRadioButton(Tr("Active"), this);
  rbActive_->setObjectName("rbActive");
  rbSkip_ = new QRadioButton(Tr("Skip"), this);
  rbSkip_->setObjectName("rbSkip");
  chkDontAskAgain_ = new QCheckBox(Tr("Don't ask again"), this);
  chkDontAskAgain_->setObjectName("chkDontAskAgain");

  // One button: OK, at the right edge.
  auto* pnlButtons = new QWidget(this);
  pnlButtons->setObjectName("pnlButtons");
  btnOK_ = new QPushButton(QString::fromStdString(Lang(TLangId::txtok)), pnlButtons);
  btnOK_->setObjectName("btnOK");
  btnOK_->setDefault(true);
  // At least 80 wide, wider when the translated caption needs it.
  btnOK_->resize(std::max(80, btnOK_->sizeHint().width()), btnOK_->sizeHint().height());
  pnlButtons->setMinimumSize(kDesignWidth, btnOK_->height());
  pnlButtons->setMaximumHeight(btnOK_->height());

  // As large as its texts need: a short question in a small window.
  lblText_->setMinimumWidth(TAppGuiHelper::ScaleToMainMonitor(kDesignWidth));
  auto* layout = new QVBoxLayout(this);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->addWidget(lblText_);
  layout->addSpacing(6);
  layout->addWidget(rbInactive_);
  layout->addWidget(rbActive_);
  layout->addWidget(rbSkip_);
  layout->addSpacing(6);
  layout->addWidget(chkDontAskAgain_);
  layout->addSpacing(10);
  layout->addWidget(pnlButtons);

  // An empty or unknown state falls through to Inactive.
  const std::string& state = Config.ScriptLoadState;
  (state == "active" ? rbActive_ : state == "skip" ? rbSkip_ : rbInactive_)->setChecked(true);
  // The box says the opposite of the setting: it is ticked when ScriptLoadAsk is false.
  chkDontAskAgain_->setChecked(!Config.ScriptLoadAsk);
  TAppGuiHelper::RestoreFormPlacement(this);

  // Connected after the stored state is in place, so filling the controls triggers nothing; the
  // call at the end brings the check box in line once.
  for (QRadioButton* button : {rbInactive_, rbActive_, rbSkip_})
    connect(button, &QRadioButton::toggled, this, [this] { RunShowingErrors(this, [this] { ControlChanged(); }); });
  connect(btnOK_, &QPushButton::clicked, this, &QDialog::accept);
  ControlChanged();
}

TfrmLoadScript::~TfrmLoadScript() = default;

int32_t TfrmLoadScript::CheckedAnswer() const {
  if (rbActive_->isChecked()) return lsActive;
  if (rbSkip_->isChecked()) return lsSkip;
  return lsInactive;
}

// Skip cannot be combined with not asking again: the box is cleared and disabled. Going back to
// another button enables it but does not restore a tick that was there.
void TfrmLoadScript::ControlChanged() {
  const bool skip = rbSkip_->isChecked();
  if (skip) chkDontAskAgain_->setChecked(false);
  chkDontAskAgain_->setEnabled(!skip);
}

void TfrmLoadScript::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (event->spontaneous()) return;
  RunShowingErrors(this, [this] {
    TAppGuiHelper::ArrangeDialogButton(btnOK_);
    TAppGuiHelper::KeepOnScreen(this);
  });
}

// Runs for OK and for every other way of closing. The placement is saved in both cases, the answer
// only after OK.
void TfrmLoadScript::done(int result) {
  RunShowingErrors(this, [this, result] {
    TAppGuiHelper::SaveFormPlacement(this);
    // Leaves only the lambda; the dialog is still closed by the base call below.
    if (result != QDialog::Accepted) return;
    const int32_t answer = CheckedAnswer();
    Config.ScriptLoadState = answer == lsActive ? "active" : answer == lsSkip ? "skip" : "inactive";
    Config.ScriptLoadAsk = !chkDontAskAgain_->isChecked();
  });
  QDialog::done(result);
}

// The dialog is built even when nothing is asked, because its constructor turns the stored state
// into a checked button. With ScriptLoadAsk false and the state "active" this returns lsActive,
// and no window appears.
int32_t TfrmLoadScript::Execute(QWidget* owner) {
  TfrmLoadScript dialog(owner);
  if (!Config.ScriptLoadAsk) return dialog.CheckedAnswer();
  const bool ok = gExecHook ? ExecDialog(dialog, [&dialog] { gExecHook(dialog); }) : dialog.exec() == QDialog::Accepted;
  // Closing without OK counts as Inactive, whatever button was checked.
  return ok ? dialog.CheckedAnswer() : lsInactive;
}

void TfrmLoadScript::SetExecHookForTesting(TExecHook hook) { gExecHook = std::move(hook); }

}  // namespace zelv
