#include "ui/base/focus_frame.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegion>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>
#include <Qsci/qsciscintilla.h>
#include <algorithm>
#include <cmath>

#include "ui/base/app_gui_helper.h"

namespace zelv {

namespace {

constexpr int kDesignWidth = 2;

// A field the user types in: it shows the frame however it got the focus, as that is where the
// typing goes.
bool IsTypingField(const QWidget* widget) {
  if (const auto* edit = qobject_cast<const QLineEdit*>(widget)) return !edit->isReadOnly();
  if (const auto* edit = qobject_cast<const QPlainTextEdit*>(widget)) return !edit->isReadOnly();
  if (const auto* edit = qobject_cast<const QTextEdit*>(widget)) return !edit->isReadOnly();
  if (const auto* editor = qobject_cast<const QsciScintilla*>(widget)) return !editor->isReadOnly();
  if (qobject_cast<const QAbstractSpinBox*>(widget)) return true;
  const auto* combo = qobject_cast<const QComboBox*>(widget);
  return combo && combo->isEditable();
}

// The control to frame for the widget with the focus: the spin box or combo box whose field it
// is, else itself; nullptr where no frame belongs (a window, a menu, a pop-up list).
QWidget* FrameTargetFor(QWidget* focus) {
  if (!focus || focus->isWindow() || focus->focusPolicy() == Qt::NoFocus) return nullptr;
  const QWidget* window = focus->window();
  if (qobject_cast<const QMenu*>(window) || window->windowType() == Qt::Popup ||
      window->windowType() == Qt::ToolTip)
    return nullptr;
  QWidget* parent = focus->parentWidget();
  if (qobject_cast<QLineEdit*>(focus) && parent &&
      (qobject_cast<QAbstractSpinBox*>(parent) || qobject_cast<QComboBox*>(parent)))
    return parent;
  return focus;
}

double Channel(int value) {
  const double c = value / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double Luminance(const QColor& color) {
  const QColor rgb = color.toRgb();
  return 0.2126 * Channel(rgb.red()) + 0.7152 * Channel(rgb.green()) + 0.0722 * Channel(rgb.blue());
}

// The frame itself: a child of the framed control laid over its edge, drawn above everything the
// control holds, and shaped to the frame so that it covers nothing inside and takes no clicks.
class TFocusFrameWidget : public QWidget {
public:
  explicit TFocusFrameWidget(QWidget* target) : QWidget(target) {
    setObjectName("FocusFrame");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
  }

  void Follow() {
    QWidget* target = parentWidget();
    if (!target) return;
    const QRect area = target->rect();
    const int width = FocusFrameWidth();
    setGeometry(area);
    QRegion ring(QRect(QPoint(0, 0), area.size()));
    ring -= QRegion(QRect(QPoint(0, 0), area.size()).adjusted(width, width, -width, -width));
    setMask(ring);
    raise();
    update();
  }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QColor color = FocusFrameColor(TAppGuiHelper::IsDarkMode());
    const int width = FocusFrameWidth();
    const QRect area = rect();
    painter.fillRect(QRect(area.left(), area.top(), area.width(), width), color);
    painter.fillRect(QRect(area.left(), area.bottom() - width + 1, area.width(), width), color);
    painter.fillRect(QRect(area.left(), area.top(), width, area.height()), color);
    painter.fillRect(QRect(area.right() - width + 1, area.top(), width, area.height()), color);
  }
};

// Moves the one frame to the control that gets the focus, and keeps it on the control's edge.
class TFocusFrameTracker : public QObject {
public:
  using QObject::QObject;

  QWidget* Target() const { return frame_ && frame_->isVisible() ? frame_->parentWidget() : nullptr; }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::FocusIn: {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || widget != QApplication::focusWidget()) break;
        QWidget* target = FrameTargetFor(widget);
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        if (target && (reason != Qt::MouseFocusReason || IsTypingField(widget)))
          Show(target);
        else
          Hide();
        break;
      }
      case QEvent::FocusOut: {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && frame_ && (frame_->parentWidget() == widget || FrameTargetFor(widget) == frame_->parentWidget()))
          Hide();
        break;
      }
      case QEvent::Resize:
      case QEvent::ChildAdded:
      case QEvent::Show:
      case QEvent::ZOrderChange: {
        // The control's size, and its own parts made, shown or raised later (a scroll bar): the
        // frame goes round the new size and stays above them.
        if (!frame_ || watched == frame_) break;
        const auto* widget = qobject_cast<const QWidget*>(watched);
        QWidget* target = frame_->parentWidget();
        const bool own = watched == target || (widget && widget->parentWidget() == target);
        const bool resized = event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded;
        if (own && (resized || watched != target) && !followPending_) {
          followPending_ = true;
          QTimer::singleShot(0, this, [this] {
            followPending_ = false;
            if (frame_ && frame_->isVisible()) static_cast<TFocusFrameWidget*>(frame_.data())->Follow();
          });
        }
        break;
      }
      default:
        break;
    }
    return false;
  }

private:
  void Show(QWidget* target) {
    // The filter sees every widget's events: the framed control's size changes come here too.
    if (!frame_)
      frame_ = new TFocusFrameWidget(target);
    else if (frame_->parentWidget() != target)
      frame_->setParent(target);
    static_cast<TFocusFrameWidget*>(frame_.data())->Follow();
    frame_->show();
  }

  void Hide() {
    if (frame_) frame_->hide();
  }

  QPointer<QWidget> frame_;
  bool followPending_ = false;
};

QPointer<TFocusFrameTracker> gTracker;

}  // namespace

QColor FocusFrameColor(bool dark) { return dark ? QColor(0x8C, 0xC8, 0xFF) : QColor(0x00, 0x5A, 0xB4); }

int FocusFrameWidth() { return std::max(2, TAppGuiHelper::ScaleToMainMonitor(kDesignWidth)); }

double ContrastRatio(const QColor& a, const QColor& b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

void InstallFocusFrame() {
  if (!qApp || gTracker) return;
  gTracker = new TFocusFrameTracker(qApp);
  qApp->installEventFilter(gTracker);
}

QWidget* FocusFrameTarget() { return gTracker ? gTracker->Target() : nullptr; }

}  // namespace zelv
