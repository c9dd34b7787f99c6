// TCommandPalette: every command of the main window's menus, bars and buttons in one list, with
// a default and a user shortcut each. The list drives the palette (find a command by typing a
// few letters of its path), the window's one key dispatcher, and the stored shortcuts.
//
// Shortcuts are 16-bit values: the key's code in the low byte (letters and digits as their ASCII
// capitals, F1 = 0x70, Delete = 0x2E, the arrows 0x25-0x28), plus 0x2000 Shift, 0x4000 Ctrl and
// 0x8000 Alt; 0 is none. So F9 = 120, Ctrl+P = 16464, Ctrl+S = 16467.
#pragma once

#include <QKeySequence>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

class QAbstractButton;
class QAction;
class QMenu;
class QWidget;

namespace zelv {

using TShortCut = uint16_t;
constexpr TShortCut scShift = 0x2000;
constexpr TShortCut scCtrl = 0x4000;
constexpr TShortCut scAlt = 0x8000;
constexpr TShortCut kPaletteShortcut = scCtrl | 'P';

// The shortcut of a key press (Qt key and modifiers); 0 for keys without a code (a modifier
// alone, keys the table does not know). The Meta key is not part of a shortcut.
TShortCut ShortcutFromKey(int qtKey, Qt::KeyboardModifiers modifiers);
// The code of a key (modifier keys included: Shift 0x10, Ctrl 0x11, Alt 0x12, Meta 0x5B); 0 for
// a key the table does not know.
uint8_t KeyCodeOfQtKey(int qtKey);
// The key sequence of a shortcut (empty for 0), and its display text ("" for 0).
QKeySequence ShortcutToKeySequence(TShortCut shortcut);
std::string ShortcutToTextOrEmpty(TShortCut shortcut);

// Whether a control uses a key press itself, so that no window shortcut may take it: the
// control is asked the way the toolkit asks before a shortcut fires (a text field keeps its
// letters, its editing keys and Ctrl+C; the script editor its bindings; a control of the program
// whatever it answers for), and the keys that Qt's lists, grids, buttons, combo and spin boxes
// move or click with without saying so are theirs too. A key the control does nothing with (F9
// in a text field) is free.
bool ControlUsesKey(QWidget* control, int qtKey, Qt::KeyboardModifiers modifiers);
// True while ControlUsesKey asks a control: the key filters of the window let that question pass.
bool IsAskingControlForKey();

class TCommand {
public:
  virtual ~TCommand() = default;
  std::string Caption;  // the stored path of captions joined by " > "
  // The caption this command was stored under before it was named in words (a button whose face
  // is an arrow): stored shortcuts and recent commands of that name still find it.
  std::string FormerCaption;
  TShortCut Shortcut = 0;
  TShortCut DefaultShortcut = 0;
  // When set, the shortcut fires only while this control has the focus.
  QPointer<QWidget> FocusControl;

  virtual std::string GetCaption() const { return Caption; }
  // Whether the command may run now, with the enabling of its menus brought up to date first.
  virtual bool IsEnabled() const = 0;
  virtual void Execute() = 0;
};

// A command made from a menu entry or a button: it runs the entry's or the button's own click.
class TControlCommand : public TCommand {
public:
  QPointer<QAction> Action;
  QPointer<QAbstractButton> Button;
  // The menus that lead to the entry, outermost first; their pop-up handlers set the enabling.
  std::vector<QPointer<QMenu>> Menus;
  // A click handler in place of the control's own (the toggles).
  std::function<void()> OnClick;

  bool IsEnabled() const override;
  void Execute() override;
};

// One of the recently used method lists, by position.
class TRecentMethodListCommand : public TCommand {
public:
  int32_t Index = 0;
  std::string Prefix;  // the open-project button's caption + " > " + "Recent"
  std::function<void(int32_t index)> OnExecute;

  std::string GetCaption() const override;
  bool IsEnabled() const override { return !GetCaption().empty(); }
  void Execute() override;
};

class TCommandPalette {
public:
  TCommandPalette();
  ~TCommandPalette();

  // ---- Building (the window calls these once, then Finish) ----
  // A caption with "&", "..." and ".." removed.
  static std::string CleanCaption(const std::string& caption);
  // Whether a caption holds a letter of any script.
  static bool HasLetter(const std::string& caption);
  // Nothing for an empty caption, "-", "More", "..." or a missing handler.
  TCommand* AddCommand(std::unique_ptr<TCommand> command, const std::string& prefix, const std::string& caption);
  // Every entry of a menu, through its submenus; entries whose caption is in leaveOut (or whose
  // object name is) are left out with their submenus.
  void AddMenu(const std::string& prefix, QMenu* menu, QWidget* focusControl,
               const std::vector<std::string>& leaveOut = {}, std::vector<QPointer<QMenu>> chain = {});
  // A button: its menu's entries under prefix > caption, or the button itself. A face without a
  // letter (an arrow) names nothing: the button's accessible name, else its hint, names it.
  void AddButton(const std::string& prefix, QAbstractButton* button, TShortCut shortcut = 0,
                 QWidget* focusControl = nullptr);
  // Restores Recent in its stored order and sorts the commands by caption, ignoring case.
  void Finish();

  // ---- Use ----
  const std::vector<std::unique_ptr<TCommand>>& Commands() const { return commands_; }
  const std::vector<TCommand*>& Recent() const { return recent_; }
  TCommand* FindByCaption(const std::string& caption) const;
  void UseCommand(TCommand* command);
  // The line between the recent commands and the others.
  static constexpr const char* kRecentSeparator = "--";
  // The palette's lines for a query: with an empty query the recent commands and "--" first;
  // then every enabled command whose caption holds the query's letters in order.
  std::vector<std::string> Lines(const std::string& query) const;
  // The command a key press runs: the first (in caption order) with that shortcut whose focus
  // control, if any, has the focus. Disabled ones are passed over.
  TCommand* CommandForShortcut(TShortCut shortcut, const QWidget* focus) const;
  // Whether any command has that shortcut (enabled or not).
  bool HasShortcut(TShortCut shortcut) const;

  // "keyboard.shortcuts": applied when it exists (menu entries show their shortcut, buttons show
  // it as their hint), and written with one member per command that differs from its default.
  void LoadShortcuts();
  void SaveShortcuts();
  // "commandpalette.recent": the Recent captions, most recent first.
  void SaveRecent() const;

private:
  std::vector<std::unique_ptr<TCommand>> commands_;
  std::vector<TCommand*> recent_;
  std::unordered_set<std::string> captions_;  // a command reached from two menus is listed once
};

}  // namespace zelv
