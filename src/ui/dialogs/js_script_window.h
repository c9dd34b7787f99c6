// TfrmJSScript: the larger editor of a Script method's item script or pre-batch script.
// "Close and apply script" ends it with OK; closing it otherwise asks, when the text changed,
// whether the changes are applied, dropped, or whether editing goes on.
#pragma once

#include <QDialog>
#include <functional>
#include <string>

class QAction;
class QCloseEvent;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;
class QsciLexerJavaScript;
class QsciScintilla;

namespace zelv {

class TfrmJSScript : public QDialog {
  Q_OBJECT
public:
  explicit TfrmJSScript(QWidget* owner);
  ~TfrmJSScript() override;

  // The text the window opens with; the close box compares against it.
  void SetScript(const std::string& text);
  std::string Script() const;
  // Shows the description of the item script or of the pre-batch script.
  void ShowItemScriptDescription();
  void ShowPreScriptDescription();
  void SetScriptLabels(const std::string& begin, const std::string& end);

  // The modal run; true when the window closed with OK.
  bool Execute();
  // Tests take the place of the modal loop.
  using TExecHook = std::function<void(TfrmJSScript& window)>;
  static void SetExecHookForTesting(TExecHook hook);

  void mniFindClick();
  void btnFindNextClick();

  QsciScintilla* Editor = nullptr;
  QsciLexerJavaScript* JSHighlighter = nullptr;
  QWidget* pnlTop = nullptr;
  QLabel* lblDescriptionScript = nullptr;
  QLabel* lblDescriptionPreScript = nullptr;
  QLabel* lblScriptBegin = nullptr;
  QLabel* lblScriptEnd = nullptr;
  QWidget* pnlFind = nullptr;
  QLineEdit* edtFind = nullptr;
  QPushButton* btnFindNext = nullptr;
  QPushButton* btnClose = nullptr;
  QAction* mniFind = nullptr;

public slots:
  void done(int result) override;
  void reject() override;

protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  std::string opened_;
  bool closing_ = false;
};

}  // namespace zelv
