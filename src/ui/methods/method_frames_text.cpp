/*
 * Builds the editor frames of seven renaming methods from the row and binding helpers of their
 * base class. Each constructor lays out its controls from the top row down, ends with the apply-to
 * row, and then binds the controls to named settings; from there on the bindings carry values
 * between controls and method. Lists with fixed choices are filled before they are bound. Where a
 * frame has a regular expression box, ApplyRules disables or hides what does not go with it.
 * GetSummary reads the controls, not the method.
 */
#include "ui/methods/method_frames_text.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>
#include <string>
#include <vector>

#include "core/lang.h"
#include "methods/batch_method.h"
#include "methods/trim_method.h"
#include "ui/base/app_gui_helper.h"
#include "ui/tags/insert_tag_frame.h"

namespace zelv {

namespace {

QString Tr(const char* english) { return QString::fromStdString(TLang::Translate(english)); }

// A null edit reads as empty text.
std::string Text(const QLineEdit* edit) { return edit ? edit->text().toStdString() : std::string(); }

// Fills a drop-down list once, while it is still empty, without reporting the fill as a change.
void FillOnce(QComboBox* combo, const std::vector<const char*>& items) {
  // A repeated call keeps both the items and the user's current choice.
  if (!combo || combo->count() > 0) return;
  const QSignalBlocker blocker(combo);
  for (const char* item : items) combo->addItem(Tr(item));
  combo->setCurrentIndex(0);
}

// The New Name editor's tag catalogue, tab bar and documentation link included (96 dpi): about
// ten tags in view.
constexpr int kNewNameTagsHeight = 270;

// Kept in English and translated when a list is filled. The position counts from 0 while
// occurrences count from 1, so each frame that uses the list has to make up for that difference.
const std::vector<const char*> kOrdinals = {"1st", "2nd", "3rd", "4th", "5th", "6th", "7th", "8th", "9th"};

}  // namespace

// ---- Add ----

TMethodFrameAdd::TMethodFrameAdd(QWidget* parent) : TMethodFrameOf(parent) {
  // Inside a constructor a virtual call ends at this class, so a class derived from this one would
  // have to set its own keyword again. The same holds for the other frames here.
  SetHelpKeyword(HelpKeyword());
  edtAdd = AddEdit("edtAdd", "Add:", 0);
  // upIndex is set through the last argument, so this has to come before BindUpDown uses it.
  edtIndex = AddUpDownEdit("edtIndex", "upIndex", "At index:", 1, 0, 999, &upIndex);
  chkBackwards = AddCheck("chkBackwards", "Backwards", 2);
  chkRegularExpressions = AddCheck("chkRegularExpressions", "Use regular expressions", 3);
  cbApplyTo = AddBottomRow(4, true, true);
  // The last argument is the grid row of the edit the button belongs to; when an edit moves to
  // another row, both numbers change.
  AddInsertTagButton("btnInsertTagAdd", edtAdd, true, chkRegularExpressions, 0);
  AddInsertTagButton("btnInsertTagStartingIndex", edtIndex, true, chkRegularExpressions, 1);

  // The keys are the names of the method's settings and need not resemble the control names:
  // edtIndex is bound to "position". Renaming a key cuts the control off from its stored value.
  BindText(edtAdd, "add");
  BindUpDown(edtIndex, upIndex, "position");
  BindCheck(chkBackwards, "backwards");
  BindCheck(chkRegularExpressions, "regularexpressions");
  BindApplyTo(cbApplyTo);
}

std::string TMethodFrameAdd::GetSummary() const { return Text(edtAdd); }

// Disabling leaves the tick as it is, so the earlier choice is back when regular expressions are
// turned off.
void TMethodFrameAdd::ApplyRules() { chkBackwards->setEnabled(!chkRegularExpressions->isChecked()); }

// Takes the same edit, flag and check box as the button made in the constructor; a change to one
// belongs in the other.
void TMethodFrameAdd::btnInsertTagAddClick() { OpenInsertTag(edtAdd, true, chkRegularExpressions); }
void TMethodFrameAdd::btnInsertTagStartingIndexClick() { OpenInsertTag(edtIndex, true, chkRegularExpressions); }

// ---- Move ----

TMethodFrameMove::TMethodFrameMove(QWidget* parent) : TMethodFrameOf(parent) {
  SetHelpKeyword(HelpKeyword());
  edtMoveFrom = AddUpDownEdit("edtMoveFrom", "upMoveFrom", "Move from:", 0, 0, 100, &upMoveFrom);
  edtMoveCount = AddUpDownEdit("edtMoveCount", "upMoveCount", "Move count:", 1, 0, 100, &upMoveCount);
  edtMoveTo = AddUpDownEdit("edtMoveTo", "upMoveTo", "Move to:", 2, 0, 100, &upMoveTo);
  chkRegularExpressions = AddCheck("chkRegularExpressions", "Use regular expressions", 3);
  chkBackwards = AddCheck("chkBackwards", "Backwards", 4);
  chkRelative = AddCheck("chkRelative", "Move relative", 5);
  cbApplyTo = AddBottomRow(6, true, true);
  // Each of the three numbers takes tags too, so the edits may hold text that is not a plain
  // number.
  AddInsertTagButton("btnInsertTagMoveFrom", edtMoveFrom, true, chkRegularExpressions, 0);
  AddInsertTagButton("btnInsertTagMoveCount", edtMoveCount, true, chkRegularExpressions, 1);
  AddInsertTagButton("btnInsertTagMoveTo", edtMoveTo, true, chkRegularExpressions, 2);

  BindUpDown(edtMoveFrom, upMoveFrom, "movefrom");
  BindUpDown(edtMoveCount, upMoveCount, "movecount");
  BindUpDown(edtMoveTo, upMoveTo, "moveto");
  BindCheck(chkRegularExpressions, "regularexpressions");
  BindCheck(chkBackwards, "backwards");
  BindCheck(chkRelative, "relative");
  BindApplyTo(cbApplyTo);
}

// Start and target only, for example "3, 7"; the count is left out.
std::string TMethodFrameMove::GetSummary() const { return Text(edtMoveFrom) + ", " + Text(edtMoveTo); }

void TMethodFrameMove::ApplyRules() {
  // Counting backwards and relative moves apply to plain positions, so one test governs both
  // boxes.
  const bool positions = !chkRegularExpressions->isChecked();
  chkBackwards->setEnabled(positions);
  chkRelative->setEnabled(positions);
}

void TMethodFrameMove::btnInsertTagMoveFromClick() { OpenInsertTag(edtMoveFrom, true, chkRegularExpressions); }
void TMethodFrameMove::btnInsertTagMoveCountClick() { OpenInsertTag(edtMoveCount, true, chkRegularExpressions); }
void TMethodFrameMove::btnInsertTagMoveToClick() { OpenInsertTag(edtMoveTo, true, chkRegularExpressions); }

// ---- New Name ----

TMethodFrameNewName::TMethodFrameNewName(QWidget* parent) : TMethodFrameOf(parent) {
  SetHelpKeyword(HelpKeyword());
  edtNewName = AddEdit("edtNewName", "New name:", 0);
  // This frame has no regular expression box, hence the null argument here and in
  // btnPatternsClick.
  btnPatterns = AddInsertTagButton("btnPatterns", edtNewName, false, nullptr, 0);
  pnlTags = new QWidget(this);
  pnlTags->setObjectName("pnlTags");
  auto* tagsLayout = new QVBoxLayout(pnlTags);
  tagsLayout->setContentsMargins(0, 0, 0, 0);
  Grid()->addWidget(pnlTags, 1, 0, 1, 3);
  // Row 1, the catalogue, takes the spare height.
  Grid()->setRowStretch(1, 1);
  cbApplyTo = AddBottomRow(2, true, true);
  // The catalogue shows about ten tags and scrolls the rest: its longest tab would otherwise make
  // the editor as high as the method panel and push the methods after it out of view. Room the
  // editor gets beyond that (a taller window) goes to the catalogue, not below the bottom row.
  pnlTags->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
  pnlTags->setMinimumHeight(TAppGuiHelper::ScaleToMainMonitor(kNewNameTagsHeight));
  Grid()->setRowStretch(3, 0);

  // The catalogue inserts a clicked tag into the new-name edit, whose change then writes back.
  tags_ = new TInsertTag(this);
  tagsLayout->addWidget(tags_);
  // Connects the catalogue with the edit: without a target, a clicked tag would have nowhere to
  // go.
  tags_->TargetEdit = edtNewName;

  BindText(edtNewName, "mask");
  BindApplyTo(cbApplyTo);
  // The catalogue's tab is remembered with the method, but a tab switch alone is no change of
  // the renaming: it is taken along with the next real edit.
  BindCustom(
      "tagpage",
      [this](const TJSONObject& json) {
        // A page outside the present tabs, such as -1 or one equal to PageCount, leaves the
        // current tab showing. A page that is already active is not set again.
        const int32_t page = JSONInt32(json, "tagpage", 0);
        if (page >= 0 && page < tags_->PageCount() && page != tags_->ActivePageIndex())
          tags_->SetActivePageIndex(page, false);
      },
      [this](TJSONObject& json) { json["tagpage"] = tags_->ActivePageIndex(); });
  UpdateThemeImages();
}

std::string TMethodFrameNewName::GetSummary() const { return Text(edtNewName); }

void TMethodFrameNewName::btnPatternsClick() { OpenInsertTag(edtNewName, false, nullptr); }

// ---- Replace ----

TMethodFrameReplace::TMethodFrameReplace(QWidget* parent) : TMethodFrameOf(parent) {
  SetHelpKeyword(HelpKeyword());
  edtReplace = AddEdit("edtReplace", "Replace:", 0);
  edtReplaceWith = AddEdit("edtReplaceWith", "Replace with:", 1);
  cbOccurrence = AddCombo("cbOccurrence", "Occurrence:", 2);
  chkCaseSensitive = AddCheck("chkCaseSensitive", "Case sensitive", 3);
  chkRegularExpressions = AddCheck("chkRegularExpressions", "Use regular expressions", 4);
  lblDescription =
      new QLabel(Tr("To replace more than one pattern use \\ or / to separate the different patterns."), this);
  lblDescription->setObjectName("lblDescription");
  lblDescription->setWordWrap(true);
  Grid()->addWidget(lblDescription, 5, 0, 1, 3);
  cbApplyTo = AddBottomRow(6, true, true);
  AddInsertTagButton("btnInsertTagReplace", edtReplace, false, chkRegularExpressions, 0);
  AddInsertTagButton("btnInsertTagReplaceWith", edtReplaceWith, false, chkRegularExpressions, 1);
  // Has to run before BindComboIndex, so that the binding meets a list with its items in place.
  FillCombos();

  BindText(edtReplace, "replace");
  BindText(edtReplaceWith, "replacewith");
  // The first number is the value of the first item, the second the index shown for a value
  // without an item. "All" is therefore stored as 0, "1st" as 1 and "9th" as 9.
  BindComboIndex(cbOccurrence, "occurrence", 0, 0);
  BindCheck(chkCaseSensitive, "casesensitive");
  BindCheck(chkRegularExpressions, "regularexpressions");
  BindApplyTo(cbApplyTo);
}

void TMethodFrameReplace::FillCombos() {
  // With "All" in front, the index of an item equals its occurrence number, which is why the
  // binding starts at 0.
  std::vector<const char*> items = {"All"};
  items.insert(items.end(), kOrdinals.begin(), kOrdinals.end());
  FillOnce(cbOccurrence, items);
}

std::string TMethodFrameReplace::GetSummary() const { return Text(edtReplace); }

void TMethodFrameReplace::ApplyRules() { lblDescription->setVisible(!chkRegularExpressions->isChecked()); }

void TMethodFrameReplace::btnInsertTagReplaceClick() { OpenInsertTag(edtReplace, false, chkRegularExpressions); }
void TMethodFrameReplace::btnInsertTagReplaceWithClick() {
  OpenInsertTag(edtReplaceWith, false, chkRegularExpressions);
}

// ---- Remove Pattern ----

TMethodFrameRemovePattern::TMethodFrameRemovePattern(QWidget* parent) : TMethodFrameOf(parent) {
  SetHelpKeyword(HelpKeyword());
  edtPattern = AddEdit("edtPattern", "Pattern:", 0);
  chkCaseSensitive = AddCheck("chkCaseSensitive", "Case sensitive", 1);
  chkRegularExpressions = AddCheck("chkRegularExpressions", "Use regular expressions", 2);
  lblDescription =
      new QLabel(Tr("To remove more than one pattern use \\ or / to separate the different patterns."), this);
  lblDescription->setObjectName("lblDescription");
  lblDescription->setWordWrap(true);
  // The hint has its own row across all three columns, so the bottom row starts one further down.
  Grid()->addWidget(lblDescription, 3, 0, 1, 3);
  cbApplyTo = AddBottomRow(4, true, true);
  AddInsertTagButton("btnInsertTagPattern", edtPattern, false, chkRegularExpressions, 0);

  BindText(edtPattern, "pattern");
  BindCheck(chkCaseSensitive, "casesensitive");
  BindCheck(chkRegularExpressions, "regularexpressions");
  BindApplyTo(cbApplyTo);
}

std::string TMethodFrameRemovePattern::GetSummary() const { return Text(edtPattern); }

// Same rule as in the Replace frame: the separator hint shows only for plain patterns.
void TMethodFrameRemovePattern::ApplyRules() { lblDescription->setVisible(!chkRegularExpressions->isChecked()); }

void TMethodFrameRemovePattern::btnInsertTagPatternClick() {
  OpenInsertTag(edtPattern, false, chkRegularExpressions);
}

// ---- Swap ----

TMethodFrameSwap::TMethodFrameSwap(QWidget* parent) : TMethodFrameOf(parent) {
  SetHelpKeyword(HelpKeyword());
  edtSwap = AddEdit("edtSwap", "Separator:", 0);
  cbOccurrence = AddCombo("cbOccurrence", "Occurrence:", 1);
  cbApplyTo = AddBottomRow(2, true, true);
  // Filled ahead of the binding below, as in the Replace frame.
  FillCombos();

  BindText(edtSwap, "separator");
  // "1st" is occurrence 1; a stored value without an item shows "1st".
  BindComboIndex(cbOccurrence, "occurrence", 1, 0);
  BindApplyTo(cbApplyTo);
}

// There is no "All" here, so index 0 is "1st" and the binding adds 1: "3rd" at index 2 is stored
// as 3.
void TMethodFrameSwap::FillCombos() { FillOnce(cbOccurrence, kOrdinals); }

std::string TMethodFrameSwap::GetSummary() const { return Text(edtSwap); }

// ---- Trim ----

TMethodFrameTrim::TMethodFrameTrim(QWidget* parent) : TMethodFrameOf(parent) {
  SetHelpKeyword(HelpKeyword());
  edtTrim = AddEdit("edtTrim", "Trim characters:", 0);
  cbLocation = AddCombo("cbLocation", "Location:", 1);
  chkCaseSensitive = AddCheck("chkCaseSensitive", "Case sensitive", 2);
  chkInverseMatch = AddCheck("chkInverseMatch", "Inverse match", 3);
  cbApplyTo = AddBottomRow(4, true, true);
  FillCombos();

  BindText(edtTrim, "characters");
  std::vector<std::string> locations;
  // Runs through the location constants including tlAll, so they must stay consecutive. The list
  // gets one stored text for each, in their order.
  for (uint8_t location = tlStartAndEnd; location <= tlAll; ++location)
    locations.push_back(TBatchMethodTrim::LocationToStr(location));
  // The location is stored as text and not as an index. Item n of the list stands for text n, so
  // both lists need the same length and order.
  BindComboText(cbLocation, "location", std::move(locations));
  BindCheck(chkCaseSensitive, "casesensitive");
  BindCheck(chkInverseMatch, "inversematch");
  BindApplyTo(cbApplyTo);
}

void TMethodFrameTrim::FillCombos() {
  // Anything but the four locations is rebuilt from scratch.
  if (cbLocation->count() == 4) return;
  // Clearing and refilling would otherwise be reported as changes of the location.
  const QSignalBlocker blocker(cbLocation);
  cbLocation->clear();
  // The order must follow the constants from tlStartAndEnd to tlAll, because the constructor lists
  // the stored texts that way. Only these shown names are translated.
  for (const char* item : {"Start and end", "Start", "End", "All"}) cbLocation->addItem(Tr(item));
  cbLocation->setCurrentIndex(0);
}

}  // namespace zelv
