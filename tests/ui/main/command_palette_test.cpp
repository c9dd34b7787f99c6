// The command palette, the stored shortcuts and the main window's key dispatcher.
#include "ui/base/command_palette.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <algorithm>

#include "core/config.h"
#include "core/text_utils.h"
#include "core/utf8.h"
#include "items/batch_list.h"
#include "main_window_fixture.h"
#include "platform/exception.h"
#include "test_support.h"
#include "ui/main/main_window.h"
#include "ui/views/items_thumbnail_grid_helper.h"

namespace zelv {
namespace {

using test::TempDir;
using test::WriteFile;

// A stored shortcut is one number: the key code in the low bits plus 0x2000 for Shift, 0x4000 for
// Ctrl and 0x8000 for Alt. Ctrl+P is 0x4000 + 0x50 = 16464, and Ctrl+Shift+F1 is 0x4000 + 0x2000 +
// 0x70 = 0x6070. The same numbers are written to the configuration, so a changed value here means
// that shortcuts users have already stored no longer match.
TEST(Shortcuts, KeysAndModifiersMakeTheStoredValues) {
  struct TCase {
    int key;
    Qt::KeyboardModifiers modifiers;
    // 0 stands for no shortcut, which is what a modifier key pressed alone gives; its text is
    // empty.
    TShortCut expected;
    const char* text;
  } cases[] = {
      {Qt::Key_F9, Qt::NoModifier, 120, "F9"},
      {Qt::Key_P, Qt::ControlModifier, 16464, "Ctrl+P"},
      {Qt::Key_S, Qt::ControlModifier, 16467, "Ctrl+S"},
      {Qt::Key_Delete, Qt::NoModifier, 0x2E, "Del"},
      {Qt::Key_Up, Qt::NoModifier, 0x26, "Up"},
      {Qt::Key_Down, Qt::ShiftModifier, 0x2028, "Shift+Down"},
      {Qt::Key_5, Qt::AltModifier, 0x8035, "Alt+5"},
      {Qt::Key_F1, Qt::ControlModifier | Qt::ShiftModifier, 0x6070, "Ctrl+Shift+F1"},
      {Qt::Key_A, Qt::MetaModifier, 0x41, "A"},  // the Meta key is not stored
      {Qt::Key_Shift, Qt::ShiftModifier, 0, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    const TShortCut shortcut = ShortcutFromKey(c.key, c.modifiers);
    EXPECT_EQ(shortcut, c.expected);
    EXPECT_EQ(ShortcutToTextOrEmpty(shortcut), c.text);
  }
}

// The ampersand goes wherever it stands, and both two and three closing dots go; case and inner
// spaces stay. Stored shortcuts and recent commands are looked up by caption, so the cleaned form
// has to stay the same.
TEST(Shortcuts, CaptionsLoseAmpersandsAndDots) {
  EXPECT_EQ(TCommandPalette::CleanCaption("&Load List..."), "Load List");
  EXPECT_EQ(TCommandPalette::CleanCaption("Uncheck &erroneous items"), "Uncheck erroneous items");
  EXPECT_EQ(TCommandPalette::CleanCaption("Pattern.."), "Pattern");
}

// Each test works on its own main window and reaches the palette through it. The palette's
// commands go with the window, so a TCommand pointer or palette reference taken before NewWindow
// must not be used after it.
class CommandPaletteTest : public test::TMainWindowFixture {
protected:
  void SetUp() override {
    TMainWindowFixture::SetUp();
    NewWindow();
  }
  void TearDown() override {
    // The window goes before the base fixture is taken down, in the reverse order of SetUp,
    // because its destruction still writes to Config.
    window.reset();
    TMainWindowFixture::TearDown();
  }
  void NewWindow() {
    // The old window must be gone before the new one is built. With the assignment alone,
    // make_unique would construct the new window first, and it would read the configuration before
    // the old one had stored its recent commands.
    window.reset();
    window = std::make_unique<TZelvMain>();
    window->show();
    // Gives the event loop time to show the window; the tests below depend on it being active,
    // since focus decides which shortcuts fire.
    QTest::qWait(30);
    QApplication::setActiveWindow(window.get());
  }
  TCommandPalette& Palette() { return window->CommandPalette(); }
  std::vector<std::string> Captions() {
    std::vector<std::string> captions;
    for (const auto& command : Palette().Commands()) captions.push_back(command->GetCaption());
    return captions;
  }
  // A missing command is recorded as a failure and null is still returned, as a helper with a
  // return value cannot use ASSERT. Tests that want to stop there assert the pointer themselves.
  TCommand* Find(const std::string& caption) {
    TCommand* command = Palette().FindByCaption(caption);
    EXPECT_NE(command, nullptr) << caption;
    return command;
  }
  // Writes real files f0.txt, f1.txt and so on into the directory and adds them to the window's
  // list, so the directory must outlive the use of the items.
  void AddItems(const TempDir& dir, int count) {
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
      paths.push_back(dir / ("f" + std::to_string(i) + ".txt"));
      WriteFile(paths.back(), "x");
    }
    window->AddFiles(paths, 0);
  }
  // Calls the window's dispatcher directly, without a Qt key event, and returns whether it took
  // the key. The outcome depends on the focus and on the modal and enabled state that the test has
  // set up beforehand.
  bool Press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    return window->FormKeyDown(key, modifiers, false);
  }

  std::unique_ptr<TZelvMain> window;
};

TEST_F(CommandPaletteTest, EveryCommandIsListedOnceByItsCleanPathInCaptionOrder) {
  const std::vector<std::string> captions = Captions();
  for (const char* expected : {"Start batch", "List > Select > Select all", "List > Find", "Show > Item details",
                               "Options > Toggle pair renaming", "Options > Toggle auto test"})
    EXPECT_NE(std::find(captions.begin(), captions.end(), expected), captions.end()) << expected;
  for (const char* leftOut : {"List > Add", "List > Load List", "List > Clear List"})
    EXPECT_EQ(std::find(captions.begin(), captions.end(), leftOut), captions.end()) << leftOut;
  // A recent method list position that holds no list has an empty caption. Those entries are left
  // out here, as they would count as duplicates of each other and upset the order check.
  std::vector<std::string> nonEmpty;
  for (const std::string& caption : captions) {
    EXPECT_EQ(caption.find('&'), std::string::npos) << caption;
    EXPECT_EQ(caption.find(".."), std::string::npos) << caption;
    if (!caption.empty()) nonEmpty.push_back(caption);
  }
  // Starts at 1 so that each caption is compared with the one before it and an empty list gives no
  // comparison. Equal neighbours pass here; duplicates are caught by the next check.
  for (size_t i = 1; i < nonEmpty.size(); ++i)
    EXPECT_LE(CompareTextIgnoringCase(nonEmpty[i - 1], nonEmpty[i]), 0) << nonEmpty[i - 1] << " / " << nonEmpty[i];
  // Sorted byte by byte, identical captions are sure to be neighbours, which adjacent_find needs.
  // The order above ignores case, so captions differing only in case could stand between two
  // identical ones.
  std::vector<std::string> unique = nonEmpty;
  std::sort(unique.begin(), unique.end());
  EXPECT_EQ(std::adjacent_find(unique.begin(), unique.end()), unique.end());
  EXPECT_EQ(Find("Start batch")->DefaultShortcut, 120);
  // Letter keys are stored as their capital's character code, so this is 0x4000 + 0x46 = 0x4046.
  EXPECT_EQ(Find("List > Find")->DefaultShortcut, scCtrl | 'F');
  EXPECT_EQ(Find("List > Select > Select all")->DefaultShortcut, scCtrl | 'A');
  EXPECT_EQ(Find("List > Remove")->DefaultShortcut, 0x2E);
}

TEST_F(CommandPaletteTest, TheQueryIsASubsequenceAndDisabledCommandsAreNeverListed) {
  TempDir dir;
  // With items in the list both commands expected below are enabled; Lines leaves out those that
  // are not.
  AddItems(dir, 2);
  // The letters need only occur in order: "sa" fits "Start batch" by its first and third letters,
  // and "List > Select > Select all" by the s of "List" and a later a.
  const std::vector<std::string> lines = Palette().Lines("sa");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Start batch"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "List > Select > Select all"), lines.end());
  for (const std::string& line : lines) EXPECT_TRUE(IsSubsequence(Utf8LowerCase(line), "sa")) << line;
  EXPECT_TRUE(Palette().Lines("xyz").empty());
  // A command that cannot run now is not offered.
  TCommand* disabled = nullptr;
  // Any disabled command will do, and the loop keeps the last one. Empty captions are passed over
  // because the check below looks for the command by its caption.
  for (const auto& command : Palette().Commands())
    if (!command->GetCaption().empty() && !command->IsEnabled()) disabled = command.get();
  ASSERT_NE(disabled, nullptr);
  const std::vector<std::string> all = Palette().Lines("");
  EXPECT_EQ(std::find(all.begin(), all.end(), disabled->GetCaption()), all.end());
  // Nor run by its shortcut.
  disabled->Shortcut = scCtrl | scAlt | 'Q';
  // The shortcut was set straight on the command, so a refusal here shows that the dispatcher
  // checks whether the command is enabled and not only whether the keys match.
  EXPECT_FALSE(Press(Qt::Key_Q, Qt::ControlModifier | Qt::AltModifier));
}

TEST_F(CommandPaletteTest, RecentCommandsComeFirstAndKeepTheirStoredOrder) {
  EXPECT_TRUE(Palette().Recent().empty());
  for (const char* caption : {"Show > Item details", "List > Find", "Start batch", "Options > Toggle auto test",
                                     "Options > Toggle pair renaming", "List > Select > Select none"})
    Palette().UseCommand(Find(caption));
  // The sixth distinct command pushed the first out.
  std::vector<std::string> recent;
  // The newest command stands first and the list holds five: after six uses "Show > Item details",
  // the oldest, has dropped out.
  for (TCommand* command : Palette().Recent()) recent.push_back(command->Caption);
  EXPECT_EQ(recent, (std::vector<std::string>{"List > Select > Select none", "Options > Toggle pair renaming",
                                              "Options > Toggle auto test", "Start batch", "List > Find"}));
  // Using a command already in the list moves it to the front instead of adding it again, so there
  // are still five.
  Palette().UseCommand(Find("Start batch"));
  EXPECT_EQ(Palette().Recent().front()->Caption, "Start batch");
  const std::vector<std::string> lines = Palette().Lines("");
  // Five recent commands at 0 to 4 and the separator "--" at 5 make six lines the least that the
  // checks below can index.
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[0], "Start batch");
  EXPECT_EQ(lines[5], "--");
  // Stored when the window goes, and back in the same order with the next one.
  std::vector<std::string> before;
  // The captions are copied because the command objects die with the old window; the next window's
  // commands can only be matched by caption.
  for (TCommand* command : Palette().Recent()) before.push_back(command->Caption);
  NewWindow();
  EXPECT_EQ(Config.RecentCommands, before);
  std::vector<std::string> after;
  for (TCommand* command : Palette().Recent()) after.push_back(command->Caption);
  EXPECT_EQ(after, before);
}

TEST_F(CommandPaletteTest, RecentMethodListsByPosition) {
  TCommand* first = nullptr;
  // Caption keeps the raw path ending in the position number, while GetCaption gives what is
  // shown. The size test comes first so that the subtraction cannot wrap below zero.
  for (const auto& command : Palette().Commands())
    if (command->Caption.size() > 4 && command->Caption.compare(command->Caption.size() - 4, 4, " > 0") == 0)
      first = command.get();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetCaption(), "");
  // An empty caption never finds a command, although at least this one has an empty caption now.
  EXPECT_EQ(Palette().FindByCaption(""), nullptr);
  for (const std::string& line : Palette().Lines("")) EXPECT_FALSE(line.empty());
  Config.RecentMethods = {"/somewhere/my list.zelv"};
  // The shown caption is worked out from Config at the time of the call, so no new window is
  // needed. The position digit is replaced by the file name without its folder: "... > 0" becomes
  // "... > my list.zelv".
  EXPECT_EQ(first->GetCaption(), first->Caption.substr(0, first->Caption.size() - 1) + "my list.zelv");
  EXPECT_EQ(Palette().FindByCaption(first->GetCaption()), first);
}

TEST_F(CommandPaletteTest, WholeWordsAndWordStartsComeBeforeScatteredLetters) {
  TempDir dir;
  AddItems(dir, 2);
  // Returns the index of the first line with this ending, or -1. Only the ending is compared, so
  // the menu path in front does not matter; case does, which keeps "> Replace" apart from "List
  // replace".
  auto position = [](const std::vector<std::string>& lines, const std::string& ending) {
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i].size() >= ending.size() && lines[i].compare(lines[i].size() - ending.size(), ending.size(), ending) == 0)
        return static_cast<int>(i);
    return -1;
  };
  // Both captions of a row match the query as a subsequence, so only the ranking separates them:
  // "undo" is found in "Unmark by condition" as its first two letters and then the d and the o of
  // "condition".
  struct TCase {
    const char* query;
    const char* first;   // a caption ending that must come...
    const char* second;  // ...before this one, which matches too and sorts before it by caption
  } cases[] = {
      {"undo", "Undo batch", "Unmark by condition"},
      {"und", "Undo batch", "Unmark by condition"},
      // The command named exactly what is typed comes first, and stays ahead while it is typed.
      {"replace", "Add method > Replace", "Add method > List replace"},
      {"repl", "Add method > Replace", "Add method > List replace"},
      {"re", "Add method > Replace", "Add method > List replace"},
  };
  for (const TCase& c : cases) {
    const std::vector<std::string> lines = Palette().Lines(c.query);
    const int first = position(lines, c.first), second = position(lines, c.second);
    // Both positions are asserted before they are compared: a missing first caption would give -1,
    // which is less than any index and would pass the comparison.
    ASSERT_GE(first, 0) << c.query;
    ASSERT_GE(second, 0) << c.query;
    EXPECT_LT(first, second) << c.query;
  }
  // Enter runs the first line: "undo" is the undo window, not a marking.
  EXPECT_EQ(position(Palette().Lines("undo"), "Undo batch"), 0);
  // Recent use orders equal matches only: a list replace used last stays behind the exact match.
  const std::vector<std::string> before = Palette().Lines("replace");
  // The ending is turned back into the full line first, because FindByCaption takes the whole
  // caption.
  Palette().UseCommand(Palette().FindByCaption(before[static_cast<size_t>(position(before, "> List replace"))]));
  const std::vector<std::string> after = Palette().Lines("replace");
  EXPECT_EQ(position(after, "Add method > Replace"), 0);
  EXPECT_LT(position(after, "Add method > Replace"), position(after, "Add method > List replace"));
}

TEST_F(CommandPaletteTest, RecentMethodListsComeAfterTheProgramsOwnCommands) {
  // A fresh session: the recent lists are known only after the palette was built.
  Config.RecentMethods.clear();
  // The window is built again so that its palette is made while there are no recent lists; the two
  // set afterwards must still appear, and in the right place.
  NewWindow();
  Config.RecentMethods = {"/somewhere/aaa.zelv", "/somewhere/b.zelv"};
  std::vector<std::string> own, recent;
  bool recentSeen = false;
  // Once one recent list has been seen, every later command must be one too. The type is tested,
  // not the caption, since unfilled positions are empty but still count for the order.
  for (const auto& command : Palette().Commands()) {
    const bool isRecent = dynamic_cast<TRecentMethodListCommand*>(command.get()) != nullptr;
    if (isRecent) recentSeen = true;
    EXPECT_TRUE(isRecent || !recentSeen) << command->Caption << " after a recent method list";
    if (!command->GetCaption().empty()) (isRecent ? recent : own).push_back(command->GetCaption());
  }
  ASSERT_EQ(recent.size(), 2u);
  EXPECT_NE(recent[0].find("aaa.zelv"), std::string::npos);
  // No command has been used in this window, so the empty query has no recent block on top and
  // begins with the program's first own command.
  const std::vector<std::string> lines = Palette().Lines("");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), own.front());
  EXPECT_EQ(lines.back(), recent.back());
}

// The last part of a command's path says what it does in words, in the palette as in the
// settings' list (which shows the same captions): an arrow is a button's face, not a name.
TEST_F(CommandPaletteTest, EveryCommandIsNamedWithALetter) {
  const auto namesSomething = [](const std::string& caption) {
    const size_t at = caption.rfind(" > ");
    const QString last = QString::fromStdString(at == std::string::npos ? caption : caption.substr(at + 3));
    return std::any_of(last.begin(), last.end(), [](QChar c) { return c.isLetter(); });
  };
  TempDir dir;
  AddItems(dir, 2);
  // Commands covers the disabled ones as well, while Lines covers what the user is really shown,
  // where "--" is a separator and not a command.
  for (const auto& command : Palette().Commands()) {
    if (!command->GetCaption().empty()) {
      EXPECT_TRUE(namesSomething(command->GetCaption())) << command->GetCaption();
    }
  }
  for (const std::string& line : Palette().Lines("")) {
    if (line != "--") {
      EXPECT_TRUE(namesSomething(line)) << line;
    }
  }
  // The method bar's arrows keep their faces.
  struct TCase {
    const char* button;
    const char* face;
    const char* caption;
  } cases[] = {{"mniBatchMethodsTop", "\u2912", "Methods > Move method to top"},
               {"mniBatchMethodsUp", "\u2191", "Methods > Move method up"},
               {"mniBatchMethodsDown", "\u2193", "Methods > Move method down"},
               {"mniBatchMethodsBottom", "\u2913", "Methods > Move method to bottom"}};
  for (const TCase& c : cases) {
    // The button's text and the command's caption are separate: the arrow stays on the button
    // while the palette uses the words.
    EXPECT_EQ(window->findChild<QAbstractButton*>(c.button)->text().toStdString(), c.face);
    EXPECT_NE(Find(c.caption), nullptr);
  }
}

// A shortcut or a recent command stored under an arrow's name still finds its command, and is
// stored under the new name from then on; the button's hint keeps the name beside the shortcut.
TEST_F(CommandPaletteTest, ShortcutsStoredUnderAnArrowFindTheirCommand) {
  // The window goes first because it stores its own recent commands on destruction, which would
  // overwrite the values set below.
  window.reset();
  Config.KeyboardShortcuts = TJSONObject{{"Methods > \u2191", scCtrl | 'U'}};
  Config.RecentCommands = {"Methods > \u2193"};
  Config.Save();  // the window reads the configuration anew
  NewWindow();
  TCommand* up = Find("Methods > Move method up");
  ASSERT_NE(up, nullptr);
  EXPECT_EQ(up->Shortcut, scCtrl | 'U');
  // A button with a shortcut shows its name and the shortcut in brackets; one without, as checked
  // next, shows the name alone.
  EXPECT_EQ(window->findChild<QAbstractButton*>("mniBatchMethodsUp")->toolTip().toStdString(),
            "Move method up (Ctrl+U)");
  EXPECT_EQ(window->findChild<QAbstractButton*>("mniBatchMethodsTop")->toolTip().toStdString(),
            "Move method to top");
  ASSERT_EQ(Palette().Recent().size(), 1u);
  EXPECT_EQ(Palette().Recent()[0]->Caption, "Methods > Move method down");
  Palette().SaveShortcuts();
  EXPECT_EQ(*Config.KeyboardShortcuts, (TJSONObject{{"Methods > Move method up", scCtrl | 'U'}}));
  Palette().SaveRecent();
  EXPECT_EQ(Config.RecentCommands, std::vector<std::string>{"Methods > Move method down"});
}

TEST_F(CommandPaletteTest, StoredShortcutsKeepOnlyWhatDiffersFromTheDefaults) {
  TCommand* start = Find("Start batch");
  TCommand* find = Find("List > Find");
  start->Shortcut = scCtrl | 'S';
  // 0 takes the shortcut away. It differs from the default Ctrl+F, so it has to be stored, or the
  // default would return on the next load.
  find->Shortcut = 0;
  Palette().SaveShortcuts();
  ASSERT_TRUE(Config.KeyboardShortcuts.has_value());
  EXPECT_EQ(*Config.KeyboardShortcuts, (TJSONObject{{"List > Find", 0}, {"Start batch", 16467}}));
  // Back at its default the command disappears from the stored object, while the removed shortcut
  // of "List > Find" stays as 0.
  start->Shortcut = start->DefaultShortcut;
  Palette().SaveShortcuts();
  EXPECT_EQ(*Config.KeyboardShortcuts, (TJSONObject{{"List > Find", 0}}));
  // Applied: the menu entry loses its shortcut, the start button shows its own as a hint.
  Palette().LoadShortcuts();
  EXPECT_EQ(find->Shortcut, 0);
  EXPECT_TRUE(window->findChild<QAction*>("mniSearch")->shortcut().isEmpty());
  EXPECT_EQ(window->findChild<QWidget*>("btnStartBatch")->toolTip().toStdString(), "(F9)");
  EXPECT_EQ(window->findChild<QWidget*>("btnLeftPanelItemDetails")->toolTip().toStdString(), "");
}

TEST_F(CommandPaletteTest, F9StartsFromAnywhereAndTheFirstOfTwoEqualShortcutsWins) {
  // Anywhere, a text field included: F9 types nothing there.
  window->ItemGrid()->setFocus();
  EXPECT_TRUE(window->FormKeyDown(Qt::Key_F9, Qt::NoModifier, true));
  window->findChild<QWidget*>("btnLeftPanelItemDetails")->setFocus();
  EXPECT_TRUE(window->FormKeyDown(Qt::Key_F9, Qt::NoModifier, true));
  window->CommandPaletteField()->setFocus();
  EXPECT_TRUE(window->FormKeyDown(Qt::Key_F9, Qt::NoModifier, true));

  TCommand* first = Find("Show > Item details");
  TCommand* second = Find("Show > Preview");
  // Pins down which of the two comes first by caption, since that order is what decides between
  // equal shortcuts below.
  ASSERT_LT(CompareTextIgnoringCase(first->GetCaption(), second->GetCaption()), 0);
  first->Shortcut = second->Shortcut = scAlt | 'Z';
  EXPECT_EQ(Palette().CommandForShortcut(scAlt | 'Z', nullptr), first);
  // Enter on a query that finds nothing runs nothing.
  window->btnCommandPaletteClick();
  QTest::keyClicks(window->CommandPaletteField(), "xyz");
  EXPECT_EQ(window->CommandPaletteList()->count(), 0);
  window->edtCommandPaletteKeyDown(Qt::Key_Return);
  // Still empty, so neither the Enter on an empty list nor the F9 presses above added a recent
  // command.
  EXPECT_TRUE(Palette().Recent().empty());
}

TEST_F(CommandPaletteTest, ListCommandsFireOnlyWhileTheGridHasTheFocusAndOnlyOnce) {
  TempDir dir;
  AddItems(dir, 3);
  QAction* search = window->findChild<QAction*>("mniSearch");
  ASSERT_NE(search, nullptr);
  QSignalSpy triggered(search, &QAction::triggered);
  window->ItemGrid()->setFocus();
  // A real key event this time, which could reach both the menu action's own shortcut and the
  // window's dispatcher; the count of one shows that the command does not run twice.
  QTest::keyClick(window->ItemGrid(), Qt::Key_F, Qt::ControlModifier);
  EXPECT_EQ(triggered.count(), 1);
  EXPECT_FALSE(window->findChild<QWidget*>("pnlSearch")->isHidden());
  // Elsewhere (here the palette's field) Ctrl+F does nothing.
  window->CommandPaletteField()->setFocus();
  EXPECT_FALSE(Press(Qt::Key_F, Qt::ControlModifier));
  EXPECT_EQ(triggered.count(), 1);
  // Nor while the thumbnail grid has the focus: the list's commands belong to the list.
  window->mniThumbnailsGridClick();
  window->ThumbnailGrid()->setFocus();
  // Without this check the refusals below would prove nothing, as the focus might simply have
  // stayed elsewhere.
  ASSERT_EQ(QApplication::focusWidget(), window->ThumbnailGrid());
  QTest::keyClick(window->ThumbnailGrid(), Qt::Key_F, Qt::ControlModifier);
  EXPECT_FALSE(Press(Qt::Key_F, Qt::ControlModifier));
  EXPECT_EQ(triggered.count(), 1);
  window->mniThumbnailsOffClick();
  // Ctrl+A selects every row of the grid.
  window->ItemGrid()->setFocus();
  EXPECT_TRUE(Press(Qt::Key_A, Qt::ControlModifier));
  EXPECT_EQ(window->ItemGrid()->selectionModel()->selectedRows().size(), 3);
}

TEST_F(CommandPaletteTest, PlainKeysAreTypingInTextFieldsAndKeysOfOtherWindowsAreTheirs) {
  TempDir dir;
  AddItems(dir, 3);
  TCommand* selectAll = Find("List > Select > Select all");
  // A bare letter without a modifier, so the same key is typing in a text field and a command in
  // the grid.
  selectAll->Shortcut = 'R';
  QLineEdit* search = window->findChild<QLineEdit*>("edtSearch");
  window->mniSearchClick();
  search->setFocus();
  EXPECT_FALSE(Press(Qt::Key_R));
  window->ItemGrid()->setFocus();
  // Cleared so that the three selected rows checked below can only come from this key press.
  window->ItemGrid()->clearSelection();
  EXPECT_TRUE(Press(Qt::Key_R));
  EXPECT_EQ(window->ItemGrid()->selectionModel()->selectedRows().size(), 3);

  // Delete in another window (the progress window of a real batch, say) leaves the list alone.
  QWidget other;
  other.show();
  QTest::keyClick(&other, Qt::Key_Delete);
  EXPECT_EQ(window->FileList().Count(), 3);
  // Nor while a modal dialog is up, or while the window is disabled (a real batch runs).
  QDialog dialog(window.get());
  dialog.setModal(true);
  // Shown with show and not exec, so the dialog is modal but the test goes on running.
  dialog.show();
  EXPECT_FALSE(Press(Qt::Key_R));
  dialog.hide();
  window->setEnabled(false);
  EXPECT_FALSE(Press(Qt::Key_R));
  window->setEnabled(true);
  // Disabling the window can take the focus from its widgets, so activation and focus are
  // restored. The key working again shows that the refusals came from the dialog and the disabled
  // state.
  QApplication::setActiveWindow(window.get());
  window->ItemGrid()->setFocus();
  EXPECT_TRUE(Press(Qt::Key_R));
}

TEST_F(CommandPaletteTest, ThePaletteFindsAndRunsACommandAndShowsItsErrors) {
  TempDir dir;
  AddItems(dir, 2);
  window->btnCommandPaletteClick();
  QTest::qWait(10);
  QListWidget* list = window->CommandPaletteList();
  // The list waits for a letter or Down.
  EXPECT_FALSE(list->isVisible());
  window->edtCommandPaletteKeyDown(Qt::Key_Down);
  ASSERT_TRUE(list->isVisible());
  EXPECT_GT(list->count(), 10);
  // The space may be left out, since the query is matched as a subsequence.
  QTest::keyClicks(window->CommandPaletteField(), "selectall");
  ASSERT_GE(list->count(), 1);
  EXPECT_EQ(list->item(0)->text().toStdString(), "List > Select > Select all");
  // Up from the top leaves the list with no current row, and Down then enters it again at row 0.
  window->edtCommandPaletteKeyDown(Qt::Key_Up);
  EXPECT_EQ(list->currentRow(), -1);
  window->edtCommandPaletteKeyDown(Qt::Key_Down);
  EXPECT_EQ(list->currentRow(), 0);
  window->edtCommandPaletteKeyDown(Qt::Key_Return);
  EXPECT_EQ(window->ItemGrid()->selectionModel()->selectedRows().size(), 2);
  EXPECT_EQ(Palette().Recent().front()->Caption, "List > Select > Select all");
  // The timer's handler is called directly, so the test does not have to wait for the delay before
  // the list hides.
  window->CommandPaletteExitTimerTimer();
  EXPECT_FALSE(list->isVisible());
  EXPECT_EQ(window->CommandPaletteField()->placeholderText().toStdString(), "Ctrl+P");

  // A command that fails reports it and the window goes on.
  auto failing = std::make_unique<TControlCommand>();
  failing->OnClick = [] { throw EArgumentException("it broke"); };
  failing->Shortcut = scCtrl | scAlt | 'K';
  // The palette takes ownership of the command, so the test keeps no pointer to it and reaches it
  // only by its shortcut.
  ASSERT_NE(Palette().AddCommand(std::move(failing), "", "Failing"), nullptr);
  // The key counts as taken although the command throws: the exception is caught on the way and
  // ends up as a message, here gathered in messages by the fixture.
  EXPECT_TRUE(Press(Qt::Key_K, Qt::ControlModifier | Qt::AltModifier));
  ASSERT_FALSE(messages.empty());
  EXPECT_NE(messages.back().find("it broke"), std::string::npos);
  // Ctrl+P moves into the field.
  window->ItemGrid()->setFocus();
  EXPECT_TRUE(Press(Qt::Key_P, Qt::ControlModifier));
  EXPECT_TRUE(window->CommandPaletteField()->hasFocus());
}

}  // namespace
}  // namespace zelv
