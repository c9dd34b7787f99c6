// The "Load script" prompt: before the Script methods of a method list or project file the user
// opens are used, it asks whether they come in active, switched off or not at all. "Don't ask
// again" makes the stored choice the answer without a window.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace zelv {

// The answers: the file's Script methods are loaded switched off, as they are, or left out.
enum : int32_t { lsInactive = 0, lsActive = 1, lsSkip = 2 };

class TfrmLoadScript : public QDialog {
  Q_OBJECT

public:
  explicit TfrmLoadScript(QWidget* owner);
  ~TfrmLoadScript() override;

  // The stored choice when asking is off; otherwise the window's answer: OK gives the checked
  // choice, closing the window any other way gives lsInactive. Only OK stores the choice and
  // "Don't ask again", so closing the window as a refusal never turns a choice into a standing one.
  static int32_t Execute(QWidget* owner);

  // Tests take the place of the user: the hook gets the shown window and presses OK, or closes it.
  using TExecHook = std::function<void(TfrmLoadScript& dialog)>;
  static void SetExecHookForTesting(TExecHook hook);

  // The answer of the checked radio button.
  int32_t CheckedAnswer() const;
  // "Don't ask again" is cleared and disabled while Skip is checked: skipping scripts for good
  // without a word would hide from the user that a file had any.
  void ControlChanged();

  QRadioButton* InactiveButton() const { return rbInactive_; }
  QRadioButton* ActiveButton() const { return rbActive_; }
  QRadioButton* SkipButton() const { return rbSkip_; }
  QCheckBox* DontAskAgainCheckBox() const { return chkDontAskAgain_; }
  QPushButton* OKButton() const { return btnOK_; }

  void done(int result) override;

protected:
  void showEvent(QShowEvent* event) override;

private:
  QLabel* lblText_ = nullptr;
  QRadioButton* rbInactive_ = nullptr;
  QRadioButton* rbActive_ = nullptr;
  QRadioButton* rbSkip_ = nullptr;
  QCheckBox* chkDontAskAgain_ = nullptr;
  QPushButton* btnOK_ = nullptr;
};

}  // namespace zelv
