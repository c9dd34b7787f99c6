// The small modal "Project item" dialog in which the project settings add or change one entry of
// their three lists: a filename validation rule, a custom tag or a named counter. It refuses
// invalid names, counter values, lengths and regular expressions before OK closes it, so the
// lists only ever hold entries the batch can use.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace zelv {

class TfrmProjectItemEditor : public QDialog {
  Q_OBJECT

public:
  enum TMode : int { pieRule = 0, pieCustomTag = 1, pieNamedCounter = 2 };

  TfrmProjectItemEditor(QWidget* owner, TMode mode);
  ~TfrmProjectItemEditor() override;

  // A validation rule: match is a condition match type (0..6), pattern kept exactly as typed.
  // True after OK; the variables are changed only then.
  static bool ExecuteRule(QWidget* owner, const std::string& caption, uint8_t& match, std::string& pattern);
  // A custom tag (counterMode off) or a named counter. After OK the name comes back trimmed, a
  // counter's value trimmed and a tag's value exactly as typed.
  static bool ExecuteNamed(QWidget* owner, const std::string& caption, bool counterMode, std::string& name,
                           std::string& value, bool& ask);

  // Tests take the place of the user: the hook gets the shown dialog and presses its buttons.
  // A dialog the hook leaves open counts as cancelled.
  using TExecHook = std::function<void(TfrmProjectItemEditor& dialog)>;
  static void SetExecHookForTesting(TExecHook hook);

  TMode Mode() const { return mode_; }
  // The message of the first check the entries fail, "" when they pass.
  std::string Validate() const;
  // OK is enabled once the entries it needs are not blank.
  void InputChange();
  void btnOKClick();
  void btnPatternsClick();

  QComboBox* RuleCombo() const { return cbRule_; }
  QLineEdit* NameEdit() const { return edtName_; }
  QLineEdit* ValueEdit() const { return edtValue_; }
  QCheckBox* AskCheckBox() const { return chkAsk_; }
  QPushButton* OKButton() const { return btnOK_; }
  QPushButton* CancelButton() const { return btnCancel_; }
  QToolButton* PatternsButton() const { return btnPatterns_; }

protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

private:
  TMode mode_;
  QLabel* lblFirst_ = nullptr;
  QLabel* lblValue_ = nullptr;
  QComboBox* cbRule_ = nullptr;
  QLineEdit* edtName_ = nullptr;
  QLineEdit* edtValue_ = nullptr;
  QToolButton* btnPatterns_ = nullptr;
  QCheckBox* chkAsk_ = nullptr;
  QPushButton* btnOK_ = nullptr;
  QPushButton* btnCancel_ = nullptr;
};

}  // namespace zelv
