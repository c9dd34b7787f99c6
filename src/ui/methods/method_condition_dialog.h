// The modal "Condition" dialog that edits a method's condition (or a condition the main window
// uses to mark or remove items), and the look of the "{if}" button that opens it. The condition
// is changed only when the dialog closes with OK.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <string>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace zelv {

class TNameListModel;

class TBatchMethod;
class TBatchMethodCondition;

class TfrmBatchMethodCondition : public QDialog {
  Q_OBJECT

public:
  explicit TfrmBatchMethodCondition(QWidget* owner);
  ~TfrmBatchMethodCondition() override;

  // Edits condition in a new dialog owned by the main window; a non-empty caption replaces
  // "Condition". A required condition is always applied: "Apply condition" is hidden and OK
  // waits for a pattern. True when the dialog closed with OK.
  static bool Execute(TBatchMethodCondition& condition, const std::string& caption = "", bool required = false);
  static bool ExecuteRequired(TBatchMethodCondition& condition, const std::string& caption);
  // Execute on the method's own condition; after OK the method titles are numbered again, as an
  // active condition changes how a method's title looks.
  static bool EditMethodCondition(TBatchMethod& method);
  // Down with a bold caption while the method's condition is active, up and regular otherwise.
  static void UpdateConditionButton(QAbstractButton* button, const TBatchMethod& method);

  // Tests take the place of the modal loop: the hook gets the loaded dialog and returns what
  // exec() would have answered (true for OK). An empty function restores exec().
  using TExecHook = std::function<bool(TfrmBatchMethodCondition& dialog)>;
  static void SetExecHookForTesting(TExecHook hook);
  // Stands for the method panel's numbering refresh, which EditMethodCondition calls after OK.
  using TNumberingHook = std::function<void()>;
  static void SetMethodNumberingHook(TNumberingHook hook);

  // The condition is always applied (required mode).
  uint8_t Required = 0;

  // Shows the controls for a condition (steps 2 to 4 of Execute) and stores them back into it.
  void LoadCondition(const TBatchMethodCondition& condition);
  void SaveCondition(TBatchMethodCondition& condition) const;
  // Enabling follows "Apply condition", OK follows the pattern in required mode, and the
  // separator hint shows only for the match types that split the pattern.
  void UpdateControls();

protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

public slots:
  void done(int result) override;

private:
  void FillCombos();
  void ControlChanged();

  QLabel* lblInfo_ = nullptr;
  QCheckBox* chkActive_ = nullptr;
  QLabel* lblField_ = nullptr;
  QComboBox* cbField_ = nullptr;
  // The field names, shown through a model: the registry can hold tens of thousands.
  TNameListModel* fieldNames_ = nullptr;
  QLabel* lblMatch_ = nullptr;
  QComboBox* cbMatch_ = nullptr;
  QLabel* lblPattern_ = nullptr;
  QLineEdit* edtPattern_ = nullptr;
  QCheckBox* chkNotMatching_ = nullptr;
  QLabel* lblDescription_ = nullptr;
  QPushButton* btnOK_ = nullptr;
  QPushButton* btnCancel_ = nullptr;
};

}  // namespace zelv
