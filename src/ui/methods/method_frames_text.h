// The editor frames of the methods whose settings are a few texts, check boxes and choices:
// Add, Move, New Name, Replace, Remove Pattern, Swap and Trim. Controls carry the object names
// the rest of the program looks them up by ("edtAdd", "cbApplyTo", ...).
#pragma once

#include "ui/methods/method_frame.h"

// The classes below hold only pointers to these types, so declarations are enough; the full
// headers are included by the .cpp file.
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;
class QWidget;

namespace zelv {

class TInsertTag;

// Two edits, both with tag buttons, and two check boxes that depend on each other through
// ApplyRules.
class TMethodFrameAdd : public TMethodFrameOf<TMethodFrameAdd> {
  Q_OBJECT
public:
  explicit TMethodFrameAdd(QWidget* parent);
  std::string GetSummary() const override;
  std::string HelpKeyword() const override { return "method_add"; }
  std::string MethodId() const override { return "add"; }
  void btnInsertTagAddClick();
  void btnInsertTagStartingIndexClick();

protected:
  // Makes chkBackwards available only while chkRegularExpressions is off.
  void ApplyRules() override;

private:
  QLineEdit* edtAdd = nullptr;
  QLineEdit* edtIndex = nullptr;
  // Belongs to edtIndex: one call creates both, and they are bound to one setting together.
  TUpDown* upIndex = nullptr;
  QCheckBox* chkBackwards = nullptr;
  QCheckBox* chkRegularExpressions = nullptr;
  QComboBox* cbApplyTo = nullptr;
};

// Three number edits, each with its own up-down control and tag button.
class TMethodFrameMove : public TMethodFrameOf<TMethodFrameMove> {
  Q_OBJECT
public:
  explicit TMethodFrameMove(QWidget* parent);
  std::string GetSummary() const override;
  std::string HelpKeyword() const override { return "method_move"; }
  std::string MethodId() const override { return "move"; }
  void btnInsertTagMoveFromClick();
  void btnInsertTagMoveCountClick();
  void btnInsertTagMoveToClick();

protected:
  // Disables chkBackwards and chkRelative together while regular expressions are on; their ticks
  // stay.
  void ApplyRules() override;

private:
  QLineEdit* edtMoveFrom = nullptr;
  TUpDown* upMoveFrom = nullptr;
  QLineEdit* edtMoveCount = nullptr;
  TUpDown* upMoveCount = nullptr;
  QLineEdit* edtMoveTo = nullptr;
  TUpDown* upMoveTo = nullptr;
  QCheckBox* chkRegularExpressions = nullptr;
  QCheckBox* chkBackwards = nullptr;
  QCheckBox* chkRelative = nullptr;
  QComboBox* cbApplyTo = nullptr;
};

// Has no check boxes and therefore no ApplyRules. The name can be typed or put together from the
// catalogue.
class TMethodFrameNewName : public TMethodFrameOf<TMethodFrameNewName> {
  Q_OBJECT
public:
  explicit TMethodFrameNewName(QWidget* parent);
  std::string GetSummary() const override;
  std::string HelpKeyword() const override { return "method_newname"; }
  std::string MethodId() const override { return "newname"; }
  void btnPatternsClick();
  // The tag catalogue below the new-name edit.
  TInsertTag* TagCatalogue() const { return tags_; }

private:
  QLineEdit* edtNewName = nullptr;
  QComboBox* cbApplyTo = nullptr;
  QToolButton* btnPatterns = nullptr;
  // Holds the catalogue and limits its height: it asks for a fixed minimum and takes more only
  // when the frame has room to spare.
  QWidget* pnlTags = nullptr;
  // Writes into edtNewName, so a clicked tag reaches the method by the same path as typed text.
  TInsertTag* tags_ = nullptr;
};

class TMethodFrameReplace : public TMethodFrameOf<TMethodFrameReplace> {
  Q_OBJECT
public:
  explicit TMethodFrameReplace(QWidget* parent);
  std::string GetSummary() const override;
  std::string HelpKeyword() const override { return "method_replace"; }
  std::string MethodId() const override { return "replace"; }
  void btnInsertTagReplaceClick();
  void btnInsertTagReplaceWithClick();

protected:
  void ApplyRules() override;
  // Can be called again without losing the chosen occurrence, since a filled list is left alone.
  void FillCombos() override;

private:
  QLineEdit* edtReplace = nullptr;
  QLineEdit* edtReplaceWith = nullptr;
  // Index 0 means all occurrences; from 1 on, the index is the occurrence number.
  QComboBox* cbOccurrence = nullptr;
  QCheckBox* chkCaseSensitive = nullptr;
  QCheckBox* chkRegularExpressions = nullptr;
  QComboBox* cbApplyTo = nullptr;
  // Visible only while regular expressions are off.
  QLabel* lblDescription = nullptr;
};

// Works like the Replace frame, but with no replacement text and no choice of occurrence.
class TMethodFrameRemovePattern : public TMethodFrameOf<TMethodFrameRemovePattern> {
  Q_OBJECT
public:
  explicit TMethodFrameRemovePattern(QWidget* parent);
  std::string GetSummary() const override;
  std::string HelpKeyword() const override { return "method_removepattern"; }
  std::string MethodId() const override { return "removepattern"; }
  void btnInsertTagPatternClick();

protected:
  void ApplyRules() override;

private:
  QLineEdit* edtPattern = nullptr;
  QCheckBox* chkCaseSensitive = nullptr;
  QCheckBox* chkRegularExpressions = nullptr;
  QComboBox* cbApplyTo = nullptr;
  QLabel* lblDescription = nullptr;
};

// The smallest of these frames: a separator and the occurrence of it to swap at, without tag
// buttons or rules between controls.
class TMethodFrameSwap : public TMethodFrameOf<TMethodFrameSwap> {
  Q_OBJECT
public:
  explicit TMethodFrameSwap(QWidget* parent);
  std::string GetSummary() const override;
  std::string HelpKeyword() const override { return "method_swap"; }
  std::string MethodId() const override { return "swap"; }

protected:
  void FillCombos() override;

private:
  QLineEdit* edtSwap = nullptr;
  // Starts at "1st" with no entry for all, so the stored number is the index plus 1, unlike in the
  // Replace frame.
  QComboBox* cbOccurrence = nullptr;
  QComboBox* cbApplyTo = nullptr;
};

class TMethodFrameTrim : public TMethodFrameOf<TMethodFrameTrim> {
  Q_OBJECT
public:
  explicit TMethodFrameTrim(QWidget* parent);
  // Gives no summary text, unlike the other frames declared here.
  std::string GetSummary() const override { return {}; }
  std::string HelpKeyword() const override { return "method_trim"; }
  std::string MethodId() const override { return "trim"; }

protected:
  // Rebuilds the list whenever it does not have exactly four items, which also puts the choice
  // back to the first one.
  void FillCombos() override;

private:
  QLineEdit* edtTrim = nullptr;
  // Shows translated names, while the method stores the untranslated text from LocationToStr.
  QComboBox* cbLocation = nullptr;
  QCheckBox* chkCaseSensitive = nullptr;
  QCheckBox* chkInverseMatch = nullptr;
  QComboBox* cbApplyTo = nullptr;
};

}  // namespace zelv
