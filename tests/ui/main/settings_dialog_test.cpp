// The settings window and the shortcut capture dialog.
#include "integration/command_line_controller.h"
#include "ui/dialogs/settings_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTabWidget>
#include <QTableView>
#include <QTreeWidget>
#include <QLabel>
#include <algorithm>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>

#include "batch/batch_project.h"
#include "core/app_paths.h"
#include "core/config.h"
#include "core/config_writes.h"
#include "core/csv.h"
#include "core/text_encoding.h"
#include "core/version_convert.h"
#include "descriptors_used_up.h"
#include "main_window_fixture.h"
#include "../support/held_look_up.h"
#include "../support/held_turns.h"
#include "../support/held_writes.h"
#include "platform/loose_threads.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "test_support.h"
#include "ui/base/app_gui_helper.h"
#include "ui/dialogs/csv_settings_dialog.h"
#include "ui/dialogs/keyboard_shortcut_dialog.h"
#include "ui/main/main_window.h"
#include "ui/views/items_view_helper.h"

namespace zelv {
namespace {

using Strings = std::vector<std::string>;

class SettingsTest : public test::TMainWindowFixture {
protected:
  void SetUp() override {
    // A program folder of its own: other test programs write their "globalsettings" at the same time.
    platform::SetProgramFolderOverride(program_.Path());
    ResetAppPathsForTesting();
    TMainWindowFixture::SetUp();
    // OK starts its words off the window's thread, two of them at once.
    Config.SetProgramStarterForTesting([this](const std::string&, const std::string& word) {
      const std::lock_guard<std::mutex> lock(wordsLock);
      words.push_back(word);
    });
  }
  void TearDown() override {
    Config.SetProgramStarterForTesting(nullptr);
    TSettings::SetExecHookForTesting(nullptr);
    TSettings::SetSaveFileChooserForTesting(nullptr);
    TSettings::SetClearSettingsRequested(false);
    platform::DeleteFile(GetAppPath(apGlobalSettingsFile));
    Config.GlobalSettings.EnsureLoaded();
    platform::DeleteFile(GetAppPath(apConfigFile));
    Config.SetDefaults();
    TMainWindowFixture::TearDown();
    platform::SetProgramFolderOverride("");
    ResetAppPathsForTesting();
  }
  // The configuration file holds exactly these members, and the program reads it.
  static void LoadConfigJson(const std::string& json) {
    test::WriteFile(GetAppPath(apConfigFile), json);
    Config.SetDefaults();
    Config.DoLoad();
  }
  static void WriteGlobalSettings(const std::string& lines) {
    test::WriteFile(GetAppPath(apGlobalSettingsFile), "[globalsettings]\n" + lines);
    Config.GlobalSettings.EnsureLoaded();
  }
  template <class T>
  static T* Child(TSettings& dialog, const char* name) {
    T* widget = qobject_cast<T*>(dialog.Control(name));
    if (!widget) widget = dialog.findChild<T*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  // What a control shows: "1"/"0" for a check box, the item's text for a combo, the edit's text.
  static std::string Shown(TSettings& dialog, const char* name) {
    QWidget* control = dialog.Control(name);
    if (auto* check = qobject_cast<QCheckBox*>(control)) return check->isChecked() ? "1" : "0";
    if (auto* combo = qobject_cast<QComboBox*>(control)) return combo->currentText().toStdString();
    if (auto* edit = qobject_cast<QLineEdit*>(control)) return edit->text().toStdString();
    return "?";
  }
  // What the window asks the disk as it opens has come.
  static void Answered(TSettings& dialog) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.Answered(); }, 10000)) << "the window's look-ups never came";
  }
  // The words OK starts off the window's thread have been started.
  static void Started() {
    platform::WaitForLooseThreadsForTesting();
    QCoreApplication::processEvents();
  }
  static std::string Stored(const char* key) {
    const TJSONObject json = Config.ReadConfigFile();
    return json.contains(key) ? json[key].dump() : "missing";
  }

  test::TempDir program_;
  TSettingsHost host;
  std::mutex wordsLock;
  Strings words;
};

TEST_F(SettingsTest, EveryControlGoesFromKeyToControlToKey) {
  struct TCase {
    const char* control;
    const char* key;
    const char* json;     // stored before
    const char* shown;    // what the control shows
    const char* stored;   // what OK stores
  } cases[] = {
      {"chkShowGrid", "main.list.grid", "true", "1", "true"},
      {"chkGridStripes", "main.list.stripes", "true", "1", "true"},
      {"chkShowHelpGettingStarted", "main.helpgettingstarted", "false", "0", "false"},
      {"mniCheckForUpdatesAtStart", "main.checkforupdates", "false", "0", "false"},
      {"chkUsageStatistics", "program.analytics", "\"true\"", "1", "\"true\""},
      {"chkUsageStatistics", "program.analytics", "\"unknown\"", "0", "\"false\""},
      {"chkShowMethodButtonBar", "main.methodquickadd", "false", "0", "false"},
      {"chkStartButtonLeft", "main.startbuttonleft", "true", "1", "true"},
      {"chkDragDropSort", "main.dragdrop.sort", "false", "0", "false"},
      {"cbMenuPosition", "main.menu.position", "\"top\"", "Top of window", "\"top\""},
      {"cbMenuPosition", "main.menu.position", "\"middle\"", "Top of list", "\"list\""},
      {"cbMenuSizing", "main.menu.sizing", "\"supercompact\"", "Super compact", "\"supercompact\""},
      {"cbMenuSizing", "main.menu.sizing", "\"normal\"", "Normal", "\"normal\""},
      {"cbColorMode", "colormode", "\"light\"", "Light", "\"light\""},
      {"cbColorMode", "colormode", "\"pink\"", "Auto", "\"auto\""},
      {"cbMethodDescription", "main.methoddescription", "\"never\"", "Never", "\"never\""},
      {"cbDefaultMethodConfiguration", "main.methoddefaultconfig", "\"blank\"", "Blank", "\"blank\""},
      {"cbPanelPositionMethods", "main.panellocation.methods", "\"right\"", "Right", "\"right\""},
      {"cbPanelPositionFileInfo", "main.panellocation.fileinfo", "\"up\"", "Left", "\"left\""},
      {"cbPanelPositionPreview", "main.panellocation.preview", "\"right\"", "Right", "\"right\""},
      {"cbPanelPositionFolder", "main.panellocation.folder", "\"right\"", "Right", "\"right\""},
      {"cbPanelPositionWatch", "main.panellocation.watch", "\"right\"", "Right", "\"right\""},
      {"edtWordSeparator", "rename.wordseparator", "\" _\"", " _", "\" _\""},
      {"edtReplaceWith", "rename.replacechar", "\"+\"", "+", "\"+\""},
      {"chkDisableReplaceWith", "rename.replacechar.disabled", "true", "1", "true"},
      {"edtTitleCaseExceptions", "rename.titlecaseexceptions", "\"of;the\"", "of;the", "\"of;the\""},
      {"chkUseZeroPadding", "rename.incnr.zeropadding", "false", "0", "false"},
      {"chkCheckedAffectsIncNr", "rename.incnr.skipunchecked", "true", "1", "true"},
      {"cbAddFilesAtEnd", "main.addfilesafterbatch", "100", "Ask", "100"},
      {"cbAddFilesAtEnd", "main.addfilesafterbatch", "3", "Items without errors", "3"},
      {"edtItemLimit", "main.list.limit", "50000", "50000", "50000"},
      {"chkSkipPreRenaming", "main.skipprerenaming", "true", "1", "true"},
      {"chkExtensionChangeWarning", "main.extensionchangewarning", "false", "0", "false"},
      {"chkPreserveTimestamps", "rename.preservetimestamps", "true", "1", "true"},
      {"cbEXIFFieldForImageDate", "image.datefield", "\"modifydate\"", "Modify date", "\"modifydate\""},
      {"chkDontAnalyzeImage", "image.dontanalyze", "true", "1", "true"},
      {"chkDontAnalyzeMusic", "music.dontanalyze", "true", "1", "true"},
      {"chkDontAnalyzeVideo", "video.dontanalyze", "true", "1", "true"},
      {"chkDontAnalyzeDocument", "document.dontanalyze", "true", "1", "true"},
      {"edtGpsPopulationMinimum", "image.gps.population.min", "25000", "25000", "25000"},
      {"edtTabIndentSize", "script.editor.tabsize", "4", "4", "4"},
      {"edtEditorFontSize", "script.editor.fontsize", "14", "14", "14"},
      {"chkScrollPastEndOfLine", "script.editor.scrollpasteol", "false", "0", "false"},
      {"chkCodeSuggestions", "script.editor.suggestions", "false", "0", "false"},
      {"edtScriptReadFileExtensions", "script.read_file_extensions", "\".TXT;.md\"", ".md;.txt", "\".md;.txt\""},
      {"chkScriptAskBeforeLoad", "script.load.ask", "false", "0", "false"},
      {"chkScriptStrictMode", "script.strict", "true", "1", "true"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.control) + " " + c.json);
    LoadConfigJson(std::string("{\"language\":\"en\",\"") + c.key + "\":" + c.json + "}");
    TSettings dialog(nullptr, host);
    EXPECT_EQ(Shown(dialog, c.control), c.shown);
    dialog.btnOKClick();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(Stored(c.key), c.stored);
  }
  // Every row of the table was part of a case.
  for (const TSettingRow& row : SettingRows()) {
    bool covered = false;
    for (const TCase& c : cases) covered = covered || std::string(c.control) == row.Name;
    EXPECT_TRUE(covered) << row.Name;
  }
}

TEST_F(SettingsTest, EditedNumbersFollowTheirRules) {
  struct TCase {
    const char* control;
    const char* key;
    const char* typed;
    const char* stored;
  } cases[] = {
      {"edtItemLimit", "main.list.limit", "abc", "30000"},
      {"edtItemLimit", "main.list.limit", "9999999999", "30000"},  // beyond 32 bits: not a number
      {"edtItemLimit", "main.list.limit", "100", "30000"},
      {"edtItemLimit", "main.list.limit", "2147483647", "2147483647"},
      {"edtGpsPopulationMinimum", "image.gps.population.min", "", "7000"},
      {"edtGpsPopulationMinimum", "image.gps.population.min", "99999999999", "7000"},
      {"edtGpsPopulationMinimum", "image.gps.population.min", "5", "1000"},
      {"edtGpsPopulationMinimum", "image.gps.population.min", "2000000", "1000000"},
      {"edtTabIndentSize", "script.editor.tabsize", "x", "3"},
      {"edtTabIndentSize", "script.editor.tabsize", "12", "9"},
      {"edtEditorFontSize", "script.editor.fontsize", "", "12"},
      {"edtEditorFontSize", "script.editor.fontsize", "2", "6"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.control) + " '" + c.typed + "'");
    LoadConfigJson(R"({"language":"en","image.gps.population.min":7000,"script.editor.tabsize":3,)"
                   R"("script.editor.fontsize":12})");
    TSettings dialog(nullptr, host);
    Child<QLineEdit>(dialog, c.control)->setValidator(nullptr);
    Child<QLineEdit>(dialog, c.control)->setMaxLength(32767);
    Child<QLineEdit>(dialog, c.control)->setText(c.typed);
    dialog.btnOKClick();
    EXPECT_EQ(Stored(c.key), c.stored);
  }
  int32_t value = 0;
  EXPECT_FALSE(ParseSettingNumber("4294967296", value));
  EXPECT_TRUE(ParseSettingNumber("-2147483648", value));
  EXPECT_EQ(value, INT32_MIN);
}

TEST_F(SettingsTest, ValidationAndTheInformationTexts) {
  LoadConfigJson(R"({"language":"en","colormode":"auto"})");
  {
    TSettings dialog(nullptr, host);
    Child<QLineEdit>(dialog, "edtWordSeparator")->setText(QString::fromUtf8(" é"));
    Child<QCheckBox>(dialog, "chkShowGrid")->setChecked(true);
    dialog.btnOKClick();
    EXPECT_EQ(messages, Strings{"Word separator list has invalid characters"});
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(Stored("main.list.grid"), "missing");
  }
  messages.clear();
  {
    TSettings dialog(nullptr, host);
    Child<QComboBox>(dialog, "cbColorMode")->setCurrentIndex(1);
    dialog.btnOKClick();
    EXPECT_EQ(messages, Strings{"Color mode will be changed the next time the program is restarted."});
    EXPECT_EQ(Config.ColorMode, "dark");
  }
  messages.clear();
  {
    // The same language again says nothing; another one says when it applies.
    TSettings dialog(nullptr, host);
    dialog.btnOKClick();
    EXPECT_TRUE(messages.empty());
    Config.Language = "de";
    TSettings other(nullptr, host);
    Answered(other);
    other.btnOKClick();
    EXPECT_EQ(messages, Strings{"Language change is applied when the program has been restarted."});
    EXPECT_EQ(Config.Language, "en");
  }
  messages.clear();
  {
    // A forbidden replacement character is stored as the configuration would read it.
    TSettings dialog(nullptr, host);
    Child<QLineEdit>(dialog, "edtReplaceWith")->setText("?");
    dialog.btnOKClick();
    EXPECT_EQ(Config.ReplaceChar, "_");
  }
}

TEST_F(SettingsTest, MachineWideChoicesDisableTheirBoxes) {
  WriteGlobalSettings("checkforupdates=false\nprogramanalytics=true\n");
  LoadConfigJson(R"({"language":"en","main.checkforupdates":true,"program.analytics":"false"})");
  TSettings dialog(nullptr, host);
  auto* updates = Child<QCheckBox>(dialog, "mniCheckForUpdatesAtStart");
  auto* usage = Child<QCheckBox>(dialog, "chkUsageStatistics");
  EXPECT_FALSE(updates->isEnabled());
  EXPECT_FALSE(updates->isChecked());
  EXPECT_FALSE(usage->isEnabled());
  EXPECT_TRUE(usage->isChecked());
  dialog.btnOKClick();
  EXPECT_EQ(Stored("main.checkforupdates"), "true");
  EXPECT_EQ(Stored("program.analytics"), "\"false\"");
}

TEST_F(SettingsTest, DefaultThenCancelChangesNothingAndKeepsTheTwoPrivacyBoxes) {
  LoadConfigJson(R"({"language":"en","main.list.grid":true,"main.checkforupdates":false,"program.analytics":"true"})");
  const std::string before = Config.ReadConfigFile().dump();
  answer = TMsgAnswer::Yes;
  TSettings dialog(nullptr, host);
  dialog.btnSetDefaultClick();
  EXPECT_EQ(messages, Strings{"This will revert all your changes to default settings.\n\nDo you want to continue?"});
  EXPECT_EQ(Shown(dialog, "chkShowGrid"), "0");
  EXPECT_EQ(Shown(dialog, "mniCheckForUpdatesAtStart"), "0");
  EXPECT_EQ(Shown(dialog, "chkUsageStatistics"), "1");
  dialog.reject();
  EXPECT_EQ(Config.ReadConfigFile().dump(), before);
  EXPECT_TRUE(Config.ListGrid);
}

TEST_F(SettingsTest, OverrideButtonsShowWhileTheProjectOverrides) {
  TProjectSettingsOverrides overrides;
  overrides.WordSeparatorsOverride = true;
  overrides.IncNrSkipUncheckedOverride = true;
  host.Overrides = &overrides;
  TSettings dialog(nullptr, host);
  EXPECT_FALSE(!Child<QToolButton>(dialog, "btnReplaceWithOverride")->isHidden());
  EXPECT_TRUE(!Child<QToolButton>(dialog, "btnWordSeparatorOverride")->isHidden());
  EXPECT_FALSE(!Child<QToolButton>(dialog, "btnTitleCaseExceptionsOverride")->isHidden());
  EXPECT_FALSE(!Child<QToolButton>(dialog, "btnUseZeroPaddingOverride")->isHidden());
  EXPECT_TRUE(!Child<QToolButton>(dialog, "btnCheckedAffectsIncNrOverride")->isHidden());
  Child<QToolButton>(dialog, "btnWordSeparatorOverride")->click();
  EXPECT_EQ(messages, Strings{"This configuration is controlled in the Project Settings window."});
}

TEST_F(SettingsTest, TheSystemSwitchesStartTheirWordsOnlyWhenChanged) {
  struct TCase {
    bool menu, association;
    Strings expected;
  } cases[] = {
      {false, false, {}},
      {true, false, {"registercontextmenu"}},
      {false, true, {"addfileassociation"}},
      {true, true, {"registercontextmenu", "addfileassociation"}},
  };
  for (const TCase& c : cases) {
    words.clear();
    TSettings dialog(nullptr, host);
    Answered(dialog);
    auto* menu = Child<QCheckBox>(dialog, "chkExplorerContextMenu");
    auto* association = Child<QCheckBox>(dialog, "chkZelvFileAssociation");
    const bool menuBefore = menu->isChecked(), associationBefore = association->isChecked();
    menu->setChecked(c.menu ? !menuBefore : menuBefore);
    association->setChecked(c.association ? !associationBefore : associationBefore);
    dialog.btnOKClick();
    Started();
    Strings expected;
    for (const std::string& word : c.expected) {
      if (word == "registercontextmenu") expected.push_back(menuBefore ? "unregistercontextmenu" : word);
      if (word == "addfileassociation") expected.push_back(associationBefore ? "removefileassociation" : word);
    }
    // The two run at once, each on a thread of its own.
    std::sort(words.begin(), words.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(words, expected);
  }
}

TEST_F(SettingsTest, OneOkLeavesBothSystemSwitchesRegistered) {
  // The words run as the executable runs them, against this test's private home and key store.
  std::vector<int> statuses;
  Config.SetProgramStarterForTesting([&](const std::string&, const std::string& word) {
    const int status = TCommandLineController().Run({word});
    const std::lock_guard<std::mutex> lock(wordsLock);
    words.push_back(word);
    statuses.push_back(status);
  });
  ASSERT_FALSE(Config.IsContextMenuRegistered());
  ASSERT_FALSE(Config.IsFileAssociated());
  TSettings dialog(nullptr, host);
  Answered(dialog);
  Child<QCheckBox>(dialog, "chkExplorerContextMenu")->setChecked(true);
  Child<QCheckBox>(dialog, "chkZelvFileAssociation")->setChecked(true);
  dialog.btnOKClick();
  Started();
  // The two run at once, each on a thread of its own.
  std::sort(words.begin(), words.end());
  EXPECT_EQ(words, (Strings{"addfileassociation", "registercontextmenu"}));
  EXPECT_EQ(statuses, (std::vector<int>{0, 0}));
  EXPECT_TRUE(Config.IsContextMenuRegistered());
  EXPECT_TRUE(Config.IsFileAssociated());
  // Both switches read back on, and the next OK starts nothing.
  TSettings again(nullptr, host);
  Answered(again);
  EXPECT_TRUE(Child<QCheckBox>(again, "chkExplorerContextMenu")->isChecked());
  EXPECT_TRUE(Child<QCheckBox>(again, "chkZelvFileAssociation")->isChecked());
  words.clear();
  again.btnOKClick();
  Started();
  EXPECT_TRUE(words.empty());
  TCommandLineController().Run({"unregistercontextmenu", "removefileassociation"});
}

// The words that switch the desktop registrations start off the window's thread: a start that
// the system holds leaves the window turning with its gate open, and the word still starts.
TEST_F(SettingsTest, SwitchesStartedOnAHeldSystemLeaveTheWindowTurning) {
  test::THeldTurns turns(test::kTurnsToSee, test::kHoldDeadline);
  Config.SetProgramStarterForTesting([&](const std::string&, const std::string& word) {
    turns.Hold();
    const std::lock_guard<std::mutex> lock(wordsLock);
    words.push_back(word);
  });
  TSettings dialog(nullptr, host);
  Answered(dialog);
  auto* menu = Child<QCheckBox>(dialog, "chkExplorerContextMenu");
  const bool before = menu->isChecked();
  menu->setChecked(!before);
  dialog.btnOKClick();
  const bool done = QTest::qWaitFor([&] { return turns.Done(); }, 10000);
  Started();
  ASSERT_TRUE(done) << "the word was never started where the hook holds it";
  EXPECT_FALSE(turns.HeldOnWindowThread());
  EXPECT_TRUE(turns.Enough()) << "the window turned " << turns.TurnsWhileHeld() << " times while the start was held";
  EXPECT_EQ(turns.GatedTurnsWhileHeld(), 0) << "the window waited for the start behind its gate";
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(words, Strings{before ? "unregistercontextmenu" : "registercontextmenu"});
}

// ---- Where the settings live

class SettingsFolderTest : public SettingsTest {
protected:
  void SetUp() override {
    SettingsTest::SetUp();
    programFolder = dir.Path() + "program/";
    std::filesystem::create_directories(programFolder);
    platform::SetProgramFolderOverride(programFolder);
    ResetAppPathsForTesting();
  }
  void TearDown() override {
    // Back to the per-user folder of every other test.
    platform::DeleteFile(GetAppPath(apGlobalSettingsFile));
    platform::SetProgramFolderOverride("");
    ResetAppPathsForTesting();
    Config.GlobalSettings.EnsureLoaded();
    SettingsTest::TearDown();
  }
  test::TempDir dir;
  std::string programFolder;
};

TEST_F(SettingsFolderTest, WithoutTheGlobalFileTheChoicesAreHidden) {
  TSettings dialog(nullptr, host);
  Answered(dialog);
  EXPECT_FALSE(Child<QRadioButton>(dialog, "rbPersonalFolder")->isVisibleTo(&dialog));
  EXPECT_FALSE(Child<QRadioButton>(dialog, "rbProgramFolder")->isVisibleTo(&dialog));
  dialog.btnOKClick();
  EXPECT_FALSE(platform::FileExists(GetAppPath(apGlobalSettingsFile)));
}

TEST_F(SettingsFolderTest, YesCopiesTheTreeAndTheNewFolderIsUsedAtOnce) {
  WriteGlobalSettings("location=0\n");
  const std::string oldFolder = GetAppPath(apDataFolder);
  test::WriteFile(oldFolder + "UndoLists/one.json", "{}");
  answer = TMsgAnswer::Yes;
  TSettings dialog(nullptr, host);
  Answered(dialog);
  ASSERT_TRUE(Child<QRadioButton>(dialog, "rbProgramFolder")->isVisibleTo(&dialog));
  EXPECT_TRUE(Child<QRadioButton>(dialog, "rbPersonalFolder")->isChecked());
  Child<QRadioButton>(dialog, "rbProgramFolder")->setChecked(true);
  dialog.btnOKClick();
  EXPECT_EQ(Config.GetSettingsLocation(), 1);
  EXPECT_EQ(GetAppPath(apDataFolder), programFolder + "ZelData/");
  EXPECT_TRUE(platform::FileExists(programFolder + "ZelData/UndoLists/one.json"));
  EXPECT_TRUE(platform::FileExists(programFolder + "ZelData/config.json"));
}

// The data folder the moved settings name is found with the copy, off the window's thread: the
// paths the window asks for later read no settings file.
TEST_F(SettingsFolderTest, AfterTheMoveThePathsTheWindowAsksForTouchNoDisk) {
  WriteGlobalSettings("location=0\n");
  answer = TMsgAnswer::Yes;
  TSettings dialog(nullptr, host);
  Answered(dialog);
  Child<QRadioButton>(dialog, "rbProgramFolder")->setChecked(true);
  dialog.btnOKClick();
  ASSERT_EQ(Config.GetSettingsLocation(), 1);
  Strings lookedUp;
  platform::SetPathLookupHookForTesting([&](const std::string& path) { lookedUp.push_back(path); });
  const std::string config = GetAppPath(apConfigFile);
  const std::string undo = GetAppPath(apUndoFolder);
  platform::SetPathLookupHookForTesting(nullptr);
  EXPECT_EQ(config, programFolder + "ZelData/config.json");
  EXPECT_EQ(undo, programFolder + "ZelData/UndoLists/");
  EXPECT_EQ(lookedUp, Strings{});
}

// The window opens at once while a disk holds what it asks as it opens (the machine-wide
// settings file): it turns with its gate open, and the choices it asked for show once it answers.
TEST_F(SettingsFolderTest, OpeningOnAHeldDiskLeavesTheWindowTurning) {
  WriteGlobalSettings("location=1\n");
  const std::string global = GetAppPath(apGlobalSettingsFile);
  test::THeldTurns turns(test::kTurnsToSee, test::kHoldDeadline);
  platform::SetPathLookupHookForTesting([&](const std::string& path) {
    if (path == global) turns.Hold();
  });
  TSettings dialog(nullptr, host);
  dialog.show();
  const bool done = QTest::qWaitFor([&] { return turns.Done(); }, 10000);
  const bool answered = QTest::qWaitFor([&] { return dialog.Answered(); }, 10000);
  platform::SetPathLookupHookForTesting(nullptr);
  ASSERT_TRUE(done) << "the settings file was never looked up where the hook holds it";
  EXPECT_FALSE(turns.HeldOnWindowThread());
  EXPECT_TRUE(turns.Enough()) << "the window turned " << turns.TurnsWhileHeld() << " times while the disk held it";
  EXPECT_EQ(turns.GatedTurnsWhileHeld(), 0) << "the window waited for the disk behind its gate";
  ASSERT_TRUE(answered);
  EXPECT_TRUE(Child<QRadioButton>(dialog, "rbProgramFolder")->isVisibleTo(&dialog));
  EXPECT_TRUE(Child<QRadioButton>(dialog, "rbProgramFolder")->isChecked());
  EXPECT_TRUE(Child<QCheckBox>(dialog, "chkExplorerContextMenu")->isEnabled());
}

// Esc closes the window while the disk holds what it asked as it opened; the answer that comes
// after the window has gone is dropped.
TEST_F(SettingsFolderTest, EscWhileOpeningIsHeldClosesTheWindowAndDropsTheAnswer) {
  WriteGlobalSettings("location=0\n");
  bool held = false, closed = false;
  {
    // Held until the window has gone.
    test::THeldLookUp lookUp(GetAppPath(apGlobalSettingsFile));
    auto* dialog = new TSettings(nullptr, host);
    dialog->show();
    held = QTest::qWaitFor([&] { return lookUp.Holding(); }, 10000);
    if (held) QTest::keyClick(dialog, Qt::Key_Escape);
    closed = !dialog->isVisible();
    delete dialog;
    EXPECT_FALSE(lookUp.OnWindowThread());
  }
  platform::WaitForLooseThreadsForTesting();
  QCoreApplication::processEvents();
  ASSERT_TRUE(held) << "the window did not open while the look-up was held";
  EXPECT_TRUE(closed);
  EXPECT_TRUE(messages.empty());
}

TEST_F(SettingsFolderTest, AFailedCopyKeepsTheOldFolderAndLocation) {
  WriteGlobalSettings("location=0\n");
  const std::string oldFolder = GetAppPath(apDataFolder);
  test::WriteFile(oldFolder + "UndoLists/one.json", "{}");
  // A file where the folder should go: nothing can be copied there, not even by root.
  test::WriteFile(programFolder + "ZelData", "x");
  answer = TMsgAnswer::Yes;
  TSettings dialog(nullptr, host);
  Answered(dialog);
  Child<QRadioButton>(dialog, "rbProgramFolder")->setChecked(true);
  dialog.btnOKClick();
  EXPECT_EQ(Config.GetSettingsLocation(), 0);
  EXPECT_EQ(GetAppPath(apDataFolder), oldFolder);
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(), "Could not copy the settings folder\n\n" + programFolder + "ZelData/");
}

// The copy of the settings folder runs aside with a progress window: while a disk holds it, the
// window keeps turning and Esc gives the copy up, which keeps the old folder in use as a failed
// copy does, without an error.
TEST_F(SettingsFolderTest, EscWhileTheCopyIsHeldKeepsTheOldFolderAndLocation) {
  WriteGlobalSettings("location=0\n");
  const std::string oldFolder = GetAppPath(apDataFolder);
  test::WriteFile(oldFolder + "UndoLists/one.json", "{}");
  const std::string newFolder = programFolder + "ZelData";
  answer = TMsgAnswer::Yes;
  TSettings dialog(nullptr, host);
  dialog.show();
  Answered(dialog);
  Child<QRadioButton>(dialog, "rbProgramFolder")->setChecked(true);
  test::THeldTurns held(test::kTurnsToSee, test::kHoldDeadline);
  platform::SetPathLookupHookForTesting([&](const std::string& path) {
    if (platform::ExcludeTrailingSlash(path) == newFolder) held.Hold();
  });
  // Esc goes in at the window's first turn while the copy is held.
  bool pressed = false;
  QTimer esc;
  esc.setInterval(0);
  QObject::connect(&esc, &QTimer::timeout, [&] {
    if (pressed || !held.Holding()) return;
    pressed = true;
    QTest::keyClick(&dialog, Qt::Key_Escape);
  });
  esc.start();
  dialog.btnOKClick();
  const bool done = QTest::qWaitFor([&] { return held.Done(); }, 10000);
  esc.stop();
  platform::SetPathLookupHookForTesting(nullptr);
  ASSERT_TRUE(done) << "the new folder was never looked up where the hook holds it";
  EXPECT_TRUE(pressed) << "the window took no turn while the copy was held";
  EXPECT_FALSE(held.HeldOnWindowThread());
  EXPECT_EQ(Config.GetSettingsLocation(), 0);
  EXPECT_EQ(GetAppPath(apDataFolder), oldFolder);
  // Only the question whether to copy.
  EXPECT_EQ(messages.size(), 1u) << messages.back();
}

TEST_F(SettingsFolderTest, UnderAPackageFolderTheChoicesAreHidden) {
  WriteGlobalSettings("location=0\n");
  platform::SetProgramFolderOverride("/usr/lib/zelvan-studio/");
  ResetAppPathsForTesting();
  EXPECT_FALSE(Config.CanChooseSettingsLocation());
  platform::SetProgramFolderOverride(programFolder);
  ResetAppPathsForTesting();
  EXPECT_TRUE(Config.CanChooseSettingsLocation());
}

TEST_F(SettingsFolderTest, OpenFolderShowsTheFolderOfTheSelectedChoice) {
  std::vector<std::string> opened;
  TItemsViewHelper::SetFileOpener([&](const std::string& path) { opened.push_back(path); });
  const std::string personal = DataFolderForLocation(0);
  struct TCase {
    bool globalFile;     // the program folder offers the choice
    bool chooseProgram;  // the program folder's choice is selected before the click
    std::string expected;
  } cases[] = {
      {true, false, personal},
      {true, true, programFolder + "ZelData/"},
      {false, false, personal},  // no choice shown: the folder in use
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.expected);
    opened.clear();
    if (c.globalFile) {
      WriteGlobalSettings("location=0\n");
    } else {
      platform::DeleteFile(GetAppPath(apGlobalSettingsFile));
      Config.GlobalSettings.EnsureLoaded();
    }
    TSettings dialog(nullptr, host);
    Answered(dialog);
    if (c.chooseProgram) Child<QRadioButton>(dialog, "rbProgramFolder")->setChecked(true);
    Child<QPushButton>(dialog, "btnOpenSettingsFolder")->click();
    EXPECT_EQ(opened, Strings{c.expected});
    // Looking at a folder chooses nothing.
    EXPECT_EQ(Config.GetSettingsLocation(), 0);
  }
  TItemsViewHelper::SetFileOpener(nullptr);
}

// ---- Shortcuts, with the real window's commands

TEST_F(SettingsTest, TheShortcutListEditsAndStoresThroughThePalette) {
  TZelvMain window;
  TCommandPalette& palette = window.CommandPalette();
  host.Palette = &palette;
  ASSERT_GT(palette.Commands().size(), 10u);
  TSettings dialog(nullptr, host);
  QTreeWidget* list = dialog.CommandList();
  // Every command that has a caption, in the palette's order.
  std::vector<TCommand*> named;
  for (const auto& command : palette.Commands())
    if (!command->GetCaption().empty()) named.push_back(command.get());
  ASSERT_EQ(static_cast<size_t>(list->topLevelItemCount()), named.size());
  for (size_t i = 0; i < named.size(); ++i) {
    ASSERT_EQ(list->topLevelItem(static_cast<int>(i))->text(0).toStdString(), named[i]->GetCaption());
    ASSERT_EQ(list->topLevelItem(static_cast<int>(i))->text(1).toStdString(), ShortcutToTextOrEmpty(named[i]->Shortcut));
  }
  // A double click opens the capture for the row; its OK changes only the row.
  TCommand* command = named[3];
  const TShortCut before = command->Shortcut;
  list->setCurrentItem(list->topLevelItem(3));
  std::string description;
  TSettings::SetExecHookForTesting([&](QDialog& shown) {
    auto& capture = dynamic_cast<TfrmKeyboardShortcut&>(shown);
    description = shown.findChild<QLabel*>("lblDescription")->text().toStdString();
    shown.findChild<QCheckBox*>("chkCtrl")->click();
    capture.edtKeyKeyDown(Qt::Key_F11);
    shown.accept();
  });
  emit list->itemDoubleClicked(list->topLevelItem(3), 0);
  EXPECT_EQ(description, command->GetCaption());
  EXPECT_EQ(list->topLevelItem(3)->text(1).toStdString(), "Ctrl+F11");
  EXPECT_EQ(command->Shortcut, before);
  dialog.btnOKClick();
  EXPECT_EQ(command->Shortcut, scCtrl | 0x7A);
  ASSERT_TRUE(Config.ReadConfigFile().contains("keyboard.shortcuts"));
  EXPECT_NE(Config.ReadConfigFile()["keyboard.shortcuts"].dump().find(std::to_string(scCtrl | 0x7A)), std::string::npos);
}

// Enter on a row of the shortcut list opens the capture for that row, as a double click does, and
// the settings stay open (Enter does not reach their OK).
TEST_F(SettingsTest, EnterOnAShortcutRowEditsItAndKeepsTheSettingsOpen) {
  TZelvMain window;
  host.Palette = &window.CommandPalette();
  struct TCase {
    const char* name;
    Qt::KeyboardModifiers modifiers;  // Return, or the keypad's Enter
  } cases[] = {{"Return", Qt::NoModifier}, {"the keypad's Enter", Qt::KeypadModifier}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TSettings dialog(nullptr, host);
    QTreeWidget* list = dialog.CommandList();
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    dialog.findChild<QTabWidget*>()->setCurrentWidget(list->parentWidget());
    list->setFocus(Qt::TabFocusReason);
    list->setCurrentItem(list->topLevelItem(3));
    std::string description;
    TSettings::SetExecHookForTesting([&](QDialog& shown) {
      description = shown.findChild<QLabel*>("lblDescription")->text().toStdString();
      shown.reject();
    });
    QTest::keyClick(list, c.modifiers == Qt::KeypadModifier ? Qt::Key_Enter : Qt::Key_Return, c.modifiers);
    QApplication::processEvents();
    EXPECT_EQ(description, list->topLevelItem(3)->text(0).toStdString());
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    dialog.reject();
  }
}

// Each row names its command in words: "Methods > Move method up", not "Methods > ↑".
TEST_F(SettingsTest, EveryRowOfTheShortcutListNamesItsCommandWithALetter) {
  TZelvMain window;
  host.Palette = &window.CommandPalette();
  TSettings dialog(nullptr, host);
  QTreeWidget* list = dialog.CommandList();
  ASSERT_GT(list->topLevelItemCount(), 10);
  bool arrowsNamed = false;
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    const QString caption = list->topLevelItem(i)->text(0);
    const QString last = caption.section(" > ", -1);
    EXPECT_TRUE(std::any_of(last.begin(), last.end(), [](QChar c) { return c.isLetter(); })) << caption.toStdString();
    if (caption == "Methods > Move method up") arrowsNamed = true;
  }
  EXPECT_TRUE(arrowsNamed);
}

TEST_F(SettingsTest, CancelAndDefaultDropShortcutEdits) {
  TZelvMain window;
  host.Palette = &window.CommandPalette();
  TCommand* command = nullptr;
  for (const auto& candidate : host.Palette->Commands())
    if (!command && !candidate->GetCaption().empty()) command = candidate.get();
  const TShortCut before = command->Shortcut;
  TSettings::SetExecHookForTesting([&](QDialog& shown) {
    dynamic_cast<TfrmKeyboardShortcut&>(shown).edtKeyKeyDown(Qt::Key_F12);
    shown.accept();
  });
  {
    TSettings dialog(nullptr, host);
    dialog.CommandList()->setCurrentItem(dialog.CommandList()->topLevelItem(0));
    dialog.lstCommandPaletteDblClick();
    EXPECT_EQ(dialog.EditedShortcuts()[0], 0x7B);
    answer = TMsgAnswer::Yes;
    dialog.btnSetDefaultClick();
    EXPECT_EQ(dialog.EditedShortcuts()[0], before);
    dialog.lstCommandPaletteDblClick();
    dialog.reject();
  }
  EXPECT_EQ(command->Shortcut, before);
  EXPECT_FALSE(Config.ReadConfigFile().contains("keyboard.shortcuts"));
}

TEST_F(SettingsTest, ExportReadsBackAsTheListAndRefusesRowsThatWouldSplit) {
  TZelvMain window;
  host.Palette = &window.CommandPalette();
  test::TempDir dir;
  const std::string file = dir / "shortcuts.csv";
  TSettings::SetSaveFileChooserForTesting([&] { return file; });
  std::string delimiter = ",", quote = "\"";
  TSettings::SetExecHookForTesting([&](QDialog& shown) {
    shown.findChild<QLineEdit*>("edtDelimiter")->setText(QString::fromStdString(delimiter));
    shown.findChild<QLineEdit*>("edtQuote")->setText(QString::fromStdString(quote));
    shown.findChild<QCheckBox*>("chkHeaderRow")->setChecked(true);
    dynamic_cast<TfrmCSVSettings&>(shown).btnOKClick();
  });
  TSettings dialog(nullptr, host);
  // A shortcut holding the delimiter.
  dialog.CommandList()->topLevelItem(0)->setText(1, "Ctrl+,");
  dialog.btnCommandPaletteExportClick();
  // The file is written off the window's thread.
  ASSERT_TRUE(QTest::qWaitFor([&] { return platform::FileExists(file); }, 10000));
  const auto lines = SplitTextLines(ReadCsvFile(file, kCodePageUTF8));
  ASSERT_EQ(lines.size(), static_cast<size_t>(dialog.CommandList()->topLevelItemCount()) + 1);
  EXPECT_EQ(SplitCsvLine(lines[0], ','), (Strings{"Command", "Shortcut"}));
  for (int i = 0; i < dialog.CommandList()->topLevelItemCount(); ++i)
    ASSERT_EQ(SplitCsvLine(lines[static_cast<size_t>(i) + 1], ','),
              (Strings{dialog.CommandList()->topLevelItem(i)->text(0).toStdString(),
                       dialog.CommandList()->topLevelItem(i)->text(1).toStdString()}));

  // Without a quotation character the same row cannot be written: the old file stays.
  quote = "";
  const std::string before = test::ReadFile(file);
  dialog.btnCommandPaletteExportClick();
  ASSERT_FALSE(messages.empty());
  EXPECT_NE(messages.back().find(dialog.CommandList()->topLevelItem(0)->text(0).toStdString()), std::string::npos);
  EXPECT_EQ(test::ReadFile(file), before);
}

// The exported shortcuts are written off the window's thread: a disk that holds the write for
// seconds leaves the window turning with its gate open, and the file is there once it answers. A
// write that fails says why.
TEST_F(SettingsTest, ExportOnAHeldDiskLeavesTheWindowTurning) {
  TZelvMain window;
  host.Palette = &window.CommandPalette();
  test::TempDir dir;
  std::string file = dir / "shortcuts.csv";
  TSettings::SetSaveFileChooserForTesting([&] { return file; });
  TSettings::SetExecHookForTesting([&](QDialog& shown) {
    shown.findChild<QLineEdit*>("edtQuote")->setText("\"");
    shown.findChild<QCheckBox*>("chkHeaderRow")->setChecked(false);
    dynamic_cast<TfrmCSVSettings&>(shown).btnOKClick();
  });
  TSettings dialog(nullptr, host);
  test::THeldTurns held(test::kTurnsToSee, test::kHoldDeadline);
  platform::SetFileWriteHookForTesting([&](const std::string& path) {
    if (path == file) held.Hold();
  });
  dialog.btnCommandPaletteExportClick();
  const bool done = QTest::qWaitFor([&] { return held.Done(); }, 10000);
  platform::SetFileWriteHookForTesting(nullptr);
  ASSERT_TRUE(done) << "the file was never written where the hook holds it";
  EXPECT_FALSE(held.HeldOnWindowThread());
  EXPECT_TRUE(held.Enough()) << "the window turned " << held.TurnsWhileHeld() << " times while the disk held it";
  EXPECT_EQ(held.GatedTurnsWhileHeld(), 0) << "the window waited for the disk behind its gate";
  ASSERT_TRUE(QTest::qWaitFor([&] { return platform::FileExists(file); }, 10000));
  EXPECT_EQ(SplitTextLines(ReadCsvFile(file, kCodePageUTF8)).size(),
            static_cast<size_t>(dialog.CommandList()->topLevelItemCount()));
  EXPECT_TRUE(messages.empty()) << messages.front();

  file = dir / "missing/shortcuts.csv";
  dialog.btnCommandPaletteExportClick();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !messages.empty(); }, 10000));
  EXPECT_FALSE(platform::PathExists(file));
}

// ---- Clear settings

TEST_F(SettingsTest, ClearSettingsClosesTheWindowOrClearsNothing) {
  test::TempDir dir;
  {
    // The project question answered Cancel: the window stays and nothing is cleared.
    TZelvMain window;
    window.show();
    window.Project().FileName = dir.Path() + "named.zelv";
    window.AddMethodOfClass("trim", true, nullptr);
    ASSERT_TRUE(window.Project().IsDirty());
    answer = TMsgAnswer::Yes;
    TSettings::SetExecHookForTesting([&](QDialog& shown) {
      if (auto* settings = dynamic_cast<TSettings*>(&shown)) {
        answer = TMsgAnswer::Yes;
        settings->btnClearSettingsClick();
        answer = TMsgAnswer::Cancel;
      }
    });
    window.mniSettingsClick();
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(TSettings::ClearSettingsRequested());
    window.Project().MarkClean();
    window.Project().FileName.clear();
  }
  {
    TZelvMain window;
    window.show();
    TSettings::SetExecHookForTesting([&](QDialog& shown) {
      answer = TMsgAnswer::Yes;
      if (auto* settings = dynamic_cast<TSettings*>(&shown)) settings->btnClearSettingsClick();
    });
    window.mniSettingsClick();
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(TSettings::ClearSettingsRequested());
  }
  TSettings::StartClearSettingsRun();
  EXPECT_EQ(words, Strings{"clearsettings"});
  EXPECT_EQ(platform::GetEnv("ZELVAN_CLEAR_AFTER_PID"), std::to_string(getpid()));
  unsetenv("ZELVAN_CLEAR_AFTER_PID");
}

TEST_F(SettingsTest, OkAppliesToTheWindowAtOnce) {
  TZelvMain window;
  TSettings::SetExecHookForTesting([&](QDialog& shown) {
    if (auto* settings = dynamic_cast<TSettings*>(&shown)) {
      qobject_cast<QCheckBox*>(settings->Control("chkShowGrid"))->setChecked(true);
      qobject_cast<QCheckBox*>(settings->Control("chkShowMethodButtonBar"))->setChecked(false);
      settings->btnOKClick();
    }
  });
  window.mniSettingsClick();
  EXPECT_TRUE(Config.ListGrid);
  EXPECT_TRUE(window.findChild<QTableView*>("lstItems")->showGrid());
  EXPECT_FALSE(Config.MethodQuickAdd);
}

// ---- Capture dialog

TEST(KeyboardShortcutCapture, KeysAndBoxesMakeTheShortcut) {
  TfrmKeyboardShortcut dialog(nullptr);
  dialog.SetShortcut(0);
  auto* key = dialog.findChild<QLineEdit*>("edtKey");
  auto* ctrl = dialog.findChild<QCheckBox*>("chkCtrl");
  EXPECT_TRUE(key->text().isEmpty());
  for (const char* name : {"chkCtrl", "chkAlt", "chkOption", "chkCommand", "chkShift"})
    EXPECT_FALSE(dialog.findChild<QCheckBox*>(name)->isChecked()) << name;
  EXPECT_FALSE(dialog.findChild<QCheckBox*>("chkOption")->isVisibleTo(&dialog));
  EXPECT_FALSE(dialog.findChild<QCheckBox*>("chkCommand")->isVisibleTo(&dialog));

  ctrl->click();
  QTest::keyClick(key, Qt::Key_F2);
  EXPECT_EQ(dialog.Shortcut(), scCtrl | 0x71);
  EXPECT_EQ(key->text().toStdString(), "F2");
  // The keys held do not count, the boxes do.
  QTest::keyClick(key, Qt::Key_A, Qt::ShiftModifier);
  EXPECT_EQ(dialog.Shortcut(), scCtrl | 'A');
  dialog.findChild<QCheckBox*>("chkShift")->click();
  EXPECT_EQ(dialog.Shortcut(), scCtrl | scShift | 'A');

  const auto press = [&](int qtKey) {
    QKeyEvent event(QEvent::KeyPress, qtKey, Qt::NoModifier);
    QApplication::sendEvent(key, &event);
  };
  // The Ctrl key itself, with no box checked.
  dialog.SetShortcut(0);
  press(Qt::Key_Control);
  EXPECT_EQ(dialog.Shortcut(), 0x11);

  // A key outside the table (a media key, a Cyrillic letter) leaves the shortcut alone.
  dialog.SetShortcut(scAlt | 'B');
  press(Qt::Key_VolumeUp);
  press(0x0416);
  EXPECT_EQ(dialog.Shortcut(), scAlt | 'B');
  EXPECT_TRUE(dialog.findChild<QCheckBox*>("chkAlt")->isChecked());
  EXPECT_TRUE(dialog.findChild<QCheckBox*>("chkOption")->isChecked());

  dialog.DefaultShortcut = 0x70;
  dialog.btnDefaultClick();
  EXPECT_EQ(dialog.Shortcut(), 0x70);
  dialog.btnClearClick();
  EXPECT_EQ(dialog.Shortcut(), 0);
}

TEST(KeyboardShortcutCapture, EscapeClosesWithoutAChange) {
  TfrmKeyboardShortcut dialog(nullptr);
  dialog.SetShortcut(scCtrl | 'S');
  const bool accepted = ExecDialog(dialog, [&] {
    auto* key = dialog.findChild<QLineEdit*>("edtKey");
    key->setFocus();
    QTest::keyClick(key, Qt::Key_Escape);
  });
  EXPECT_FALSE(accepted);
  EXPECT_EQ(dialog.Shortcut(), scCtrl | 'S');
}

// ---- The first start with settings of the previous version

class FirstStartTest : public SettingsTest {
protected:
  void SetUp() override {
    SettingsTest::SetUp();
    TVersionConvert::ResetForTesting();
    oldData = platform::IncludeTrailingSlash(platform::UserDataHome()) + "Pommerel/Zelvan Studio 3/Data/";
    std::filesystem::remove_all(oldData);
    std::filesystem::create_directories(oldData);
    // A first start: no configuration was ever read, so no language was chosen.
    Config.Language.clear();
  }
  void TearDown() override {
    // Back to the answer every other window test gets.
    SetStartupDialogHookForTesting([](QDialog& dialog) { dialog.accept(); });
    std::filesystem::remove_all(oldData);
    TVersionConvert::ResetForTesting();
    SettingsTest::TearDown();
  }
  // OK of the first-use questions, and their end once the chosen language has been read.
  static void ClickOk(QDialog& dialog) {
    dialog.findChild<QPushButton*>("btnOK")->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.result() == QDialog::Accepted; }, 10000));
  }
  std::string oldData;
};

TEST_F(FirstStartTest, OldSettingsAreImportedBeforeTheFirstUseQuestions) {
  test::WriteFile(oldData + "settings.ini",
                  "\xFF\xFE" + EncodeToCodePage(kCodePageUTF16LE, "[Zelvan Studio]\r\nver=3900000\r\n"
                                                                    "CheckForUpdatesAtStart=0\r\nStartButtonLeft=1\r\n"));
  answer = TMsgAnswer::Yes;
  struct TSeen {
    int shown = 0;
    size_t questionsBefore = 0;
    bool updatesChecked = true;
    bool updatesEnabled = false;
    std::string language;
  } seen;
  SetStartupDialogHookForTesting([&](QDialog& dialog) {
    ++seen.shown;
    seen.questionsBefore = messages.size();
    auto* updates = dialog.findChild<QCheckBox*>("chkCheckForUpdates");
    seen.updatesChecked = updates->isChecked();
    seen.updatesEnabled = updates->isEnabled();
    seen.language = dialog.findChild<QComboBox*>("cbLanguage")->currentData().toString().toStdString();
    // The user turns update checks back on: the answers given here win over the imported ones.
    updates->setChecked(true);
    ClickOk(dialog);
  });
  {
    TZelvMain window;
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("Settings from version 3.", 0), 0u) << messages[0];
    EXPECT_EQ(seen.shown, 1);
    EXPECT_EQ(seen.questionsBefore, 1u);  // the question came first
    EXPECT_FALSE(seen.updatesChecked);    // the dialog shows the imported choice
    EXPECT_TRUE(seen.updatesEnabled);
    EXPECT_EQ(seen.language, "en");
    EXPECT_TRUE(Config.StartButtonLeft);  // the rest of the import is in force in the window
  }
  EXPECT_EQ(Stored("main.checkforupdates"), "true");
  EXPECT_EQ(Stored("main.startbuttonleft"), "true");
  EXPECT_EQ(Stored("language"), "\"en\"");

  // The next start finds this version's configuration: neither the question nor the dialog.
  messages.clear();
  TZelvMain again;
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(seen.shown, 1);
}

// A folder where the settings file belongs cannot be read or replaced: it is renamed aside at the
// start, the first-use answers can be saved, and the user is told once where it went.
TEST_F(FirstStartTest, SettingsThatCannotBeReadAreResetWithOneBoxNamingTheKeptFile) {
  const std::string config = GetAppPath(apConfigFile);
  std::filesystem::create_directories(config + "/inside");
  Config.Load();  // as the program start does
  int shown = 0;
  SetStartupDialogHookForTesting([&](QDialog& dialog) {
    ++shown;
    ClickOk(dialog);
  });
  {
    TZelvMain window;
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("reset"), std::string::npos) << messages[0];
    EXPECT_NE(messages[0].find(config + ".bad"), std::string::npos) << messages[0];
    EXPECT_EQ(shown, 1);
  }
  EXPECT_TRUE(std::filesystem::is_directory(config + ".bad/inside"));
  EXPECT_TRUE(platform::IsRegularFile(config));  // the answers were stored
  EXPECT_NE(Stored("language"), "missing");
  messages.clear();
  TZelvMain again;
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(shown, 1);
}

// A folder at the settings file's name that cannot be moved aside either (every kept name is
// taken): the start says so once, naming it, and runs on the defaults without asking the
// first-use questions, whose answers could not be kept; the folder stays as it was. Once it has
// gone, the next start is a first start again.
TEST_F(FirstStartTest, SettingsInTheWayThatCannotBeMovedAsideAreNamedWithoutTheFirstUseQuestions) {
  const std::string config = GetAppPath(apConfigFile);
  std::filesystem::create_directories(config + "/inside");
  std::vector<std::string> taken;
  // Also when a check fails: the tests after this one start without a settings file.
  const auto clear = [&] {
    for (const std::string& name : taken) platform::DeleteFile(name);
    std::filesystem::remove_all(config);
  };
  const std::unique_ptr<void, std::function<void(void*)>> cleared(&taken, [&](void*) { clear(); });
  for (int n = 0; n < 10000; ++n) {
    taken.push_back(config + ".bad" + (n == 0 ? std::string() : "." + std::to_string(n)));
    std::filesystem::remove_all(taken.back());  // kept by an earlier test
    test::WriteFile(taken.back(), "");
  }
  int shown = 0;
  SetStartupDialogHookForTesting([&](QDialog& dialog) {
    ++shown;
    ClickOk(dialog);
  });
  Config.Load();  // as the program start does
  {
    TZelvMain window;
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find(config + " stays in the way"), std::string::npos) << messages[0];
    EXPECT_NE(messages[0].find("Not a regular file"), std::string::npos) << messages[0];
    EXPECT_EQ(shown, 0);
    // The settings window reads the settings again: nothing new to say.
    window.ApplySettings();
    EXPECT_EQ(messages.size(), 1u);
  }
  // Closing the window saved nothing and said nothing more.
  EXPECT_EQ(messages.size(), 1u);
  EXPECT_TRUE(std::filesystem::is_directory(config + "/inside"));
  clear();
  messages.clear();
  Config.Load();
  TZelvMain fresh;
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(shown, 1);
}

// Settings that could not be read at the start for a reason that may pass (no descriptors left)
// are not written over: the window, reading them again, has them after all and says nothing;
// where they stay unread, the settings window replaces them only when the user says so.
TEST_F(FirstStartTest, SettingsNotReadForAPassingReasonAreReplacedOnlyWhenTheUserSaysSo) {
  const std::string config = GetAppPath(apConfigFile);
  const std::string before = "{\"language\": \"en\", \"program.analytics\": \"false\", \"main.list.limit\": 9000}";
  test::WriteFile(config, before);
  const auto failedStart = [] {
    const test::DescriptorsUsedUp used;
    Config.Load();  // as the program start does
  };
  failedStart();
  ASSERT_TRUE(Config.SavingHeld());
  {
    TZelvMain window;
    EXPECT_TRUE(messages.empty()) << messages[0];
    EXPECT_FALSE(Config.SavingHeld());
    EXPECT_EQ(Config.ListLimit, 9000);
  }

  // The window, having read them, wrote them back when it closed: the next start finds them so.
  test::WriteFile(config, before);
  Config.SetDefaults();
  failedStart();
  EXPECT_NE(Config.TakeResetNotice(), "");
  Config.Language = "en";  // as the first-use answers would have set it
  answer = TMsgAnswer::No;
  {
    TSettings dialog(nullptr, host);
    dialog.btnOKClick();
  }
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("The settings file could not be read ("), std::string::npos) << messages[0];
  EXPECT_TRUE(test::ReadFile(config) == before);
  answer = TMsgAnswer::Yes;
  {
    TSettings dialog(nullptr, host);
    dialog.btnOKClick();
  }
  EXPECT_FALSE(Config.SavingHeld());
  EXPECT_EQ(Stored("main.list.limit"), "30000");
}

TEST_F(FirstStartTest, NoKeepsTheOfferForTheNextStart) {
  test::WriteFile(oldData + "settings.ini",
                  "\xFF\xFE" + EncodeToCodePage(kCodePageUTF16LE, "[Zelvan Studio]\r\nver=3900000\r\nStartButtonLeft=1\r\n"));
  answer = TMsgAnswer::No;
  int shown = 0;
  SetStartupDialogHookForTesting([&](QDialog& dialog) {
    ++shown;
    dialog.reject();
  });
  // The first-use questions refused: the program ends, with nothing imported or stored.
  EXPECT_THROW(TZelvMain window, EFirstUseRefused);
  EXPECT_EQ(messages.size(), 1u);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(Stored("main.startbuttonleft"), "missing");
  std::string version;
  EXPECT_TRUE(TVersionConvert::FindOldVersion(version));
}

// ---- Writing the settings

// The settings go to the disk off the window's thread, through one writer: a disk that holds the
// write for seconds leaves the window turning with its gate open, and the file holds the settings
// once it answers.
TEST_F(SettingsTest, SettingsSavedOnAHeldDiskLeaveTheWindowTurning) {
  TZelvMain window;
  window.show();
  const std::string file = GetAppPath(apConfigFile);
  answer = TMsgAnswer::Yes;
  Config.RecentMethods = {"/lists/old.zelv"};
  struct TCase {
    const char* Name;
    std::function<void()> Command;
    const char* Key;
    std::function<TJSONObject()> Expected;  // the key's value once the settings are written
  };
  const std::vector<TCase> cases = {
      {"settings window",
       [&] {
         TSettings dialog(&window, host);
         dialog.findChild<QCheckBox*>("chkShowGrid")->setChecked(!Config.ListGrid);
         dialog.btnOKClick();
       },
       "main.list.grid", [] { return TJSONObject(Config.ListGrid); }},
      {"help panel", [&] { window.chkHelpGettingStartedSkipClick(); }, "main.helpgettingstarted",
       [] { return TJSONObject(false); }},
      {"recent lists", [&] { window.mniMethodsClearRecentClick(); }, "methods.recent",
       [] { return TJSONObject::array(); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const bool gridBefore = Config.ListGrid;
    test::THeldTurns turns(test::kTurnsToSee, test::kHoldDeadline);
    platform::SetFileWriteHookForTesting([&](const std::string& path) {
      if (path == file) turns.Hold();
    });
    c.Command();
    const bool held = WaitFor([&] { return turns.Done(); });
    platform::SetFileWriteHookForTesting(nullptr);
    SettleSaves();
    ASSERT_TRUE(held) << "the settings were never written where the hook holds them";
    EXPECT_FALSE(turns.HeldOnWindowThread());
    EXPECT_TRUE(turns.Enough()) << "the window turned " << turns.TurnsWhileHeld() << " times while the disk held it";
    EXPECT_EQ(turns.GatedTurnsWhileHeld(), 0) << "the window waited for the disk behind its gate";
    EXPECT_EQ(Config.ReadConfigFile()[c.Key], c.Expected());
    if (std::string(c.Name) == "settings window") EXPECT_NE(Config.ListGrid, gridBefore);
  }
  for (const std::string& message : messages) EXPECT_EQ(message.rfind("Error", 0), std::string::npos) << message;
}

// Replacing settings that could not be read, once the user agreed, goes through the window's
// writer too: a disk that holds the write leaves the window turning with its gate open, and the
// file holds the settings shown once it answers.
TEST_F(SettingsTest, ReplacingUnreadSettingsOnAHeldDiskLeavesTheWindowTurning) {
  const std::string file = GetAppPath(apConfigFile);
  test::WriteFile(file, "{\"main.list.limit\": 9000}");
  TZelvMain window;
  window.show();
  SettleSaves();
  {
    const test::DescriptorsUsedUp used;
    Config.Load();
  }
  ASSERT_TRUE(Config.SavingHeld());
  Config.TakeResetNotice();
  Config.ListLimit = 12345;
  answer = TMsgAnswer::Yes;
  test::THeldTurns turns(test::kTurnsToSee, test::kHoldDeadline);
  platform::SetFileWriteHookForTesting([&](const std::string& path) {
    if (path == file) turns.Hold();
  });
  {
    TSettings dialog(&window, host);
    dialog.btnOKClick();
  }
  const bool done = WaitFor([&] { return turns.Done(); });
  platform::SetFileWriteHookForTesting(nullptr);
  SettleSaves();
  ASSERT_TRUE(done) << "the settings were never written where the hook holds them";
  EXPECT_FALSE(turns.HeldOnWindowThread());
  EXPECT_TRUE(turns.Enough()) << "the window turned " << turns.TurnsWhileHeld() << " times while the disk held it";
  EXPECT_EQ(turns.GatedTurnsWhileHeld(), 0) << "the window waited for the disk behind its gate";
  EXPECT_FALSE(Config.SavingHeld());
  EXPECT_EQ(Stored("main.list.limit"), "12345");
}

// Saves in a row while the disk holds the first: the file ends with the last state.
TEST_F(SettingsTest, SavesOfTheSettingsWhileTheFirstIsHeldEndWithTheLast) {
  TZelvMain window;
  const std::string file = GetAppPath(apConfigFile);
  test::THeldWrites writes(file);
  Config.RecentMethods = {"/lists/first.zelv"};
  Config.Save();
  ASSERT_TRUE(WaitFor([&] { return writes.Writes() == 1; }));
  Config.RecentMethods = {"/lists/second.zelv"};
  Config.Save();
  Config.RecentMethods = {"/lists/third.zelv"};
  Config.Save();
  writes.Release();
  EXPECT_EQ(Config.ReadConfigFile()["methods.recent"], TJSONObject::array({"/lists/third.zelv"}));
  SettleSaves();
  EXPECT_FALSE(writes.OnWindowThread());
  EXPECT_TRUE(messages.empty());
}

// A write made aside puts the same text into the file as one made at once: members this program
// does not know stay where they were.
TEST_F(SettingsTest, SettingsWrittenAsideAreTheSameFileAsWrittenAtOnce) {
  test::WriteFile(GetAppPath(apConfigFile), "{\n  \"zz.unknown\": [1, 2],\n  \"main.list.grid\": true\n}\n");
  Config.DoLoad();
  TZelvMain window;
  // What the window looks up as it starts has come.
  SettleSaves();
  Config.RecentMethods = {"/lists/a.zelv"};
  Config.Save();
  SettleSaves();
  const std::string aside = test::ReadFile(GetAppPath(apConfigFile));
  const TConfigWrites windows = SetConfigWrites({});
  Config.Save();
  SetConfigWrites(windows);
  EXPECT_EQ(test::ReadFile(GetAppPath(apConfigFile)), aside);
  EXPECT_EQ(aside.rfind("{\n  \"zz.unknown\": [\n", 0), 0u) << aside;
}

// Closing the program waits for the settings still being written, and the settings it writes as
// it ends come after them.
TEST_F(SettingsTest, TheEndOfTheWindowWaitsForTheSettingsBeingWritten) {
  const std::string file = GetAppPath(apConfigFile);
  {
    TZelvMain window;
    // The write is held past the window's end, which has no turns left to let it go by.
    test::THeldWrites writes(file, std::chrono::seconds(1));
    Config.RecentMethods = {"/lists/held.zelv"};
    Config.Save();
    ASSERT_TRUE(WaitFor([&] { return writes.Writes() == 1; }));
    Config.RecentMethods = {"/lists/last.zelv"};
    window.FormDestroy();
    EXPECT_FALSE(writes.Holding());
  }
  platform::WaitForLooseThreadsForTesting();
  EXPECT_EQ(Config.ReadConfigFile()["methods.recent"], TJSONObject::array({"/lists/last.zelv"}));
}

}  // namespace
}  // namespace zelv
