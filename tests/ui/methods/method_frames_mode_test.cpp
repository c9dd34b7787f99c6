/*
 * Tests the settings frames of the batch methods through their widgets, found by object name. A
 * case usually loads JSON settings into a method, binds a frame to it, edits a control the way a
 * user would, and reads the result back from the method's saved JSON, with a counter for change
 * notifications. Other tests cover which rows a mode shows or enables, summaries, help and tag
 * buttons, theme images, and how the metadata field list copes with a very large key registry.
 * Configuration, test hooks, dark mode and the key registry are shared beyond a single test, so
 * whatever a test sets there has to be put back.
 */
#include "ui/methods/method_frames_mode.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QRadioButton>
#include <QToolButton>
#include <algorithm>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "core/config.h"
#include "metadata/base/meta_data.h"
#include "metadata/base/meta_key_registry.h"
#include "methods/renumber_method.h"
#include "methods/timestamp_method.h"
#include "ui/base/app_gui_helper.h"
#include "ui/base/message_boxes.h"
#include "ui/base/name_list_model.h"
#include "ui/tags/insert_tag_window.h"
#include "frame_test_util.h"
#include "test_support.h"

namespace zelv {
namespace {

// Runs each test on default configuration and turns an unexpected message box into a failure: the
// boxes are recorded during the test and the list must be empty at the end.
class ModeFramesTest : public testing::Test {
protected:
  void SetUp() override {
    Config.SetDefaults();
    // Answering at once keeps a box from waiting for a user. The lambda captures this fixture, so
    // the handler has to be removed in TearDown before the fixture is destroyed.
    SetMessageBoxHandler([this](TMsgKind, const std::string& text) {
      messages_.push_back(text);
      return TMsgAnswer::OK;
    });
  }
  // The hooks are cleared here rather than only at the end of a test, because a failed ASSERT
  // returns early, and the lambdas capture locals of the test body that are gone by now.
  void TearDown() override {
    TNameListModel::SetDataHookForTesting(nullptr);
    TInsertTagWnd::SetExecHookForTesting(nullptr);
    TAppGuiHelper::SetURLOpenerForTesting(nullptr);
    SetMessageBoxHandler(nullptr);
    Config.SetDefaults();
    // front() is evaluated only when the expectation fails, which is when the list has an element.
    // Just the first text is printed.
    EXPECT_TRUE(messages_.empty()) << messages_.front();
  }
  std::vector<std::string> messages_;
};

// The URL opener hook catches the address, so clicking the help button can be checked without
// opening a browser.
TEST_F(ModeFramesTest, EveryKindHasAFrameWithItsHelpPage) {
  std::string opened;
  TAppGuiHelper::SetURLOpenerForTesting([&opened](const std::string& url) { opened = url; });
  for (const std::string id : {"newcase", "remove", "renumber", "timestamp", "list", "listreplace"}) {
    SCOPED_TRACE(id);
    // Has to be an ASSERT, since the next line calls the creator found for this id without testing
    // it.
    ASSERT_TRUE(HasMethodFrame(id));
    // The creator hands back a raw pointer, and the unique_ptr destroys the frame at the end of
    // each round.
    std::unique_ptr<TMethodFrame> frame(FindMethodFrameCreator(id)(nullptr));
    EXPECT_EQ(frame->MethodId(), id);
    EXPECT_EQ(frame->HelpKeyword(), "method_" + id);
    // Without this, a click that opens nothing would leave the address of the previous round in
    // place.
    opened.clear();
    Child<QToolButton>(*frame, "btnHelp")->click();
    EXPECT_NE(opened.find("method_" + id), std::string::npos) << opened;
  }
}

// Loading shows the stored settings; editing one control stores exactly its key.
TEST_F(ModeFramesTest, ControlsAndKeysRoundTrip) {
  // One round trip: json is loaded, shown lists control names with the text each must display,
  // then control is set to value and key must hold stored.
  struct TCase {
    std::string id;
    TJSONObject json;
    std::vector<std::pair<std::string, std::string>> shown;
    std::string control, value, key;
    TJSONObject stored;
  };
  // Combo boxes are given by index and check boxes as 1 or 0. A poscount of 1000 appears in full
  // in edtCount while upCount stands at 999, so the two controls may disagree after a load.
  // Ticking chkApplyToAccessed turns "created,modified" into "created,accessed,modified": the
  // names keep a fixed order, not the order of ticking.
  const std::vector<TCase> cases = {
      {"newcase",
       {{"newcasetype", "title"}, {"newcaselocation", "pattern"}, {"pattern", "ab"}, {"regularexpressions", true},
        {"applyto", "extension"}},
       {{"cbNewCase", "3"}, {"cbLocation", "3"}, {"edtPattern", "ab"}, {"chkRegularExpressions", "1"},
        {"cbApplyTo", "1"}},
       "cbNewCase", "1", "newcasetype", "upper"},
      {"newcase", {{"newcaselocation", "position"}, {"posstart", "3"}, {"poscount", "1000"}},
       {{"edtPosition", "3"}, {"upPosition", "3"}, {"edtCount", "1000"}, {"upCount", "999"}},
       "edtCount", "7", "poscount", "7"},
      {"newcase", {{"applylowercasefirst", true}}, {{"chkApplyLowercaseFirst", "1"}, {"chkIgnoreWordsAllCaps", "0"}},
       "chkIgnoreWordsAllCaps", "1", "ignorewordsallcaps", true},
      {"newcase", {}, {{"cbLocation", "0"}}, "cbLocation", "2", "newcaselocation", "firstletter_word"},
      {"remove", {{"removetype", "charlist"}, {"charlist", "xy"}, {"casesensitive", true}},
       {{"cbRemoveType", "7"}, {"edtCharList", "xy"}, {"chkCaseSensitive", "1"}},
       "edtCharList", "_-", "charlist", "_-"},
      {"remove", {{"start", "2"}, {"count", "<Inc Nr:1>"}, {"backwards", true}},
       {{"cbRemoveType", "0"}, {"edtStartingAt", "2"}, {"edtRemoveCount", "<Inc Nr:1>"}, {"chkBackwards", "1"}},
       "edtStartingAt", "5", "start", "5"},
      {"remove", {{"removetype", "numbers"}, {"charexceptions", "7"}, {"location", "end"}},
       {{"cbRemoveType", "8"}, {"edtCharExceptions", "7"}, {"cbLocation", "2"}},
       "cbLocation", "1", "location", "start"},
      {"remove", {}, {}, "cbRemoveType", "9", "removetype", "notnumbers"},
      {"renumber",
       {{"numberposition", 2}, {"change", "relative"}, {"numberdifference", -3}, {"negativenumbers", true}},
       {{"edtNumberPosition", "2"}, {"cbChangeTo", "1"}, {"edtNumberDifference", "-3"}, {"chkNegative", "1"}},
       "edtNumberDifference", "12", "numberdifference", 12},
      {"renumber", {{"newnumber", 10}, {"skip", 2}, {"zeropad", "manual"}, {"numberlength", 5}},
       {{"edtNewNumber", "10"}, {"edtSkip", "2"}, {"cbPadding", "1"}, {"edtLength", "5"}},
       "cbPadding", "2", "zeropad", "no"},
      {"renumber", {}, {}, "edtSkip", "-4", "skip", -4},
      {"timestamp", {{"applyto", "created,modified"}, {"change", "absolute"}, {"day", 3}, {"year", 2024}},
       {{"chkApplyToCreated", "1"}, {"chkApplyToModified", "1"}, {"chkApplyToAccessed", "0"}, {"cbSetTo", "5"},
        {"edtDay", "3"}, {"edtYear", "2024"}},
       "chkApplyToAccessed", "1", "applyto", "created,accessed,modified"},
      {"timestamp", {{"change", "metadata"}, {"metadatafield", "DateTimeOriginal"}},
       {{"cbSetTo", "9"}}, "cbSetTo", "0", "change", "now"},
      {"timestamp", {{"change", "accessed"}}, {{"cbSetTo", "3"}}, "cbSetTo", "2", "change", "modified"},
      {"timestamp", {{"change", "dirnamepattern"}, {"pattern", "<Year>"}}, {{"cbSetTo", "8"}, {"edtPattern", "<Year>"}},
       "edtPattern", "<Day>.<Month>", "pattern", "<Day>.<Month>"},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.id + " " + test.json.dump() + " " + test.control);
    auto bound = Bind(test.id, test.json);
    // Taken after the frame was bound, as the reference for both the load check and the comparison
    // of untouched keys.
    const TJSONObject before = bound->method->SaveToJSON();
    for (const auto& [name, value] : test.shown) EXPECT_EQ(Shown(*bound->frame, name), value) << name;
    EXPECT_EQ(bound->changes, 0);
    // Filling the controls must not echo back into the method. With upCount at 999, such an echo
    // could turn a stored 1000 into 999.
    EXPECT_EQ(bound->method->SaveToJSON(), before);
    Edit(*bound->frame, test.control, test.value);
    // One edit gives exactly one notification, also where several controls show the same setting.
    EXPECT_EQ(bound->changes, 1);
    EXPECT_EQ(bound->method->SaveToJSON().at(test.key), test.stored);
    // Everything else stays.
    TJSONObject expected = before;
    expected[test.key] = test.stored;
    TJSONObject after = bound->method->SaveToJSON();
    // Only keys found in both saves are compared. An edit that switches the mode may therefore
    // drop a key from the saved settings without failing here.
    for (const auto& [key, value] : before.items()) {
      if (after.contains(key)) {
        EXPECT_EQ(after.at(key), expected.at(key)) << key;
      }
    }
  }
}

TEST_F(ModeFramesTest, ModeRulesShowAndEnableTheirRows) {
  // The four lists name widgets to check after loading json. An empty list checks nothing; it does
  // not claim that no widget is in that state.
  struct TCase {
    std::string id;
    TJSONObject json;
    std::vector<std::string> visible;
    std::vector<std::string> hidden;
    std::vector<std::string> enabled;
    std::vector<std::string> disabled;
  };
  // Visible and enabled are separate rules. For example, "inverse" with "position" shows
  // pnlOptions although both case options are disabled, and "charlist" shows pnlPatternOptions
  // with chkRegularExpressions disabled.
  const std::vector<TCase> cases = {
      {"newcase", {{"newcasetype", "lower"}, {"newcaselocation", "all"}}, {}, {"pnlOptions", "pnlPattern", "pnlPosition"},
       {}, {"chkApplyLowercaseFirst"}},
      {"newcase", {{"newcasetype", "title"}, {"newcaselocation", "all"}}, {"pnlOptions"}, {"pnlPattern", "pnlPosition"},
       {"chkApplyLowercaseFirst", "chkIgnoreWordsAllCaps"}, {}},
      {"newcase", {{"newcasetype", "upper"}, {"newcaselocation", "pattern"}}, {"pnlPattern", "pnlOptions"},
       {"pnlPosition"}, {"chkApplyLowercaseFirst"}, {"chkIgnoreWordsAllCaps"}},
      {"newcase", {{"newcasetype", "inverse"}, {"newcaselocation", "position"}}, {"pnlPosition", "pnlOptions"},
       {"pnlPattern"}, {}, {"chkApplyLowercaseFirst", "chkIgnoreWordsAllCaps"}},
      {"newcase", {{"newcasetype", "lower"}, {"newcaselocation", "firstletter_word"}}, {"pnlOptions"}, {},
       {"chkIgnoreWordsAllCaps"}, {"chkApplyLowercaseFirst"}},
      {"remove", {{"removetype", "position"}}, {"pnlPosition", "pnlPatternOptions"},
       {"pnlPattern", "pnlCharList", "pnlCharExceptions", "pnlLocation", "pnlMsg"}, {"chkRegularExpressions"}, {}},
      {"remove", {{"removetype", "pattern"}}, {"pnlPattern", "pnlPatternOptions", "pnlLocation", "pnlMsg"},
       {"pnlPosition", "pnlCharList", "pnlCharExceptions"}, {"chkRegularExpressions"}, {}},
      {"remove", {{"removetype", "charlist"}}, {"pnlCharList", "pnlPatternOptions"},
       {"pnlPosition", "pnlPattern", "pnlCharExceptions", "pnlLocation", "pnlMsg"}, {}, {"chkRegularExpressions"}},
      {"remove", {{"removetype", "numbers"}}, {"pnlCharExceptions", "pnlLocation"},
       {"pnlPatternOptions", "pnlPosition", "pnlPattern", "pnlCharList", "pnlMsg"}, {}, {}},
      {"remove", {{"removetype", "wordchars"}}, {"pnlCharExceptions", "pnlLocation"}, {"pnlPatternOptions"}, {}, {}},
      {"remove", {{"removetype", "diacritics"}}, {},
       {"pnlPosition", "pnlPattern", "pnlCharList", "pnlPatternOptions", "pnlCharExceptions", "pnlLocation", "pnlMsg"},
       {}, {}},
      {"remove", {{"removetype", "position"}, {"regularexpressions", true}}, {}, {}, {}, {"chkBackwards"}},
      {"renumber", {{"change", "absolute"}, {"zeropad", "auto"}}, {"pnlAbsoluteNumber"},
       {"pnlRelativeNumber", "lblLength", "edtLength"}, {}, {}},
      {"renumber", {{"change", "relative"}, {"zeropad", "manual"}}, {"pnlRelativeNumber", "lblLength", "edtLength"},
       {"pnlAbsoluteNumber"}, {}, {}},
      {"timestamp", {{"change", "absolute"}}, {"pnlDateTimeParts"}, {"pnlPattern", "pnlMetadata"}, {}, {}},
      {"timestamp", {{"change", "relative"}}, {"pnlDateTimeParts"}, {"pnlPattern", "pnlMetadata"}, {}, {}},
      {"timestamp", {{"change", "filenamepattern"}}, {"pnlPattern"}, {"pnlDateTimeParts", "pnlMetadata"}, {}, {}},
      {"timestamp", {{"change", "dirnamepattern"}}, {"pnlPattern"}, {"pnlDateTimeParts", "pnlMetadata"}, {}, {}},
      {"timestamp", {{"change", "metadata"}}, {"pnlMetadata"}, {"pnlDateTimeParts", "pnlPattern"}, {}, {}},
      {"timestamp", {{"change", "now"}}, {}, {"pnlDateTimeParts", "pnlPattern", "pnlMetadata"}, {}, {}},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.id + " " + test.json.dump());
    // The rules hold after a load, and after a change into the mode from another one.
    auto loaded = Bind(test.id, test.json);
    // Starts from the default settings, so its frame has already applied the rules of another mode
    // before it is loaded again below.
    auto changed = Bind(test.id, {});
    for (const auto& [key, value] : test.json.items()) {
      // Each key is laid over a fresh save of the method, so the keys set in earlier rounds and
      // the defaults stay in force.
      TJSONObject json = changed->method->SaveToJSON();
      json[key] = value;
      changed->method->LoadFromJSON(json);
    }
    // The frame is loaded once, after the last key, and has to undo whatever the default mode had
    // shown, hidden or disabled.
    changed->frame->Load(*changed->method);
    for (TBound* bound : {loaded.get(), changed.get()}) {
      QWidget& frame = *bound->frame;
      // isVisibleTo answers as if the frame itself were shown, so the frame need not be on screen.
      // A plain isVisible would be false for each child of a hidden frame.
      for (const std::string& name : test.visible) EXPECT_TRUE(Child<QWidget>(frame, name)->isVisibleTo(&frame)) << name;
      for (const std::string& name : test.hidden) EXPECT_FALSE(Child<QWidget>(frame, name)->isVisibleTo(&frame)) << name;
      for (const std::string& name : test.enabled) EXPECT_TRUE(Child<QWidget>(frame, name)->isEnabled()) << name;
      for (const std::string& name : test.disabled) EXPECT_FALSE(Child<QWidget>(frame, name)->isEnabled()) << name;
    }
  }
  // A write-back applies the rules again.
  auto bound = Bind("newcase", {});
  // The default settings are a mode without options, which makes the change after the edit
  // meaningful.
  EXPECT_FALSE(Child<QWidget>(*bound->frame, "pnlOptions")->isVisibleTo(bound->frame.get()));
  // Index 3 is "title", a type that shows the options panel. No Load follows, so the edit alone
  // has to refresh the rows.
  Edit(*bound->frame, "cbNewCase", "3");
  EXPECT_TRUE(Child<QWidget>(*bound->frame, "pnlOptions")->isVisibleTo(bound->frame.get()));
}

// The summary follows the active mode: position gives start and count as "2, 3", while the text
// modes give the text itself. A relative renumbering carries its sign, with zero written as "+0".
// The two list methods have an empty summary.
TEST_F(ModeFramesTest, Summaries) {
  const std::vector<std::tuple<std::string, TJSONObject, std::string>> cases = {
      {"newcase", {{"newcasetype", "upper"}, {"newcaselocation", "firstletter"}}, "Upper case, First letter"},
      {"remove", {{"removetype", "position"}, {"start", "2"}, {"count", "3"}}, "2, 3"},
      {"remove", {{"removetype", "pattern"}, {"pattern", "a/b"}}, "a/b"},
      {"remove", {{"removetype", "charlist"}, {"charlist", "xyz"}}, "xyz"},
      {"remove", {{"removetype", "notnumbers"}}, "Not numbers"},
      {"renumber", {{"change", "absolute"}, {"newnumber", 7}}, "7"},
      {"renumber", {{"change", "relative"}, {"numberdifference", -2}}, "-2"},
      {"renumber", {{"change", "relative"}, {"numberdifference", 2}}, "+2"},
      {"renumber", {{"change", "relative"}, {"numberdifference", 0}}, "+0"},
      {"timestamp", {{"change", "image"}}, "Image date and time"},
      {"list", {{"newnames", "a\r\nb"}}, ""},
      {"listreplace", {{"replace", {"a"}}, {"replacewith", {"b"}}}, ""},
  };
  for (const auto& [id, json, summary] : cases) {
    SCOPED_TRACE(id + " " + json.dump());
    EXPECT_EQ(Bind(id, json)->frame->GetSummary(), summary);
  }
}

// Integer edits: text that is no 32-bit number keeps the method's value, except that a cleared
// amount of a relative time shift means no shift.
TEST_F(ModeFramesTest, IntegerEditsKeepThePreviousValueForTextThatIsNoNumber) {
  // typed is put into the control named by edit, and key must then hold stored, which is the old
  // value wherever the text is refused.
  struct TCase {
    std::string id;
    TJSONObject json;
    std::string edit, typed, key;
    int32_t stored;
  };
  // The limits are tested from both sides: 2147483647 is taken, while 2147483648, one more than a
  // signed 32-bit number holds, leaves the 5. Blanks around a number are ignored, so " 12 " gives
  // 12. In relative timestamps "x" gives 0 just as empty text does, whereas absolute mode keeps
  // the 9 when the day is cleared.
  const std::vector<TCase> cases = {
      {"renumber", {{"newnumber", 5}}, "edtNewNumber", "abc", "newnumber", 5},
      {"renumber", {{"newnumber", 5}}, "edtNewNumber", "", "newnumber", 5},
      {"renumber", {{"newnumber", 5}}, "edtNewNumber", "2147483648", "newnumber", 5},
      {"renumber", {{"newnumber", 5}}, "edtNewNumber", "99999999999999999999999", "newnumber", 5},
      {"renumber", {{"newnumber", 5}}, "edtNewNumber", "2147483647", "newnumber", 2147483647},
      {"renumber", {{"newnumber", 5}}, "edtNewNumber", "-2147483648", "newnumber", -2147483648},
      {"renumber", {{"newnumber", 5}}, "edtNewNumber", " 12 ", "newnumber", 12},
      {"renumber", {{"numberposition", 3}}, "edtNumberPosition", "1.5", "numberposition", 3},
      {"renumber", {{"change", "relative"}, {"numberdifference", 4}}, "edtNumberDifference", "-", "numberdifference", 4},
      {"timestamp", {{"change", "relative"}, {"day", 9}}, "edtDay", "", "day", 0},
      {"timestamp", {{"change", "relative"}, {"hour", 9}}, "edtHour", "x", "hour", 0},
      {"timestamp", {{"change", "absolute"}, {"day", 9}}, "edtDay", "", "day", 9},
      {"timestamp", {{"change", "absolute"}, {"year", 2020}}, "edtYear", "99999999999", "year", 2020},
      {"timestamp", {{"change", "absolute"}, {"second", 1}}, "edtSec", "59", "second", 59},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.id + " " + test.edit + " '" + test.typed + "'");
    auto bound = Bind(test.id, test.json);
    Edit(*bound->frame, test.edit, test.typed);
    // The notification comes even when the text is refused and the stored value stays the same.
    EXPECT_EQ(bound->changes, 1);
    EXPECT_EQ(bound->method->SaveToJSON().at(test.key), test.stored);
    EXPECT_EQ(Shown(*bound->frame, test.edit), test.typed);  // the edit keeps what was typed
  }
}

TEST_F(ModeFramesTest, SetToEntriesCarryTheirStoredValues) {
  // The position in this table is the expected combo index, and the second member is the value the
  // method must hold for it. Moving an entry in the combo means moving it here too.
  const std::vector<std::pair<std::string, uint8_t>> order = {
      {"Now", tscNow},
      {"Created date and time", tscCreated},
      {"Modified date and time", tscModified},
      {"Accessed date and time", tscAccessed},
      {"Image date and time", tscImage},
      {"Absolute date and time", tscAbsolute},
      {"Relative date and time", tscRelative},
      {"Filename pattern", tscFileNamePattern},
      {"Parent folder pattern", tscDirNamePattern},
      {"Metadata field", tscMetadata}};
  auto bound = Bind("timestamp", {});
  auto* combo = Child<QComboBox>(*bound->frame, "cbSetTo");
  // Stops the test on a different count, because the loop uses the combo's index to read from the
  // table.
  ASSERT_EQ(combo->count(), static_cast<int>(order.size()));
  for (int i = 0; i < combo->count(); ++i) {
    SCOPED_TRACE(order[static_cast<size_t>(i)].first);
    EXPECT_EQ(combo->itemText(i).toStdString(), order[static_cast<size_t>(i)].first);
    // Qt signals only a real change of index. If the combo already stands on this entry, the value
    // checked next is the one from the load.
    combo->setCurrentIndex(i);
    // Reads the field directly, so a wrong value cannot be hidden by a matching error in saving.
    // The cast holds because the method was bound as "timestamp".
    EXPECT_EQ(static_cast<TBatchMethodTimestamp*>(bound->method.get())->Change, order[static_cast<size_t>(i)].second);
    // And loading the value selects the entry again.
    auto other = Bind("timestamp", bound->method->SaveToJSON());
    EXPECT_EQ(Shown(*other->frame, "cbSetTo"), std::to_string(i));
  }
  // The frame has no apply-to combo and no condition button.
  EXPECT_EQ(bound->frame->findChild<QComboBox*>("cbApplyTo"), nullptr);
  EXPECT_EQ(bound->frame->ConditionButton(), nullptr);
}

TEST_F(ModeFramesTest, MetadataFieldListHoldsTheDateAndTimeNamesAndKeepsTheTypedText) {
  TMetaDataDictionary dictionary;
  // The upper-case DATE shows that the filter ignores case, and the Artist name, with neither
  // "date" nor "time" in it, has to be left out.
  for (const char* name : {"ZelvTestModifyTime", "ZelvTestArtist", "ZelvTestDATETaken"})
    dictionary.RegisterKey(QString(name).toLower().toStdString(), name);
  auto bound = Bind("timestamp", {{"change", "metadata"}, {"metadatafield", "MyField"}});
  auto* frame = static_cast<TMethodFrameTimestamp*>(bound->frame.get());
  auto* combo = Child<QComboBox>(*frame, "cbMetadataField");
  EXPECT_EQ(combo->currentText().toStdString(), "MyField");
  // Called directly, so no popup has to open. "MyField" cannot be among the entries, so filling
  // the list must not replace it with one of them.
  frame->cbMetadataFieldDropDown();
  EXPECT_EQ(combo->currentText().toStdString(), "MyField");
  EXPECT_GT(combo->count(), 0);
  EXPECT_NE(combo->findText("ZelvTestModifyTime"), -1);
  EXPECT_NE(combo->findText("ZelvTestDATETaken"), -1);
  // Checks the sorting: D comes before M. The order differs from that of registration, where
  // ModifyTime came first.
  EXPECT_LT(combo->findText("ZelvTestDATETaken"), combo->findText("ZelvTestModifyTime"));
  EXPECT_EQ(combo->findText("ZelvTestArtist"), -1);
  // Keys registered elsewhere may be in the list as well, so the rule is checked on each entry
  // instead of comparing with a fixed list.
  for (int i = 0; i < combo->count(); ++i) {
    const QString name = combo->itemText(i).toLower();
    EXPECT_TRUE(name.contains("time") || name.contains("date")) << name.toStdString();
  }
  // Refilling the list is not an edit, so no notification may have been sent up to here.
  EXPECT_EQ(bound->changes, 0);
  combo->setEditText("DateTimeOriginal");
  EXPECT_EQ(bound->method->SaveToJSON().at("metadatafield"), "DateTimeOriginal");
}

// The registry at its cap, every name a date: the list drops down reading only the rows in sight,
// each key typed reads each name once at most, and the typed name is stored.
TEST_F(ModeFramesTest, FiftyThousandDateNamesDropDownAndTakeTypingReadingOnlyTheRowsInSight) {
  TMetaDataDictionary many;
  // The names run from Date100000 to Date149999. Equal length makes their text order the same as
  // their number order.
  for (int i = 0; i < 50000; ++i) many.AddValue("Date" + std::to_string(100000 + i), "1");
  auto bound = Bind("timestamp", {{"change", "metadata"}, {"metadatafield", "MyField"}});
  auto* frame = static_cast<TMethodFrameTimestamp*>(bound->frame.get());
  auto* combo = Child<QComboBox>(*frame, "cbMetadataField");
  // The window has to be shown, so that the popup and the repaints measured below really take
  // place.
  frame->show();
  QApplication::processEvents();
  // The rows of the field list read (any role) while an action runs and the window repaints.
  int read = 0;
  const auto rowsRead = [&](const std::function<void()>& action) {
    read = 0;
    // The hook is in place only for the action and the events it leaves behind. Deferred repaints
    // are thus counted, and reads made by the checks are not.
    TNameListModel::SetDataHookForTesting([&] { ++read; });
    action();
    QApplication::processEvents();
    TNameListModel::SetDataHookForTesting(nullptr);
    return read;
  };
  // Those in sight, a few roles each; a combo sized to its longest name, or a list of rows of
  // their own heights, reads all 50,000.
  const int dropped = rowsRead([&] {
    combo->showPopup();
    QApplication::processEvents();
    // Grabbing renders the view, which makes it read the rows in sight even if no paint event has
    // arrived yet.
    combo->view()->grab();
    combo->hidePopup();
  });
  const int count = combo->count();
  EXPECT_EQ(combo->currentText().toStdString(), "MyField");
  // Emptied outside the measurement, so its reads do not count towards the first key.
  combo->lineEdit()->clear();
  int mostTyped = 0;
  // Each key is measured alone and the worst one kept, since a total would hide a single slow key.
  // The text is the start of Date149990 to Date149999 in another case, and completion must not
  // replace it with one of them.
  for (const QChar key : QString("date14999"))
    mostTyped = std::max(mostTyped, rowsRead([&] { QTest::keyClick(combo->lineEdit(), key.toLatin1()); }));
  // The text and the stored value are copied before the registry is cleared, so the checks below
  // do not depend on the list afterwards.
  const std::string shown = combo->currentText().toStdString();
  const std::string stored = bound->method->SaveToJSON().at("metadatafield");
  ClearMetaKeyRegistry();
  EXPECT_GE(count, 49000);  // the cap counts names other tests registered
  EXPECT_EQ(shown, "date14999");
  EXPECT_EQ(stored, "date14999");
  EXPECT_LE(dropped, 2000) << "rows read while dropping the list down";
  // Allows one read for each name plus some painting: with 50,000 names the limit is 52,000, so a
  // second pass over the list, 100,000 reads, would fail.
  EXPECT_LE(mostTyped, count + 2000) << "rows read for a key typed";
}

TEST_F(ModeFramesTest, InsertTagButtonsOfNewCaseAndRemove) {
  // A button, the settings that make its row available, the key its text goes to, and whether the
  // tag window must allow numeric tags.
  struct TCase {
    std::string id;
    TJSONObject json;
    std::string button, key;
    bool numericAllowed;
  };
  const std::vector<TCase> cases = {
      {"newcase", {{"newcaselocation", "pattern"}}, "btnInsertTag", "pattern", false},
      {"remove", {}, "btnInsertTagStartingAt", "start", true},
      {"remove", {}, "btnInsertTagRemoveCount", "count", true},
      {"remove", {{"removetype", "pattern"}}, "btnInsertTagPattern", "pattern", true},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.button);
    // Plays the user in the tag window: choose the pattern option, type a tag, accept. It must be
    // set before the click that opens the window. If it did not run, the key would not hold
    // "<Name>" and the check after the click would fail.
    TInsertTagWnd::SetExecHookForTesting([&test](TInsertTagWnd& window) {
      EXPECT_EQ(window.NumericAllowed, test.numericAllowed);
      EXPECT_TRUE(window.ShowRegexOption);
      Child<QRadioButton>(window, "rbPattern")->setChecked(true);
      window.PatternEdit()->setText("<Name>");
      window.accept();
    });
    auto bound = Bind(test.id, test.json);
    Child<QToolButton>(*bound->frame, test.button)->click();
    EXPECT_EQ(bound->method->SaveToJSON().at(test.key), "<Name>");
  }
}

TEST_F(ModeFramesTest, ThemedButtons) {
  // Lists the buttons whose picture depends on the theme, by frame.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"newcase", {"btnHelp", "btnCondition", "btnInsertTag"}},
      {"remove", {"btnHelp", "btnCondition", "btnInsertTagStartingAt", "btnInsertTagRemoveCount", "btnInsertTagPattern"}},
      {"renumber", {"btnHelp", "btnCondition"}},
      {"timestamp", {"btnHelp"}},
  };
  for (const auto& [id, buttons] : cases) {
    SCOPED_TRACE(id);
    std::unique_ptr<TMethodFrame> frame(FindMethodFrameCreator(id)(nullptr));
    std::vector<int> light;
    // Records the light pictures first. A button without the imageIndex property would read as 0
    // in both modes and so fail the dark comparison.
    for (const std::string& name : buttons) light.push_back(Child<QToolButton>(*frame, name)->property("imageIndex").toInt());
    TAppGuiHelper::SetDarkMode(true);
    // The frame already exists when the mode changes, so it has to be told to choose its pictures
    // again.
    frame->UpdateThemeImages();
    for (size_t i = 0; i < buttons.size(); ++i)
      EXPECT_NE(Child<QToolButton>(*frame, buttons[i])->property("imageIndex").toInt(), light[i]) << buttons[i];
    // Going back shows that the light pictures return, and it also restores the shared mode for
    // later tests. Failed EXPECTs above do not skip this step.
    TAppGuiHelper::SetDarkMode(false);
    frame->UpdateThemeImages();
    for (size_t i = 0; i < buttons.size(); ++i)
      EXPECT_EQ(Child<QToolButton>(*frame, buttons[i])->property("imageIndex").toInt(), light[i]) << buttons[i];
  }
}

}  // namespace
}  // namespace zelv
