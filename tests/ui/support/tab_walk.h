// Walking Tab round a window as a user does: every control that a click acts on (buttons, check
// boxes, choices, combo boxes, fields, lists and grids, tab bars, links) is reached, and the walk
// comes back to where it started without leaving the window or sticking on one control.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <Qsci/qsciscintilla.h>
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "ui/base/app_gui_helper.h"
#include "ui/base/focus_order.h"

namespace zelv::test {

inline std::string WalkName(const QWidget* widget) {
  if (!widget) return "<none>";
  const std::string kind = widget->metaObject()->className();
  return widget->objectName().isEmpty() ? kind : widget->objectName().toStdString() + " (" + kind + ")";
}

// Part of a control that is one stop as a whole: a grid's viewport and cell editor, a spin box's
// or a combo box's field, a tab bar's scroll buttons, an editor's margins.
inline bool InsideACompound(const QWidget* widget, const QWidget* window) {
  for (const QWidget* outer = widget->parentWidget(); outer && outer != window; outer = outer->parentWidget())
    if ((qobject_cast<const QAbstractScrollArea*>(outer) && !qobject_cast<const QScrollArea*>(outer)) ||
        qobject_cast<const QAbstractSpinBox*>(outer) || qobject_cast<const QComboBox*>(outer) ||
        qobject_cast<const QTabBar*>(outer))
      return true;
  return false;
}

// A text showing a link that a click follows.
inline bool ShowsALink(const QWidget* widget) {
  if (IsLinkLabel(widget)) return true;
  const auto* label = qobject_cast<const QLabel*>(widget);
  return label && (label->textInteractionFlags() & Qt::LinksAccessibleByMouse) &&
         label->text().contains(QStringLiteral("<a "), Qt::CaseInsensitive);
}

// Whether a click on widget does something: it presses, chooses, types, or picks from a list.
inline bool TakesAClick(const QWidget* widget) {
  if (qobject_cast<const QScrollBar*>(widget) || qobject_cast<const QHeaderView*>(widget)) return false;
  // A list that shows a few lines to read, where a click neither chooses nor edits, and that
  // shows them all: one with lines out of view must be reached, to scroll them in.
  if (const auto* view = qobject_cast<const QAbstractItemView*>(widget);
      view && view->selectionMode() == QAbstractItemView::NoSelection && view->focusPolicy() == Qt::NoFocus &&
      view->verticalScrollBar()->maximum() == 0 && view->horizontalScrollBar()->maximum() == 0)
    return false;
  // The program's own controls that act on a click: a tag of a catalogue, a method's title bar,
  // the thumbnail grid.
  if (widget->inherits("zelv::TBLabel") || widget->inherits("zelv::TMethodHeaderTitle") ||
      widget->inherits("zelv::TThumbnailGrid"))
    return true;
  return qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QComboBox*>(widget) ||
         qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QAbstractItemView*>(widget) ||
         qobject_cast<const QAbstractSpinBox*>(widget) || qobject_cast<const QAbstractSlider*>(widget) ||
         qobject_cast<const QTabBar*>(widget) || qobject_cast<const QPlainTextEdit*>(widget) ||
         qobject_cast<const QTextEdit*>(widget) || qobject_cast<const QsciScintilla*>(widget) || ShowsALink(widget);
}

// The choices that stand with button as one stop (its exclusive group, or its siblings that
// exclude each other): Tab reaches the chosen one, the arrow keys the rest.
inline std::vector<const QAbstractButton*> ChoicesWith(const QAbstractButton* button) {
  std::vector<const QAbstractButton*> choices;
  if (!button->isCheckable()) return choices;
  if (const QButtonGroup* group = button->group()) {
    if (group->exclusive())
      for (const QAbstractButton* other : group->buttons()) choices.push_back(other);
  } else if (button->autoExclusive() && button->parentWidget()) {
    for (const QObject* object : button->parentWidget()->children())
      if (const auto* other = qobject_cast<const QAbstractButton*>(object); other && other->autoExclusive())
        choices.push_back(other);
  }
  return choices;
}

// The field an arrow pair stands beside (the pair of a numeric edit): the line edit of the same
// panel that ends where the pair starts.
inline QLineEdit* FieldOfArrows(const QWidget* pair) {
  QLineEdit* field = nullptr;
  for (QLineEdit* edit : pair->parentWidget()->findChildren<QLineEdit*>(Qt::FindDirectChildrenOnly))
    if (edit->isVisible() && edit->geometry().right() < pair->geometry().left() &&
        (!field || edit->geometry().right() > field->geometry().right()))
      field = edit;
  return field;
}

// Whether the Up or Down key in an arrow's field moves its number as the arrow does: the arrows
// of a numeric edit stand for those keys, as a spin box's do. Up, then Down, and the field is as
// it was.
inline bool StepsByKey(const QToolButton* arrow) {
  if (arrow->arrowType() != Qt::UpArrow && arrow->arrowType() != Qt::DownArrow) return false;
  const QWidget* pair = arrow->parentWidget();
  QLineEdit* field = FieldOfArrows(pair);
  if (!field) return false;
  const QString before = field->text();
  field->setFocus(Qt::TabFocusReason);
  QTest::keyClick(field, Qt::Key_Up);
  const long long up = field->text().toLongLong();
  QTest::keyClick(field, Qt::Key_Down);
  const long long down = field->text().toLongLong();
  field->setText(before);
  return arrow->arrowType() == Qt::UpArrow ? up > before.toLongLong() : down < up;
}

// Presses Tab where the focus is, as a user does (Ctrl+Tab out of a control that keeps plain
// Tab); the widget that has the focus after it.
inline QWidget* PressTab() {
  QWidget* focus = QApplication::focusWidget();
  QTest::keyClick(focus, Qt::Key_Tab, KeepsTabKey(focus) ? Qt::ControlModifier : Qt::NoModifier);
  QApplication::processEvents();
  return QApplication::focusWidget();
}

// Walks Tab round window from where its focus is now, and checks that every control a click
// acts on is reached and that the walk comes back to its start. The stops reached, in order.
inline std::vector<QWidget*> WalkRound(QWidget* window, const std::string& where, int most = 400) {
  SCOPED_TRACE(where);
  std::vector<QWidget*> stops;
  QWidget* start = QApplication::focusWidget();
  if (!start && !ReadingOrder(window).empty()) {
    ADD_FAILURE() << "nothing has the focus";
    return stops;
  }
  if (start && start->window() != window) {
    ADD_FAILURE() << "the focus is outside the window, on " << WalkName(start);
    return stops;
  }
  std::set<const QWidget*> reached;
  const auto reach = [&](const QWidget* widget) {
    for (; widget && widget != window; widget = widget->parentWidget()) reached.insert(widget);
  };
  // A window with no stop at all (a progress window with nothing to press yet) has nothing to
  // walk; it still must have nothing a click acts on.
  bool round = !start;
  if (start) {
    reach(start);
    stops.push_back(start);
  }
  for (int i = 0; i < most && !round; ++i) {
    QWidget* focus = PressTab();
    if (!focus) {
      ADD_FAILURE() << "the focus went to nothing after " << WalkName(stops.back());
      return stops;
    }
    if (focus->window() != window) {
      ADD_FAILURE() << "Tab left the window after " << WalkName(stops.back()) << " for " << WalkName(focus);
      return stops;
    }
    // A part of a tab bar (its scroll arrows) is no stop: the bar's arrow keys stand for it.
    if (focus->parentWidget() && qobject_cast<const QTabBar*>(focus->parentWidget()))
      ADD_FAILURE() << "Tab stopped on " << WalkName(focus) << ", a part of a tab bar";
    round = focus == start;
    reach(focus);
    if (!round) stops.push_back(focus);
  }
  if (!round) {
    std::string last;
    for (size_t at = stops.size() > 8 ? stops.size() - 8 : 0; at < stops.size(); ++at) last += " " + WalkName(stops[at]);
    ADD_FAILURE() << "Tab never came back to " << WalkName(start) << "; last stops:" << last;
  }
  for (const QWidget* widget : window->findChildren<QWidget*>()) {
    if (widget->isWindow() || !widget->isVisible() || !widget->isEnabled() || InsideACompound(widget, window) ||
        !TakesAClick(widget) || reached.count(widget))
      continue;
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
      const std::vector<const QAbstractButton*> choices = ChoicesWith(button);
      if (std::any_of(choices.begin(), choices.end(), [&](const QAbstractButton* b) { return reached.count(b) > 0; }))
        continue;
    }
    if (const auto* arrow = qobject_cast<const QToolButton*>(widget);
        arrow && FieldOfArrows(arrow->parentWidget()) && reached.count(FieldOfArrows(arrow->parentWidget())) &&
        StepsByKey(arrow))
      continue;
    ADD_FAILURE() << WalkName(widget) << " takes a click but Tab never reaches it";
  }
  return stops;
}

// Walks window from its focus now, then each page of its shown tab widgets in turn.
inline void WalkEveryPage(QWidget* window, const std::string& name, int most = 400) {
  WalkRound(window, name, most);
  for (QTabWidget* tabs : window->findChildren<QTabWidget*>()) {
    if (!tabs->isVisible()) continue;
    for (int page = 0; page < tabs->count(); ++page) {
      if (!tabs->isTabEnabled(page) || !tabs->isTabVisible(page)) continue;
      tabs->setCurrentIndex(page);
      tabs->tabBar()->setFocus(Qt::TabFocusReason);
      QApplication::processEvents();
      WalkRound(window, name + ", page " + tabs->tabText(page).toStdString(), most);
    }
  }
}

}  // namespace zelv::test
