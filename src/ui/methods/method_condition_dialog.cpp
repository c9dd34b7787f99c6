/*
 * Builds the condition dialog, copies a condition into its widgets and copies the widgets back
 * once the dialog is accepted. Execute drives the whole path: the constructor makes and fills the
 * controls, Required is set, LoadCondition shows the values, the modal loop or a hook runs, and
 * SaveCondition stores the result. While the dialog is open, changes to the check box, the match
 * type and the pattern go through ControlChanged to UpdateControls, which works out what is
 * enabled from the widgets and Required. The combo positions double as the stored field and match
 * numbers, so FillCombos, LoadCondition and SaveCondition depend on the same order.
 */
#include "ui/methods/method_condition_dialog.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include "core/lang.h"
#include "core/text_utils.h"
#include "metadata/base/meta_data.h"
#include "methods/batch_method.h"
#include "methods/method_condition.h"
#include "ui/base/app_gui_helper.h"
#include "ui/base/message_boxes.h"
#include "ui/base/name_list_model.h"

namespace zelv {

namespace {

QString Tr(const char* english) { return QString::fromStdString(TLang::Translate(english)); }
QString LangText(TLangId id) { return QString::fromStdString(Lang(id)); }

// Shared by all dialogs of the process: a hook left installed goes on replacing the modal loop in
// later Execute calls.
TfrmBatchMethodCondition::TExecHook gExecHook;
TfrmBatchMethodCondition::TNumberingHook gNumberingHook;

// The first metadata key in the field list; the items before it are the fixed fields.
constexpr int kFirstMetadataItem = cfMetadata;

constexpr int kDesignWidth = 380;

}  // namespace

TfrmBatchMethodCondition::TfrmBatchMethodCondition(QWidget* owner) : QDialog(owner) {
  setObjectName("frmBatchMethodCondition");
  setWindowTitle(Tr("Condition"));
  setProperty("helpKeyword", QStringLiteral("batchmethod_condition"));

  auto* pnlTop = new QWidget(this);
  pnlTop->setObjectName("pnlTop");
  lblInfo_ = new QLabel(
      Tr("Any item not matching the condition below will be ignored. Comparison is case insensitive. "), pnlTop);
  lblInfo_->setObjectName("lblInfo");
  lblInfo_->setWordWrap(true);
  auto* topLayout = new QVBoxLayout(pnlTop);
  topLayout->setContentsMargins(0, 0, 0, 0);
  topLayout->addWidget(lblInfo_);

  chkActive_ = new QCheckBox(Tr("Apply condition"), this);
  chkActive_->setObjectName("chkActive");
  lblField_ = new QLabel(Tr("Field:"), this);
  lblField_->setObjectName("lblField");
  cbField_ = new QComboBox(this);
  cbField_->setObjectName("cbField");
  lblField_->setBuddy(cbField_);
  lblMatch_ = new QLabel(Tr("Match:"), this);
  lblMatch_->setObjectName("lblMatch");
  cbMatch_ = new QComboBox(this);
  cbMatch_->setObjectName("cbMatch");
  lblMatch_->setBuddy(cbMatch_);
  lblPattern_ = new QLabel(Tr("Pattern:"), this);
  lblPattern_->setObjectName("lblPattern");
  edtPattern_ = new QLineEdit(this);
  edtPattern_->setObjectName("edtPattern");
  lblPattern_->setBuddy(edtPattern_);
  chkNotMatching_ = new QCheckBox(Tr("Not matching"), this);
  chkNotMatching_->setObjectName("chkNotMatching");
  lblDescription_ =
      new QLabel(Tr("To replace more than one pattern use \\ or / to separate the different patterns."), this);
  lblDescription_->setObjectName("lblDescription");
  lblDescription_->setWordWrap(true);

  // OK and Cancel sit at designed positions; ArrangeDialogButtons moves them to the right edge
  // when the dialog is shown.
  const TDialogButtons buttons = CreateDialogButtons(this, kDesignWidth, LangText(TLangId::txtok), Tr("Cancel"));
  QWidget* pnlButtons = buttons.Panel;
  btnOK_ = buttons.OK;
  btnCancel_ = buttons.Cancel;

  auto* grid = new QGridLayout;
  grid->addWidget(chkActive_, 0, 0, 1, 2);
  grid->addWidget(lblField_, 1, 0);
  grid->addWidget(cbField_, 1, 1);
  grid->addWidget(lblMatch_, 2, 0);
  grid->addWidget(cbMatch_, 2, 1);
  grid->addWidget(lblPattern_, 3, 0);
  grid->addWidget(edtPattern_, 3, 1);
  grid->addWidget(chkNotMatching_, 4, 1);
  grid->addWidget(lblDescription_, 5, 0, 1, 2);
  grid->setColumnStretch(1, 1);
  auto* layout = new QVBoxLayout(this);
  // The window keeps the size its layout asks for, so it shrinks or grows by itself when the
  // separator hint or the check box is hidden or shown, and the user cannot resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->addWidget(pnlTop);
  layout->addLayout(grid);
  layout->addSpacing(10);
  layout->addWidget(pnlButtons);

  // The counterpart of SaveFormPlacement in done().
  TAppGuiHelper::RestoreFormPlacement(this);
  FillCombos();

  connect(chkActive_, &QCheckBox::toggled, this, &TfrmBatchMethodCondition::ControlChanged);
  connect(cbMatch_, &QComboBox::currentIndexChanged, this, &TfrmBatchMethodCondition::ControlChanged);
  connect(edtPattern_, &QLineEdit::textChanged, this, &TfrmBatchMethodCondition::ControlChanged);
  connect(btnOK_, &QPushButton::clicked, this, &TfrmBatchMethodCondition::accept);
  connect(btnCancel_, &QPushButton::clicked, this, &TfrmBatchMethodCondition::reject);
  // No signal has reported the starting state, so it is applied by hand. Required is still 0 here;
  // Execute sets it after construction, and LoadCondition then calls UpdateControls again.
  UpdateControls();
  // Settles the fixed size now instead of when the dialog is first shown.
  layout->activate();
}

TfrmBatchMethodCondition::~TfrmBatchMethodCondition() = default;

// Refills both lists and selects their first entries. The blockers keep the clearing and refilling
// from sending index changes to ControlChanged while a list is half built.
void TfrmBatchMethodCondition::FillCombos() {
  const QSignalBlocker fieldBlocker(cbField_);
  const QSignalBlocker matchBlocker(cbMatch_);
  // The model is made once and belongs to the dialog; a later call only replaces its names.
  if (!fieldNames_) {
    fieldNames_ = new TNameListModel(this);
    ShowNamesInCombo(cbField_, fieldNames_);
  }
  // The position of a fixed name is the number stored in Field: name is 0, new name 1, and so on
  // to new path and name at 6. Reordering these would change the meaning of saved conditions, and
  // the metadata keys must begin at kFirstMetadataItem.
  std::vector<QString> fixed;
  for (TLangId id : {TLangId::txtname, TLangId::txtnewname, TLangId::txtextension, TLangId::txtnewextension,
                     TLangId::txtpath, TLangId::txtpathandname, TLangId::txtnewpathandname})
    fixed.push_back(LangText(id));
  fieldNames_->Set(std::move(fixed), TMetaDataDictionary::GetAllKeyNames());
  cbField_->setCurrentIndex(0);

  // The position is stored as the match type, so this order has to follow the cm constants.
  cbMatch_->clear();
  for (TLangId id : {TLangId::txtcontains, TLangId::txtstartswith, TLangId::txtendswith, TLangId::txtequals,
                     TLangId::txtregularexpression, TLangId::txtlengthshorter, TLangId::txtlengthlonger})
    cbMatch_->addItem(LangText(id));
  cbMatch_->setCurrentIndex(0);
}

// Required must be set before this call. Changing the widgets can run UpdateControls on a partly
// loaded dialog; the call at the end settles the state, also when no widget changed and so no
// signal came.
void TfrmBatchMethodCondition::LoadCondition(const TBatchMethodCondition& condition) {
  if (Required) {
    // The box is hidden but stays checked, because UpdateControls enables the other controls by
    // it.
    chkActive_->setChecked(true);
    chkActive_->setVisible(false);
  } else {
    chkActive_->setChecked(condition.Active);
  }

  // Stays -1 when the condition names no field that can be shown, for instance a metadata
  // condition whose empty key is not in the list; the first entry is then selected.
  int fieldIndex = -1;
  if (condition.Field == cfMetadata) {
    fieldIndex = fieldNames_->FindName(condition.MetadataField);
    // A key no reader of this run has produced yet is still the condition's field.
    if (fieldIndex < 0 && !condition.MetadataField.empty()) fieldIndex = fieldNames_->Append(condition.MetadataField);
  } else if (condition.Field < kFirstMetadataItem) {
    fieldIndex = condition.Field;
  }
  cbField_->setCurrentIndex(fieldIndex < 0 ? 0 : fieldIndex);

  // An unknown match type would come back from the combo as no selection, which OK would store
  // as a match type that does not exist; Contains stands in for it.
  cbMatch_->setCurrentIndex(condition.Match < cbMatch_->count() ? int(condition.Match) : int(cmContains));
  edtPattern_->setText(QString::fromStdString(condition.Pattern));
  chkNotMatching_->setChecked(condition.NotMatching);
  UpdateControls();
}

void TfrmBatchMethodCondition::SaveCondition(TBatchMethodCondition& condition) const {
  // Off first, so that the setters below do not prepare a half-changed condition.
  condition.SetActive(false);
  // With nothing selected the combo answers -1, which a cast to uint8_t would turn into 255; it
  // counts as the first entry instead.
  const int fieldIndex = std::max(0, cbField_->currentIndex());
  // Entry 2 is stored as Field 2 with an empty key. From kFirstMetadataItem on, Field is
  // cfMetadata for each entry and the key's name tells them apart, so a list that is ordered
  // differently next time still finds the same key.
  if (fieldIndex < kFirstMetadataItem) {
    condition.Field = static_cast<uint8_t>(fieldIndex);
    condition.MetadataField.clear();
  } else {
    condition.Field = cfMetadata;
    condition.MetadataField = fieldNames_->TextAt(fieldIndex);
  }
  condition.SetMatch(static_cast<uint8_t>(std::max(0, cbMatch_->currentIndex())));
  condition.SetPattern(edtPattern_->text().toStdString());
  condition.NotMatching = chkNotMatching_->isChecked();
  // Switched on last, when match type, pattern and negation are final.
  condition.SetActive(Required != 0 || chkActive_->isChecked());
}

void TfrmBatchMethodCondition::UpdateControls() {
  const bool active = chkActive_->isChecked();
  for (QWidget* control : {static_cast<QWidget*>(lblField_), static_cast<QWidget*>(cbField_),
                           static_cast<QWidget*>(cbMatch_), static_cast<QWidget*>(lblPattern_),
                           static_cast<QWidget*>(edtPattern_), static_cast<QWidget*>(chkNotMatching_)})
    control->setEnabled(active);
  // Outside required mode an empty pattern can be accepted. In required mode a single space is
  // already enough, as the text is not trimmed.
  btnOK_->setEnabled(Required == 0 || !edtPattern_->text().isEmpty());
  const int match = cbMatch_->currentIndex();
  // The range covers contains, starts with, ends with and equals; a regular expression and the two
  // length comparisons lie above it.
  lblDescription_->setVisible(match >= cmContains && match <= cmEquals);
}

// Called from Qt signals, through which an exception must not travel, so it is shown here.
void TfrmBatchMethodCondition::ControlChanged() {
  try {
    UpdateControls();
  } catch (const std::exception& e) {
    ShowExceptionBox(this, e.what());
  }
}

void TfrmBatchMethodCondition::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A spontaneous event comes from the window system, for example when a minimised window is
  // restored; the dialog has been arranged by then.
  if (event->spontaneous()) return;
  try {
    TAppGuiHelper::ArrangeDialogButtons(btnOK_, btnCancel_);
    UpdateControls();
    // Comes last, since the calls before it can change the dialog's size.
    TAppGuiHelper::KeepOnScreen(this);
  } catch (const std::exception& e) {
    ShowExceptionBox(this, e.what());
  }
}

void TfrmBatchMethodCondition::keyPressEvent(QKeyEvent* event) {
  // A key taken as the help key ends here and does not reach QDialog, which handles Enter and
  // Escape.
  if (TAppGuiHelper::HelpKeyPressed(this, event)) return;
  QDialog::keyPressEvent(event);
}

// OK, Cancel, Escape and the window's close button all end here.
void TfrmBatchMethodCondition::done(int result) {
  // A placement that cannot be saved is reported, but the dialog still closes, because
  // QDialog::done lies outside the try block.
  try {
    TAppGuiHelper::SaveFormPlacement(this);
  } catch (const std::exception& e) {
    ShowExceptionBox(this, e.what());
  }
  QDialog::done(result);
}

bool TfrmBatchMethodCondition::Execute(TBatchMethodCondition& condition, const std::string& caption, bool required) {
  TfrmBatchMethodCondition dialog(TAppGuiHelper::MainForm());
  // Set before LoadCondition, which reads it to hide and check the box.
  dialog.Required = required ? 1 : 0;
  if (!caption.empty()) dialog.setWindowTitle(QString::fromStdString(caption));
  dialog.LoadCondition(condition);
  const bool ok = gExecHook ? gExecHook(dialog) : dialog.exec() == QDialog::Accepted;
  // Until this line the edits exist only in the widgets, so a cancelled dialog leaves the
  // condition as it was.
  if (ok) dialog.SaveCondition(condition);
  return ok;
}

bool TfrmBatchMethodCondition::ExecuteRequired(TBatchMethodCondition& condition, const std::string& caption) {
  return Execute(condition, caption, true);
}

bool TfrmBatchMethodCondition::EditMethodCondition(TBatchMethod& method) {
  // The method must own a condition: the pointer is followed without a test, unlike in
  // UpdateConditionButton.
  if (!Execute(*method.Condition)) return false;
  if (gNumberingHook) gNumberingHook();
  return true;
}

void TfrmBatchMethodCondition::UpdateConditionButton(QAbstractButton* button, const TBatchMethod& method) {
  // A frame built without a condition button may pass null.
  if (!button) return;
  const bool active = method.Condition && method.Condition->Active;
  // A checked toggle button is what stays drawn down.
  button->setCheckable(true);
  // This emits toggled but not clicked, so a handler on clicked does not open the dialog again.
  button->setChecked(active);
  QFont font = button->font();
  font.setBold(active);
  button->setFont(font);
}

void TfrmBatchMethodCondition::SetExecHookForTesting(TExecHook hook) { gExecHook = std::move(hook); }

void TfrmBatchMethodCondition::SetMethodNumberingHook(TNumberingHook hook) { gNumberingHook = std::move(hook); }

}  // namespace zelv
