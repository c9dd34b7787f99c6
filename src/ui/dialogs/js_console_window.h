// TfrmJSConsole: what scripts logged during the last batch, for all items or filtered by item
// number or by a match on the items' paths. The filter settings persist in the configuration.
#pragma once

#include <QDialog>
#include <functional>
#include <string>

class QComboBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QTimer;
class QToolButton;
class QsciScintilla;

namespace zelv {

class TBatchList;

class TfrmJSConsole : public QDialog {
  Q_OBJECT
public:
  // items: the list whose items' own logs the filters show (not owned; may be null).
  TfrmJSConsole(QWidget* owner, TBatchList* items);
  ~TfrmJSConsole() override;

  // Shows the console modally; a test hook acts in place of the user.
  void Execute();
  using TExecHook = std::function<void(TfrmJSConsole& console)>;
  static void SetExecHookForTesting(TExecHook hook);

  // Runs the filter (bound to the filter combo and to the timer).
  void cbFilterChange();
  // Restarts the timer (bound to the match fields).
  void activateTimer();

  QsciScintilla* Editor = nullptr;
  QComboBox* cbFilter = nullptr;
  QLabel* lblMatch = nullptr;
  QLineEdit* edtMatch = nullptr;
  QLineEdit* edtMatchNumber = nullptr;
  QWidget* udMatchNumber = nullptr;
  QLabel* lblDesc = nullptr;
  QTimer* timerChange = nullptr;

public slots:
  void done(int result) override;

protected:
  void showEvent(QShowEvent* event) override;

private:
  void SetText(const std::string& text);
  void StepMatchNumber(int delta);

  TBatchList* items_ = nullptr;
  bool closed_ = false;
};

}  // namespace zelv
