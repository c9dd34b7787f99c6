// The windows speak of the Linux desktop: the file manager, the Trash and shell scripts.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "items/batch_list.h"
#include "items/ren_info.h"
#include "main_window_fixture.h"
#include "test_support.h"
#include "ui/base/file_chooser.h"
#include "ui/batch/errors_frame.h"
#include "ui/dialogs/command_line_dialog.h"
#include "ui/dialogs/target_files_action_dialog.h"
#include "ui/main/main_window.h"
#include "ui/dialogs/settings_dialog.h"

namespace zelv {
namespace {

// Every text a window shows: titles, labels, buttons, group titles, menu entries and hints.
std::vector<std::string> ShownTexts(QWidget& window) {
  std::vector<QString> texts = {window.windowTitle()};
  QList<QWidget*> widgets = window.findChildren<QWidget*>();
  // findChildren returns descendants only, so the window itself goes in by hand; without this its
  // own hint would be missed.
  widgets.prepend(&window);
  for (QWidget* widget : widgets) {
    texts.push_back(widget->toolTip());
    // qobject_cast gives null for a widget of another kind, so each widget adds just the texts its
    // class has.
    if (auto* label = qobject_cast<QLabel*>(widget)) texts.push_back(label->text());
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) texts.push_back(button->text());
    if (auto* group = qobject_cast<QGroupBox*>(widget)) texts.push_back(group->title());
  }
  // An action is not a QWidget, so the loop above can't meet it and menu entries need a search of
  // their own.
  for (QAction* action : window.findChildren<QAction*>()) texts.push_back(action->text());
  std::vector<std::string> out;
  for (const QString& text : texts)
    if (!text.isEmpty()) out.push_back(text.toStdString());
  return out;
}

// Matched as case-sensitive substrings, hence both "recycle" and "Recycle"; ".bat" is also found
// inside a longer text such as "*.bat".
const char* const kWindowsWords[] = {"Explorer", "recycle", "Recycle", "Recyle", ".bat", "batch file", "Windows"};

// An empty list passes, so callers also check that some expected text is there.
void ExpectLinuxWords(const std::vector<std::string>& texts, const char* window) {
  for (const std::string& text : texts)
    for (const char* word : kWindowsWords) EXPECT_EQ(text.find(word), std::string::npos) << window << ": " << text;
}

// Whether a text shows the wanted words (a link label holds them inside its markup).
bool Shows(const std::vector<std::string>& texts, const std::string& wanted) {
  // The words must be the whole text or fill the space between two tags: "Trash" is found in "<a
  // href="#">Trash</a>" but not in "Move to Trash". A button's "&" counts as part of its text.
  for (const std::string& text : texts)
    if (text == wanted || text.find(">" + wanted + "<") != std::string::npos) return true;
  return false;
}

class LinuxWordsTest : public test::TMainWindowFixture {};

TEST_F(LinuxWordsTest, SettingsNameTheFileManagersContextMenu) {
  TSettings dialog(nullptr, TSettingsHost());
  const std::vector<std::string> texts = ShownTexts(dialog);
  ExpectLinuxWords(texts, "settings");
  EXPECT_TRUE(Shows(texts, "&File manager context menu"));
}

TEST_F(LinuxWordsTest, ExistingTargetFilesGoToTheTrash) {
  TZelvMain window;
  TErrorsFrame frame(&window);
  const std::vector<std::string> frameTexts = ShownTexts(frame);
  ExpectLinuxWords(frameTexts, "errors frame");
  EXPECT_TRUE(Shows(frameTexts, "Move to Trash..."));

  test::TempDir dir;
  test::WriteFile(dir / "a.txt", "x");
  TBatchList items;
  auto item = std::make_unique<TRenInfo>(dir / "a.txt", true);
  // Set before the move below, which leaves item null.
  item->OwnerItems = &items;
  items.Add(std::move(item));
  // Declared after items, so it is destroyed first and the list it points to outlives it.
  TfrmTargetFilesAction dialog(nullptr, nullptr, [](bool) {});
  dialog.SetMode(2);
  dialog.SetItems(&items);
  dialog.Run(true);
  std::vector<std::string> texts = ShownTexts(dialog);
  // Row texts sit in the model, not in child widgets, so ShownTexts can't collect them.
  for (const auto& row : dialog.Model->Rows())
    for (const QString& cell : row.Texts) texts.push_back(cell.toStdString());
  ExpectLinuxWords(texts, "target files");
  EXPECT_TRUE(Shows(texts, "Move files to Trash"));
  EXPECT_TRUE(Shows(texts, "<< Trash >>"));
}

TEST_F(LinuxWordsTest, TheCommandLineIsSavedAsAShellScript) {
  TfrmCommandLine dialog(nullptr);
  const std::vector<std::string> texts = ShownTexts(dialog);
  ExpectLinuxWords(texts, "command line");
  EXPECT_TRUE(Shows(texts, "Save to shell script..."));
  // The save dialog's own words.
  std::vector<std::string> saveTexts;
  // Queued before the click, because the click does not return while the modal save dialog is
  // open; the timer fires in that dialog's event loop, and reject() ends it.
  QTimer::singleShot(0, [&] {
    auto* save = qobject_cast<TFileChooser*>(QApplication::activeModalWidget());
    ASSERT_NE(save, nullptr);
    saveTexts = {save->windowTitle().toStdString()};
    for (const std::string& type : save->TypeCaptions()) saveTexts.push_back(type);
    save->reject();
  });
  dialog.btnSaveToBatFileClick();
  ExpectLinuxWords(saveTexts, "save dialog");
  // A failed ASSERT in the timer's lambda leaves only the lambda, so saveTexts could still be
  // empty here; this guards the index below.
  ASSERT_FALSE(saveTexts.empty());
  EXPECT_EQ(saveTexts[0], "Save shell script");
}

}  // namespace
}  // namespace zelv
