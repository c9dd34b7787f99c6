#include "ui/base/focus_order.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QButtonGroup>
#include <QColorDialog>
#include <QComboBox>
#include <QFontDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QWidget>
#include <QWizard>
#include <Qsci/qsciscintilla.h>
#include <algorithm>

namespace zelv {

namespace {

// The chosen button of the group of choices that button belongs to (an exclusive button group,
// or the buttons of one parent that exclude each other), when button is not the chosen one.
QAbstractButton* ChosenInstead(const QAbstractButton* button) {
  if (!button || !button->isCheckable() || button->isChecked()) return nullptr;
  if (QButtonGroup* group = button->group()) {
    QAbstractButton* chosen = group->exclusive() ? group->checkedButton() : nullptr;
    return chosen && chosen->isVisibleTo(chosen->window()) && chosen->isEnabled() ? chosen : nullptr;
  }
  if (!button->autoExclusive() || !button->parentWidget()) return nullptr;
  for (QObject* object : button->parentWidget()->children()) {
    auto* other = qobject_cast<QAbstractButton*>(object);
    if (other && other != button && other->autoExclusive() && !other->group() && other->isChecked() &&
        other->metaObject() == button->metaObject() && !other->isHidden() && other->isEnabled())
      return other;
  }
  return nullptr;
}

// A group of choices is one stop, at its chosen button (the arrow keys move inside it).
bool IsStop(const QWidget* widget) {
  return (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !widget->focusProxy() && widget->isEnabled() &&
         !ChosenInstead(qobject_cast<const QAbstractButton*>(widget));
}

// A widget whose insides are its own business: the stop is the widget itself. A tab bar's
// scroll arrows are parts of it that its own arrow keys stand for.
bool IsWhole(const QWidget* widget) {
  if (qobject_cast<const QAbstractScrollArea*>(widget)) return !qobject_cast<const QScrollArea*>(widget);
  return qobject_cast<const QAbstractSpinBox*>(widget) || qobject_cast<const QComboBox*>(widget) ||
         qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTabBar*>(widget);
}

// Ctrl+Tab (Ctrl+Shift+Tab) turns the page of the innermost tabbed panel around focus that has
// another page to turn to, as the panel does when the key reaches it; a control on the page must
// not swallow it first (a closed combo box takes it for its type-ahead). False when no panel
// around focus inside root turned a page.
bool TurnPageAround(QWidget* root, QWidget* focus, int key, Qt::KeyboardModifiers modifiers) {
  for (QWidget* outer = focus; outer && outer != root; outer = outer->parentWidget()) {
    auto* tabs = qobject_cast<QTabWidget*>(outer->parentWidget());
    if (!tabs || !tabs->isVisible() || tabs->count() < 2) continue;
    const int before = tabs->currentIndex();
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QCoreApplication::sendEvent(tabs, &press);
    if (tabs->currentIndex() != before) return true;
  }
  return false;
}

// The shown children of a widget as they read: rows from top to bottom, each from left to right.
// A child belongs to a row when it starts above the middle of the row's first child, so that
// controls of different heights on one line (a button, a smaller tool button) read as one row,
// and a tall control beside a column of small ones comes before the column.
// marker, when given, stands among them even when hidden, where it was last shown.
std::vector<QWidget*> ChildrenAsTheyRead(const QWidget* parent, const QWidget* marker = nullptr) {
  std::vector<QWidget*> children;
  for (QObject* object : parent->children()) {
    auto* child = qobject_cast<QWidget*>(object);
    if (child && !child->isWindow() && (!child->isHidden() || child == marker)) children.push_back(child);
  }
  const auto byTop = [](const QWidget* a, const QWidget* b) {
    const QRect ra = a->geometry(), rb = b->geometry();
    return ra.top() != rb.top() ? ra.top() < rb.top() : ra.left() < rb.left();
  };
  const auto byLeft = [](const QWidget* a, const QWidget* b) {
    const QRect ra = a->geometry(), rb = b->geometry();
    return ra.left() != rb.left() ? ra.left() < rb.left() : ra.top() < rb.top();
  };
  std::stable_sort(children.begin(), children.end(), byTop);
  for (size_t start = 0; start < children.size();) {
    const QRect first = children[start]->geometry();
    const int middle = first.top() + std::max(1, first.height() / 2);
    size_t end = start + 1;
    while (end < children.size() && children[end]->geometry().top() < middle) ++end;
    std::stable_sort(children.begin() + static_cast<std::ptrdiff_t>(start),
                     children.begin() + static_cast<std::ptrdiff_t>(end), byLeft);
    start = end;
  }
  return children;
}

// marker, when given, takes its place among the stops whether it is one or not (turned off or
// hidden); nothing inside it counts.
void Collect(const QWidget* widget, std::vector<QWidget*>& stops, const QWidget* marker = nullptr) {
  for (QWidget* child : ChildrenAsTheyRead(widget, marker)) {
    if (child == marker) {
      stops.push_back(child);
      continue;
    }
    // A scrolled panel is a stop of its own only when nothing inside it is: its fields come into
    // view as they get the focus, and the panel itself would be a stop that shows nothing.
    if (qobject_cast<const QScrollArea*>(child)) {
      const size_t before = stops.size();
      Collect(child, stops, marker);
      if (stops.size() == before && IsStop(child)) stops.push_back(child);
      continue;
    }
    if (IsStop(child)) stops.push_back(child);
    if (!IsWhole(child)) Collect(child, stops, marker);
  }
}

// Why the focus moved last: the toolkit tells the widget that gets it before it tells anyone
// which widget had it.
Qt::FocusReason gLastFocusReason = Qt::OtherFocusReason;

// Sees the key presses of the whole program before its controls.
class TReadingOrderTab : public QObject {
public:
  using QObject::QObject;

protected:
  bool eventFilter(QObject* target, QEvent* event) override {
    if (event->type() == QEvent::FocusIn) {
      gLastFocusReason = static_cast<QFocusEvent*>(event)->reason();
      return false;
    }
    if (event->type() == QEvent::MouseButtonPress) {
      // A button that takes the focus only by Tab (a tool button) would leave the keyboard's
      // place where it was, or on the scrolled bar around it: the place goes where the mouse
      // acted, and Tab goes on from there.
      auto* button = qobject_cast<QAbstractButton*>(target);
      if (button && IsStop(button) && !(button->focusPolicy() & Qt::ClickFocus) && button->isVisible() &&
          !QApplication::activePopupWidget())
        button->setFocus(Qt::MouseFocusReason);
      return false;
    }
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab) return false;
    QWidget* focus = QApplication::focusWidget();
    // Once per press: where it arrives first, at the focused control.
    if (!focus || target != focus || QApplication::activePopupWidget()) return false;
    QWidget* window = focus->window();
    if (qobject_cast<QColorDialog*>(window) || qobject_cast<QFontDialog*>(window) || qobject_cast<QWizard*>(window))
      return false;
    return HandleTabKey(window, focus, key->key(), key->modifiers());
  }
};

}  // namespace

std::vector<QWidget*> ReadingOrder(QWidget* root) {
  std::vector<QWidget*> stops;
  if (root) Collect(root, stops);
  return stops;
}

QWidget* NextInReadingOrder(QWidget* root, QWidget* current, bool forward) {
  const std::vector<QWidget*> stops = ReadingOrder(root);
  if (stops.empty()) return nullptr;
  const auto count = static_cast<std::ptrdiff_t>(stops.size());
  // The stop the focus is in: current itself, or the grid or box it is part of.
  std::ptrdiff_t at = -1;
  for (const QWidget* widget = current; widget && at < 0 && widget != root; widget = widget->parentWidget()) {
    const auto found = std::find(stops.begin(), stops.end(), widget);
    if (found != stops.end()) at = found - stops.begin();
  }
  if (at < 0) return forward ? stops.front() : stops.back();
  return stops[static_cast<size_t>((at + (forward ? 1 : count - 1)) % count)];
}

QWidget* NearestStop(QWidget* root, QWidget* gone) {
  if (!root || !gone || !root->isAncestorOf(gone)) return nullptr;
  for (QWidget* group = gone->parentWidget(); group; group = group->parentWidget()) {
    std::vector<QWidget*> stops;
    Collect(group, stops, gone);
    const auto at = std::find(stops.begin(), stops.end(), gone);
    if (at != stops.end()) {
      if (at + 1 != stops.end()) return *(at + 1);
      if (at != stops.begin()) return *(at - 1);
    }
    if (group == root) break;
  }
  return nullptr;
}

bool KeepsTabKey(const QWidget* widget) {
  for (const QWidget* part = widget; part && !part->isWindow(); part = part->parentWidget()) {
    // A grid whose cells are edited moves on to the next cell (so does its open cell editor); in
    // a grid that is only read, cell by cell leads nowhere.
    if (const auto* view = qobject_cast<const QAbstractItemView*>(part))
      return view->tabKeyNavigation() && view->editTriggers() != QAbstractItemView::NoEditTriggers;
    if (const auto* edit = qobject_cast<const QPlainTextEdit*>(part)) return !edit->tabChangesFocus() && !edit->isReadOnly();
    if (const auto* edit = qobject_cast<const QTextEdit*>(part)) return !edit->tabChangesFocus() && !edit->isReadOnly();
    if (const auto* editor = qobject_cast<const QsciScintilla*>(part)) return !editor->isReadOnly();
  }
  return false;
}

bool MoveFocusInReadingOrder(QWidget* root, bool forward) {
  QWidget* next = NextInReadingOrder(root, QApplication::focusWidget(), forward);
  if (!next) return false;
  next->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  // A field inside a scrolled panel (a method's settings) comes into view.
  for (QWidget* outer = next->parentWidget(); outer && outer != root; outer = outer->parentWidget())
    if (auto* scroller = qobject_cast<QScrollArea*>(outer)) scroller->ensureWidgetVisible(next);
  return true;
}

bool HandleTabKey(QWidget* root, QWidget* focus, int key, Qt::KeyboardModifiers modifiers) {
  if (key != Qt::Key_Tab && key != Qt::Key_Backtab) return false;
  if (modifiers & (Qt::AltModifier | Qt::MetaModifier)) return false;
  // Ctrl+Tab is only the way out of a control that keeps plain Tab; elsewhere it stays what it
  // was (the next page of a tabbed dialog).
  const bool ctrl = modifiers & Qt::ControlModifier;
  if (ctrl && !KeepsTabKey(focus)) return TurnPageAround(root, focus, key, modifiers);
  if (KeepsTabKey(focus) != ctrl) return false;
  MoveFocusInReadingOrder(root, key == Qt::Key_Tab && !(modifiers & Qt::ShiftModifier));
  return true;
}

void FocusChosenChoice(QWidget* previous, QWidget* now) {
  auto* button = qobject_cast<QAbstractButton*>(now);
  QAbstractButton* chosen = ChosenInstead(button);
  // A click picks the button it lands on; moving inside the group (the arrow keys) is the
  // group's own business.
  if (!chosen || gLastFocusReason == Qt::MouseFocusReason) return;
  if (auto* from = qobject_cast<QAbstractButton*>(previous); from && (from == chosen || ChosenInstead(from) == chosen))
    return;
  chosen->setFocus(Qt::TabFocusReason);
}

void InstallReadingOrderTab() {
  static QPointer<QObject> installed;
  if (!qApp || installed) return;
  installed = new TReadingOrderTab(qApp);
  qApp->installEventFilter(installed);
  // A window opens, or the focus comes into a group of choices, on what is chosen there.
  QObject::connect(qApp, &QApplication::focusChanged, installed,
                   [](QWidget* previous, QWidget* now) { FocusChosenChoice(previous, now); });
}

}  // namespace zelv
