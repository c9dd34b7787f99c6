// The editor frames whose controls change with a chosen mode: New Case (case and location),
// Remove (what is removed), Renumber (absolute or relative numbers) and Timestamp (where the new
// time comes from). Groups of rows live in named panels ("pnlPattern", ...) that the mode rules
// show, hide and enable after every load and every write-back.
#pragma once

#include <QComboBox>

#include "metadata/base/meta_key_registry.h"
#include "ui/methods/method_frame.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QToolButton;
class QWidget;

namespace zelv {

class TNameListModel;

// An editable combo that asks for its list each time it opens.
class TDropDownCombo : public QComboBox {
  Q_OBJECT
public:
  using QComboBox::QComboBox;
  std::function<void()> OnDropDown;
  void showPopup() override;
};

class TMethodFrameNewCase : public TMethodFrameOf<TMethodFrameNewCase> {
  Q_OBJECT
public:
  explicit TMethodFrameNewCase(QWidget* parent);
  std::string GetSummary() const override;
  std::string HelpKeyword() const override { return "method_newcase"; }
  std::string MethodId() const override { return "newcase"; }
  void btnInsertTagClick();

protected:
  void ApplyRules() override;

private:
  QComboBox* cbNewCase = nullptr;
  QComboBox* cbLocation = nullptr;
  QWidget* pnlPattern = nullptr;
  QLineEdit* edtPattern = nullptr;
  QCheckBox* chkRegularExpressions = nullptr;
  QWidget* pnlPosition = nullptr;
  QLineEdit* edtPosition = nullptr;
  TUpDown* upPosition = nullptr;
  QLineEdit* edtCount = nullptr;
  TUpDown* upCount = nullptr;
  QWidget* pnlOptions = nullptr;
  QCheckBox* chkApplyLowercaseFirst = nullptr;
  QCheckBox* chkIgnoreWordsAllCaps = nullptr;
  QComboBox* cbApplyTo = nullptr;
};

class TMethodFrameRemove : public TMethodFrameOf<TMethodFrameRemove> {
  Q_OBJECT
public:
  explicit TMethodFrameRemove(QWidget* parent);
  std::string GetSummary() const override;
  std::string HelpKeyword() const override { return "method_remove"; }
  std::string MethodId() const override { return "remove"; }
  void btnInsertTagStartingAtClick();
  void btnInsertTagRemoveCountClick();
  void btnInsertTagPatternClick();

protected:
  void ApplyRules() override;

private:
  QComboBox* cbRemoveType = nullptr;
  QWidget* pnlPosition = nullptr;
  QLineEdit* edtStartingAt = nullptr;
  TUpDown* upStartingAt = nullptr;
  QLineEdit* edtRemoveCount = nullptr;
  TUpDown* upRemoveCount = nullptr;
  QCheckBox* chkBackwards = nullptr;
  QWidget* pnlPattern = nullptr;
  QLineEdit* edtPattern = nullptr;
  QWidget* pnlCharList = nullptr;
  QLineEdit* edtCharList = nullptr;
  QWidget* pnlCharExceptions = nullptr;
  QLineEdit* edtCharExceptions = nullptr;
  QWidget* pnlLocation = nullptr;
  QComboBox* cbLocation = nullptr;
  QWidget* pnlPatternOptions = nullptr;
  QCheckBox* chkRegularExpressions = nullptr;
  QCheckBox* chkCaseSensitive = nullptr;
  QLabel* pnlMsg = nullptr;
  QComboBox* cbApplyTo = nullptr;
};

class TMethodFrameRenumber : public TMethodFrameOf<TMethodFrameRenumber> {
  Q_OBJECT
public:
  explicit TMethodFrameRenumber(QWidget* parent);
  std::string GetSummary() const override;
  std::string HelpKeyword() const override { return "method_renumber"; }
  std::string MethodId() const override { return "renumber"; }

protected:
  void ApplyRules() override;

private:
  QWidget* pnlNumber = nullptr;
  QLineEdit* edtNumberPosition = nullptr;
  QComboBox* cbChangeTo = nullptr;
  QWidget* pnlAbsoluteNumber = nullptr;
  QLineEdit* edtNewNumber = nullptr;
  QLineEdit* edtSkip = nullptr;
  QWidget* pnlRelativeNumber = nullptr;
  QLineEdit* edtNumberDifference = nullptr;
  QCheckBox* chkNegative = nullptr;
  QWidget* pnlPadding = nullptr;
  QComboBox* cbPadding = nullptr;
  QLabel* lblLength = nullptr;
  QLineEdit* edtLength = nullptr;
  QComboBox* cbApplyTo = nullptr;
};

class TMethodFrameTimestamp : public TMethodFrameOf<TMethodFrameTimestamp> {
  Q_OBJECT
public:
  explicit TMethodFrameTimestamp(QWidget* parent);
  std::string GetSummary() const override;
  std::string HelpKeyword() const override { return "method_timestamp"; }
  std::string MethodId() const override { return "timestamp"; }
  // Rebuilds the field list from the registered metadata names about dates and times.
  void cbMetadataFieldDropDown();

protected:
  void ApplyRules() override;

private:
  QCheckBox* chkApplyToCreated = nullptr;
  QCheckBox* chkApplyToModified = nullptr;
  QCheckBox* chkApplyToAccessed = nullptr;
  QComboBox* cbSetTo = nullptr;
  QWidget* pnlDateTimeParts = nullptr;
  QLineEdit* edtDay = nullptr;
  QLineEdit* edtMonth = nullptr;
  QLineEdit* edtYear = nullptr;
  QLineEdit* edtHour = nullptr;
  QLineEdit* edtMin = nullptr;
  QLineEdit* edtSec = nullptr;
  QWidget* pnlPattern = nullptr;
  QLineEdit* edtPattern = nullptr;
  QWidget* pnlMetadata = nullptr;
  TDropDownCombo* cbMetadataField = nullptr;
  // The date and time names of the registry, shown through a model, and the list they came from
  // (the list is looked through again only when a name joined it).
  TNameListModel* metadataNames_ = nullptr;
  TMetaKeyNames metadataNamesFrom_;
};

}  // namespace zelv
