// TMethodFrame: the editor frame of one renaming method, shown below its header in the method
// panel. A frame copies the method's settings into its controls when it loads, and writes every
// control back into the method at each change (except while loading), then reports the change.
//
// Frames do not copy settings by hand: each one declares a table of bindings (control, JSON key
// of the method, kind), and the base moves values between the controls and the method's JSON.
// Write-back goes through the method's own LoadFromJSON, so the method's reading rules (defaults
// for empty positions, valid occurrences) apply exactly as they do for a loaded project.
#pragma once

#include <QFrame>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/json_file.h"
#include "ui/base/up_down.h"

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QToolButton;

namespace zelv {

class TBatchMethod;

// What kind of control a binding ties to its JSON key.
enum class TBindKind {
  Text,        // QLineEdit <-> string
  Check,       // QAbstractButton (check box) <-> bool
  ComboIndex,  // QComboBox <-> integer = index + Offset; a value that selects no item shows Fallback
  ComboText,   // QComboBox <-> Names[index]; compared without regard to case, else Fallback
  UpDownText,  // QLineEdit with a TUpDown <-> string; the up-down follows a numeric text
  ComboValue,  // QComboBox whose items carry their stored value (item data); Names[value] when the
               // key holds a keyword; a value no item carries leaves the selection as it was
  CheckBits,   // check boxes, each with a bit; the key holds the sum (or ToText of it)
  IntText,     // QLineEdit <-> 32-bit integer; text that is no such number keeps the previous
               // value, or stores 0 while InvalidIsZero says so
  Custom,      // Read/Write functions of the frame (values without a control of their own)
};

struct TControlBinding {
  std::string Key;
  TBindKind Kind = TBindKind::Text;
  QWidget* Control = nullptr;
  TUpDown* UpDown = nullptr;
  int Offset = 0;
  int Fallback = 0;
  std::vector<std::string> Names;
  std::vector<std::pair<QAbstractButton*, int>> Bits;
  std::function<std::string(int)> ToText;
  std::function<int(const std::string&)> FromText;
  std::function<bool()> InvalidIsZero;
  std::function<void(const TJSONObject& json)> Read;
  std::function<void(TJSONObject& json)> Write;
};

class TMethodFrame : public QFrame {
  Q_OBJECT
public:
  explicit TMethodFrame(QWidget* parent);
  ~TMethodFrame() override;

  // Fired after the controls were written into the method (never while loading).
  std::function<void(TMethodFrame*)> OnChange;

  // Copies the method's settings into the controls under the loading flag; keeps the method.
  // A method of another kind than the frame edits is refused (EArgumentException).
  virtual void Load(TBatchMethod& method) = 0;
  // Swaps the frame's button images between their light and dark variants.
  virtual void UpdateThemeImages();
  // One line about the current settings, read from the controls.
  virtual std::string GetSummary() const = 0;
  // The number of methods of this frame's kind in the method list (one counter per frame class).
  virtual void SetInstanceCount(int count) = 0;
  virtual int GetInstanceCount() const = 0;
  // Refreshes what the frame shows about the world outside its method (after a test batch).
  virtual void RefreshState() {}
  // Writes an edit the frame still holds back (an open cell editor, a delayed write-back) into
  // the method. Everything that reads the method calls this first.
  virtual void CommitPendingEdits() {}
  // The method is about to go: pending work is written while it still exists, then dropped.
  virtual void DetachMethod();
  // The user-guide page of this frame ("method_replace").
  virtual std::string HelpKeyword() const = 0;
  // The id of the methods this frame edits ("replace").
  virtual std::string MethodId() const = 0;

  TBatchMethod* Method() const { return method_; }
  bool Loading() const { return loading_; }

  // The handler every bound control calls on a change: nothing while loading; else an edit with
  // an up-down first syncs it, then all controls are written into the method, the enabling rules
  // applied and OnChange fired.
  void ControlChanged(QObject* sender);
  // Opens the condition dialog for the method; OnChange after OK; the button follows the method.
  void btnConditionClick();
  // Opens the user guide at the frame's page.
  void btnHelpClick();


  QToolButton* HelpButton() const { return btnHelp; }
  QToolButton* ConditionButton() const { return btnCondition; }
  const std::vector<TControlBinding>& Bindings() const { return bindings_; }

protected:
  // The shared Load: checks the method's kind, fills the combos, copies every bound key into its
  // control, syncs the up-downs, sets the condition button and applies the rules; the loading
  // flag is cleared however it ends.
  void LoadBound(TBatchMethod& method);
  // Visibility and enabling rules of the frame, applied after Load and after every write-back.
  virtual void ApplyRules() {}
  // Fills the frame's combo boxes while they are still empty.
  virtual void FillCombos() {}
  // Writes every bound control into the method's JSON and lets the method read it back.
  void WriteBack();

  // Binding declarations; each connects the control's change signal to ControlChanged.
  void BindText(QLineEdit* edit, const std::string& key);
  void BindCheck(QAbstractButton* box, const std::string& key);
  void BindComboIndex(QComboBox* combo, const std::string& key, int offset, int fallback);
  void BindComboText(QComboBox* combo, const std::string& key, std::vector<std::string> names, int fallback = 0);
  void BindApplyTo(QComboBox* combo);
  void BindUpDown(QLineEdit* edit, TUpDown* upDown, const std::string& key);
  // Items are (caption, value); names maps a value to its keyword (empty: the key is a number).
  void BindComboValue(QComboBox* combo, const std::string& key, const std::vector<std::pair<const char*, int>>& items,
                      std::vector<std::string> names = {});
  void BindCheckBits(const std::string& key, std::vector<std::pair<QAbstractButton*, int>> bits,
                     std::function<std::string(int)> toText = nullptr,
                     std::function<int(const std::string&)> fromText = nullptr);
  void BindInt(QLineEdit* edit, const std::string& key, std::function<bool()> invalidIsZero = nullptr);
  void BindCustom(const std::string& key, std::function<void(const TJSONObject&)> read,
                  std::function<void(TJSONObject&)> write);

  // Building blocks of the frames' layout: rows of a label, a control and an optional button.
  QGridLayout* Grid() const { return grid_; }
  // Each goes into grid (the frame's own when null), whose widget is the parent.
  QLabel* AddLabel(const char* caption, int row, QGridLayout* grid = nullptr);
  QLineEdit* AddEdit(const char* name, const char* caption, int row, QGridLayout* grid = nullptr);
  QComboBox* AddCombo(const char* name, const char* caption, int row, QGridLayout* grid = nullptr);
  QCheckBox* AddCheck(const char* name, const char* caption, int row, QGridLayout* grid = nullptr);
  // An edit with its up-down at the row; the up-down is named upName.
  QLineEdit* AddUpDownEdit(const char* name, const char* upName, const char* caption, int row, int min, int max,
                           TUpDown** upDown, QGridLayout* grid = nullptr);
  // The insert-tag button of an edit, in the row's last column.
  QToolButton* AddInsertTagButton(const char* name, QLineEdit* edit, bool numericAllowed, QAbstractButton* regexBox,
                                  int row, QGridLayout* grid = nullptr);
  // A named group of rows across the frame's row, with a grid of the frame's three columns.
  QGridLayout* AddPanel(const char* name, int row, QWidget** panel);
  // Gives the first column of every panel the width of the widest label, so that the rows of
  // the panels line up with the frame's own.
  void AlignLabelColumns();
  // The bottom row: "Apply to:" with the apply-to combo (when wanted), the condition button (when
  // wanted) and the help button.
  QComboBox* AddBottomRow(int row, bool applyTo, bool condition);
  // Opens the "Text field value" window for edit.
  void OpenInsertTag(QLineEdit* edit, bool numericAllowed, QAbstractButton* regexBox);
  // The help keyword goes on the frame, where context help finds it.
  void SetHelpKeyword(const std::string& keyword);

  TBatchMethod* method_ = nullptr;
  bool loading_ = false;
  QToolButton* btnHelp = nullptr;
  QToolButton* btnCondition = nullptr;
  // The buttons whose images follow the light or dark appearance (btnHelp and btnCondition
  // included when they exist).
  std::vector<QAbstractButton*> themedButtons_;

private:
  void ReadBinding(const TControlBinding& binding, const TJSONObject& json);
  void WriteBinding(const TControlBinding& binding, TJSONObject& json) const;
  const TControlBinding* UpDownBindingOf(QObject* sender) const;

  std::vector<TControlBinding> bindings_;
  QGridLayout* grid_ = nullptr;
};

// The per-class part of a frame: one instance counter per frame class and the Load of its kind.
template <class TFrame>
class TMethodFrameOf : public TMethodFrame {
public:
  using TMethodFrame::TMethodFrame;
  void Load(TBatchMethod& method) override { LoadBound(method); }
  void SetInstanceCount(int count) override { instanceCount_ = count; }
  int GetInstanceCount() const override { return instanceCount_; }
  static int InstanceCount() { return instanceCount_; }

private:
  static inline int instanceCount_ = 0;
};

// The editor frame of a method kind (by method id), or nullptr when the kind has no editor.
using TMethodFrameCreator = TMethodFrame* (*)(QWidget* parent);
TMethodFrameCreator FindMethodFrameCreator(const std::string& methodId);
bool HasMethodFrame(const std::string& methodId);
// For a method kind whose editor this program does not have yet (a method list from elsewhere
// may hold one): a frame that keeps the method's settings untouched and edits nothing.
TMethodFrame* CreateKeptSettingsFrame(QWidget* parent);

}  // namespace zelv
