// The About box and the first-use dialog.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <string>
#include <vector>

#include "core/app_paths.h"
#include "core/config.h"
#include "core/lang.h"
#include "held_look_up.h"
#include "held_turns.h"
#include "platform/file_system.h"
#include "platform/loose_threads.h"
#include "platform/paths.h"
#include "test_support.h"
#include "ui/base/app_gui_helper.h"
#include "ui/dialogs/about_dialog.h"
#include "ui/dialogs/first_use_dialog.h"

namespace zelv {
namespace {

// Gives each test its own program folder, default settings and no chosen language, and collects
// opened addresses in urls instead of starting a browser.
class StartDialogsTest : public testing::Test {
protected:
  void SetUp() override {
    // A program folder of its own: other test programs write their "globalsettings" at the same time.
    platform::SetProgramFolderOverride(program_.Path());
    // Has to follow the override and come before the first GetAppPath, so that the deletion below
    // hits the test's own configuration file.
    ResetAppPathsForTesting();
    platform::DeleteFile(GetAppPath(apConfigFile));
    Config.SetDefaults();
    // Empty stands for no language chosen yet; the refusal tests check that it stays so.
    Config.Language.clear();
    TAppGuiHelper::SetURLOpenerForTesting([this](const std::string& url) { urls.push_back(url); });
  }
  void TearDown() override {
    // The opener captures this, so it must not outlive the fixture.
    TAppGuiHelper::SetURLOpenerForTesting(nullptr);
    // Both files are deleted while the override still points to the test's folder. Loading the
    // global settings afterwards drops the values a test wrote, and the load at the end reads them
    // for the restored folder.
    platform::DeleteFile(GetAppPath(apGlobalSettingsFile));
    Config.GlobalSettings.EnsureLoaded();
    platform::DeleteFile(GetAppPath(apConfigFile));
    Config.SetDefaults();
    Config.Language.clear();
    platform::SetProgramFolderOverride("");
    ResetAppPathsForTesting();
    Config.GlobalSettings.EnsureLoaded();
  }
  // Writes the given lines below the section header and loads them at once. Call it before
  // building a dialog, which takes its texts and box states from these settings.
  static void WriteGlobalSettings(const std::string& lines) {
    test::WriteFile(GetAppPath(apGlobalSettingsFile), "[globalsettings]\n" + lines);
    Config.GlobalSettings.EnsureLoaded();
  }
  // Finds a child by type and object name and reports a missing one by that name. EXPECT is used
  // because ASSERT works just in functions that return void.
  template <class T>
  static T* Child(QWidget& dialog, const char* name) {
    T* widget = dialog.findChild<T*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  // OK, and its end once the chosen language's catalogue has been read off the window's thread.
  static void Ok(TfrmFirstUse& dialog) {
    // The click returns before the dialog is accepted; the wait keeps the event loop running so
    // that the answer can arrive, for 10 seconds at most.
    dialog.btnOKClick();
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.result() == QDialog::Accepted; }, 10000));
  }
  // Sends the label's signal directly. The "#" is a placeholder, as the address opened comes from
  // the dialog.
  static void Click(QWidget& dialog, const char* link) { emit Child<QLabel>(dialog, link)->linkActivated("#"); }

  test::TempDir program_;
  std::vector<std::string> urls;
};

TEST_F(StartDialogsTest, AboutShowsTheVersionWithPForAPortableSetUp) {
  EXPECT_EQ(TAbout::ProgramNameText(false), "Zelvan Studio 4.26");
  EXPECT_EQ(TAbout::ProgramNameText(true), "Zelvan Studio 4.26p");
  {
    // This box is gone before the settings change; the portable one is built anew after them.
    TAbout about(nullptr);
    EXPECT_EQ(Child<QLabel>(about, "lblProgramName")->text().toStdString(), "Zelvan Studio 4.26");
  }
  WriteGlobalSettings("location=1\n");
  TAbout about(nullptr);
  EXPECT_EQ(Child<QLabel>(about, "lblProgramName")->text().toStdString(), "Zelvan Studio 4.26p");
}

TEST_F(StartDialogsTest, AboutLinksOpenTheSiteAndTheForum) {
  TAbout about(nullptr);
  Click(about, "lblWebsiteLink");
  Click(about, "lblForumLink");
  // Stops here if a link opened nothing, as both entries are read next.
  ASSERT_EQ(urls.size(), 2u);
  EXPECT_NE(urls[0].find("/?utm_source"), std::string::npos) << urls[0];
  EXPECT_NE(urls[1].find("/forum_show?utm_source"), std::string::npos) << urls[1];
  // The Close button ends the box as accepted, not as refused.
  bool accepted = ExecDialog(about, [&] { Child<QPushButton>(about, "btnClose")->click(); });
  EXPECT_TRUE(accepted);
}

TEST_F(StartDialogsTest, EnglishIsAlwaysOfferedAndStoredWithoutCatalogues) {
  // Drops the loaded languages, so that English has to be offered without any catalogue.
  TLang::ResetForTesting();
  const auto choices = LanguageChoices();
  ASSERT_FALSE(choices.empty());
  EXPECT_NE(std::find(choices.begin(), choices.end(), std::make_pair(std::string("en"), std::string("English"))),
            choices.end());
  Config.Language = "xx";  // a language without a catalogue
  TfrmFirstUse dialog(nullptr);
  auto* language = Child<QComboBox>(dialog, "cbLanguage");
  // The entry's data holds the language code, while its text is the name. The unknown "xx" falls
  // back to "en".
  EXPECT_EQ(language->currentData().toString().toStdString(), "en");
  const bool accepted = ExecDialog(dialog, [&] { Ok(dialog); });
  EXPECT_TRUE(accepted);
  // OK replaces "xx" both in memory and in the file.
  EXPECT_EQ(Config.Language, "en");
  EXPECT_EQ(Config.ReadConfigFile().value("language", ""), "en");
}

TEST_F(StartDialogsTest, OkWithoutChangesDecidesTheUsageChoice) {
  // The choice has three states. The box is ticked while it is still unknown, and OK alone turns
  // that into a stored yes.
  ASSERT_EQ(Config.ProgramAnalytics, tsUnknown);
  TfrmFirstUse dialog(nullptr);
  EXPECT_TRUE(Child<QCheckBox>(dialog, "chkUsageStatistics")->isChecked());
  EXPECT_TRUE(Child<QCheckBox>(dialog, "chkCheckForUpdates")->isEnabled());
  Ok(dialog);
  EXPECT_EQ(Config.ProgramAnalytics, tsTrue);
  EXPECT_EQ(Config.ReadConfigFile().value("program.analytics", ""), "true");
}

TEST_F(StartDialogsTest, MachineWideChoicesDisableTheirBoxesAndAreNotStored) {
  WriteGlobalSettings("programanalytics=false\ncheckforupdates=false\n");
  // Differs from the machine-wide false, so writing the unticked box back would show as a changed
  // value.
  Config.CheckForUpdates = true;
  TfrmFirstUse dialog(nullptr);
  auto* usage = Child<QCheckBox>(dialog, "chkUsageStatistics");
  auto* updates = Child<QCheckBox>(dialog, "chkCheckForUpdates");
  EXPECT_FALSE(usage->isEnabled());
  EXPECT_FALSE(usage->isChecked());
  EXPECT_FALSE(updates->isEnabled());
  EXPECT_FALSE(updates->isChecked());
  Ok(dialog);
  // Still undecided, whereas OK with an enabled box stores a choice.
  EXPECT_EQ(Config.ProgramAnalytics, tsUnknown);
  EXPECT_TRUE(Config.CheckForUpdates);
}

// OK reads the chosen language's catalogue off the window's thread: a disk that holds it leaves
// the window turning with its gate open, and the dialog ends with the choice stored once it answers.
TEST_F(StartDialogsTest, OkOnAHeldDiskLeavesTheWindowTurning) {
  const std::string catalogue = GetAppPath(apLangFolder) + "en.mo";
  test::THeldTurns turns(test::kTurnsToSee, test::kHoldDeadline);
  // Holds the look-up of this one path; other look-ups pass straight through.
  platform::SetPathLookupHookForTesting([&](const std::string& path) {
    if (path == catalogue) turns.Hold();
  });
  TfrmFirstUse dialog(nullptr);
  dialog.show();
  dialog.btnOKClick();
  // Waiting runs the event loop, which is what lets the window turn while the look-up is held.
  const bool done = QTest::qWaitFor([&] { return turns.Done(); }, 10000);
  const bool accepted = QTest::qWaitFor([&] { return dialog.result() == QDialog::Accepted; }, 10000);
  // Removed before the first ASSERT, which may leave the test while the hook still refers to the
  // local turns.
  platform::SetPathLookupHookForTesting(nullptr);
  ASSERT_TRUE(done) << "the catalogue was never looked up where the hook holds it";
  // The look-up has to happen on another thread, or the window could not have turned meanwhile.
  EXPECT_FALSE(turns.HeldOnWindowThread());
  EXPECT_TRUE(turns.Enough()) << "the window turned " << turns.TurnsWhileHeld() << " times while the disk held it";
  EXPECT_EQ(turns.GatedTurnsWhileHeld(), 0) << "the window waited for the disk behind its gate";
  EXPECT_TRUE(accepted);
  EXPECT_EQ(Config.Language, "en");
  EXPECT_EQ(Config.ReadConfigFile().value("language", ""), "en");
}

// Esc while the catalogue is read closes the dialog refused; the catalogue that comes after the
// dialog has gone changes nothing.
TEST_F(StartDialogsTest, EscWhileTheCatalogueIsReadRefusesAndDropsIt) {
  // Kept outside the block, so the checks run after the dialog and the held look-up are gone.
  bool held = false;
  int result = -1;
  {
    // Held until the dialog has gone.
    test::THeldLookUp lookUp(GetAppPath(apLangFolder) + "en.mo");
    // Created with new so that it can be deleted while the look-up is still held.
    auto* dialog = new TfrmFirstUse(nullptr);
    dialog->show();
    dialog->btnOKClick();
    held = QTest::qWaitFor([&] { return lookUp.Holding(); }, 10000);
    // Esc counts just while the catalogue is being read; without a hold the ASSERT on held fails
    // the test after the clean-up.
    if (held) QTest::keyClick(dialog, Qt::Key_Escape);
    result = dialog->result();
    delete dialog;
    EXPECT_FALSE(lookUp.OnWindowThread());
  }
  // The reading thread has to finish and its queued answer has to be delivered first, or a late
  // change of the language would go unnoticed here.
  platform::WaitForLooseThreadsForTesting();
  QCoreApplication::processEvents();
  ASSERT_TRUE(held) << "OK did not leave the window free while the catalogue was held";
  EXPECT_EQ(result, QDialog::Rejected);
  EXPECT_TRUE(Config.Language.empty());
  // The default "none" comes back when the key is absent, which an empty stored value would not
  // give.
  EXPECT_EQ(Config.ReadConfigFile().value("language", "none"), "none");
}

TEST_F(StartDialogsTest, FirstUseLinksAndRefusal) {
  TfrmFirstUse dialog(nullptr);
  Click(dialog, "lblHelpGettingStarted");
  Click(dialog, "lblPrivacyPolicy");
  ASSERT_EQ(urls.size(), 2u);
  EXPECT_NE(urls[0].find("/user_guide/v4/gettingstarted"), std::string::npos);
  EXPECT_NE(urls[1].find("/privacy"), std::string::npos);
  // Refusing leaves the language empty, so nothing counts as chosen.
  EXPECT_FALSE(ExecDialog(dialog, [&] { dialog.reject(); }));
  EXPECT_TRUE(Config.Language.empty());
}

}  // namespace
}  // namespace zelv
