#include "ui/base/command_palette.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QButtonGroup>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QTabBar>
#include <QMenu>
#include <QToolButton>
#include <QWidget>
#include <algorithm>
#include <array>
#include <cctype>
#include <unordered_set>

#include "core/config.h"
#include "core/lang.h"
#include "core/merge_sort.h"
#include "core/text_utils.h"
#include "core/utf8.h"
#include "platform/paths.h"

namespace zelv {

namespace {

constexpr size_t kMaxRecent = 5;

// Keys whose code is not their own character, in the codes the stored shortcuts use. Where two
// keys share a code (Return and Enter), the first is the one a shortcut shows.
struct TKeyCode {
  int QtKey;
  uint8_t Code;
};
constexpr TKeyCode kKeyCodes[] = {
    {Qt::Key_Backspace, 0x08},   {Qt::Key_Tab, 0x09},          {Qt::Key_Backtab, 0x09},
    {Qt::Key_Return, 0x0D},      {Qt::Key_Enter, 0x0D},        {Qt::Key_Pause, 0x13},
    {Qt::Key_Escape, 0x1B},      {Qt::Key_Space, 0x20},        {Qt::Key_PageUp, 0x21},
    {Qt::Key_PageDown, 0x22},    {Qt::Key_End, 0x23},          {Qt::Key_Home, 0x24},
    {Qt::Key_Left, 0x25},        {Qt::Key_Up, 0x26},           {Qt::Key_Right, 0x27},
    {Qt::Key_Down, 0x28},        {Qt::Key_Print, 0x2C},        {Qt::Key_Insert, 0x2D},
    {Qt::Key_Delete, 0x2E},      {Qt::Key_Semicolon, 0xBA},    {Qt::Key_Colon, 0xBA},
    {Qt::Key_Equal, 0xBB},       {Qt::Key_Plus, 0xBB},         {Qt::Key_Comma, 0xBC},
    {Qt::Key_Less, 0xBC},        {Qt::Key_Minus, 0xBD},        {Qt::Key_Underscore, 0xBD},
    {Qt::Key_Period, 0xBE},      {Qt::Key_Greater, 0xBE},      {Qt::Key_Slash, 0xBF},
    {Qt::Key_Question, 0xBF},    {Qt::Key_QuoteLeft, 0xC0},    {Qt::Key_AsciiTilde, 0xC0},
    {Qt::Key_BracketLeft, 0xDB}, {Qt::Key_BraceLeft, 0xDB},    {Qt::Key_Backslash, 0xDC},
    {Qt::Key_Bar, 0xDC},         {Qt::Key_BracketRight, 0xDD}, {Qt::Key_BraceRight, 0xDD},
    {Qt::Key_Apostrophe, 0xDE},  {Qt::Key_QuoteDbl, 0xDE},
    // The modifier keys themselves: only the capture dialog makes them the key of a shortcut.
    {Qt::Key_Shift, 0x10},       {Qt::Key_Control, 0x11},      {Qt::Key_Alt, 0x12},
    {Qt::Key_Meta, 0x5B},
};
constexpr uint8_t kF1 = 0x70;
constexpr int kFunctionKeys = 24;

uint8_t KeyCode(int qtKey) {
  if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9))
    return static_cast<uint8_t>(qtKey);
  if (qtKey >= Qt::Key_F1 && qtKey < Qt::Key_F1 + kFunctionKeys) return static_cast<uint8_t>(kF1 + (qtKey - Qt::Key_F1));
  for (const TKeyCode& entry : kKeyCodes)
    if (entry.QtKey == qtKey) return entry.Code;
  return 0;
}

int QtKeyOf(uint8_t code) {
  if ((code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9')) return code;
  if (code >= kF1 && code < kF1 + kFunctionKeys) return Qt::Key_F1 + (code - kF1);
  for (const TKeyCode& entry : kKeyCodes)
    if (entry.Code == code) return entry.QtKey;
  return 0;
}

void ReplaceAll(std::string& text, const std::string& what) {
  for (size_t at; (at = text.find(what)) != std::string::npos;) text.erase(at, what.size());
}

std::string Joined(const std::string& prefix, const std::string& caption) {
  return prefix.empty() ? caption : prefix + " > " + caption;
}

bool IsLeftOut(const QAction* action, const std::vector<std::string>& leaveOut) {
  const std::string caption = TCommandPalette::CleanCaption(action->text().toStdString());
  const std::string name = action->objectName().toStdString();
  const std::string menuName = action->menu() ? action->menu()->objectName().toStdString() : std::string();
  for (const std::string& entry : leaveOut)
    if (entry == caption || entry == name || (!menuName.empty() && entry == menuName)) return true;
  return false;
}

bool IsWordByte(char c) {
  // Bytes of multi-byte UTF-8 characters count as letters.
  const auto u = static_cast<unsigned char>(c);
  return u >= 0x80 || std::isalnum(u);
}

// How well a caption (lower-cased) matches the query (lower-cased), best first: 0 when the
// command's own name (after the last " > ") is the query, 1 when its name begins with it, 2 when
// the query stands anywhere as whole words, 3 when it begins a word, else 4: a command whose name
// begins with what is typed stays ahead as the user types on. An empty query ranks all alike.
size_t MatchRank(const std::string& caption, const std::string& query) {
  if (query.empty()) return 0;
  const size_t arrow = caption.rfind(" > ");
  const size_t nameAt = arrow == std::string::npos ? 0 : arrow + 3;
  if (caption.compare(nameAt, std::string::npos, query) == 0) return 0;
  size_t best = 4;
  for (size_t at = caption.find(query); at != std::string::npos; at = caption.find(query, at + 1)) {
    const bool starts = at == 0 || !IsWordByte(caption[at - 1]) || !IsWordByte(query.front());
    if (!starts) continue;
    const size_t end = at + query.size();
    const bool ends = end == caption.size() || !IsWordByte(caption[end]) || !IsWordByte(query.back());
    if (at == nameAt) return 1;
    best = std::min<size_t>(best, ends ? 2 : 3);
  }
  return best;
}

int gAskingForKey = 0;

bool IsMovingKey(int key) {
  switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
      return true;
    default:
      return false;
  }
}

bool IsClickingKey(int key) { return key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter; }

// A key that types a character (Qt gives those their Unicode value).
bool IsCharacterKey(int key) { return key >= Qt::Key_Space && key < Qt::Key_Escape; }

// The keys Qt's own controls use in their key handlers without claiming them beforehand.
bool QtControlUsesKey(const QWidget* control, int key, Qt::KeyboardModifiers modifiers) {
  if (modifiers & (Qt::ControlModifier | Qt::AltModifier)) return false;
  if (const auto* view = qobject_cast<const QAbstractItemView*>(control)) {
    // Moving and selecting, opening an item, the search by the first letters, editing a cell.
    return IsMovingKey(key) || IsClickingKey(key) || IsCharacterKey(key) || key == Qt::Key_Delete ||
           (key == Qt::Key_F2 && (view->editTriggers() & QAbstractItemView::EditKeyPressed));
  }
  if (qobject_cast<const QAbstractSpinBox*>(control) || qobject_cast<const QAbstractSlider*>(control) ||
      qobject_cast<const QTabBar*>(control))
    return IsMovingKey(key);
  if (qobject_cast<const QComboBox*>(control)) return IsMovingKey(key) || IsClickingKey(key) || IsCharacterKey(key);
  if (const auto* button = qobject_cast<const QAbstractButton*>(control))
    return IsClickingKey(key) || (IsMovingKey(key) && (button->autoExclusive() || button->group()));
  return false;
}

}  // namespace

bool ControlUsesKey(QWidget* control, int qtKey, Qt::KeyboardModifiers modifiers) {
  if (!control) return false;
  if (QtControlUsesKey(control, qtKey, modifiers)) return true;
  QString text;
  if (IsCharacterKey(qtKey) && !(modifiers & (Qt::ControlModifier | Qt::AltModifier))) {
    text = QChar(qtKey);
    text = modifiers & Qt::ShiftModifier ? text.toUpper() : text.toLower();
  }
  QKeyEvent question(QEvent::ShortcutOverride, qtKey, modifiers, text);
  question.setAccepted(false);
  struct TAsking {
    TAsking() { ++gAskingForKey; }
    ~TAsking() { --gAskingForKey; }
  } asking;
  QCoreApplication::sendEvent(control, &question);
  return question.isAccepted();
}

bool IsAskingControlForKey() { return gAskingForKey > 0; }

uint8_t KeyCodeOfQtKey(int qtKey) { return KeyCode(qtKey); }

TShortCut ShortcutFromKey(int qtKey, Qt::KeyboardModifiers modifiers) {
  if (qtKey == Qt::Key_Shift || qtKey == Qt::Key_Control || qtKey == Qt::Key_Alt || qtKey == Qt::Key_Meta) return 0;
  const uint8_t code = KeyCode(qtKey);
  if (code == 0) return 0;
  TShortCut shortcut = code;
  if (modifiers & Qt::ShiftModifier) shortcut |= scShift;
  if (modifiers & Qt::ControlModifier) shortcut |= scCtrl;
  if (modifiers & Qt::AltModifier) shortcut |= scAlt;
  return shortcut;
}

QKeySequence ShortcutToKeySequence(TShortCut shortcut) {
  const int key = QtKeyOf(static_cast<uint8_t>(shortcut & 0xFF));
  if (shortcut == 0 || key == 0) return {};
  Qt::KeyboardModifiers modifiers;
  if (shortcut & scShift) modifiers |= Qt::ShiftModifier;
  if (shortcut & scCtrl) modifiers |= Qt::ControlModifier;
  if (shortcut & scAlt) modifiers |= Qt::AltModifier;
  return QKeySequence(QKeyCombination(modifiers, static_cast<Qt::Key>(key)));
}

std::string ShortcutToTextOrEmpty(TShortCut shortcut) {
  return ShortcutToKeySequence(shortcut).toString(QKeySequence::PortableText).toStdString();
}

// ---- Commands

bool TControlCommand::IsEnabled() const {
  for (const QPointer<QMenu>& menu : Menus) {
    if (!menu) return false;
    // The menu's pop-up handler sets its entries' enabling, as if it were opened now.
    emit menu->aboutToShow();
    if (!menu->isEnabled()) return false;
  }
  if (OnClick) return !Button || Button->isEnabled();
  if (Action) return Action->isEnabled() && Action->isVisible();
  if (Button) return Button->isEnabled();
  return false;
}

void TControlCommand::Execute() {
  if (OnClick)
    OnClick();
  else if (Action)
    Action->trigger();
  else if (Button)
    Button->click();
}

std::string TRecentMethodListCommand::GetCaption() const {
  const auto& recent = Config.RecentMethods;
  if (Index < 0 || static_cast<size_t>(Index) >= recent.size() || recent[static_cast<size_t>(Index)].empty()) return {};
  return Prefix + " > " + platform::ExtractFileName(recent[static_cast<size_t>(Index)]);
}

void TRecentMethodListCommand::Execute() {
  if (OnExecute) OnExecute(Index);
}

// ---- The list

TCommandPalette::TCommandPalette() = default;
TCommandPalette::~TCommandPalette() = default;

std::string TCommandPalette::CleanCaption(const std::string& caption) {
  std::string text = caption;
  ReplaceAll(text, "&");
  ReplaceAll(text, "...");
  ReplaceAll(text, "..");
  // A tab separates an entry's own shortcut text in a menu.
  const size_t tab = text.find('\t');
  if (tab != std::string::npos) text.resize(tab);
  return text;
}

bool TCommandPalette::HasLetter(const std::string& caption) {
  const QString text = QString::fromStdString(caption);
  return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetter(); });
}

TCommand* TCommandPalette::AddCommand(std::unique_ptr<TCommand> command, const std::string& prefix,
                                      const std::string& caption) {
  if (caption.empty() || caption == "-" || caption == TLang::Translate("More") || caption == "...") return nullptr;
  command->Caption = CleanCaption(Joined(prefix, caption));
  if (!captions_.insert(command->Caption).second) return nullptr;
  command->DefaultShortcut = command->Shortcut;
  commands_.push_back(std::move(command));
  return commands_.back().get();
}

void TCommandPalette::AddMenu(const std::string& prefix, QMenu* menu, QWidget* focusControl,
                              const std::vector<std::string>& leaveOut, std::vector<QPointer<QMenu>> chain) {
  if (!menu) return;
  chain.emplace_back(menu);
  for (QAction* action : menu->actions()) {
    if (action->isSeparator() || IsLeftOut(action, leaveOut)) continue;
    const std::string caption = action->text().toStdString();
    if (QMenu* sub = action->menu()) {
      AddMenu(CleanCaption(Joined(prefix, caption)), sub, focusControl, leaveOut, chain);
      continue;
    }
    auto command = std::make_unique<TControlCommand>();
    command->Action = action;
    command->Menus = chain;
    command->FocusControl = focusControl;
    command->Shortcut = ShortcutFromKey(action->shortcut().isEmpty() ? 0 : action->shortcut()[0].key(),
                                        action->shortcut().isEmpty() ? Qt::NoModifier
                                                                     : action->shortcut()[0].keyboardModifiers());
    AddCommand(std::move(command), prefix, caption);
  }
}

void TCommandPalette::AddButton(const std::string& prefix, QAbstractButton* button, TShortCut shortcut,
                                QWidget* focusControl) {
  if (!button) return;
  const std::string face = button->text().toStdString();
  std::string caption = face;
  if (!HasLetter(caption)) {
    for (const QString& name : {button->accessibleName(), button->toolTip()})
      if (HasLetter(name.toStdString())) {
        caption = name.toStdString();
        break;
      }
  }
  if (caption.empty()) return;
  auto* tool = qobject_cast<QToolButton*>(button);
  if (tool && tool->menu()) {
    AddMenu(CleanCaption(Joined(prefix, caption)), tool->menu(), focusControl);
    return;
  }
  auto command = std::make_unique<TControlCommand>();
  command->Button = button;
  command->FocusControl = focusControl;
  command->Shortcut = shortcut;
  if (!face.empty() && caption != face) command->FormerCaption = CleanCaption(Joined(prefix, face));
  AddCommand(std::move(command), prefix, caption);
}

void TCommandPalette::Finish() {
  // Recent comes back in its stored order: most recently used first.
  recent_.clear();
  for (const std::string& caption : Config.RecentCommands) {
    for (const auto& command : commands_) {
      if (command->Caption != caption && (command->FormerCaption.empty() || command->FormerCaption != caption)) continue;
      if (std::find(recent_.begin(), recent_.end(), command.get()) == recent_.end() && recent_.size() < kMaxRecent)
        recent_.push_back(command.get());
      break;
    }
  }
  // The recent method lists come after the program's own commands, in their own order: their
  // captions are file names that change while the list stays as built (an entry without a file
  // yet has an empty caption, which would sort first).
  MergeSortStable(commands_, [](const std::unique_ptr<TCommand>& a, const std::unique_ptr<TCommand>& b) {
    const bool aRecent = dynamic_cast<const TRecentMethodListCommand*>(a.get()) != nullptr;
    const bool bRecent = dynamic_cast<const TRecentMethodListCommand*>(b.get()) != nullptr;
    if (aRecent != bRecent) return bRecent ? -1 : 1;
    if (aRecent) return 0;
    return CompareTextIgnoringCase(a->GetCaption(), b->GetCaption());
  });
}

TCommand* TCommandPalette::FindByCaption(const std::string& caption) const {
  if (caption.empty()) return nullptr;
  for (const auto& command : commands_)
    if (command->GetCaption() == caption) return command.get();
  return nullptr;
}

void TCommandPalette::UseCommand(TCommand* command) {
  if (!command) return;
  const auto it = std::find(recent_.begin(), recent_.end(), command);
  if (it != recent_.end()) recent_.erase(it);
  recent_.insert(recent_.begin(), command);
  if (recent_.size() > kMaxRecent) recent_.resize(kMaxRecent);
}

std::vector<std::string> TCommandPalette::Lines(const std::string& query) const {
  const std::string q = Utf8LowerCase(query);
  std::vector<std::string> lines;
  if (q.empty() && !recent_.empty()) {
    for (TCommand* command : recent_)
      if (!command->GetCaption().empty() && command->IsEnabled()) lines.push_back(command->GetCaption());
    lines.push_back(kRecentSeparator);
  }
  // The best match comes first, and the order depends on the query alone, so that it holds still
  // while the user types: "replace" gives "Add method > Replace" before "Add method > List
  // replace", then captions that hold it as a word, then those where a word begins with it, then
  // the scattered letters. Recent use only orders equal matches; the rest keep the list's order.
  struct TRanked {
    size_t Rank;
    size_t Recency;  // place in Recent, or past its end
    std::string Caption;
  };
  std::vector<TRanked> ranked;
  for (const auto& command : commands_) {
    const std::string caption = command->GetCaption();
    if (caption.empty() || !command->IsEnabled()) continue;
    const std::string lower = Utf8LowerCase(caption);
    if (!IsSubsequence(lower, q)) continue;
    const size_t recency =
        static_cast<size_t>(std::find(recent_.begin(), recent_.end(), command.get()) - recent_.begin());
    ranked.push_back({MatchRank(lower, q), recency, caption});
  }
  MergeSortStable(ranked, [](const TRanked& a, const TRanked& b) {
    if (a.Rank != b.Rank) return a.Rank < b.Rank ? -1 : 1;
    if (a.Recency != b.Recency) return a.Recency < b.Recency ? -1 : 1;
    return 0;
  });
  for (TRanked& entry : ranked) lines.push_back(std::move(entry.Caption));
  return lines;
}

TCommand* TCommandPalette::CommandForShortcut(TShortCut shortcut, const QWidget* focus) const {
  if (shortcut == 0) return nullptr;
  for (const auto& command : commands_) {
    if (command->Shortcut != shortcut) continue;
    if (command->FocusControl && command->FocusControl != focus) continue;
    if (command->GetCaption().empty() || !command->IsEnabled()) continue;
    return command.get();
  }
  return nullptr;
}

bool TCommandPalette::HasShortcut(TShortCut shortcut) const {
  if (shortcut == 0) return false;
  for (const auto& command : commands_)
    if (command->Shortcut == shortcut) return true;
  return false;
}

void TCommandPalette::LoadShortcuts() {
  if (!Config.KeyboardShortcuts) return;
  const TJSONObject& stored = *Config.KeyboardShortcuts;
  for (const auto& command : commands_) {
    auto it = stored.is_object() ? stored.find(command->Caption) : stored.end();
    if (it == stored.end() && !command->FormerCaption.empty() && stored.is_object())
      it = stored.find(command->FormerCaption);
    command->Shortcut = it != stored.end() && it->is_number_integer()
                            ? static_cast<TShortCut>(it->get<int64_t>() & 0xFFFF)
                            : command->DefaultShortcut;
    auto* control = dynamic_cast<TControlCommand*>(command.get());
    if (!control) continue;
    const QString text = QString::fromStdString(ShortcutToTextOrEmpty(command->Shortcut));
    if (control->Action) {
      control->Action->setShortcut(ShortcutToKeySequence(command->Shortcut));
    } else if (control->Button) {
      QString hint = command->Shortcut != 0 ? "(" + text + ")" : QString();
      // A button whose face is a symbol keeps its name in the hint: nothing else says what it does.
      const QString name = control->Button->accessibleName();
      if (!HasLetter(control->Button->text().toStdString()) && !name.isEmpty())
        hint = hint.isEmpty() ? name : name + " " + hint;
      control->Button->setToolTip(hint);
    }
  }
}

void TCommandPalette::SaveShortcuts() {
  if (!Config.KeyboardShortcuts || !Config.KeyboardShortcuts->is_object()) Config.KeyboardShortcuts = TJSONObject::object();
  TJSONObject& stored = *Config.KeyboardShortcuts;
  for (const auto& command : commands_) {
    // A member under the former name has been read; from now on the command's own name holds it.
    if (!command->FormerCaption.empty()) stored.erase(command->FormerCaption);
    if (command->Shortcut == command->DefaultShortcut)
      stored.erase(command->Caption);
    else
      stored[command->Caption] = static_cast<int64_t>(command->Shortcut);
  }
}

void TCommandPalette::SaveRecent() const {
  Config.RecentCommands.clear();
  for (const TCommand* command : recent_) Config.RecentCommands.push_back(command->Caption);
}

}  // namespace zelv
