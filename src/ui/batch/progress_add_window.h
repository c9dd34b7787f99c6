// The small "Please Wait" window shown while many items are added or analysed. While it is
// shown the main window is disabled, so that only its Cancel button acts; closing it enables
// the main window again and releases the window.
#pragma once

#include <QDialog>
#include <QPointer>
#include <functional>
#include <string>

class QCloseEvent;
class QLabel;
class QProgressBar;
class QPushButton;
class QShowEvent;

namespace zelv {

class TProgressAdd : public QDialog {
  Q_OBJECT

public:
  // onCancel is called when the user asks to cancel (the Cancel button, Esc, the window's close
  // button); the window stays until its owner closes it.
  TProgressAdd(QWidget* mainWindow, std::function<void()> onCancel);
  ~TProgressAdd() override;

  void SetLabel(const std::string& text);
  void SetMaximum(int maximum);
  void SetPosition(int position);

  void reject() override;

protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

private:
  void btnCancelClick();
  void ReleaseMainWindow();

  QPointer<QWidget> mainWindow_;
  std::function<void()> onCancel_;
  bool mainWindowDisabled_ = false;
  QLabel* lblAddingFiles_ = nullptr;
  QProgressBar* progressBar_ = nullptr;
  QPushButton* btnCancel_ = nullptr;
};

// The progress window while one exists, else nullptr.
extern TProgressAdd* ProgressAdd;

}  // namespace zelv
