/*
 * Builds the editors of four rename methods and ties their controls to the method's parameters by
 * name. A constructor first lays out rows and panels, then aligns the labels, binds the controls
 * and ends with ApplyRules, so the controls already match the chosen mode when the frame first
 * appears. ApplyRules reads the controls alone and changes only what is visible or enabled, so it
 * can run any number of times without losing a typed value. In three of the frames a combo's row
 * number stands for the mode itself; Timestamp stores the mode as data in the row. GetSummary
 * condenses the current choice into a short text.
 */
#include "ui/methods/method_frames_mode.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>
#include <string>
#include <utility>
#include <vector>

#include "core/lang.h"
#include "core/utf8.h"
#include "metadata/base/meta_data.h"
#include "methods/new_case_method.h"
#include "methods/remove_method.h"
#include "methods/renumber_method.h"
#include "methods/timestamp_method.h"
#include "ui/base/message_boxes.h"
#include "ui/base/name_list_model.h"

namespace zelv {

namespace {

// The translation is taken as UTF-8, which is what QString::fromStdString expects.
QString Tr(const char* english) { return QString::fromStdString(TLang::Translate(english)); }

// A null control reads as an empty text, and the result is UTF-8.
std::string Text(const QLineEdit* edit) { return edit ? edit->text().toStdString() : std::string(); }
std::string Text(const QComboBox* combo) { return combo ? combo->currentText().toStdString() : std::string(); }

// Filling is skipped when the combo already has rows, so a second call neither doubles them nor
// resets the choice. Signals are blocked because the first row added to an empty combo becomes
// current at once, which would otherwise be reported as a change.
void FillOnce(QComboBox* combo, const std::vector<const char*>& items) {
  if (!combo || combo->count() > 0) return;
  const QSignalBlocker blocker(combo);
  for (const char* item : items) combo->addItem(Tr(item));
  combo->setCurrentIndex(0);
}

// Lists the keywords by number: Keywords(3, f) gives f(0), f(1), f(2). The position in the result
// is the value itself, so count has to cover the whole range in use and the values must run from 0
// without gaps.
template <class F>
std::vector<std::string> Keywords(int count, F toStr) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) names.push_back(toStr(static_cast<uint8_t>(i)));
  return names;
}

// Only text is lowered, so part must be given in lower case or it can never match a capital
// letter.
bool LowerContains(const std::string& text, const char* part) {
  return LowerCaseAscii(text).find(part) != std::string::npos;
}

}  // namespace

// The callback runs before the base class opens the list, so rows it changes are already there
// when the popup is measured and drawn. The test is needed because calling an empty std::function
// throws.
void TDropDownCombo::showPopup() {
  if (OnDropDown) OnDropDown();
  QComboBox::showPopup();
}

// ---- New Case ----

TMethodFrameNewCase::TMethodFrameNewCase(QWidget* parent) : TMethodFrameOf(parent) {
  // A virtual call inside a constructor reaches the override of the class being constructed, so
  // this finds the keyword of this frame; the same call in a base constructor could not.
  SetHelpKeyword(HelpKeyword());
  cbNewCase = AddCombo("cbNewCase", "New case:", 0);
  cbLocation = AddCombo("cbLocation", "Location:", 1);
  // Rows inside a panel are counted from 0 again, apart from the panel's own row in the frame.
  // Grouping them this way lets ApplyRules hide several rows with one call.
  QGridLayout* pattern = AddPanel("pnlPattern", 2, &pnlPattern);
  edtPattern = AddEdit("edtPattern", "Pattern:", 0, pattern);
  chkRegularExpressions = AddCheck("chkRegularExpressions", "Use regular expressions", 1, pattern);
  AddInsertTagButton("btnInsertTag", edtPattern, false, chkRegularExpressions, 0, pattern);
  QGridLayout* position = AddPanel("pnlPosition", 3, &pnlPosition);
  edtPosition = AddUpDownEdit("edtPosition", "upPosition", "Position:", 0, 0, 999, &upPosition, position);
  edtCount = AddUpDownEdit("edtCount", "upCount", "Count:", 1, 0, 999, &upCount, position);
  QGridLayout* options = AddPanel("pnlOptions", 4, &pnlOptions);
  chkApplyLowercaseFirst = AddCheck("chkApplyLowercaseFirst", "Apply lowercase first", 0, options);
  chkIgnoreWordsAllCaps = AddCheck("chkIgnoreWordsAllCaps", "Ignore words in all caps", 1, options);
  cbApplyTo = AddBottomRow(5, true, true);
  // Row order is a contract here. The row number is compared with the ct and cl constants in
  // ApplyRules and also picks the keyword from the lists bound below, so a new entry must take the
  // same place in the rows and the constants, and the counts 4 and 5 must grow with it.
  FillOnce(cbNewCase, {"Lower case", "Upper case", "Inverted case", "Title case"});
  FillOnce(cbLocation, {"All", "First letter", "First letter in every word", "Pattern", "Position"});
  AlignLabelColumns();

  BindComboText(cbNewCase, "newcasetype", Keywords(4, &TBatchMethodNewCase::NewCaseTypeToStr));
  BindComboText(cbLocation, "newcaselocation", Keywords(5, &TBatchMethodNewCase::NewCaseLocationToStr));
  BindText(edtPattern, "pattern");
  BindCheck(chkRegularExpressions, "regularexpressions");
  BindUpDown(edtPosition, upPosition, "posstart");
  BindUpDown(edtCount, upCount, "poscount");
  BindCheck(chkApplyLowercaseFirst, "applylowercasefirst");
  BindCheck(chkIgnoreWordsAllCaps, "ignorewordsallcaps");
  BindApplyTo(cbApplyTo);
  ApplyRules();
}

// The options panel shows for any location but All, and for All only with Title case. Title case
// with All therefore shows both options enabled, Lower case with All shows no panel, and Inverted
// case with First letter shows the options with both boxes greyed.
void TMethodFrameNewCase::ApplyRules() {
  const int caseType = cbNewCase->currentIndex();
  const int location = cbLocation->currentIndex();
  pnlPattern->setVisible(location == clPattern);
  pnlPosition->setVisible(location == clPosition);
  pnlOptions->setVisible(location != clAll || caseType == ctTitle);
  chkApplyLowercaseFirst->setEnabled(caseType == ctUpper || caseType == ctTitle);
  chkIgnoreWordsAllCaps->setEnabled(location == clAll || location == clFirstLetterWord);
}

// Joins the texts as shown, so the summary is in the language of the interface, for example "Upper
// case, First letter".
std::string TMethodFrameNewCase::GetSummary() const { return Text(cbNewCase) + ", " + Text(cbLocation); }

void TMethodFrameNewCase::btnInsertTagClick() { OpenInsertTag(edtPattern, false, chkRegularExpressions); }

// ---- Remove ----

TMethodFrameRemove::TMethodFrameRemove(QWidget* parent) : TMethodFrameOf(parent) {
  SetHelpKeyword(HelpKeyword());
  cbRemoveType = AddCombo("cbRemoveType", "Remove type:", 0);
  QGridLayout* position = AddPanel("pnlPosition", 1, &pnlPosition);
  edtStartingAt = AddUpDownEdit("edtStartingAt", "upStartingAt", "Starting at:", 0, 0, 100, &upStartingAt, position);
  edtRemoveCount = AddUpDownEdit("edtRemoveCount", "upRemoveCount", "Count:", 1, 0, 100, &upRemoveCount, position);
  chkBackwards = AddCheck("chkBackwards", "Backwards", 2, position);
  QGridLayout* pattern = AddPanel("pnlPattern", 2, &pnlPattern);
  edtPattern = AddEdit("edtPattern", "Pattern:", 0, pattern);
  QGridLayout* charList = AddPanel("pnlCharList", 3, &pnlCharList);
  edtCharList = AddEdit("edtCharList", "Character list:", 0, charList);
  QGridLayout* exceptions = AddPanel("pnlCharExceptions", 4, &pnlCharExceptions);
  edtCharExceptions = AddEdit("edtCharExceptions", "Except:", 0, exceptions);
  QGridLayout* location = AddPanel("pnlLocation", 5, &pnlLocation);
  cbLocation = AddCombo("cbLocation", "Location:", 0, location);
  QGridLayout* options = AddPanel("pnlPatternOptions", 6, &pnlPatternOptions);
  chkRegularExpressions = AddCheck("chkRegularExpressions", "Use regular expressions", 0, options);
  chkCaseSensitive = AddCheck("chkCaseSensitive", "Case sensitive", 1, options);
  cbApplyTo = AddBottomRow(7, true, true);
  // The hint sits in row 8, below the bottom row, and spans the three columns so that it can wrap
  // over the full width. It takes no spare height; the empty row 9 takes it all, which keeps the
  // rows above packed together at the top.
  pnlMsg = new QLabel(Tr("To remove more than one pattern use \\ or / to separate the different patterns."), this);
  pnlMsg->setObjectName("pnlMsg");
  pnlMsg->setWordWrap(true);
  Grid()->addWidget(pnlMsg, 8, 0, 1, 3);
  Grid()->setRowStretch(8, 0);
  Grid()->setRowStretch(9, 1);
  // These buttons are added after the options panel because they are handed chkRegularExpressions,
  // which is still null until that panel has been built.
  AddInsertTagButton("btnInsertTagStartingAt", edtStartingAt, true, chkRegularExpressions, 0, position);
  AddInsertTagButton("btnInsertTagRemoveCount", edtRemoveCount, true, chkRegularExpressions, 1, position);
  AddInsertTagButton("btnInsertTagPattern", edtPattern, true, chkRegularExpressions, 0, pattern);
  // The ten rows follow the rt constants that ApplyRules and GetSummary compare with the row
  // number, and they match the ten keywords bound below position by position.
  FillOnce(cbRemoveType, {"Position", "Pattern", "Accents and special marks", "Word characters",
                          "Non-word characters", "Upper case", "Lower case", "Character list", "Numbers",
                          "Not numbers"});
  FillOnce(cbLocation, {"Anywhere", "Start", "End"});
  AlignLabelColumns();

  BindComboText(cbRemoveType, "removetype", Keywords(10, &RemoveTypeToStr));
  BindUpDown(edtStartingAt, upStartingAt, "start");
  BindUpDown(edtRemoveCount, upRemoveCount, "count");
  BindCheck(chkBackwards, "backwards");
  BindText(edtPattern, "pattern");
  BindText(edtCharList, "charlist");
  BindCheck(chkRegularExpressions, "regularexpressions");
  BindCheck(chkCaseSensitive, "casesensitive");
  BindText(edtCharExceptions, "charexceptions");
  BindComboText(cbLocation, "location", Keywords(3, &RemoveLocationToStr));
  BindApplyTo(cbApplyTo);
  ApplyRules();
}

// Position shows its two numbers and the options; Pattern shows its text, the location, the
// options and the hint. The word and number types show the exceptions and the location. Accents,
// Upper case and Lower case need no more input, so every panel is hidden for them.
void TMethodFrameRemove::ApplyRules() {
  const int type = cbRemoveType->currentIndex();
  // True when the chosen type is one of those listed. With no row chosen the type is -1, which
  // matches none of them.
  const auto is = [type](std::initializer_list<int> types) {
    for (int t : types)
      if (t == type) return true;
    return false;
  };
  pnlPosition->setVisible(type == rtPosition);
  pnlPattern->setVisible(type == rtPattern);
  pnlCharList->setVisible(type == rtCharList);
  pnlPatternOptions->setVisible(is({rtPosition, rtPattern, rtCharList}));
  pnlCharExceptions->setVisible(is({rtWordChars, rtNonWordChars, rtNumbers, rtNotNumbers}));
  pnlLocation->setVisible(is({rtPattern, rtWordChars, rtNonWordChars, rtNumbers, rtNotNumbers}));
  pnlMsg->setVisible(type == rtPattern);
  // Character list shares the options panel but has no use for expressions, so there only the case
  // box can be changed. Disabling the box does not clear its tick.
  chkRegularExpressions->setEnabled(is({rtPosition, rtPattern}));
  // This follows the tick alone, not the type. Backwards is visible only for Position, where the
  // expression box is enabled, so the user can always clear that tick to get Backwards back.
  chkBackwards->setEnabled(!chkRegularExpressions->isChecked());
}

// Position gives the two edit texts as typed, such as "3, 5"; Pattern and Character list give
// their text, which may be empty. The other types are told well enough by their name. Location and
// the check boxes are left out.
std::string TMethodFrameRemove::GetSummary() const {
  switch (cbRemoveType->currentIndex()) {
    case rtPosition:
      return Text(edtStartingAt) + ", " + Text(edtRemoveCount);
    case rtPattern:
      return Text(edtPattern);
    case rtCharList:
      return Text(edtCharList);
    default:
      return Text(cbRemoveType);
  }
}

void TMethodFrameRemove::btnInsertTagStartingAtClick() { OpenInsertTag(edtStartingAt, true, chkRegularExpressions); }
void TMethodFrameRemove::btnInsertTagRemoveCountClick() {
  OpenInsertTag(edtRemoveCount, true, chkRegularExpressions);
}
void TMethodFrameRemove::btnInsertTagPatternClick() { OpenInsertTag(edtPattern, true, chkRegularExpressions); }

// ---- Renumber ----

TMethodFrameRenumber::TMethodFrameRenumber(QWidget* parent) : TMethodFrameOf(parent) {
  SetHelpKeyword(HelpKeyword());
  QGridLayout* number = AddPanel("pnlNumber", 0, &pnlNumber);
  edtNumberPosition = AddEdit("edtNumberPosition", "Number position:", 0, number);
  cbChangeTo = AddCombo("cbChangeTo", "Change to:", 1, number);
  QGridLayout* absolute = AddPanel("pnlAbsoluteNumber", 1, &pnlAbsoluteNumber);
  edtNewNumber = AddEdit("edtNewNumber", "New number:", 0, absolute);
  edtSkip = AddEdit("edtSkip", "Skip:", 1, absolute);
  QGridLayout* relative = AddPanel("pnlRelativeNumber", 2, &pnlRelativeNumber);
  edtNumberDifference = AddEdit("edtNumberDifference", "Number difference:", 0, relative);
  chkNegative = AddCheck("chkNegative", "Handle negative numbers", 1, relative);
  QGridLayout* padding = AddPanel("pnlPadding", 3, &pnlPadding);
  cbPadding = AddCombo("cbPadding", "Zero padding:", 0, padding);
  edtLength = AddEdit("edtLength", "Number length:", 1, padding);
  // AddEdit returns only the edit, so its label is fetched from the grid: row 1 is the row given
  // to AddEdit, column 0 the label column. The two rows must change together, because
  // itemAtPosition returns null for an empty cell. The label is needed on its own since the
  // padding combo in the same panel stays visible when the length is hidden.
  lblLength = qobject_cast<QLabel*>(padding->itemAtPosition(1, 0)->widget());
  lblLength->setObjectName("lblLength");
  cbApplyTo = AddBottomRow(4, true, true);
  // The edits live in different panels, so the alignment is set through the layout of each one's
  // own parent; setAlignment finds only widgets placed directly in that layout.
  for (QLineEdit* edit : {edtNumberPosition, edtNewNumber, edtSkip, edtNumberDifference, edtLength}) {
    edit->setMaximumWidth(120);
    // Aligned, the narrow edit leaves its column free to take the width, so the label columns of
    // the panels stay equal.
    edit->parentWidget()->layout()->setAlignment(edit, Qt::AlignLeft);
  }
  FillOnce(cbChangeTo, {"Absolute number", "Relative to existing number"});
  FillOnce(cbPadding, {"Automatic", "Manual", "No padding"});
  AlignLabelColumns();

  BindInt(edtNumberPosition, "numberposition");
  // These keywords are written out by hand in row order: row 0 is absolute, row 1 relative. The
  // padding keywords below pair with their three rows in the same way.
  BindComboText(cbChangeTo, "change", {"absolute", "relative"});
  BindInt(edtNewNumber, "newnumber");
  BindInt(edtSkip, "skip");
  BindInt(edtNumberDifference, "numberdifference");
  BindCheck(chkNegative, "negativenumbers");
  BindComboText(cbPadding, "zeropad", {"auto", "manual", "no"});
  BindInt(edtLength, "numberlength");
  BindApplyTo(cbApplyTo);
  ApplyRules();
}

// Exactly one of the two number panels is visible, the absolute one also when no row is chosen.
// The length and its label show only for manual padding.
void TMethodFrameRenumber::ApplyRules() {
  const bool relative = cbChangeTo->currentIndex() == rcRelative;
  pnlAbsoluteNumber->setVisible(!relative);
  pnlRelativeNumber->setVisible(relative);
  const bool manual = cbPadding->currentIndex() == zpManual;
  lblLength->setVisible(manual);
  edtLength->setVisible(manual);
}

// The mode comes from the combo but the number from the method, so a text in the edit that has not
// been written to the method does not show. Without a method the summary is empty. The cast relies
// on this frame being loaded with a renumber method only.
std::string TMethodFrameRenumber::GetSummary() const {
  const auto* method = static_cast<const TBatchMethodRenumber*>(Method());
  if (!method) return {};
  // A plus sign marks a shift that is not negative, which tells it from an absolute number: 5
  // gives "+5", 0 gives "+0", and -3 already brings its own sign.
  if (cbChangeTo->currentIndex() == rcRelative)
    return (method->NumberDifference >= 0 ? "+" : "") + std::to_string(method->NumberDifference);
  return std::to_string(method->NewNumber);
}

// ---- Timestamp ----

TMethodFrameTimestamp::TMethodFrameTimestamp(QWidget* parent) : TMethodFrameOf(parent) {
  SetHelpKeyword(HelpKeyword());
  AddLabel("Apply to:", 0);
  // The three boxes share one widget so that they fill a single grid cell beside their one label.
  auto* times = new QWidget(this);
  auto* timesLayout = new QVBoxLayout(times);
  timesLayout->setContentsMargins(0, 0, 0, 0);
  timesLayout->setSpacing(2);
  chkApplyToCreated = new QCheckBox(Tr("Created date and time"), times);
  chkApplyToCreated->setObjectName("chkApplyToCreated");
  chkApplyToModified = new QCheckBox(Tr("Modified date and time"), times);
  chkApplyToModified->setObjectName("chkApplyToModified");
  chkApplyToAccessed = new QCheckBox(Tr("Accessed date and time"), times);
  chkApplyToAccessed->setObjectName("chkApplyToAccessed");
  for (QCheckBox* box : {chkApplyToCreated, chkApplyToModified, chkApplyToAccessed}) timesLayout->addWidget(box);
  Grid()->addWidget(times, 0, 1);
  cbSetTo = AddCombo("cbSetTo", "Set to:", 1);

  QGridLayout* parts = AddPanel("pnlDateTimeParts", 2, &pnlDateTimeParts);
  auto* partsRow = new QWidget(pnlDateTimeParts);
  auto* partsLayout = new QGridLayout(partsRow);
  partsLayout->setContentsMargins(0, 0, 0, 0);
  // Holds the address of a member pointer, so the loop below can create the six edits and store
  // each one in its own member.
  struct TPart {
    QLineEdit** edit;
    const char* name;
    const char* caption;
  };
  const TPart kParts[] = {{&edtDay, "edtDay", "Day:"},   {&edtMonth, "edtMonth", "Month:"},
                          {&edtYear, "edtYear", "Year:"}, {&edtHour, "edtHour", "Hour:"},
                          {&edtMin, "edtMin", "Min:"},    {&edtSec, "edtSec", "Sec:"}};
  int index = 0;
  for (const TPart& part : kParts) {
    auto* label = new QLabel(Tr(part.caption), partsRow);
    auto* edit = new QLineEdit(partsRow);
    edit->setObjectName(part.name);
    edit->setMaximumWidth(70);
    label->setBuddy(edit);
    // Three pairs of label and edit go in a row. Min has index 4: row 4 / 3 = 1, label column (4 %
    // 3) * 2 = 2, edit column 3. Date parts thus fill the upper row and time parts the lower.
    partsLayout->addWidget(label, index / 3, (index % 3) * 2);
    partsLayout->addWidget(edit, index / 3, (index % 3) * 2 + 1);
    *part.edit = edit;
    ++index;
  }
  // The pairs use columns 0 to 5; the empty column 6 takes the spare width and keeps them together
  // on the left.
  partsLayout->setColumnStretch(6, 1);
  parts->addWidget(partsRow, 0, 1, 1, 2);

  QGridLayout* pattern = AddPanel("pnlPattern", 3, &pnlPattern);
  edtPattern = AddEdit("edtPattern", "Pattern:", 0, pattern);
  QGridLayout* metadata = AddPanel("pnlMetadata", 4, &pnlMetadata);
  QLabel* fieldLabel = AddLabel("Field:", 0, metadata);
  cbMetadataField = new TDropDownCombo(pnlMetadata);
  cbMetadataField->setObjectName("cbMetadataField");
  // Any field name can be typed, not just a listed one, and NoInsert keeps Enter from adding the
  // typed text to the list.
  cbMetadataField->setEditable(true);
  cbMetadataField->setInsertPolicy(QComboBox::NoInsert);
  metadataNames_ = new TNameListModel(cbMetadataField);
  ShowNamesInCombo(cbMetadataField, metadataNames_, 20);
  // The names are not collected here but when the list is opened, so names registered after the
  // frame was built are found too.
  cbMetadataField->OnDropDown = [this] { RunShowingErrors(this, [this] { cbMetadataFieldDropDown(); }); };
  fieldLabel->setBuddy(cbMetadataField);
  metadata->addWidget(cbMetadataField, 0, 1);
  AddBottomRow(5, false, false);
  AlignLabelColumns();

  // Three boxes make up one parameter: their flags are combined into a number, and the two
  // functions turn it into the stored text and back. The flags have to fit into eight bits because
  // of the cast.
  BindCheckBits(
      "applyto", {{chkApplyToCreated, ttcCreated}, {chkApplyToModified, ttcModified}, {chkApplyToAccessed, ttcAccessed}},
      [](int bits) { return TBatchMethodTimestamp::TimesToChangeToStr(static_cast<uint8_t>(bits)); },
      [](const std::string& text) { return static_cast<int>(TBatchMethodTimestamp::StrToTimesToChange(text)); });
  // Here the rows carry their tsc value as data, so code must read currentData and not the row
  // number. The keywords are listed by value from 0 to 9, not by row.
  BindComboValue(cbSetTo, "change",
                 {{"Now", tscNow},
                  {"Created date and time", tscCreated},
                  {"Modified date and time", tscModified},
                  {"Accessed date and time", tscAccessed},
                  {"Image date and time", tscImage},
                  {"Absolute date and time", tscAbsolute},
                  {"Relative date and time", tscRelative},
                  {"Filename pattern", tscFileNamePattern},
                  {"Parent folder pattern", tscDirNamePattern},
                  {"Metadata field", tscMetadata}},
                 Keywords(10, &TBatchMethodTimestamp::ChangeToStr));
  // A cleared amount of a shift means no shift; a cleared absolute part keeps its value.
  const auto relative = [this] { return cbSetTo->currentData().toInt() == tscRelative; };
  // The test reads the combo whenever it is called, so the same six bindings serve both the
  // absolute and the relative mode.
  BindInt(edtDay, "day", relative);
  BindInt(edtMonth, "month", relative);
  BindInt(edtYear, "year", relative);
  BindInt(edtHour, "hour", relative);
  BindInt(edtMin, "minute", relative);
  BindInt(edtSec, "second", relative);
  BindText(edtPattern, "pattern");
  // Binding the line edit covers typed and picked names alike, since picking a row puts its text
  // there. It exists only because the combo was made editable above.
  BindText(cbMetadataField->lineEdit(), "metadatafield");
  ApplyRules();
}

void TMethodFrameTimestamp::ApplyRules() {
  // With no row chosen, currentData().toInt() would give 0, which is a valid mode number; -1
  // matches none and hides all three panels.
  const int change = cbSetTo->currentIndex() < 0 ? -1 : cbSetTo->currentData().toInt();
  pnlDateTimeParts->setVisible(change == tscAbsolute || change == tscRelative);
  pnlPattern->setVisible(change == tscFileNamePattern || change == tscDirNamePattern);
  pnlMetadata->setVisible(change == tscMetadata);
}

std::string TMethodFrameTimestamp::GetSummary() const { return Text(cbSetTo); }

// Opening the list must not count as an edit. The blocker silences the combo but not its line
// edit, which is the bound control, so loading_ is raised as well. It is put back to its former
// value rather than to false, in case a load was already under way.
void TMethodFrameTimestamp::cbMetadataFieldDropDown() {
  const QString typed = cbMetadataField->currentText();
  const QSignalBlocker blocker(cbMetadataField);
  const bool wasLoading = loading_;
  loading_ = true;
  const TMetaKeyNames all = TMetaDataDictionary::GetAllKeyNames();
  // The filter runs only when the registry's list differs from the one used last time; otherwise
  // the model keeps its names.
  if (!all.SameSnapshot(metadataNamesFrom_)) {
    std::vector<std::string> names;
    // The match is on any part of the name, in any case: "DateTimeOriginal" passes, and so would
    // "Lifetime".
    for (const std::string& name : all)
      if (LowerContains(name, "time") || LowerContains(name, "date")) names.push_back(name);
    metadataNames_->Set({}, std::move(names));
    metadataNamesFrom_ = all;
  }
  // Replacing the rows can change the text of the combo, so what the user had typed is put back
  // while loading_ is still set.
  cbMetadataField->setEditText(typed);
  loading_ = wasLoading;
}

}  // namespace zelv
