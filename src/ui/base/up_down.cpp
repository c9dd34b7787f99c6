/*
 * Keeps a bounded integer in step with a line edit in both directions. Arrow clicks and the edit's
 * Up and Down keys both go through Step to SetPosition, which writes the number into the edit. The
 * other way, SyncUpDown parses the typed text, moves the position and then puts the text back as
 * typed.
 */
#include "ui/base/up_down.h"
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include "core/flag_scope.h"

namespace zelv {

// A max below min is raised to min, since std::clamp needs ordered bounds; 5 and 3 give the single
// position 5.
TUpDown::TUpDown(QWidget* parent, int min, int max) : QWidget(parent), min_(min), max_(std::max(min, max)) {
  position_ = min_;
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  btnUp_ = new QToolButton(this);
  btnUp_->setObjectName("btnUp");
  btnUp_->setArrowType(Qt::UpArrow);
  btnDown_ = new QToolButton(this);
  btnDown_->setObjectName("btnDown");
  btnDown_->setArrowType(Qt::DownArrow);
  for (QToolButton* button : {btnUp_, btnDown_}) {
    button->setAutoRepeat(true);
    button->setFixedSize(16, 11);
    button->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(button);
  }
  connect(btnUp_, &QToolButton::clicked, this, [this] { Step(1); });
  connect(btnDown_, &QToolButton::clicked, this, [this] { Step(-1); });
}

void TUpDown::SetPosition(int value) {
  value = std::clamp(value, min_, max_);
  const bool changed = value != position_;
  position_ = value;
  if (!associate_) return;
  const QString text = QString::number(position_);
  // Like the classic control, the edit always shows a newly set position.
  if (changed || associate_->text() != text) associate_->setText(text);
}

// At a limit this returns before SetPosition, so the edit's text stays: with range 0..100 and
// "250" typed, the synced position is 100, Up changes nothing and Down writes 99.
void TUpDown::Step(int delta) {
  const int next = std::clamp(position_ + delta, min_, max_);
  if (next == position_) return;
  SetPosition(next);
}

void TUpDown::SetAssociate(QLineEdit* edit) {
  if (associate_) associate_->removeEventFilter(this);
  associate_ = edit;
  if (associate_) associate_->installEventFilter(this);
}

bool TUpDown::eventFilter(QObject* watched, QEvent* event) {
  if (watched == associate_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // Arrow keys may carry the keypad modifier; with Shift, Ctrl or Alt they go on to the edit.
    if (key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier) {
      if (key->key() == Qt::Key_Up) {
        Step(1);
        return true;
      }
      if (key->key() == Qt::Key_Down) {
        Step(-1);
        return true;
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

// A whole decimal number, optionally signed, with nothing around it; false for anything else
// (a tag, an empty text, a number too large for int).
bool ParseWholeNumber(const QString& text, long long& value) {
  if (text.isEmpty()) return false;
  int i = 0;
  if (text[0] == '-' || text[0] == '+') i = 1;
  if (i >= text.size()) return false;
  // Checked by hand because toLongLong would also accept surrounding spaces.
  for (int j = i; j < text.size(); ++j)
    if (text[j] < '0' || text[j] > '9') return false;
  bool ok = false;
  value = text.toLongLong(&ok);
  return ok;
}

void SyncUpDown(TUpDown* upDown, bool& loading) {
  if (!upDown) return;
  QLineEdit* edit = upDown->Associate();
  if (!edit) return;
  const QString typed = edit->text();
  long long number = 0;
  if (!ParseWholeNumber(typed, number)) return;
  // Clamped while still 64 bits wide, so 5000000000 becomes Max instead of being cut by the cast.
  const int clamped = static_cast<int>(std::clamp<long long>(number, upDown->Min(), upDown->Max()));
  const int selectionStart = edit->selectionStart();
  const int selectionLength = edit->selectedText().size();
  const int cursor = edit->cursorPosition();
  TFlagScope guard(loading);
  upDown->SetPosition(clamped);
  // SetPosition may have rewritten the text, "007" to "7" for instance; setText also drops
  // selection and cursor, hence the values saved above.
  if (edit->text() != typed) {
    edit->setText(typed);
    if (selectionStart >= 0)
      edit->setSelection(selectionStart, selectionLength);
    else
      edit->setCursorPosition(cursor);
  }
}

}  // namespace zelv
