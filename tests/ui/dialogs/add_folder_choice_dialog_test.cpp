/*
 * Drives a live TfrmAddFolderChoice through child widgets found by object name, then checks its
 * accessors, the enabled state of its controls and what it leaves in the configuration. Choices
 * travel in a circle: a new dialog starts from the AddFolderChoice values in the global Config,
 * and destroying it stores them again, whichever button closed it. Messages reach a hook that
 * collects them, so a test can count them. Config and the hook outlive a single test, so the
 * fixture sets both up and puts both back.
 */
#include "ui/dialogs/add_folder_choice_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <filesystem>
#include <memory>

#include "core/app_paths.h"
#include "core/config.h"
#include "test_support.h"
#include "dialog_test_helpers.h"

namespace zelv {
namespace {

using test::Child;

class AddFolderChoiceTest : public testing::Test {
protected:
  void SetUp() override {
    Config.SetDefaults();
    TfrmAddFolderChoice::SetMessageHookForTesting([this](const std::string& text) { messages_.push_back(text); });
  }
  void TearDown() override {
    // The hook captures the fixture, so it must go before the fixture does. Dialogs local to a
    // test body are destroyed before this runs, so messages from their destructors still reach
    // messages_, and the reset below also clears what they stored in Config.
    TfrmAddFolderChoice::SetMessageHookForTesting(nullptr);
    Config.SetDefaults();
  }

  // click() rather than a mouse click: a radio button reacts only on its indicator and text,
  // not on the middle of the row the layout stretched it to.
  static void Click(QWidget& dialog, const char* name) { Child<QAbstractButton>(dialog, name)->click(); }

  // Starts empty in each test, because GoogleTest builds a new fixture object for every one.
  std::vector<std::string> messages_;
};

TEST_F(AddFolderChoiceTest, OkWithBothFolderBoxesOffNamesThemAndKeepsTheDialogOpen) {
  TfrmAddFolderChoice dialog(nullptr);
  dialog.show();
  Click(dialog, "rbAddFolders");
  Child<QCheckBox>(dialog, "chkAddRootFolders")->setChecked(false);
  Child<QCheckBox>(dialog, "chkAddSubfolders")->setChecked(false);
  Click(dialog, "btnOK");
  EXPECT_EQ(messages_, std::vector<std::string>{"You must enable either \"Add root folders\" or \"Add subfolders\""});
  EXPECT_TRUE(dialog.isVisible());

  // The refused dialog is used again: one box is enough for OK, and the message count staying at 1
  // shows that the second click reported nothing.
  Child<QCheckBox>(dialog, "chkAddSubfolders")->setChecked(true);
  Click(dialog, "btnOK");
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_FALSE(dialog.AddFilesChosen());
  EXPECT_FALSE(dialog.AddRootFolders());
  EXPECT_TRUE(dialog.AddSubfolders());
  EXPECT_EQ(messages_.size(), 1u);
}

TEST_F(AddFolderChoiceTest, OnlyTheExactWordFoldersOpensWithTheFolderChoice) {
  // The match is case-sensitive and untrimmed, and anything else falls back to files: "folders "
  // with its trailing blank opens with the file choice.
  struct Case { const char* stored; bool files; } cases[] = {
      {"folders", false}, {"Folders", true}, {"FOLDERS", true}, {"files", true}, {"", true}, {"folders ", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    Config.AddFolderChoiceFiles = c.stored;
    TfrmAddFolderChoice dialog(nullptr);
    EXPECT_EQ(dialog.AddFilesChosen(), c.files);
    EXPECT_EQ(Child<QRadioButton>(dialog, "rbAddFolders")->isChecked(), !c.files);
  }
}

TEST_F(AddFolderChoiceTest, EachChoiceEnablesOnlyItsOwnOptions) {
  TfrmAddFolderChoice dialog(nullptr);
  const char* fileControls[] = {"chkIncludeSubfolders", "lblMask", "edtMask", "lblRegEx", "edtRegEx"};
  const char* folderControls[] = {"chkAddRootFolders", "chkAddSubfolders"};
  // chkNotMatching also needs a non-empty expression; without this text it would stay disabled in
  // the files pass too.
  Child<QLineEdit>(dialog, "edtRegEx")->setText("x");
  // Folders come first because the defaults open with files, so each pass is a real switch.
  for (bool files : {false, true}) {
    SCOPED_TRACE(files ? "files" : "folders");
    Child<QRadioButton>(dialog, files ? "rbAddFiles" : "rbAddFolders")->setChecked(true);
    for (const char* name : fileControls) EXPECT_EQ(Child<QWidget>(dialog, name)->isEnabled(), files) << name;
    for (const char* name : folderControls) EXPECT_EQ(Child<QWidget>(dialog, name)->isEnabled(), !files) << name;
    EXPECT_EQ(Child<QWidget>(dialog, "chkNotMatching")->isEnabled(), files);
  }
}

TEST_F(AddFolderChoiceTest, AnEmptyRegExDisablesNotMatchingButKeepsItsStoredMark) {
  Config.AddFolderChoiceNotMatching = true;
  TfrmAddFolderChoice dialog(nullptr);
  auto* notMatching = Child<QCheckBox>(dialog, "chkNotMatching");
  EXPECT_FALSE(notMatching->isEnabled());
  EXPECT_TRUE(notMatching->isChecked());
  EXPECT_TRUE(dialog.NotMatching());
  QTest::keyClicks(Child<QLineEdit>(dialog, "edtRegEx"), "a");
  EXPECT_TRUE(notMatching->isEnabled());
}

TEST_F(AddFolderChoiceTest, BothFolderBoxesStoredOffOpensWithRootFoldersOn) {
  // OK refuses this pair, so a dialog opening on it turns root folders back on and leaves
  // subfolders off.
  Config.AddFolderChoiceAddRootFolders = false;
  Config.AddFolderChoiceAddSubfolders = false;
  TfrmAddFolderChoice dialog(nullptr);
  EXPECT_TRUE(dialog.AddRootFolders());
  EXPECT_FALSE(dialog.AddSubfolders());
}

TEST_F(AddFolderChoiceTest, CancelStillStoresEveryChoiceWhenTheDialogGoes) {
  // Held by pointer so that the test decides when the destructor, which does the saving, runs.
  auto dialog = std::make_unique<TfrmAddFolderChoice>(nullptr);
  dialog->show();
  Child<QLineEdit>(*dialog, "edtMask")->setText("*.jpg");
  Child<QLineEdit>(*dialog, "edtRegEx")->setText("^a");
  Child<QCheckBox>(*dialog, "chkNotMatching")->setChecked(true);
  Child<QCheckBox>(*dialog, "chkIncludeSubfolders")->setChecked(false);
  Click(*dialog, "rbAddFolders");
  Child<QCheckBox>(*dialog, "chkAddSubfolders")->setChecked(true);
  Child<QCheckBox>(*dialog, "chkAddRootFolders")->setChecked(false);
  Click(*dialog, "btnCancel");
  EXPECT_EQ(dialog->result(), QDialog::Rejected);
  dialog.reset();

  // A separate TConfig loaded from disk shows that the choices were really saved, not just kept in
  // the global Config.
  TConfig saved;
  saved.DoLoad();
  EXPECT_EQ(saved.AddFolderChoiceFiles, "folders");
  EXPECT_FALSE(saved.AddFolderChoiceSubfolders);
  EXPECT_EQ(saved.AddFolderChoiceMask, "*.jpg");
  EXPECT_EQ(saved.AddFolderChoiceRegex, "^a");
  EXPECT_TRUE(saved.AddFolderChoiceNotMatching);
  EXPECT_FALSE(saved.AddFolderChoiceAddRootFolders);
  EXPECT_TRUE(saved.AddFolderChoiceAddSubfolders);
  EXPECT_TRUE(messages_.empty());

  // The next dialog starts from the stored choices.
  TfrmAddFolderChoice next(nullptr);
  EXPECT_FALSE(next.AddFilesChosen());
  EXPECT_EQ(next.Mask(), "*.jpg");
  EXPECT_EQ(next.RegEx(), "^a");
}

TEST_F(AddFolderChoiceTest, AConfigurationThatCannotBeSavedIsReportedNotThrown) {
  const std::string configFile = GetAppPath(apConfigFile);
  test::WriteFile(configFile, "{broken");
  auto dialog = std::make_unique<TfrmAddFolderChoice>(nullptr);
  // Saving happens in the destructor, where an escaping exception would normally end the whole
  // program, so the failure has to arrive as one message.
  EXPECT_NO_THROW(dialog.reset());
  EXPECT_EQ(messages_.size(), 1u);
  // Removed so that the broken content can't disturb later loads or saves at the same path.
  std::filesystem::remove(configFile);
}

}  // namespace
}  // namespace zelv
