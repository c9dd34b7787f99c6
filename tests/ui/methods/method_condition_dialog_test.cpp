/*
 * Takes a condition through its dialog and back: values loaded into controls, edited as a user
 * would, then stored on OK or left alone on Cancel. A hook installed before each Execute,
 * ExecuteRequired or EditMethodCondition call stands in for the modal loop: it receives the loaded
 * dialog, shows it, acts on it and answers whether it was accepted, and the test then reads the
 * condition. Many checks rely on combo rows having the same number as the constant they stand for,
 * such as row cfExt for the extension field. Hooks, configuration and the registry of metadata key
 * names outlive a single test, so the fixture and the larger tests put them back.
 */
#include "ui/methods/method_condition_dialog.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <memory>
#include <string>
#include <vector>

#include "core/config.h"
#include "metadata/base/meta_key_registry.h"
#include "items/ren_info.h"
#include "metadata/base/meta_data.h"
#include "methods/method_condition.h"
#include "methods/new_name_method.h"
#include "tab_walk.h"
#include "test_support.h"
#include "ui/base/app_gui_helper.h"
#include "ui/base/focus_order.h"
#include "ui/base/keyboard_rules.h"
#include "ui/base/name_list_model.h"

namespace zelv {
namespace {

// The spelling the field list must show and OK must store. It is registered under a lower-case key
// and looked up in upper case below, so a wrong spelling from either side would be noticed.
const char* const kRegisteredKey = "ZelvCondTestKey";

// Gives each test default settings and one known metadata key, and keeps the helpers that fill a
// condition and play the user in the dialog.
class MethodConditionDialogTest : public testing::Test {
protected:
  void SetUp() override {
    Config.SetDefaults();
    // The dictionary is gone when SetUp returns, but the name it registers stays in the shared
    // list that GetAllKeyNames reads, which is what the field combo needs.
    TMetaDataDictionary dictionary;
    dictionary.RegisterKey("zelvcondtestkey", kRegisteredKey);
  }
  void TearDown() override {
    // The hooks are static and many capture a test's local variables by reference, so one left
    // installed would be called later with references to variables that no longer exist.
    TNameListModel::SetDataHookForTesting(nullptr);
    TfrmBatchMethodCondition::SetExecHookForTesting(nullptr);
    TfrmBatchMethodCondition::SetMethodNumberingHook(nullptr);
    TAppGuiHelper::SetURLOpenerForTesting(nullptr);
    Config.SetDefaults();
  }

  template <class T>
  static T* Child(QWidget& dialog, const char* name) {
    T* widget = dialog.findChild<T*>(name);
    // A missing control is recorded as a failure with its name, and null is still returned,
    // because a fatal assertion cannot be used in a function that returns a value.
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }

  // The dialog is loaded when the hook runs; act changes it, then OK or Cancel is clicked as a
  // user would, and the dialog's own result answers for the modal loop.
  static void OnDialog(std::function<void(TfrmBatchMethodCondition&)> act, bool pressOK) {
    // act and pressOK are captured by value because the hook runs later, inside Execute, when
    // OnDialog has already returned. What act itself captured by reference must still live at that
    // point.
    TfrmBatchMethodCondition::SetExecHookForTesting([act, pressOK](TfrmBatchMethodCondition& dialog) {
      dialog.show();
      if (act) act(dialog);
      // click() does nothing on a disabled button, so an OK that is not allowed leaves the result
      // at its initial rejected value and the hook answers false.
      Child<QPushButton>(dialog, pressOK ? "btnOK" : "btnCancel")->click();
      return dialog.result() == QDialog::Accepted;
    });
  }

  // Assigns the plain members first and calls the setters last, so that whatever the setters
  // prepare is built from the new field, key name and inversion flag.
  static void Set(TBatchMethodCondition& condition, uint8_t field, const std::string& metadataField, uint8_t match,
                  const std::string& pattern, bool notMatching, bool active) {
    condition.Field = field;
    condition.MetadataField = metadataField;
    condition.NotMatching = notMatching;
    condition.SetMatch(match);
    condition.SetPattern(pattern);
    condition.SetActive(active);
  }
};

// One row of the table: field and metadataField go into the condition, shownText and appended are
// compared with what the open dialog showed, and the stored pair with the condition after OK.
struct FieldCase {
  const char* label;
  uint8_t field;
  std::string metadataField;
  std::string shownText;     // the selected field item
  bool appended;             // the item came after the registered keys
  uint8_t storedField;       // after OK without changes
  std::string storedMetadataField;
};

TEST_F(MethodConditionDialogTest, LoadsTheFieldAndOkStoresWhatWasShown) {
  const std::vector<FieldCase> cases = {
      {"name", cfName, "", "Name", false, cfName, ""},
      {"new extension", cfNewExt, "", "New extension", false, cfNewExt, ""},
      {"new path and name", cfNewPathAndName, "", "New path and name", false, cfNewPathAndName, ""},
      {"a stale metadata name is dropped with a fixed field", cfPath, "Artist", "Path", false, cfPath, ""},
      {"registered key in another case", cfMetadata, "ZELVCONDTESTKEY", kRegisteredKey, false, cfMetadata,
       kRegisteredKey},
      {"key no reader produced in this run", cfMetadata, "Zelv.NotRegistered", "Zelv.NotRegistered", true,
       cfMetadata, "Zelv.NotRegistered"},
      {"metadata without a key name", cfMetadata, "", "Name", false, cfName, ""},
  };
  // Seven fixed fields come first, then the registered keys. The number of keys is read at run
  // time because other names may be registered too. It is taken once, before the loop, so the case
  // after the unregistered key also proves that the extra item did not stay in the list for the
  // next dialog.
  const int registeredCount = 7 + static_cast<int>(TMetaDataDictionary::GetAllKeyNames().size());
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.label);
    TBatchMethodCondition condition;
    // The match, pattern and both flags are the same in every case, so the checks after OK show
    // that loading any kind of field leaves the other settings alone.
    Set(condition, c.field, c.metadataField, cmEndsWith, "x", true, true);
    QString shown;
    int shownIndex = -1;
    int count = 0;
    OnDialog(
        [&](TfrmBatchMethodCondition& dialog) {
          auto* cbField = Child<QComboBox>(dialog, "cbField");
          shown = cbField->currentText();
          shownIndex = cbField->currentIndex();
          count = cbField->count();
        },
        true);
    ASSERT_TRUE(TfrmBatchMethodCondition::Execute(condition));
    EXPECT_EQ(shown.toStdString(), c.shownText);
    EXPECT_EQ(count, registeredCount + (c.appended ? 1 : 0));
    // A key the registry lacks gets one extra row at the end: with N registered keys the count is
    // 7 + N + 1 and the selected index 7 + N.
    if (c.appended) {
      EXPECT_EQ(shownIndex, count - 1);
    }
    EXPECT_EQ(condition.Field, c.storedField);
    EXPECT_EQ(condition.MetadataField, c.storedMetadataField);
    EXPECT_EQ(condition.Match, cmEndsWith);
    EXPECT_EQ(condition.Pattern, "x");
    EXPECT_TRUE(condition.NotMatching);
    EXPECT_TRUE(condition.Active);
  }
}

// The field list with the registry at its cap: the dialog opens on a key far down, the list drops
// down and OK stores the chosen key, each reading only the rows in sight.
TEST_F(MethodConditionDialogTest, FiftyThousandFieldNamesOpenAndDropDownReadingOnlyTheRowsInSight) {
  // The dialog opened once before, on a few names: what any first window costs (fonts, styles)
  // is not what is measured.
  {
    TBatchMethodCondition few;
    // Sets the hook directly instead of through OnDialog, since the window only has to be laid out
    // and painted once; no button is clicked and the answer is ignored.
    TfrmBatchMethodCondition::SetExecHookForTesting([](TfrmBatchMethodCondition& dialog) {
      dialog.show();
      QApplication::processEvents();
      dialog.grab();
      return false;
    });
    TfrmBatchMethodCondition::Execute(few);
  }
  TMetaDataDictionary many;
  // Gives Field100000 to Field149999. The condition below asks for FIELD149998, which is i = 49998
  // and so nearly the last of them, in another case than the registered name.
  for (int i = 0; i < 50000; ++i) many.AddValue("Field" + std::to_string(100000 + i), "1");
  ASSERT_GE(TMetaDataDictionary::GetAllKeyNames().size(), 50000u);
  TBatchMethodCondition condition;
  Set(condition, cfMetadata, "FIELD149998", cmContains, "x", false, true);
  // The rows of the field list read (any role) at each step: those in sight, a few roles each; a
  // combo sized to its longest name, or a list of rows of their own heights, reads all 50,000.
  int read = 0;
  int opened = 0;
  int dropped = 0;
  int chosen = 0;
  QString shown;
  int count = 0;
  // Installed before Execute, so the first count also covers building the dialog and loading the
  // condition, not just showing it.
  TNameListModel::SetDataHookForTesting([&] { ++read; });
  TfrmBatchMethodCondition::SetExecHookForTesting([&](TfrmBatchMethodCondition& dialog) {
    dialog.show();
    QApplication::processEvents();
    // grab() renders the dialog, so the row reads that painting causes are counted even if no
    // paint event has arrived by itself.
    dialog.grab();
    opened = read;
    auto* cbField = Child<QComboBox>(dialog, "cbField");
    // The counter is reset between steps so that each limit below judges one step alone; otherwise
    // a costly opening would be blamed on the drop-down.
    read = 0;
    shown = cbField->currentText();
    count = cbField->count();
    cbField->showPopup();
    QApplication::processEvents();
    cbField->view()->grab();
    cbField->hidePopup();
    dropped = read;
    read = 0;
    cbField->setCurrentIndex(cbField->findText("Field100001"));
    // OK is clicked before the count is taken, so the reads made while storing the chosen name
    // belong to the last step.
    Child<QPushButton>(dialog, "btnOK")->click();
    chosen = read;
    return dialog.result() == QDialog::Accepted;
  });
  const bool accepted = TfrmBatchMethodCondition::Execute(condition);
  // Both are undone before the first assertion that can end the test: the hook refers to the local
  // counter, and the fixture does not empty the registry, so 50,000 names would stay for the tests
  // that follow.
  TNameListModel::SetDataHookForTesting(nullptr);
  ClearMetaKeyRegistry();
  ASSERT_TRUE(accepted);
  EXPECT_EQ(shown.toStdString(), "Field149998");
  EXPECT_GE(count, 7 + 50000);
  EXPECT_EQ(condition.Field, cfMetadata);
  EXPECT_EQ(condition.MetadataField, "Field100001");
  // One pass over all the names would be at least 50,000 reads, 25 times the limit, while the rows
  // in sight fit under it even when several roles are read for each.
  EXPECT_LE(opened, 2000) << "rows read while opening";
  EXPECT_LE(dropped, 2000) << "rows read while dropping the list down";
  EXPECT_LE(chosen, 2000) << "rows read while choosing a name and saving";
}

TEST_F(MethodConditionDialogTest, LoadsMatchPatternAndFlagsIntoTheirControls) {
  TBatchMethodCondition condition;
  // The two flags have opposite values, so a dialog that mixed up the two check boxes would fail
  // here.
  Set(condition, cfExt, "", cmLengthShorter, "12", true, false);
  OnDialog(
      [](TfrmBatchMethodCondition& dialog) {
        EXPECT_EQ(dialog.windowTitle().toStdString(), "Condition");
        EXPECT_EQ(Child<QComboBox>(dialog, "cbMatch")->currentText().toStdString(), "Length shorter than");
        EXPECT_EQ(Child<QLineEdit>(dialog, "edtPattern")->text().toStdString(), "12");
        EXPECT_TRUE(Child<QCheckBox>(dialog, "chkNotMatching")->isChecked());
        EXPECT_FALSE(Child<QCheckBox>(dialog, "chkActive")->isChecked());
        EXPECT_FALSE(Child<QCheckBox>(dialog, "chkActive")->isHidden());
        EXPECT_EQ(dialog.property("helpKeyword").toString().toStdString(), "batchmethod_condition");
      },
      false);
  EXPECT_FALSE(TfrmBatchMethodCondition::Execute(condition));
}

// Loaded from elsewhere, a match type the list lacks must not come back as "no selection".
TEST_F(MethodConditionDialogTest, AnUnknownMatchTypeIsShownAndStoredAsContains) {
  TBatchMethodCondition condition;
  // Assigned directly, so the unknown value reaches the dialog as a loaded one would. Row 0 is
  // cmContains, and OK then writes that over the 42.
  condition.Match = 42;
  OnDialog([](TfrmBatchMethodCondition& dialog) {
    EXPECT_EQ(Child<QComboBox>(dialog, "cbMatch")->currentIndex(), 0);
  }, true);
  ASSERT_TRUE(TfrmBatchMethodCondition::Execute(condition));
  EXPECT_EQ(condition.Match, cmContains);
}

// ExecuteRequired takes its own title and always yields an active condition, so Apply is hidden
// but checked, which keeps the pattern editable, and OK depends on the pattern alone.
TEST_F(MethodConditionDialogTest, RequiredModeHidesApplyAndWaitsForAPattern) {
  TBatchMethodCondition condition;  // inactive, no pattern
  OnDialog(
      [](TfrmBatchMethodCondition& dialog) {
        EXPECT_EQ(dialog.windowTitle().toStdString(), "Mark by condition");
        auto* chkActive = Child<QCheckBox>(dialog, "chkActive");
        EXPECT_TRUE(chkActive->isHidden());
        EXPECT_TRUE(chkActive->isChecked());
        EXPECT_TRUE(Child<QLineEdit>(dialog, "edtPattern")->isEnabled());
        auto* btnOK = Child<QPushButton>(dialog, "btnOK");
        EXPECT_FALSE(btnOK->isEnabled());
        // Enter does not get round the disabled default button.
        QTest::keyClick(&dialog, Qt::Key_Return);
        EXPECT_TRUE(dialog.isVisible());
        QTest::keyClicks(Child<QLineEdit>(dialog, "edtPattern"), "draft");
        EXPECT_TRUE(btnOK->isEnabled());
        Child<QLineEdit>(dialog, "edtPattern")->clear();
        EXPECT_FALSE(btnOK->isEnabled());
        // Typed again after the clearing above, because OnDialog clicks OK next and a disabled
        // button would ignore it, making ExecuteRequired return false.
        QTest::keyClicks(Child<QLineEdit>(dialog, "edtPattern"), "draft");
      },
      true);
  ASSERT_TRUE(TfrmBatchMethodCondition::ExecuteRequired(condition, "Mark by condition"));
  EXPECT_TRUE(condition.Active);
  EXPECT_EQ(condition.Pattern, "draft");
}

TEST_F(MethodConditionDialogTest, UncheckingApplyDisablesButKeepsTheValuesAndOkStoresThemInactive) {
  TBatchMethodCondition condition;
  Set(condition, cfExt, "", cmEndsWith, "jpg", true, true);
  OnDialog(
      [](TfrmBatchMethodCondition& dialog) {
        const char* const dependents[] = {"lblField", "cbField", "cbMatch", "lblPattern", "edtPattern",
                                          "chkNotMatching"};
        for (const char* name : dependents) EXPECT_TRUE(Child<QWidget>(dialog, name)->isEnabled()) << name;
        // click() toggles the box, which was loaded checked, so this turns the condition off. The
        // same names are checked before and after to show that the click is what disabled them.
        Child<QCheckBox>(dialog, "chkActive")->click();
        for (const char* name : dependents) EXPECT_FALSE(Child<QWidget>(dialog, name)->isEnabled()) << name;
        EXPECT_EQ(Child<QComboBox>(dialog, "cbField")->currentIndex(), cfExt);
        EXPECT_EQ(Child<QLineEdit>(dialog, "edtPattern")->text().toStdString(), "jpg");
        // Unlike in required mode, OK stays available here: an inactive condition is a valid
        // result, and its values are stored for when it is switched on again.
        EXPECT_TRUE(Child<QPushButton>(dialog, "btnOK")->isEnabled());
      },
      true);
  ASSERT_TRUE(TfrmBatchMethodCondition::Execute(condition));
  EXPECT_FALSE(condition.Active);
  EXPECT_EQ(condition.Field, cfExt);
  EXPECT_EQ(condition.Match, cmEndsWith);
  EXPECT_EQ(condition.Pattern, "jpg");
  EXPECT_TRUE(condition.NotMatching);
}

TEST_F(MethodConditionDialogTest, TheSeparatorHintShowsOnlyForMatchesThatSplitThePattern) {
  const std::vector<std::pair<uint8_t, bool>> cases = {
      {cmContains, true},  {cmStartsWith, true},     {cmEndsWith, true},     {cmEquals, true},
      {cmRegex, false},    {cmLengthShorter, false}, {cmLengthLonger, false},
  };
  TBatchMethodCondition condition;
  // Loaded with a regular expression so that the hint starts hidden; the first case then has to
  // make it appear, and the regex case has to hide it again.
  Set(condition, cfName, "", cmRegex, "", false, true);
  OnDialog(
      [&](TfrmBatchMethodCondition& dialog) {
        auto* hint = Child<QLabel>(dialog, "lblDescription");
        EXPECT_TRUE(hint->isHidden());  // as loaded
        for (const auto& [match, shown] : cases) {
          Child<QComboBox>(dialog, "cbMatch")->setCurrentIndex(match);
          // isVisible() is true only while the window itself is shown, which OnDialog has done
          // before this runs.
          EXPECT_EQ(hint->isVisible(), shown) << int(match);
        }
      },
      false);
  TfrmBatchMethodCondition::Execute(condition);
}

// Every setter prepares the condition: what OK leaves behind must be prepared for the final
// field, match, pattern and flag, not for whatever was there before.
TEST_F(MethodConditionDialogTest, OkLeavesTheConditionPreparedForTheNewSettings) {
  TBatchMethodCondition condition;
  // Every setting differs from the one chosen in the dialog, so anything left over from the old
  // preparation would show in the evaluation below.
  Set(condition, cfMetadata, kRegisteredKey, cmContains, "a/b", false, true);
  OnDialog(
      [](TfrmBatchMethodCondition& dialog) {
        Child<QComboBox>(dialog, "cbField")->setCurrentIndex(cfNewName);
        Child<QComboBox>(dialog, "cbMatch")->setCurrentIndex(cmRegex);
        auto* pattern = Child<QLineEdit>(dialog, "edtPattern");
        pattern->clear();
        QTest::keyClicks(pattern, "^x\\d\\.");
        Child<QCheckBox>(dialog, "chkNotMatching")->click();
      },
      true);
  ASSERT_TRUE(TfrmBatchMethodCondition::Execute(condition));
  EXPECT_EQ(condition.Field, cfNewName);
  // Choosing a fixed field must also drop the key name that belonged to the metadata field.
  EXPECT_EQ(condition.MetadataField, "");
  EXPECT_EQ(condition.Match, cmRegex);
  EXPECT_EQ(condition.Pattern, "^x\\d\\.");
  EXPECT_TRUE(condition.NotMatching);
  EXPECT_TRUE(condition.Active);

  // The old and new names disagree on purpose. The pattern matches the new name x1.txt, so the
  // inverted condition is false; ab.txt does not match, so it is true, although that item's old
  // name is x1.txt. Testing the old names would swap both results.
  TRenInfo matching("/tmp/a.txt", true);
  matching.NewName = "x1.txt";
  TRenInfo other("/tmp/x1.txt", true);
  other.NewName = "ab.txt";
  EXPECT_FALSE(condition.Evaluate(matching));  // inverted
  EXPECT_TRUE(condition.Evaluate(other));
}

// The condition starts with a key that is not registered, so this also shows that merely opening
// the dialog on such a key does not alter it.
TEST_F(MethodConditionDialogTest, CancelLeavesTheConditionUntouched) {
  TBatchMethodCondition condition;
  Set(condition, cfMetadata, "Zelv.NotRegistered", cmStartsWith, "IMG", false, true);
  OnDialog(
      [](TfrmBatchMethodCondition& dialog) {
        Child<QCheckBox>(dialog, "chkActive")->click();
        Child<QComboBox>(dialog, "cbField")->setCurrentIndex(cfPath);
        Child<QComboBox>(dialog, "cbMatch")->setCurrentIndex(cmEquals);
        Child<QLineEdit>(dialog, "edtPattern")->setText("other");
        Child<QCheckBox>(dialog, "chkNotMatching")->click();
      },
      false);
  EXPECT_FALSE(TfrmBatchMethodCondition::Execute(condition));
  EXPECT_TRUE(condition.Active);
  EXPECT_EQ(condition.Field, cfMetadata);
  EXPECT_EQ(condition.MetadataField, "Zelv.NotRegistered");
  EXPECT_EQ(condition.Match, cmStartsWith);
  EXPECT_EQ(condition.Pattern, "IMG");
  EXPECT_FALSE(condition.NotMatching);
}

// The numbering hook counts how often methods are renumbered: a cancelled edit must not cause it,
// and an accepted one must cause it exactly once.
TEST_F(MethodConditionDialogTest, EditMethodConditionRenumbersOnlyAfterOk) {
  TBatchMethodNewName method;
  int numberings = 0;
  TfrmBatchMethodCondition::SetMethodNumberingHook([&numberings] { ++numberings; });

  OnDialog([](TfrmBatchMethodCondition& dialog) { Child<QCheckBox>(dialog, "chkActive")->click(); }, false);
  EXPECT_FALSE(TfrmBatchMethodCondition::EditMethodCondition(method));
  EXPECT_EQ(numberings, 0);
  EXPECT_FALSE(method.Condition->Active);

  // The same click as before, again starting from an inactive condition. Had the cancelled click
  // reached the method, this one would switch the condition off and the last check would fail.
  OnDialog([](TfrmBatchMethodCondition& dialog) { Child<QCheckBox>(dialog, "chkActive")->click(); }, true);
  EXPECT_TRUE(TfrmBatchMethodCondition::EditMethodCondition(method));
  EXPECT_EQ(numberings, 1);
  EXPECT_TRUE(method.Condition->Active);
}

TEST_F(MethodConditionDialogTest, TheConditionButtonIsDownAndBoldExactlyWhileTheConditionIsActive) {
  TBatchMethodNewName method;
  QToolButton button;
  button.setText("{if}");
  // A QToolButton is not checkable by default and ignores setChecked until it is, so the later
  // check for a button that is down also needs this function to make it checkable.
  TfrmBatchMethodCondition::UpdateConditionButton(&button, method);
  EXPECT_FALSE(button.isChecked());
  EXPECT_FALSE(button.font().bold());

  method.Condition->SetActive(true);
  TfrmBatchMethodCondition::UpdateConditionButton(&button, method);
  EXPECT_TRUE(button.isChecked());
  EXPECT_TRUE(button.font().bold());

  // Switched off in the dialog: the button comes up again and loses its bold caption.
  OnDialog([](TfrmBatchMethodCondition& dialog) { Child<QCheckBox>(dialog, "chkActive")->click(); }, true);
  ASSERT_TRUE(TfrmBatchMethodCondition::EditMethodCondition(method));
  // The dialog is given the method but not the button, so the button has to be updated explicitly
  // after the edit.
  TfrmBatchMethodCondition::UpdateConditionButton(&button, method);
  EXPECT_FALSE(button.isChecked());
  EXPECT_FALSE(button.font().bold());
}

TEST_F(MethodConditionDialogTest, F1OpensTheDialogsHelpPage) {
  std::vector<std::string> urls;
  // Collects the addresses instead of opening a browser, so the test can check that one key press
  // asks for exactly one page.
  TAppGuiHelper::SetURLOpenerForTesting([&urls](const std::string& url) { urls.push_back(url); });
  TBatchMethodCondition condition;
  OnDialog(
      [](TfrmBatchMethodCondition& dialog) {
        Child<QLineEdit>(dialog, "edtPattern")->setFocus();
        // The key goes to the focused pattern edit rather than to the dialog, so help has to work
        // from inside a control.
        QTest::keyClick(Child<QLineEdit>(dialog, "edtPattern"), Qt::Key_F1);
      },
      false);
  TfrmBatchMethodCondition::Execute(condition);
  ASSERT_EQ(urls.size(), 1u);
  EXPECT_NE(urls[0].find("/user_guide/v4/batchmethod_condition"), std::string::npos) << urls[0];
}

// The dialog by the keyboard: it opens on a control, Tab reaches each control and comes round,
// Return is OK and Esc is Cancel, whether the condition applies (its controls on) or not.
TEST_F(MethodConditionDialogTest, TheKeyboardOpensWalksOkaysAndCancelsIt) {
  InstallReadingOrderTab();
  InstallKeyboardRules();
  // active decides which controls are enabled and so which ones Tab can reach; the key is then
  // tried in both states, because the way out must not depend on them.
  struct TCase {
    const char* name;
    bool active;
    Qt::Key key;
    bool accepted;
  };
  const TCase cases[] = {
      {"applied, Return", true, Qt::Key_Return, true},
      {"applied, Esc", true, Qt::Key_Escape, false},
      {"not applied, Return", false, Qt::Key_Return, true},
      {"not applied, Esc", false, Qt::Key_Escape, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TBatchMethodCondition condition;
    Set(condition, cfExt, "", cmEndsWith, "jpg", false, c.active);
    // OnDialog is not used here, since it would click a button itself; in this test the key alone
    // has to close the dialog and set its result.
    TfrmBatchMethodCondition::SetExecHookForTesting([&](TfrmBatchMethodCondition& dialog) {
      dialog.show();
      QApplication::setActiveWindow(&dialog);
      // QApplication::focusWidget() refers to the active window, so the focus can be judged only
      // once the dialog is active. The rounds of events after it let queued work, including work
      // queued by that work, finish first.
      EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
      for (int i = 0; i < 3; ++i) QApplication::processEvents();
      QWidget* focus = QApplication::focusWidget();
      EXPECT_TRUE(focus && focus->window() == &dialog && focus->isEnabled() && focus->isVisible() &&
                  !qobject_cast<QLabel*>(focus))
          << test::WalkName(focus);
      test::WalkRound(&dialog, c.name);
      // Sent to whichever control has the focus after the walk, as a real key press would be,
      // rather than to the dialog directly.
      QTest::keyClick(QApplication::focusWidget(), c.key);
      for (int i = 0; i < 3; ++i) QApplication::processEvents();
      EXPECT_FALSE(dialog.isVisible());
      return dialog.result() == QDialog::Accepted;
    });
    EXPECT_EQ(TfrmBatchMethodCondition::Execute(condition), c.accepted);
  }
}

}  // namespace
}  // namespace zelv
