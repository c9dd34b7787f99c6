/*
 * Tests the editing frames of seven text methods (add, move, newname, replace, removepattern,
 * swap, trim) against the method objects they edit. Settings go in as JSON, a frame loads the
 * method and shows them in its controls, and an edit in a control is written back to the method,
 * where SaveToJSON makes it visible. Most tests get a method and its frame as a pair from Bind,
 * whose change counter tells how often the frame reported an edit. Controls are found by object
 * name and settings by JSON key, so renaming either means changing the tables here. Dialogs, the
 * URL opener and message boxes are replaced by hooks, so the tests run without a user.
 */
#include "ui/methods/method_frames_text.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "core/config.h"
#include "methods/batch_method.h"
#include "methods/method_catalogue.h"
#include "methods/replace_method.h"
#include "methods/swap_method.h"
#include "platform/exception.h"
#include "ui/base/app_gui_helper.h"
#include "ui/base/message_boxes.h"
#include "ui/methods/method_condition_dialog.h"
#include "ui/tags/insert_tag_frame.h"
#include "ui/tags/insert_tag_window.h"
#include "ui/tags/tag_catalogue_table.h"
#include "frame_test_util.h"

namespace zelv {
namespace {

// The configuration and the hooks are process-wide, so the fixture puts them back around each
// test. Otherwise one test's settings or callbacks would reach the next.
class MethodFramesTest : public testing::Test {
protected:
  // The handler answers OK at once and records the text, so a message box neither blocks the run
  // nor goes unnoticed: TearDown fails the test if one was recorded.
  void SetUp() override {
    Config.SetDefaults();
    SetMessageBoxHandler([this](TMsgKind, const std::string& text) {
      messages_.push_back(text);
      return TMsgAnswer::OK;
    });
  }
  // The message handler captures this fixture, and some hooks capture locals of a test body. They
  // are cleared here so that nothing can call into objects that are gone.
  void TearDown() override {
    TfrmBatchMethodCondition::SetExecHookForTesting(nullptr);
    TfrmBatchMethodCondition::SetMethodNumberingHook(nullptr);
    TInsertTagWnd::SetExecHookForTesting(nullptr);
    TAppGuiHelper::SetURLOpenerForTesting(nullptr);
    SetMessageBoxHandler(nullptr);
    Config.SetDefaults();
    // The streamed front() is evaluated only when the expectation fails, that is when there is at
    // least one message, so it is not called on an empty vector.
    EXPECT_TRUE(messages_.empty()) << messages_.front();
  }

  // Texts of the message boxes raised during the running test, in order. A test that expects a
  // message would have to empty this before it ends.
  std::vector<std::string> messages_;
};

TEST_F(MethodFramesTest, RegistryGivesTheTextFramesWithTheirHelpPages) {
  std::string opened;
  TAppGuiHelper::SetURLOpenerForTesting([&opened](const std::string& url) { opened = url; });
  for (const std::string id : {"add", "move", "newname", "replace", "removepattern", "swap", "trim"}) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(HasMethodFrame(id));
    // The creator is called with a null parent, so no parent widget owns the frame and the
    // unique_ptr can delete it.
    std::unique_ptr<TMethodFrame> frame(FindMethodFrameCreator(id)(nullptr));
    EXPECT_EQ(frame->MethodId(), id);
    EXPECT_EQ(frame->HelpKeyword(), "method_" + id);
    // The keyword must also be present as a Qt property of the widget, under this exact name, and
    // agree with the accessor.
    EXPECT_EQ(frame->property("helpKeyword").toString().toStdString(), "method_" + id);
    // Emptied just before the click, so a help button that opens nothing leaves an empty string
    // and the search for the page name fails.
    opened.clear();
    Child<QToolButton>(*frame, "btnHelp")->click();
    EXPECT_NE(opened.find("method_" + id), std::string::npos) << opened;
  }
  // The two lookups have to agree: an id without a frame gives a null creator and false. That
  // holds for "outputfolder" as well as for an empty or unknown id.
  for (const std::string id : {"outputfolder", "", "nosuch"}) {
    EXPECT_EQ(FindMethodFrameCreator(id), nullptr) << id;
    EXPECT_FALSE(HasMethodFrame(id)) << id;
  }
}

// The write-back reads the method's JSON back through LoadFromJSON; that only works when every
// method reads what it saves.
TEST_F(MethodFramesTest, EveryTextMethodReadsBackWhatItSaves) {
  const std::vector<std::pair<std::string, TJSONObject>> cases = {
      {"add", {{"add", "<Counter>"}, {"position", "<Inc Nr:1>"}, {"backwards", true}, {"regularexpressions", true},
               {"applyto", "nameandextension"}}},
      {"move", {{"movefrom", "3"}, {"movecount", "200"}, {"moveto", "-1"}, {"relative", true}, {"backwards", true},
                {"regularexpressions", true}, {"applyto", "extension"}}},
      {"newname", {{"mask", "<Name>-<Ext>"}, {"tagpage", 4}, {"applyto", "extension"}}},
      {"replace", {{"replace", "a/b"}, {"replacewith", "$1"}, {"casesensitive", true}, {"regularexpressions", true},
                   {"applyto", "extension"}, {"occurrence", 7}}},
      {"removepattern", {{"pattern", "x\\y"}, {"casesensitive", true}, {"regularexpressions", true},
                         {"applyto", "nameandextension"}}},
      {"swap", {{"separator", " - "}, {"applyto", "extension"}, {"occurrence", 10}}},
      {"trim", {{"characters", "_"}, {"location", "end"}, {"applyto", "extension"}, {"casesensitive", true},
                {"inversematch", true}}},
  };
  for (const auto& [id, settings] : cases) {
    SCOPED_TRACE(id);
    // Works on a copy because the table is const; the two common keys are added to the method's
    // own settings.
    TJSONObject json = settings;
    json["description"] = "kept";
    json["active"] = false;
    auto first = CreateMethodById(id);
    first->LoadFromJSON(json);
    const TJSONObject saved = first->SaveToJSON();
    // Compares just the keys from the table, since the saved object may hold more, such as the two
    // common ones.
    for (const auto& [key, value] : settings.items()) EXPECT_EQ(saved.at(key), value) << key;
    auto second = CreateMethodById(id);
    second->LoadFromJSON(saved);
    // Here the whole object counts: loading a saved state and saving it again must reproduce it
    // exactly, including keys the table does not name.
    EXPECT_EQ(second->SaveToJSON(), saved);
  }
}

// Loading shows every setting in its control, reports nothing and leaves the method as it was.
TEST_F(MethodFramesTest, LoadShowsEverySettingWithoutReportingAChange) {
  // The pairs in shown hold a control's object name and its state as text: an edit gives its text,
  // a check box "0" or "1", a combo box its item index and an up-down its position.
  struct TCase {
    std::string id;
    TJSONObject json;
    std::vector<std::pair<std::string, std::string>> shown;
  };
  // The edit shows the stored text unchanged while the up-down is held in its range: position
  // "1000" gives 999, moveto "150" gives 100, and a tag gives 0 for the add index. Occurrence maps
  // differently by method: replace uses the value as the index (4 shows item 4) and falls back to
  // item 0 for 12 or -1, while swap counts from one, so 3 shows item 2 and 9 shows item 8.
  const std::vector<TCase> cases = {
      {"add",
       {{"add", "A<Counter>"}, {"position", "12"}, {"backwards", true}, {"applyto", "extension"}},
       {{"edtAdd", "A<Counter>"}, {"edtIndex", "12"}, {"upIndex", "12"}, {"chkBackwards", "1"},
        {"chkRegularExpressions", "0"}, {"cbApplyTo", "1"}}},
      {"add", {{"position", "1000"}}, {{"edtIndex", "1000"}, {"upIndex", "999"}}},
      {"add", {{"position", "<Inc Nr:1>"}}, {{"edtIndex", "<Inc Nr:1>"}, {"upIndex", "0"}}},
      {"move",
       {{"movefrom", "5"}, {"movecount", "2"}, {"moveto", "150"}, {"relative", true}, {"applyto", "nameandextension"}},
       {{"edtMoveFrom", "5"}, {"upMoveFrom", "5"}, {"edtMoveCount", "2"}, {"upMoveCount", "2"}, {"edtMoveTo", "150"},
        {"upMoveTo", "100"}, {"chkRelative", "1"}, {"chkBackwards", "0"}, {"chkRegularExpressions", "0"},
        {"cbApplyTo", "2"}}},
      {"newname", {{"mask", "<Name>_x"}, {"applyto", "extension"}}, {{"edtNewName", "<Name>_x"}, {"cbApplyTo", "1"}}},
      {"replace",
       {{"replace", "a"}, {"replacewith", "b"}, {"occurrence", 4}, {"casesensitive", true}, {"regularexpressions", true},
        {"applyto", "extension"}},
       {{"edtReplace", "a"}, {"edtReplaceWith", "b"}, {"cbOccurrence", "4"}, {"chkCaseSensitive", "1"},
        {"chkRegularExpressions", "1"}, {"cbApplyTo", "1"}}},
      {"replace", {{"occurrence", 9}}, {{"cbOccurrence", "9"}}},
      {"replace", {{"occurrence", 12}}, {{"cbOccurrence", "0"}}},
      {"replace", {{"occurrence", -1}}, {{"cbOccurrence", "0"}}},
      {"removepattern",
       {{"pattern", "[0-9]"}, {"casesensitive", true}, {"regularexpressions", true}, {"applyto", "extension"}},
       {{"edtPattern", "[0-9]"}, {"chkCaseSensitive", "1"}, {"chkRegularExpressions", "1"}, {"cbApplyTo", "1"}}},
      {"swap", {{"separator", "-"}, {"occurrence", 3}, {"applyto", "extension"}},
       {{"edtSwap", "-"}, {"cbOccurrence", "2"}, {"cbApplyTo", "1"}}},
      {"swap", {{"occurrence", 9}}, {{"cbOccurrence", "8"}}},
      {"trim",
       {{"characters", "_"}, {"location", "start"}, {"casesensitive", true}, {"inversematch", true},
        {"applyto", "nameandextension"}},
       {{"edtTrim", "_"}, {"cbLocation", "1"}, {"chkCaseSensitive", "1"}, {"chkInverseMatch", "1"}, {"cbApplyTo", "2"}}},
      {"trim", {{"location", "all"}}, {{"cbLocation", "3"}, {"edtTrim", " .,_-"}}},
  };
  for (const TCase& test : cases) {
    // The JSON is part of the trace because several cases share an id, and the id alone would not
    // tell which one failed.
    SCOPED_TRACE(test.id + " " + test.json.dump());
    auto bound = Bind(test.id, test.json);
    const TJSONObject before = bound->method->SaveToJSON();
    for (const auto& [name, value] : test.shown) EXPECT_EQ(Shown(*bound->frame, name), value) << name;
    EXPECT_EQ(bound->changes, 0);
    EXPECT_FALSE(bound->frame->Loading());
    EXPECT_EQ(bound->method->SaveToJSON(), before);
    // Loading again (settings pasted from outside) reports nothing either.
    bound->frame->Load(*bound->method);
    EXPECT_EQ(bound->changes, 0);
  }
}

// One edit writes every control into the method, reports once, and leaves the description, the
// active flag and the condition alone.
TEST_F(MethodFramesTest, AnEditWritesItsSettingAndReportsOnce) {
  // The value is the text handed to the control, and stored is the JSON value expected under key.
  // The two can differ in type and number: item "3" of the replace occurrence is stored as the
  // number 3, item "2" of the swap occurrence as 3.
  struct TCase {
    std::string id;
    std::string control;
    std::string value;
    std::string key;
    TJSONObject stored;
  };
  // Combo boxes are given by item index, so these rows pin the item order: for cbApplyTo 1 is
  // "extension" and 2 is "nameandextension", for cbLocation 2 is "end" and 3 is "all". Reordering
  // the items would change what gets stored.
  const std::vector<TCase> cases = {
      {"add", "edtAdd", "x_", "add", "x_"},
      {"add", "edtIndex", "7", "position", "7"},
      {"add", "edtIndex", "<Inc Nr:1>", "position", "<Inc Nr:1>"},
      {"add", "edtIndex", "", "position", "1"},  // the method's own default for an empty position
      {"add", "chkBackwards", "1", "backwards", true},
      {"add", "chkRegularExpressions", "1", "regularexpressions", true},
      {"add", "cbApplyTo", "2", "applyto", "nameandextension"},
      {"move", "edtMoveFrom", "3", "movefrom", "3"},
      {"move", "edtMoveCount", "2", "movecount", "2"},
      {"move", "edtMoveTo", "150", "moveto", "150"},
      {"move", "chkRegularExpressions", "1", "regularexpressions", true},
      {"move", "chkBackwards", "1", "backwards", true},
      {"move", "chkRelative", "1", "relative", true},
      {"move", "cbApplyTo", "1", "applyto", "extension"},
      {"newname", "edtNewName", "<Name>_x", "mask", "<Name>_x"},
      {"newname", "cbApplyTo", "1", "applyto", "extension"},
      {"replace", "edtReplace", "a\\b", "replace", "a\\b"},
      {"replace", "edtReplaceWith", "<Counter>", "replacewith", "<Counter>"},
      {"replace", "cbOccurrence", "3", "occurrence", 3},
      {"replace", "chkCaseSensitive", "1", "casesensitive", true},
      {"replace", "chkRegularExpressions", "1", "regularexpressions", true},
      {"replace", "cbApplyTo", "2", "applyto", "nameandextension"},
      {"removepattern", "edtPattern", "x/y", "pattern", "x/y"},
      {"removepattern", "chkCaseSensitive", "1", "casesensitive", true},
      {"removepattern", "chkRegularExpressions", "1", "regularexpressions", true},
      {"removepattern", "cbApplyTo", "1", "applyto", "extension"},
      {"swap", "edtSwap", " - ", "separator", " - "},
      {"swap", "cbOccurrence", "2", "occurrence", 3},
      {"swap", "cbOccurrence", "8", "occurrence", 9},
      {"swap", "cbApplyTo", "2", "applyto", "nameandextension"},
      {"trim", "edtTrim", "_", "characters", "_"},
      {"trim", "edtTrim", "", "characters", " .,_-"},  // the method's default for no characters
      {"trim", "cbLocation", "2", "location", "end"},
      {"trim", "cbLocation", "3", "location", "all"},
      {"trim", "chkCaseSensitive", "1", "casesensitive", true},
      {"trim", "chkInverseMatch", "1", "inversematch", true},
      {"trim", "cbApplyTo", "1", "applyto", "extension"},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.id + " " + test.control + " = '" + test.value + "'");
    // New Name also stores its catalogue tab; it starts on the tab the catalogue shows (Filename,
    // as the favourites tab is hidden without favourites). Other methods ignore the key.
    auto bound = Bind(test.id, {{"description", "my method"}, {"active", false}, {"tagpage", int{tpFilename}}});
    // The condition is set on the method after the frame was bound to it, so an edit that wrote
    // back a state remembered from loading would lose it.
    bound->method->Condition->SetPattern("*.jpg");
    bound->method->Condition->SetActive(true);
    // The expected state is a snapshot from before the edit with one key replaced. Comparing whole
    // objects therefore also catches an edit that disturbs some other setting.
    TJSONObject expected = bound->method->SaveToJSON();
    expected[test.key] = test.stored;
    Edit(*bound->frame, test.control, test.value);
    EXPECT_EQ(bound->method->SaveToJSON(), expected);
    // One report per edit, even where the edit also moves an up-down, as edtIndex does with
    // upIndex.
    EXPECT_EQ(bound->changes, 1);
    EXPECT_EQ(bound->method->Description, "my method");
    EXPECT_FALSE(bound->method->Active);
    EXPECT_TRUE(bound->method->Condition->Active);
  }
}

// While regular expressions are on, each listed control must be off, meaning disabled or hidden
// depending on the case. The rule is checked after loading, after a click in either direction and
// after a reload.
TEST_F(MethodFramesTest, RegularExpressionsSwitchTheRulesAtLoadAndOnEveryChange) {
  struct TCase {
    std::string id;
    std::string control;
    bool visibility;  // the rule shows or hides the control; otherwise it enables it
  };
  const std::vector<TCase> cases = {
      {"add", "chkBackwards", false},        {"move", "chkBackwards", false},
      {"move", "chkRelative", false},        {"replace", "lblDescription", true},
      {"removepattern", "lblDescription", true},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.id + " " + test.control);
    // Yields true when the rule leaves the control available. isVisibleTo asks whether the control
    // would show if the frame were shown, so the answer does not depend on the frame being on
    // screen, as isVisible would.
    auto state = [&](QWidget& frame) {
      auto* control = Child<QWidget>(frame, test.control);
      return test.visibility ? control->isVisibleTo(&frame) : control->isEnabled();
    };
    auto regex = Bind(test.id, {{"regularexpressions", true}});
    EXPECT_FALSE(state(*regex->frame));
    // The frame starts with the box checked, so it is cleared first and then checked again; both
    // steps are real changes.
    Edit(*regex->frame, "chkRegularExpressions", "0");
    EXPECT_TRUE(state(*regex->frame));
    Edit(*regex->frame, "chkRegularExpressions", "1");
    EXPECT_FALSE(state(*regex->frame));

    auto plain = Bind(test.id, {{"regularexpressions", false}});
    EXPECT_TRUE(state(*plain->frame));
    // A reload with other settings applies the rule again.
    regex->method->LoadFromJSON({{"regularexpressions", false}});
    // The method was changed behind the frame's back, and the frame picks that up through Load.
    // The box was last checked, so the control's state has to flip here.
    regex->frame->Load(*regex->method);
    EXPECT_TRUE(state(*regex->frame));
  }
}

// A stored value that selects no item shows the first item, which the next change stores.
TEST_F(MethodFramesTest, OccurrenceWithoutAnItemShowsTheFirstAndIsStoredAtTheNextChange) {
  // The occurrence is the value put into the method, and stored is what the method must hold once
  // otherEdit, a different control, has been changed.
  struct TCase {
    std::string id;
    int32_t occurrence;
    std::string otherEdit;
    int32_t stored;
  };
  const std::vector<TCase> cases = {
      {"swap", 0, "edtSwap", 1},
      {"replace", 12, "edtReplace", 0},
      {"replace", -3, "edtReplaceWith", 0},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.id + " " + std::to_string(test.occurrence));
    auto method = CreateMethodById(test.id);
    // The field is set directly, so whatever LoadFromJSON does with such a value plays no part.
    // The cast gives null for the other class, so just one of these two lines takes effect for a
    // given case.
    if (auto* swap = dynamic_cast<TBatchMethodSwap*>(method.get())) swap->Occurrence = test.occurrence;
    if (auto* replace = dynamic_cast<TBatchMethodReplace*>(method.get())) replace->Occurrence = test.occurrence;
    std::unique_ptr<TMethodFrame> frame(FindMethodFrameCreator(test.id)(nullptr));
    // The frame goes on to write into this method, so the method must outlive it. It is declared
    // first and is therefore destroyed last.
    frame->Load(*method);
    EXPECT_EQ(Shown(*frame, "cbOccurrence"), "0");
    // Showing a substitute item must not write it back: the combo box stands at 0 while the method
    // still holds, say, 12.
    EXPECT_EQ(method->SaveToJSON().at("occurrence"), test.occurrence);
    // An edit writes all controls, not just the one touched, so the shown item is stored with it.
    // Item 0 becomes 0 for replace but 1 for swap, whose items count from one.
    Edit(*frame, test.otherEdit, "x");
    EXPECT_EQ(method->SaveToJSON().at("occurrence"), test.stored);
  }
}

// Typing into a numeric edit: a number beyond the range stays as typed (in the edit and the
// method) while the up-down stops at its limit; text that is no number leaves the up-down alone;
// the arrows continue from the up-down's position.
TEST_F(MethodFramesTest, NumericEditsKeepWhatWasTyped) {
  struct TCase {
    std::string id;
    std::string edit;
    std::string upDown;
    std::string key;
    std::string typed;
    std::string position;  // after typing
    std::string afterDown; // edit text after one step down
  };
  // With "1000" the up-down stops at 999, so a step down gives 998, not 999. "-5" puts it at 0,
  // where a step down has no room and the text stays. The fourteen-digit number is too large for a
  // 32-bit integer and still has to end at the limit of 100. The tag leaves the up-down at 1, and
  // the step to 0 then replaces the tag.
  const std::vector<TCase> cases = {
      {"add", "edtIndex", "upIndex", "position", "1000", "999", "998"},
      {"add", "edtIndex", "upIndex", "position", "12", "12", "11"},
      {"add", "edtIndex", "upIndex", "position", "-5", "0", "<unchanged>"},
      {"move", "edtMoveFrom", "upMoveFrom", "movefrom", "101", "100", "99"},
      {"move", "edtMoveCount", "upMoveCount", "movecount", "99999999999999", "100", "99"},
      {"move", "edtMoveTo", "upMoveTo", "moveto", "<Inc Nr:1>", "1", "0"},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.id + " " + test.edit + " '" + test.typed + "'");
    auto bound = Bind(test.id, {});
    auto* edit = Child<QLineEdit>(*bound->frame, test.edit);
    auto* upDown = Child<TUpDown>(*bound->frame, test.upDown);
    edit->clear();
    // Clearing the edit may itself report a change, so the count is taken afterwards and the next
    // check measures the keystrokes alone.
    const int clearChanges = bound->changes;
    // Sends real key events one by one instead of setting the text, so the up-down is brought into
    // line after each character. Typing "1000" must give four reports.
    QTest::keyClicks(edit, QString::fromStdString(test.typed));
    EXPECT_EQ(bound->changes - clearChanges, static_cast<int>(test.typed.size())) << "one report per keystroke";
    EXPECT_EQ(edit->text().toStdString(), test.typed);
    // Aligning the up-down rewrites the edit's text for a moment. If the cursor were not put back,
    // the following characters would land in the wrong place.
    EXPECT_EQ(edit->cursorPosition(), static_cast<int>(test.typed.size()));
    EXPECT_EQ(bound->method->SaveToJSON().at(test.key), test.typed);
    EXPECT_EQ(std::to_string(upDown->Position()), test.position);
    // Typing goes on where it was.
    QTest::keyClicks(edit, "5");
    EXPECT_EQ(edit->text().toStdString(), test.typed + "5");
    // Takes the extra "5" away again, so the up-down is back where the typed text puts it: "125"
    // had moved it to 125, and "12" returns it to 12 before the step.
    edit->setText(QString::fromStdString(test.typed));

    const int before = bound->changes;
    upDown->DownButton()->click();
    // The marker stands for a step at the lower limit: the edit keeps its text and no change is
    // reported.
    if (test.afterDown == "<unchanged>") {
      EXPECT_EQ(edit->text().toStdString(), test.typed);
      EXPECT_EQ(bound->changes, before);
    } else {
      EXPECT_EQ(edit->text().toStdString(), test.afterDown);
      EXPECT_EQ(bound->method->SaveToJSON().at(test.key), test.afterDown);
      // The step changes both the up-down and the edit, yet it counts as a single change.
      EXPECT_EQ(bound->changes, before + 1);
    }
  }
}

// From 998 the first click reaches 999 and the second is swallowed by the limit, which makes one
// report. Two Down keys lead to 997 with a report each, so the total is three. The keys are sent
// to the edit, not to the up-down.
TEST_F(MethodFramesTest, ArrowsAndArrowKeysStepWithinTheRange) {
  auto bound = Bind("add", {{"position", "998"}});
  auto* edit = Child<QLineEdit>(*bound->frame, "edtIndex");
  auto* upDown = Child<TUpDown>(*bound->frame, "upIndex");
  upDown->UpButton()->click();
  EXPECT_EQ(edit->text().toStdString(), "999");
  upDown->UpButton()->click();  // at the limit: nothing happens
  EXPECT_EQ(edit->text().toStdString(), "999");
  EXPECT_EQ(bound->changes, 1);
  QTest::keyClick(edit, Qt::Key_Down);
  QTest::keyClick(edit, Qt::Key_Down);
  EXPECT_EQ(edit->text().toStdString(), "997");
  EXPECT_EQ(bound->method->SaveToJSON().at("position"), "997");
  EXPECT_EQ(bound->changes, 3);
}

TEST_F(MethodFramesTest, SyncUpDownRestoresTheSelectionAndTheLoadingFlag) {
  // The edit and the up-down are children of this widget on the stack, which deletes them at the
  // end of the test.
  QWidget parent;
  auto* edit = new QLineEdit(&parent);
  auto* upDown = new TUpDown(&parent, 0, 999);
  upDown->SetAssociate(edit);
  int edits = 0;
  QObject::connect(edit, &QLineEdit::textChanged, [&edits] { ++edits; });
  edit->setText("12345");
  // Setting up the text has already triggered the signal, so counting starts anew.
  edits = 0;
  // Selects two characters from index 1, the "23" in "12345". Replacing a line edit's text drops
  // its selection, so the call below has to restore it.
  edit->setSelection(1, 2);
  bool loading = false;
  // 12345 is above the up-down's maximum, so the position becomes 999 while the edit must end with
  // the typed text.
  SyncUpDown(upDown, loading);
  EXPECT_FALSE(loading);
  EXPECT_EQ(upDown->Position(), 999);
  EXPECT_EQ(edit->text().toStdString(), "12345");
  EXPECT_EQ(edit->selectionStart(), 1);
  EXPECT_EQ(edit->selectedText().toStdString(), "23");
  EXPECT_EQ(edits, 2);  // the position's text and the typed text put back, both under the flag
  // The flag must return to the value it had, not simply to false. A call made while a frame is
  // loading would otherwise end the loading state too early.
  bool wasLoading = true;
  SyncUpDown(upDown, wasLoading);
  EXPECT_TRUE(wasLoading);
}

// Browsing the tag tabs is not an edit: it neither reports nor changes the method. The tab shown
// is stored along with the next change of a real setting, whichever control that comes from.
TEST_F(MethodFramesTest, NewNameTakesTheTagTabOnlyWithARealEdit) {
  struct TCase {
    std::string control;
    std::string value;
  };
  for (const TCase& test : std::vector<TCase>{{"edtNewName", "<Name>!"}, {"cbApplyTo", "2"}}) {
    SCOPED_TRACE(test.control);
    auto bound = Bind("newname", {{"mask", "<Name>"}, {"tagpage", tpNumber}});
    // The cast is unchecked and relies on "newname" being registered with this frame class.
    auto* frame = static_cast<TMethodFrameNewName*>(bound->frame.get());
    TInsertTag* tags = frame->TagCatalogue();
    ASSERT_NE(tags, nullptr);
    // The catalogue has to point at the mask edit of this same frame.
    EXPECT_EQ(tags->TargetEdit, Child<QLineEdit>(*frame, "edtNewName"));
    EXPECT_EQ(tags->ActivePageIndex(), tpNumber);
    tags->SetActivePageIndex(tpFilename);
    EXPECT_EQ(bound->changes, 0);
    EXPECT_EQ(bound->method->SaveToJSON().at("tagpage"), static_cast<int>(tpNumber));
    Edit(*frame, test.control, test.value);
    EXPECT_EQ(bound->changes, 1);
    EXPECT_EQ(bound->method->SaveToJSON().at("tagpage"), static_cast<int>(tpFilename));
  }
  // A stored tab beyond the catalogue leaves the tab as it is.
  auto bound = Bind("newname", {{"tagpage", 999}});
  EXPECT_EQ(static_cast<TMethodFrameNewName*>(bound->frame.get())->TagCatalogue()->ActivePageIndex(), tpFilename);
}

// The remembered tab in the configuration belongs to the user. A tab stored in a method is shown
// in that method's frame but must not overwrite it.
TEST_F(MethodFramesTest, ANewNameMethodsOwnTabLeavesTheCataloguesLastTab) {
  Config.InsertTagPageIndex = tpAudio;
  auto bound = Bind("newname", {{"mask", "<Name>"}, {"tagpage", tpImage}});
  EXPECT_EQ(static_cast<TMethodFrameNewName*>(bound->frame.get())->TagCatalogue()->ActivePageIndex(), tpImage);
  EXPECT_EQ(Config.InsertTagPageIndex, tpAudio);
  // The next catalogue opens on the user's last tab.
  QWidget host;
  auto* catalogue = new TInsertTag(&host);
  // The remembered tab may be selected only after construction, so the loop lets events run until
  // it appears. It gives up after 200 waits of 5 ms, about a second, and the check below then
  // fails.
  for (int i = 0; i < 200 && catalogue->ActivePageIndex() != tpAudio; ++i) QTest::qWait(5);
  EXPECT_EQ(catalogue->ActivePageIndex(), tpAudio);
  Config.InsertTagPageIndex = tpFilename;
}

// Runs the same dialog input twice, ending once with OK and once with Cancel, so the outcome
// depends on the button alone.
TEST_F(MethodFramesTest, ConditionButtonReportsOnlyAnAcceptedCondition) {
  for (const bool pressOK : {true, false}) {
    SCOPED_TRACE(pressOK ? "OK" : "Cancel");
    int numbered = 0;
    // The hook refers to the counter of this pass. The next pass installs a new one before it
    // clicks anything, and TearDown removes the last.
    TfrmBatchMethodCondition::SetMethodNumberingHook([&numbered] { ++numbered; });
    // Fills in and closes the dialog from code and returns whether it was accepted. The fields are
    // changed before Cancel too, which shows that a cancelled dialog's input is dropped.
    TfrmBatchMethodCondition::SetExecHookForTesting([pressOK](TfrmBatchMethodCondition& dialog) {
      dialog.show();
      Child<QCheckBox>(dialog, "chkActive")->setChecked(true);
      Child<QLineEdit>(dialog, "edtPattern")->setText("*.txt");
      Child<QPushButton>(dialog, pressOK ? "btnOK" : "btnCancel")->click();
      return dialog.result() == QDialog::Accepted;
    });
    auto bound = Bind("replace", {{"replace", "a"}});
    const TJSONObject settings = bound->method->SaveToJSON();
    QToolButton* button = bound->frame->ConditionButton();
    ASSERT_EQ(button, Child<QToolButton>(*bound->frame, "btnCondition"));
    EXPECT_FALSE(button->isChecked());
    button->click();
    EXPECT_EQ(bound->changes, pressOK ? 1 : 0);
    EXPECT_EQ(numbered, pressOK ? 1 : 0);
    EXPECT_EQ(bound->method->Condition->Active, pressOK);
    // A checkable button flips itself when clicked, so after Cancel the frame has to set it back
    // to match the condition, which is still inactive.
    EXPECT_EQ(button->isChecked(), pressOK);
    EXPECT_EQ(button->font().bold(), pressOK);
    if (!pressOK) {
      EXPECT_EQ(bound->method->SaveToJSON(), settings);
    }
  }
}

TEST_F(MethodFramesTest, InsertTagButtonsWriteTheirEditThroughTheWindow) {
  // The two flags are what the window must have been told by the frame: whether numeric tags are
  // allowed and whether the regular expression option is shown.
  struct TCase {
    std::string id;
    std::string button;
    std::string key;
    bool numericAllowed;
    bool regexBox;
  };
  const std::vector<TCase> cases = {
      {"add", "btnInsertTagAdd", "add", true, true},
      {"add", "btnInsertTagStartingIndex", "position", true, true},
      {"move", "btnInsertTagMoveFrom", "movefrom", true, true},
      {"move", "btnInsertTagMoveCount", "movecount", true, true},
      {"move", "btnInsertTagMoveTo", "moveto", true, true},
      {"newname", "btnPatterns", "mask", false, false},
      {"replace", "btnInsertTagReplace", "replace", false, true},
      {"replace", "btnInsertTagReplaceWith", "replacewith", false, true},
      {"removepattern", "btnInsertTagPattern", "pattern", false, true},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.button);
    // The hook stands in for the user: it checks the flags, chooses the free pattern, enters it
    // and accepts. It refers to the current case and is replaced on the next pass.
    TInsertTagWnd::SetExecHookForTesting([&test](TInsertTagWnd& window) {
      EXPECT_EQ(window.NumericAllowed, test.numericAllowed);
      EXPECT_EQ(window.ShowRegexOption, test.regexBox);
      Child<QRadioButton>(window, "rbPattern")->setChecked(true);
      window.PatternEdit()->setText("<Inc Nr:1>");
      window.accept();
    });
    auto bound = Bind(test.id, {});
    Child<QToolButton>(*bound->frame, test.button)->click();
    // The method must hold exactly the pattern, so any text the edit had before is replaced, and
    // the window's result counts as a single edit.
    EXPECT_EQ(bound->method->SaveToJSON().at(test.key), "<Inc Nr:1>");
    EXPECT_EQ(bound->changes, 1);
  }
}

// A summary can leave settings out: move gives the from and to values joined by a comma, replace
// gives just the search text, and trim gives an empty string even with characters set.
TEST_F(MethodFramesTest, SummariesFollowTheControls) {
  const std::vector<std::tuple<std::string, TJSONObject, std::string>> cases = {
      {"add", {{"add", "_x"}}, "_x"},
      {"move", {{"movefrom", "3"}, {"moveto", "<Inc Nr:1>"}}, "3, <Inc Nr:1>"},
      {"newname", {{"mask", "<Name>"}}, "<Name>"},
      {"replace", {{"replace", "a"}, {"replacewith", "b"}}, "a"},
      {"removepattern", {{"pattern", "[x]"}}, "[x]"},
      {"swap", {{"separator", " - "}}, " - "},
      {"trim", {{"characters", "_"}}, ""},
  };
  for (const auto& [id, json, summary] : cases) {
    SCOPED_TRACE(id);
    auto bound = Bind(id, json);
    EXPECT_EQ(bound->frame->GetSummary(), summary);
  }
  auto replace = Bind("replace", {});
  // The summary has to reflect typed text at once, without another load.
  Edit(*replace->frame, "edtReplace", "typed");
  EXPECT_EQ(replace->frame->GetSummary(), "typed");
}

// The count is shared by all frames of one class and separate between classes. add1 raises it to
// 1, add2 reads that 1 and raises it to 2, and both then report 2, while move stands at 1 and
// replace at 0.
TEST_F(MethodFramesTest, InstanceCountersArePerFrameClass) {
  TMethodFrameAdd add1(nullptr);
  TMethodFrameAdd add2(nullptr);
  TMethodFrameMove move(nullptr);
  TMethodFrameReplace replace(nullptr);
  // The counts outlive the frames, so earlier tests may have left values behind; they start from
  // zero here and are reset again at the end.
  add1.SetInstanceCount(0);
  move.SetInstanceCount(0);
  replace.SetInstanceCount(0);
  add1.SetInstanceCount(add1.GetInstanceCount() + 1);
  add2.SetInstanceCount(add2.GetInstanceCount() + 1);
  move.SetInstanceCount(move.GetInstanceCount() + 1);
  EXPECT_EQ(add1.GetInstanceCount(), 2);
  EXPECT_EQ(add2.GetInstanceCount(), 2);
  EXPECT_EQ(move.GetInstanceCount(), 1);
  EXPECT_EQ(replace.GetInstanceCount(), 0);
  add1.SetInstanceCount(0);
  move.SetInstanceCount(0);
}

TEST_F(MethodFramesTest, ThemedButtonsFollowTheAppearance) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"add", {"btnHelp", "btnCondition", "btnInsertTagAdd", "btnInsertTagStartingIndex"}},
      {"move", {"btnHelp", "btnCondition", "btnInsertTagMoveFrom", "btnInsertTagMoveCount", "btnInsertTagMoveTo"}},
      {"newname", {"btnHelp", "btnCondition", "btnPatterns"}},
      {"replace", {"btnHelp", "btnCondition", "btnInsertTagReplace", "btnInsertTagReplaceWith"}},
      {"removepattern", {"btnHelp", "btnCondition", "btnInsertTagPattern"}},
      {"swap", {"btnHelp", "btnCondition"}},
      {"trim", {"btnHelp", "btnCondition"}},
  };
  // Each pair holds the image index for the light and for the dark appearance, in that order.
  const std::vector<std::pair<int, int>> lightDark = {{54, 35}, {75, 28}, {76, 29}};
  // Accepts an index found in any pair on the side asked for: 75 passes for light and fails for
  // dark. Which pair a given button uses is not checked.
  auto isOneOf = [&](int index, bool dark) {
    for (const auto& [light, darkIndex] : lightDark)
      if (index == (dark ? darkIndex : light)) return true;
    return false;
  };
  for (const auto& [id, buttons] : cases) {
    SCOPED_TRACE(id);
    std::unique_ptr<TMethodFrame> frame(FindMethodFrameCreator(id)(nullptr));
    // Dark comes first and light second on the same frame, so the images also have to change back
    // and not just be right at creation.
    for (const bool dark : {true, false}) {
      TAppGuiHelper::SetDarkMode(dark);
      frame->UpdateThemeImages();
      for (const std::string& name : buttons)
        EXPECT_TRUE(isOneOf(Child<QToolButton>(*frame, name)->property("imageIndex").toInt(), dark)) << name;
    }
  }
  // Dark mode is process-wide and TearDown does not reset it, so it is switched off here for the
  // tests that follow.
  TAppGuiHelper::SetDarkMode(false);
}

// A refused load must leave the frame as if it had not been tried: no method bound and the loading
// flag down.
TEST_F(MethodFramesTest, AFrameRefusesAMethodOfAnotherKind) {
  auto method = CreateMethodById("swap");
  TMethodFrameReplace frame(nullptr);
  EXPECT_THROW(frame.Load(*method), EArgumentException);
  EXPECT_EQ(frame.Method(), nullptr);
  EXPECT_FALSE(frame.Loading());
  Edit(frame, "edtReplace", "x");  // nothing is bound: no change, no crash
}

}  // namespace
}  // namespace zelv
