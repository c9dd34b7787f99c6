// TInsertTagWnd: the modal "Text field value" editor behind the tag buttons of the method frames.
// It edits one target edit's text as a plain number (where the caller allows it) or as a
// pattern built with the tag catalogue; the tag under the caret can be taken apart in the tag
// configuration frame, patterns can be kept in the saved-pattern list ("patterns"), and a status
// line checks the pattern shortly after each change.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <string>

class QAbstractButton;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTimer;
class QWidget;

namespace zelv {

class TInsertTag;
class TTagConfigFrame;

// The tag around a caret: caret counts the characters before it. Inside a tag when the last '<'
// or '>' before the caret is a '<'; the tag then runs from that '<' to the first '>' after the
// caret. Gives the tag's text with its 1-based start and its length in characters, or "" (start
// and length 0) when the caret is not inside a closed tag.
std::string TagAtCaret(const std::string& text, int32_t caret, int32_t& start, int32_t& length);

class TInsertTagWnd : public QDialog {
  Q_OBJECT

public:
  explicit TInsertTagWnd(QWidget* owner);
  ~TInsertTagWnd() override;

  // Edits target's text in a new window owned by target's window. The regex box, when given, is
  // copied into the window's "Use regular expressions" and back on OK (and only then is that box
  // shown). True after OK; target then holds the new text.
  static bool Execute(QLineEdit* target, bool numericAllowed, QAbstractButton* regexCheckBox);

  // Set before showing. Without a target the window starts in pattern mode with whatever the
  // pattern edit holds, and OK writes nothing back: the caller reads PatternEdit() and
  // UseRegexCheckBox() itself.
  QLineEdit* TargetEdit = nullptr;
  bool NumericAllowed = true;
  bool ShowRegexOption = false;
  QAbstractButton* RegexCheckBox = nullptr;

  // Shows the window modally (through the test hook when one is set); true after OK.
  bool ShowModal();

  QLineEdit* PatternEdit() const { return edtPattern_; }
  QCheckBox* UseRegexCheckBox() const { return chkUseRegularExpressions_; }
  TTagConfigFrame* TagConfigFrame() const { return tagConfig_; }
  TInsertTag* TagCatalogue() const { return tags_; }

  // The tag under the caret as last found, with its 1-based start and length in characters.
  const std::string& CurrentTag() const { return currentTag_; }
  int32_t CurrentTagStart() const { return tagStart_; }
  int32_t CurrentTagLength() const { return tagLength_; }

  // Tests replace the modal loop: the hook gets the shown window and closes it (or not, which
  // counts as Cancel).
  using TExecHook = std::function<void(TInsertTagWnd& window)>;
  static void SetExecHookForTesting(TExecHook hook);

  void accept() override;
  void done(int result) override;

  // Handlers, public so that tests can drive them the way the events do.
  void ValidationTimerTimer();
  void UpdateTagUnderCaret();

protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void FormShow();
  void RadioChange();
  void RestartValidation();
  void TagConfigGridChanged();
  void FindTagAt(int32_t caret);
  void ShowTagConfig(bool visible);
  void AddSavedPattern();
  void RemoveSavedPattern();
  void MoveSavedPattern(int from, int to);
  void ShowError(const std::string& text);

  QRadioButton* rbNumericValue_ = nullptr;
  QWidget* pnlNumericValue_ = nullptr;
  QSpinBox* edtNumericValue_ = nullptr;
  QRadioButton* rbPattern_ = nullptr;
  QWidget* pnlPattern_ = nullptr;
  QLineEdit* edtPattern_ = nullptr;
  QTabWidget* pcPatterns_ = nullptr;
  QWidget* pnlTags_ = nullptr;
  QLabel* lblTagConfig_ = nullptr;
  QWidget* pnlTagConfig_ = nullptr;
  QListWidget* lstPatterns_ = nullptr;
  QPushButton* btnAdd_ = nullptr;
  QWidget* pnlRegex_ = nullptr;
  QCheckBox* chkUseRegularExpressions_ = nullptr;
  QLabel* lblRegexHelp_ = nullptr;
  QLabel* lblStatus_ = nullptr;
  QPushButton* btnOK_ = nullptr;
  QPushButton* btnCancel_ = nullptr;
  QTimer* validationTimer_ = nullptr;
  TInsertTag* tags_ = nullptr;
  TTagConfigFrame* tagConfig_ = nullptr;

  std::string currentTag_;
  int32_t tagStart_ = 0;
  int32_t tagLength_ = 0;
  // The target's text when the window chose "Numeric value" for it, and whether the user has
  // touched the number since: an untouched number gives the text back as it was.
  std::string numericPreset_;
  bool numericPresetActive_ = false;
  bool shown_ = false;
};

}  // namespace zelv
