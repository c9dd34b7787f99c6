// The up/down arrow pair of numeric edits, shared by the method frames and the settings window.
#pragma once

#include <QString>
#include <QWidget>

class QLineEdit;
class QToolButton;

namespace zelv {

// The small up/down arrow pair beside a numeric edit. It keeps a position within Min..Max and
// writes it into its associated edit when the position changes; the edit itself keeps any text
// (a number out of range, a tag), so the pair never limits what can be typed.
class TUpDown : public QWidget {
  Q_OBJECT
public:
  TUpDown(QWidget* parent, int min, int max);

  int Min() const { return min_; }
  int Max() const { return max_; }
  int Position() const { return position_; }
  // Clamps value to Min..Max; a changed position is written into the associated edit.
  void SetPosition(int value);
  // One step up (+1) or down (-1) from the current position, as the arrows and the arrow keys do.
  void Step(int delta);

  // The edit the position is shown in (not owned). Up and Down keys in it step as well.
  void SetAssociate(QLineEdit* edit);
  QLineEdit* Associate() const { return associate_; }

  QToolButton* UpButton() const { return btnUp_; }
  QToolButton* DownButton() const { return btnDown_; }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  int min_ = 0;
  int max_ = 100;
  int position_ = 0;
  QLineEdit* associate_ = nullptr;
  QToolButton* btnUp_ = nullptr;
  QToolButton* btnDown_ = nullptr;
};

// A whole decimal number, optionally signed, with nothing around it; false for anything else
// (a tag, an empty text, a number too large for int).
bool ParseWholeNumber(const QString& text, long long& value);

// Moves a numeric edit's number into its up-down: the position is the number clamped to the
// range, and the edit keeps what was typed (with its selection). Text that is not a whole
// number leaves the up-down alone. loading is set while the position is written.
void SyncUpDown(TUpDown* upDown, bool& loading);

}  // namespace zelv
