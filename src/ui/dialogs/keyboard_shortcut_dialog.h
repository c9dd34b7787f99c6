// "Keyboard Shortcut": sets the shortcut of one main-window command. The key is typed into the
// key field; the modifiers come from the check boxes, never from the keys held while typing, so
// that a shortcut with any modifier can be entered with one key press.
#pragma once

#include <QDialog>
#include <string>

#include "ui/base/command_palette.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace zelv {

class TfrmKeyboardShortcut : public QDialog {
  Q_OBJECT

public:
  explicit TfrmKeyboardShortcut(QWidget* owner);

  void SetDescription(const std::string& text);
  void SetShortcut(TShortCut value);
  TShortCut Shortcut() const { return shortcut_; }
  TShortCut DefaultShortcut = 0;

  // A key typed into the key field: true when it was taken (Escape is left to the dialog).
  bool edtKeyKeyDown(int qtKey);
  void ModifierClick();
  void btnClearClick() { SetShortcut(0); }
  void btnDefaultClick() { SetShortcut(DefaultShortcut); }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

private:
  TShortCut ModifiersFromBoxes() const;

  TShortCut shortcut_ = 0;
  QLabel* lblDescription_ = nullptr;
  QCheckBox* chkCtrl_ = nullptr;
  QCheckBox* chkAlt_ = nullptr;
  QCheckBox* chkOption_ = nullptr;
  QCheckBox* chkCommand_ = nullptr;
  QCheckBox* chkShift_ = nullptr;
  QLineEdit* edtKey_ = nullptr;
  QPushButton* btnClear_ = nullptr;
  QPushButton* btnDefault_ = nullptr;
  QPushButton* btnOK_ = nullptr;
  QPushButton* btnCancel_ = nullptr;
};

}  // namespace zelv
