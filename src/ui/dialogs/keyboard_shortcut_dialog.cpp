/*
 * Edits one shortcut, held in shortcut_ as a key code in the low byte with modifier bits above it.
 * A typed key, a click on a modifier, Clear and Default each build a complete value and pass it to
 * SetShortcut, which stores it and refreshes the key field and the boxes. The boxes are therefore
 * both display and input: ModifiersFromBoxes reads back what SetShortcut put there. Cancel does
 * not restore the earlier value, so Shortcut() counts only when the dialog was accepted.
 */
#include "ui/dialogs/keyboard_shortcut_dialog.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "core/lang.h"
#include "ui/base/app_gui_helper.h"

namespace zelv {

namespace {

QString Tr(const char* english) { return QString::fromStdString(TLang::Translate(english)); }

// The Meta modifier of the check box "Command"; no stored shortcut of this program carries it.
constexpr TShortCut scMeta = 0x1000;
constexpr int kDesignWidth = 320;

}  // namespace

TfrmKeyboardShortcut::TfrmKeyboardShortcut(QWidget* owner) : QDialog(owner) {
  setObjectName("frmKeyboardShortcut");
  setWindowTitle(Tr("Keyboard Shortcut"));
  lblDescription_ = new QLabel(this);
  lblDescription_->setObjectName("lblDescription");
  lblDescription_->setWordWrap(true);
  const auto box = [this](const char* name, const char* caption) {
    auto* check = new QCheckBox(Tr(caption), this);
    check->setObjectName(name);
    // clicked comes from the user and not from setChecked, so SetShortcut can set the boxes
    // without coming back here.
    connect(check, &QCheckBox::clicked, this, [this] { ModifierClick(); });
    return check;
  };
  chkCtrl_ = box("chkCtrl", "Ctrl");
  chkAlt_ = box("chkAlt", "Alt");
  chkOption_ = box("chkOption", "Option");
  chkCommand_ = box("chkCommand", "Command");
  chkShift_ = box("chkShift", "Shift");
  // A hidden box still carries its state: a Meta bit given to SetShortcut ticks chkCommand_ and is
  // read back when the key or another modifier changes.
  chkOption_->setVisible(false);
  chkCommand_->setVisible(false);
  edtKey_ = new QLineEdit(this);
  edtKey_->setObjectName("edtKey");
  edtKey_->setPlaceholderText(Tr("Press key"));
  edtKey_->setToolTip(Tr("Press key"));
  edtKey_->setAlignment(Qt::AlignCenter);
  // The field only displays the key; its text is written by SetShortcut, and key presses are
  // caught in eventFilter.
  edtKey_->setReadOnly(true);
  edtKey_->installEventFilter(this);
  btnClear_ = new QPushButton(Tr("Clear"), this);
  btnClear_->setObjectName("btnClear");
  btnClear_->setAutoDefault(false);
  btnDefault_ = new QPushButton(Tr("Default"), this);
  btnDefault_->setObjectName("btnDefault");
  btnDefault_->setAutoDefault(false);
  const TDialogButtons buttons = CreateDialogButtons(this, kDesignWidth, Tr("OK"), Tr("Cancel"));
  btnOK_ = buttons.OK;
  btnCancel_ = buttons.Cancel;

  auto* layout = new QVBoxLayout(this);
  // The window cannot be resized by hand and follows its content, so a longer description makes it
  // taller.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->addWidget(lblDescription_);
  auto* modifiers = new QHBoxLayout;
  for (QCheckBox* check : {chkCtrl_, chkAlt_, chkOption_, chkCommand_, chkShift_}) modifiers->addWidget(check);
  modifiers->addStretch();
  layout->addLayout(modifiers);
  auto* keyRow = new QHBoxLayout;
  auto* keyLabel = new QLabel(Tr("Key:"), this);
  keyLabel->setBuddy(edtKey_);
  keyRow->addWidget(keyLabel);
  keyRow->addWidget(edtKey_, 1);
  keyRow->addWidget(btnClear_);
  keyRow->addWidget(btnDefault_);
  layout->addLayout(keyRow);
  layout->addSpacing(10);
  layout->addWidget(buttons.Panel);
  lblDescription_->setMinimumWidth(TAppGuiHelper::ScaleToMainMonitor(kDesignWidth, 96));

  connect(btnClear_, &QPushButton::clicked, this, [this] { btnClearClick(); });
  connect(btnDefault_, &QPushButton::clicked, this, [this] { btnDefaultClick(); });
  connect(btnOK_, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);
  // The first key pressed after opening is then already taken as the shortcut's key.
  edtKey_->setFocus();
}

void TfrmKeyboardShortcut::SetDescription(const std::string& text) {
  lblDescription_->setText(QString::fromStdString(text));
}

// The one place that changes shortcut_, so the value, the key field and the boxes stay in step.
// Zero clears all of them.
void TfrmKeyboardShortcut::SetShortcut(TShortCut value) {
  shortcut_ = value;
  // The low byte alone goes into the text, since the modifiers are shown by the boxes.
  edtKey_->setText(QString::fromStdString(ShortcutToTextOrEmpty(static_cast<TShortCut>(value & 0xFF))));
  const QSignalBlocker b1(chkCtrl_), b2(chkAlt_), b3(chkOption_), b4(chkCommand_), b5(chkShift_);
  chkCtrl_->setChecked(value & scCtrl);
  chkAlt_->setChecked(value & scAlt);
  // Option mirrors the Alt bit; when the boxes are read back, that bit comes from chkAlt_.
  chkOption_->setChecked(value & scAlt);
  chkCommand_->setChecked(value & scMeta);
  chkShift_->setChecked(value & scShift);
}

TShortCut TfrmKeyboardShortcut::ModifiersFromBoxes() const {
  TShortCut modifiers = 0;
  if (chkCtrl_->isChecked()) modifiers |= scCtrl;
  if (chkAlt_->isChecked()) modifiers |= scAlt;
  if (chkCommand_->isChecked()) modifiers |= scMeta;
  if (chkShift_->isChecked()) modifiers |= scShift;
  return modifiers;
}

bool TfrmKeyboardShortcut::edtKeyKeyDown(int qtKey) {
  if (qtKey == Qt::Key_Escape) return false;
  // A key without a code of its own (media keys, letters of another alphabet) would be stored
  // as some other key: the shortcut stays as it is.
  const uint8_t code = KeyCodeOfQtKey(qtKey);
  // The code fills the low byte and the modifiers lie above it: code 0x41 with only Command ticked
  // gives 0x1041.
  if (code != 0) SetShortcut(static_cast<TShortCut>(code | ModifiersFromBoxes()));
  // Taken even when it has no code, so that nothing else acts on the key.
  return true;
}

void TfrmKeyboardShortcut::ModifierClick() {
  // Keeps the key and replaces all modifier bits by what the boxes now say.
  SetShortcut(static_cast<TShortCut>((shortcut_ & 0xFF) | ModifiersFromBoxes()));
}

bool TfrmKeyboardShortcut::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edtKey_ && (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Escape) return false;
    // Qt sends this before it looks for a matching shortcut. Accepting it makes the key arrive as
    // an ordinary KeyPress, so a combination already in use can be typed here without running its
    // command.
    if (event->type() == QEvent::ShortcutOverride) {
      event->accept();
      return true;
    }
    // Tab and Return end here as well: while the field has the focus they are entered as keys and
    // neither move the focus nor press OK.
    return edtKeyKeyDown(key->key());
  }
  return QDialog::eventFilter(watched, event);
}

void TfrmKeyboardShortcut::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Spontaneous show events come from the window system, as after minimizing, and need no new
  // arrangement.
  if (!event->spontaneous()) TAppGuiHelper::ArrangeDialogButtons(btnOK_, btnCancel_);
}

}  // namespace zelv
