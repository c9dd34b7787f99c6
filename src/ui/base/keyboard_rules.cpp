#include "ui/base/keyboard_rules.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QWidget>
#include <algorithm>
#include <utility>
#include <vector>

#include "ui/base/focus_order.h"

namespace zelv {

namespace {

// A control that holds a value to give: anything but links, texts, buttons and check boxes.
bool IsField(const QWidget* widget) {
  return !qobject_cast<const QLabel*>(widget) && !qobject_cast<const QPushButton*>(widget) &&
         !qobject_cast<const QToolButton*>(widget) && !qobject_cast<const QCheckBox*>(widget);
}

// A push or tool button: what Space presses. Check boxes and choices keep Enter for their window
// (its default button).
bool IsPressButton(const QObject* object) {
  return qobject_cast<const QPushButton*>(object) || qobject_cast<const QToolButton*>(object);
}

bool IsEnterKey(const QKeyEvent* key) {
  if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
  return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
}

// Shift+F10, which opens the context menu in the desktop's other programs as the Menu key does;
// the toolkit leaves it to the program.
bool IsMenuKeyChord(const QKeyEvent* key) {
  return key->key() == Qt::Key_F10 && (key->modifiers() & ~Qt::KeypadModifier) == Qt::ShiftModifier;
}

// What the toolkit does for the Menu key: a context menu asked for by the keyboard, at the place
// the focused control gives for its text cursor (a list's current cell).
void OpenContextMenuByKey(QWidget* focus) {
  const QPoint at = focus->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
  QContextMenuEvent menu(QContextMenuEvent::Keyboard, at, focus->mapToGlobal(at), Qt::NoModifier);
  QCoreApplication::sendEvent(focus, &menu);
}

// A window the program opens over another (a dialog, a box, a menu, a wait window), as opposed
// to a main window or a tooltip.
bool IsOpenedWindow(const QWidget* widget) {
  if (!widget->isWindow()) return false;
  const Qt::WindowType type = widget->windowType();
  if (type == Qt::ToolTip || type == Qt::SplashScreen || type == Qt::Desktop) return false;
  return widget->parentWidget() || qobject_cast<const QDialog*>(widget) || qobject_cast<const QMenu*>(widget);
}

class TKeyboardRules : public QObject {
public:
  using QObject::QObject;

  // A control turned off or hidden with the keyboard on it (Move Down that took its method to the
  // bottom, Start that started, Remove that took the last entry, a panel that goes once its link
  // did its work): the toolkit hands the focus to the control made after it, which may stand
  // anywhere in the window and do anything on the next Space. Once the command is over, the place
  // goes to the nearest neighbour in reading order instead (back to the control itself when the
  // command brought it back), unless the command put the focus somewhere of its own meanwhile.
  void FocusChanged(QWidget* previous, QWidget* now) {
    if (restoring_ || !previous || (previous->isEnabled() && previous->isVisible())) return;
    QWidget* window = previous->window();
    if (window == previous || !window->isVisible() || !window->isEnabled()) return;
    if (now && now->window() != window) return;
    if (offControl_ && previous == landed_.data()) {
      // The neighbour the toolkit chose went too, in the same command.
      landed_ = now;
      return;
    }
    offControl_ = previous;
    landed_ = now;
    QTimer::singleShot(0, this, [this] { PlaceAfterTurnedOff(); });
  }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::KeyPress: {
        keyInput_ = true;
        auto* key = static_cast<QKeyEvent*>(event);
        if (IsMenuKeyChord(key) && watched == QApplication::focusWidget() && !QApplication::activePopupWidget()) {
          if (!key->isAutoRepeat()) OpenContextMenuByKey(static_cast<QWidget*>(watched));
          return true;
        }
        auto* button = qobject_cast<QAbstractButton*>(watched);
        if (!button || !IsPressButton(button) || !IsEnterKey(key) || !button->hasFocus()) break;
        // Enter presses the button the way Space does (a menu button opens its menu), once for a
        // key held down.
        if (!key->isAutoRepeat()) {
          QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
          QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
          const QPointer<QAbstractButton> alive(button);
          QCoreApplication::sendEvent(button, &press);
          if (alive) QCoreApplication::sendEvent(button, &release);
        }
        return true;
      }
      case QEvent::ShortcutOverride: {
        // A focused button takes its Enter before any shortcut of the window does.
        auto* button = qobject_cast<QAbstractButton*>(watched);
        if (button && IsPressButton(button) && button->hasFocus() && IsEnterKey(static_cast<QKeyEvent*>(event))) {
          event->accept();
          return true;
        }
        break;
      }
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
      case QEvent::ContextMenu:
        if (event->type() != QEvent::ContextMenu || static_cast<QContextMenuEvent*>(event)->reason() ==
                                                         QContextMenuEvent::Mouse)
          keyInput_ = false;
        break;
      case QEvent::FocusIn:
        if (auto* widget = qobject_cast<QWidget*>(watched)) FocusIn(widget, static_cast<QFocusEvent*>(event)->reason());
        break;
      case QEvent::Show:
        if (auto* widget = qobject_cast<QWidget*>(watched); widget && !event->spontaneous() && IsOpenedWindow(widget))
          Opened(widget);
        break;
      case QEvent::Hide:
        if (auto* widget = qobject_cast<QWidget*>(watched); widget && !event->spontaneous() && widget->isWindow())
          Closed(widget);
        break;
      case QEvent::EnabledChange:
      case QEvent::WindowActivate:
        // The control waits for its window to come back to life (a window it was disabled under).
        if (pending_ && (watched == pending_.data() || watched == pending_->window()))
          QTimer::singleShot(0, this, [this] { TryRestore(); });
        break;
      default:
        break;
    }
    return false;
  }

private:
  struct TOpened {
    const QWidget* Window;
    QPointer<QWidget> Focus;
  };

  void FocusIn(QWidget* widget, Qt::FocusReason reason) {
    if (restoring_) return;
    const bool chosen = reason == Qt::MouseFocusReason || reason == Qt::TabFocusReason ||
                        reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
    // The command or the user put the focus somewhere of their own: that is where it stays.
    if (pending_ && widget->window() == pending_->window() && (chosen || reason == Qt::OtherFocusReason))
      pending_ = nullptr;
    // The user moved in the window under a window that stays open (a tool window): that is the
    // place to come back to.
    if (chosen)
      for (TOpened& opened : opened_)
        if (opened.Focus && opened.Focus->window() == widget->window() && widget->window() != opened.Window)
          opened.Focus = widget;
    // A field a command gives the focus to is typed over, as after Tab.
    if (reason == Qt::OtherFocusReason) {
      if (auto* edit = qobject_cast<QLineEdit*>(widget); edit && !edit->isReadOnly())
        edit->selectAll();
      else if (auto* spin = qobject_cast<QAbstractSpinBox*>(widget); spin && !spin->isReadOnly())
        spin->selectAll();
    }
  }

  void Opened(QWidget* window) {
    if (auto* dialog = qobject_cast<QDialog*>(window)) ChooseOpeningFocus(dialog);
    if (auto* menu = qobject_cast<QMenu*>(window); menu && keyInput_) HighlightFirstItem(menu);
    for (const TOpened& opened : opened_)
      if (opened.Window == window) return;
    QWidget* focus = QApplication::focusWidget();
    if (!focus || focus->window() == window || !focus->isVisible()) {
      QWidget* owner = window->parentWidget() ? window->parentWidget()->window() : QApplication::activeWindow();
      focus = owner && owner != window ? owner->focusWidget() : nullptr;
    }
    if (!focus || focus->window() == window) return;
    opened_.push_back({window, focus});
    // A window freed while shown never sends its hide.
    connect(window, &QObject::destroyed, this, [this, window] { Closed(window); });
  }

  void Closed(const QWidget* window) {
    const auto found =
        std::find_if(opened_.begin(), opened_.end(), [window](const TOpened& o) { return o.Window == window; });
    if (found == opened_.end()) return;
    const QPointer<QWidget> focus = found->Focus;
    opened_.erase(found);
    if (!focus) return;
    pending_ = focus;
    TryRestore();
    // Not yet possible (its window is still disabled or hidden): once the window comes back.
    if (pending_) QTimer::singleShot(0, this, [this] { TryRestore(); });
  }

  void TryRestore() {
    QWidget* focus = pending_.data();
    if (!focus) return;
    if (!focus->isVisible()) {
      pending_ = nullptr;
      return;
    }
    if (!focus->isEnabled()) return;
    pending_ = nullptr;
    QWidget* window = focus->window();
    if (window->focusWidget() == focus && (focus->hasFocus() || !window->isActiveWindow())) return;
    restoring_ = true;
    focus->setFocus(Qt::OtherFocusReason);
    restoring_ = false;
  }

  // Only where the dialog would open on a link or a text: a dialog that chose its control, or
  // opens on a field or a choice anyway, keeps that.
  static void ChooseOpeningFocus(QDialog* dialog) {
    const QWidget* chosen = dialog->focusWidget();
    if (chosen && chosen != dialog) {
      if (!qobject_cast<const QLabel*>(chosen)) return;
    } else {
      const std::vector<QWidget*> stops = ReadingOrder(dialog);
      const QWidget* first = stops.empty() ? nullptr : stops.front();
      if (!qobject_cast<const QLabel*>(first) && !qobject_cast<const QLabel*>(FirstInFocusChain(dialog))) return;
    }
    if (QWidget* target = OpeningFocusOf(dialog)) target->setFocus(Qt::OtherFocusReason);
  }

  // The control the toolkit opens a window on when nothing was chosen.
  static QWidget* FirstInFocusChain(QWidget* window) {
    for (QWidget* widget = window->nextInFocusChain(); widget && widget != window; widget = widget->nextInFocusChain())
      if ((widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && widget->isVisibleTo(window) &&
          widget->isEnabled() && !widget->focusProxy())
        return widget;
    return nullptr;
  }

  static void HighlightFirstItem(QMenu* menu) {
    // As the Down key lights it: a submenu behind the first item stays closed until Right or Enter
    // opens it. While the menu is still being shown, lighting such an item opens its submenu
    // too; that one waits until the menu has placed itself.
    const auto highlight = [](QMenu* shown, bool showing) {
      if (shown->activeAction()) return;
      for (QAction* action : shown->actions())
        if (!action->isSeparator() && action->isVisible() && action->isEnabled()) {
          if (showing && action->menu()) return;
          QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
          QCoreApplication::sendEvent(shown, &down);
          return;
        }
    };
    highlight(menu, true);
    // Again once the menu has placed itself, should opening it have cleared the highlight.
    const QPointer<QMenu> alive(menu);
    QTimer::singleShot(0, menu, [alive, highlight] {
      if (alive && alive->isVisible()) highlight(alive.data(), false);
    });
  }

  void PlaceAfterTurnedOff() {
    const QPointer<QWidget> gone = std::exchange(offControl_, nullptr);
    const QPointer<QWidget> landed = std::exchange(landed_, nullptr);
    if (!gone || QApplication::focusWidget() != landed.data()) return;
    QWidget* window = gone->window();
    if (window == gone || !window->isVisible() || !window->isEnabled() || (landed && landed->window() != window))
      return;
    QWidget* place = gone.data();
    if (!gone->isVisible() || !gone->isEnabled()) {
      // Where it stood: the control, or the outermost panel around it that went off or out of
      // sight with it.
      QWidget* marker = gone.data();
      for (QWidget* part = gone; part && part != window; part = part->parentWidget())
        if (part->isHidden() || !part->isEnabled()) marker = part;
      place = NearestStop(window, marker);
    }
    if (place) place->setFocus(Qt::OtherFocusReason);
  }

  std::vector<TOpened> opened_;
  QPointer<QWidget> pending_;
  QPointer<QWidget> offControl_;  // turned off under the keyboard, waiting for its command to end
  QPointer<QWidget> landed_;      // where the toolkit put the focus instead
  bool restoring_ = false;
  bool keyInput_ = false;
};

QPointer<TKeyboardRules> gRules;

}  // namespace

QWidget* OpeningFocusOf(QDialog* dialog) {
  if (!dialog) return nullptr;
  const std::vector<QWidget*> stops = ReadingOrder(dialog);
  for (QWidget* stop : stops)
    if (IsField(stop)) return stop;
  for (QPushButton* button : dialog->findChildren<QPushButton*>())
    if (button->isDefault() && button->isVisibleTo(dialog) && button->isEnabled() &&
        button->focusPolicy() != Qt::NoFocus)
      return button;
  for (QWidget* stop : stops)
    if (!qobject_cast<QLabel*>(stop)) return stop;
  return nullptr;
}

void InstallKeyboardRules() {
  if (!qApp || gRules) return;
  gRules = new TKeyboardRules(qApp);
  qApp->installEventFilter(gRules);
  QObject::connect(qApp, &QApplication::focusChanged, gRules,
                   [](QWidget* previous, QWidget* now) { gRules->FocusChanged(previous, now); });
}

}  // namespace zelv
