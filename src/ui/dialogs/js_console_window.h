// TfrmJSConsole: what scripts logged during the last batch, for all items or filtered by item
// number or by a match on the items' paths. The filter settings persist in the configuration.
#pragma once

#include <QDialog>
#include <chrono>
#include <functional>
#include <string>

#include "core/text_pieces.h"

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

  // Shows the next pieces of a long text; false once all of it is shown. The fill timer calls it.
  bool FillStep();
  bool Filling() const;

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
  // What one turn of the fill shows at most: bytes, then time (a piece is shown whole).
  static constexpr size_t kFillStepBytes = size_t{1} << 20;
  static constexpr std::chrono::milliseconds kFillStepTime{50};
  // Shows text, in pieces when it is long.
  void SetText(TTextPieces text);
  void StepMatchNumber(int delta);

  TBatchList* items_ = nullptr;
  bool closed_ = false;
  TTextPieces fill_;  // the text being shown, shared with the logs it comes from
  size_t fillChunk_ = 0;
  QTimer* fillTimer_ = nullptr;
};

}  // namespace zelv
