// The editor frame of the Script method: the item function's body in a JavaScript editor with
// completion after a dot, applied to the method only on request (button or Ctrl+Enter), the
// pre-batch script and the larger editor in a window, and the console of the last run.
#pragma once

#include <QStringList>

#include "ui/methods/method_frame.h"

class QEvent;
class QLabel;
class QPushButton;
class QToolButton;
class QsciLexerJavaScript;
class QsciScintilla;

namespace zelv {

class TBatchMethodScript;

// The text a completion entry inserts: "log(str)" gives "log()", "itemCount: integer" gives
// "itemCount", "metadata('Date Taken'): string" gives "metadata('Date Taken')".
std::string CompletionInsertText(const std::string& entry);

class TMethodFrameScript : public TMethodFrameOf<TMethodFrameScript> {
  Q_OBJECT
public:
  explicit TMethodFrameScript(QWidget* parent);
  ~TMethodFrameScript() override;
  void Load(TBatchMethod& method) override;
  std::string GetSummary() const override { return {}; }
  std::string HelpKeyword() const override { return "method_script"; }
  std::string MethodId() const override { return "script"; }
  void RefreshState() override;
  void UpdateThemeImages() override;

  void btnApplyClick();
  void btnPreScriptClick();
  void btnWindowClick();
  void btnLogClick();
  // A typed character: after "." the completion list of the word before it opens.
  void EditorCharAdded(int ch);
  // Ctrl+Space: the list for the word before the dot in front of the caret (or the top level).
  void ShowCompletion();
  // The entry chosen from the list goes in place of what was typed after the dot.
  void SynCompletion1CodeCompletion(const QString& entry);

  QsciScintilla* Editor() const { return editor_; }
  QPushButton* ApplyButton() const { return btnApply; }
  QPushButton* PreScriptButton() const { return btnPreScript; }
  QPushButton* LogButton() const { return btnLog; }
  // What the completion list showed last (tests).
  const QStringList& LastCompletionList() const { return completion_; }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  TBatchMethodScript* ScriptMethod() const;
  void OpenCompletion(const std::string& word);

  QLabel* lblScriptTop = nullptr;
  QLabel* lblScriptBottom = nullptr;
  QsciScintilla* editor_ = nullptr;
  QsciLexerJavaScript* JSHighlighter = nullptr;
  QPushButton* btnApply = nullptr;
  QPushButton* btnPreScript = nullptr;
  QPushButton* btnLog = nullptr;
  QToolButton* btnWindow = nullptr;
  QComboBox* cbApplyTo = nullptr;
  QString logCaption_;
  QStringList completion_;
};

}  // namespace zelv
