#include "ui/base/window_gate.h"

#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "core/work_aside.h"
#include "core/work_turn.h"
#include "platform/served_calls.h"
#include "ui/base/message_boxes.h"

namespace zelv {

namespace {

QPointer<TWindowGate> gInstance;

enum class TInput { None, Input, Drag, Drop };

TInput Classify(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
      return TInput::Input;
    case QEvent::DragEnter:
    case QEvent::DragMove:
      return TInput::Drag;
    case QEvent::Drop:
      return TInput::Drop;
    default:
      return TInput::None;
  }
}

// Input the user means as a command; the rest (releases, the wheel) goes silently.
bool IsCommand(const QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
      return true;
    case QEvent::KeyPress: {
      const int key = static_cast<const QKeyEvent*>(event)->key();
      return key != Qt::Key_Shift && key != Qt::Key_Control && key != Qt::Key_Alt && key != Qt::Key_Meta &&
             key != Qt::Key_AltGr;
    }
    default:
      return false;
  }
}

// The widget an event belongs to; a shortcut's action or object belongs to the widget it lives in.
QWidget* WidgetOf(QObject* target) {
  for (QObject* object = target; object; object = object->parent())
    if (auto* widget = qobject_cast<QWidget*>(object)) return widget;
  if (auto* action = qobject_cast<QAction*>(target))
    for (QObject* associated : action->associatedObjects())
      if (auto* widget = qobject_cast<QWidget*>(associated)) return widget;
  return nullptr;
}

// Local files dragged in from outside the program (a file manager); a drag of the program's own
// rows has a source.
std::vector<std::string> OutsideFiles(const QDropEvent* drop) {
  std::vector<std::string> paths;
  const QMimeData* mime = drop->mimeData();
  if (!mime || !mime->hasUrls() || drop->source()) return paths;
  for (const QUrl& url : mime->urls())
    if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
  return paths;
}

// A click handed on later moves the focus as the window system's own would have: to the first
// widget from the clicked one up that takes the focus by click.
void GiveClickFocus(QWidget* widget) {
  for (QWidget* candidate = widget; candidate; candidate = candidate->parentWidget()) {
    QWidget* proxy = candidate;
    while (proxy->focusProxy()) proxy = proxy->focusProxy();
    if (candidate->isEnabled() && (candidate->focusPolicy() & Qt::ClickFocus) == Qt::ClickFocus &&
        (proxy->focusPolicy() & Qt::ClickFocus) == Qt::ClickFocus) {
      candidate->setFocus(Qt::MouseFocusReason);
      return;
    }
    if (candidate->isWindow()) return;
  }
}

}  // namespace

TWindowGate::TWindowGate(QObject* parent) : QObject(parent) {}

TWindowGate& TWindowGate::Instance() {
  if (!gInstance) gInstance = new TWindowGate(QCoreApplication::instance());
  return *gInstance;
}

QString TWindowGate::KeptWord() {
  return QCoreApplication::translate("TWindowGate", "Busy: this waits until the current work ends");
}
QString TWindowGate::RefusedWord() {
  return QCoreApplication::translate("TWindowGate", "Busy: not possible until the current work ends");
}

void TWindowGate::Hold(QWidget* own) {
  if (holds_++ == 0) {
    allowed_.clear();
    before_.clear();
    for (QWidget* window : QApplication::topLevelWidgets())
      if (window->isVisible()) before_.emplace_back(window);
    // First in line, ahead of every other filter of the application (the window's key
    // dispatcher runs commands from keys).
    if (QCoreApplication* app = QCoreApplication::instance()) {
      app->removeEventFilter(this);
      app->installEventFilter(this);
    }
  }
  if (own) allowed_.emplace_back(own->window());
}

void TWindowGate::Release() {
  if (holds_ == 0) return;
  if (holds_ == 1 && !draining_) {
    // Input the user gave while the work held the window may not have reached it yet: the system
    // delivers what piled up during a stretch that served no events, and posted input waits in
    // the queue. It is taken in now, while the gate still refuses it, so that none of it acts
    // afterwards. Sockets wait: what they bring is no input and is taken after opening.
    if (QCoreApplication::instance()) {
      draining_ = true;
      try {
        QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers);
      } catch (...) {
        // Nothing may stop the gate from opening.
      }
      draining_ = false;
    }
    if (holds_ != 1) {  // the events taken in held or released the gate themselves
      if (holds_ > 1) --holds_;
      return;
    }
  }
  if (--holds_ > 0) return;
  stops_.clear();
  giveWayTo_ = nullptr;
  giveWayStop_ = nullptr;
  gaveWay_ = false;
  allowed_.clear();
  before_.clear();
  // Kept input is handed on first: what the user gives meanwhile waits behind it.
  if (QCoreApplication* app = QCoreApplication::instance(); app && keptInputs_ == 0) app->removeEventFilter(this);
  // Later, from the event loop: the holder may still be inside its own clean-up.
  QTimer::singleShot(0, this, [this] { RunKept(); });
}

void TWindowGate::RunOrKeep(std::function<void()> action, const std::string& key) {
  if (!IsClosed() && !running_) {
    action();
    return;
  }
  if (!key.empty())
    for (const TKept& kept : kept_)
      if (kept.Key == key) return;
  kept_.push_back({key, std::move(action)});
  // Timers and answers (kept by their key) are no doing of the user's: they wait silently.
  if (key.empty()) Word(true);
}

void TWindowGate::Refuse() { Word(false); }

void TWindowGate::SetStop(std::function<void()> stop, QWidget* stopButton, const void* owner) {
  ClearStop(owner);
  stops_.push_back({owner, std::move(stop), stopButton});
}

void TWindowGate::ClearStop(const void* owner) {
  stops_.erase(std::remove_if(stops_.begin(), stops_.end(), [owner](const TStop& stop) { return stop.Owner == owner; }),
               stops_.end());
}

void TWindowGate::SetGiveWay(std::function<bool(const QWidget*)> editor, std::function<void()> stop) {
  giveWayTo_ = std::move(editor);
  giveWayStop_ = std::move(stop);
  gaveWay_ = false;
}

bool TWindowGate::KeepInput(QObject* target, QWidget* widget, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type == QEvent::Shortcut) return false;
  // Input that follows kept input in its window is kept too, so that it all acts in its order;
  // work that gives way to nothing (a real batch) refuses it all the same.
  const bool follows =
      keptInputs_ > 0 && keptInputWindow_ == widget->window() && (!IsClosed() || giveWayTo_ != nullptr);
  if (!follows) {
    // Only what can edit starts it: a turn of the wheel or a release alone edits nothing, and Esc
    // is the work's stop.
    const bool edit = (IsCommand(event) && !(type == QEvent::KeyPress &&
                                              static_cast<const QKeyEvent*>(event)->key() == Qt::Key_Escape)) ||
                      type == QEvent::InputMethod;
    if (!IsClosed() || !giveWayTo_ || !edit || !giveWayTo_(widget)) return false;
    keptInputWindow_ = widget->window();
  }
  if (IsClosed() && giveWayStop_) {
    gaveWay_ = true;
    const std::function<void()> stop = giveWayStop_;
    stop();
  }
  // The override is taken so that no shortcut fires now; the key press that follows is kept.
  if (type == QEvent::ShortcutOverride) {
    event->accept();
    return true;
  }
  std::shared_ptr<QEvent> copy(event->clone());
  const bool key = type == QEvent::KeyPress || type == QEvent::KeyRelease || type == QEvent::InputMethod;
  QPointer<QObject> to(target);
  QPointer<QWidget> toWidget(widget);
  kept_.push_back({{},
                   [this, to, toWidget, copy, key] {
                     QObject* receiver = to.data();
                     // Keys go where the focus is by now, as they would have: a click kept before
                     // them may have moved it.
                     QWidget* focus = key ? QApplication::focusWidget() : nullptr;
                     if (focus && toWidget && focus->window() == toWidget->window()) receiver = focus;
                     if (!receiver) return;
                     if (copy->type() == QEvent::MouseButtonPress || copy->type() == QEvent::MouseButtonDblClick)
                       if (auto* clicked = qobject_cast<QWidget*>(receiver)) GiveClickFocus(clicked);
                     // The event, and the copies the toolkit hands to the parents it goes on to,
                     // pass the gate.
                     struct TReset {
                       bool& Flag;
                       bool Was;
                       ~TReset() { Flag = Was; }
                     } reset{handingOn_, handingOn_};
                     handingOn_ = true;
                     QCoreApplication::sendEvent(receiver, copy.get());
                   },
                   true});
  ++keptInputs_;
  return true;
}

bool TWindowGate::IsStopButton(const QWidget* widget) const {
  for (const TStop& stop : stops_)
    if (stop.Button && (widget == stop.Button || stop.Button->isAncestorOf(widget))) return true;
  return false;
}

bool TWindowGate::HandleStopKey(QEvent* event) {
  if (stops_.empty() || (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier) return false;
  // The override is taken so that no shortcut (a dialog's own Esc) fires; the press stops.
  if (event->type() == QEvent::KeyPress && !key->isAutoRepeat()) {
    const std::function<void()> stop = stops_.back().Stop;
    if (stop) stop();
  }
  event->accept();
  return true;
}

void TWindowGate::SetHost(QObject* owner, THost host) {
  hostOwner_ = owner;
  host_ = std::move(host);
  kept_.clear();
  keptInputs_ = 0;
}

void TWindowGate::ClearHost(QObject* owner) {
  if (hostOwner_ != owner) return;
  hostOwner_ = nullptr;
  host_ = THost();
  kept_.clear();
  keptInputs_ = 0;
}

void TWindowGate::Word(bool kept) {
  if (hostOwner_ && host_.ShowWord) host_.ShowWord(kept ? KeptWord() : RefusedWord(), kept);
}

void TWindowGate::RunKept() {
  if (IsClosed() || running_) return;
  running_ = true;
  // Each action may hold the gate for a while (files added are tested); the next one waits for
  // the gate to open again.
  while (!IsClosed() && !kept_.empty()) {
    const std::function<void()> action = std::move(kept_.front().Action);
    if (kept_.front().Input) --keptInputs_;
    kept_.pop_front();
    try {
      action();
    } catch (const std::exception&) {
      // The actions report their own failures; nothing may leave the event loop.
    }
  }
  running_ = false;
  if (QCoreApplication* app = QCoreApplication::instance(); app && !IsClosed() && keptInputs_ == 0)
    app->removeEventFilter(this);
  if (!IsClosed() && hostOwner_ && host_.Opened) host_.Opened();
}

void RunWhenFree(QWidget* owner, const std::string& key, std::function<void()> action) {
  QPointer<QWidget> guarded(owner);
  TWindowGate::Instance().RunOrKeep(
      [guarded, action = std::move(action)] {
        if (guarded) RunShowingErrors(guarded, action);
      },
      key);
}

bool TWindowGate::IsAllowed(const QWidget* window) const {
  for (const QPointer<QWidget>& allowed : allowed_)
    if (allowed == window) return true;
  return false;
}

bool TWindowGate::HandleDrag(QWidget* widget, QEvent* event) {
  auto* drop = static_cast<QDropEvent*>(event);
  const bool filesTarget = hostOwner_ && host_.IsFilesTarget && host_.IsFilesTarget(widget);
  const std::vector<std::string> files = filesTarget ? OutsideFiles(drop) : std::vector<std::string>();
  if (event->type() != QEvent::Drop) {
    // Over a files target the usual handlers accept the drag, so that the drop can be kept.
    if (!files.empty()) return false;
    drop->ignore();
    return true;
  }
  if (!files.empty() && host_.FilesDropped) {
    drop->acceptProposedAction();
    const auto handOver = host_.FilesDropped;
    RunOrKeep([handOver, files] { handOver(files); });
  } else {
    drop->ignore();
    Word(false);
  }
  // The widget saw the drag come in; it leaves its drag state as after a drop of its own.
  QDragLeaveEvent leave;
  QCoreApplication::sendEvent(widget, &leave);
  return true;
}

bool TWindowGate::eventFilter(QObject* target, QEvent* event) {
  if (!IsClosed() && (keptInputs_ == 0 || handingOn_)) return false;
  try {
    if (event->type() == QEvent::Show && IsClosed()) {
      // A window that comes up while the gate is closed belongs to the held work (its progress
      // window, its questions, their pop-ups); one that was up already (restored from the task
      // bar) does not.
      auto* widget = qobject_cast<QWidget*>(target);
      if (widget && widget->isWindow() && !IsAllowed(widget) &&
          std::find(before_.begin(), before_.end(), widget) == before_.end())
        allowed_.emplace_back(widget);
      return false;
    }
    const TInput input = Classify(event->type());
    if (input == TInput::None) return false;
    QWidget* widget = WidgetOf(target);
    // The window system's own windows pass their events on to a widget, which is judged then;
    // a shortcut that belongs to no widget runs nothing while the gate is closed.
    if (!widget) return IsClosed() && event->type() == QEvent::Shortcut;
    if (!IsClosed()) return input == TInput::Input && KeepInput(target, widget, event);
    if (IsStopButton(widget)) return false;
    if (HandleStopKey(event)) return true;
    if (IsAllowed(widget->window())) return false;
    if (input != TInput::Input) return HandleDrag(widget, event);
    if (KeepInput(target, widget, event)) return true;
    if (IsCommand(event)) Word(false);
    // A taken override keeps Qt's shortcuts from firing; the key press that follows is refused.
    event->accept();
    return true;
  } catch (const std::exception&) {
    return true;
  }
}

TPaintingWork::TPaintingWork()
    : turn_([](uint64_t) {
        QCoreApplication::processEvents();
        return true;
      }) {}

namespace {

// Some widget is drawing itself: the call was made from its painting.
bool InsidePaint() {
  const QWidgetList widgets = QApplication::allWidgets();
  return std::any_of(widgets.begin(), widgets.end(),
                     [](const QWidget* widget) { return widget->testAttribute(Qt::WA_WState_InPaintEvent); });
}

}  // namespace

void ServeWindowCalls() {
  platform::SetCallServer([](const std::function<void()>& call) {
    TAside aside(call);
    // Most end within a turn's interval: then the window has missed no turn, and nothing it would
    // have done meanwhile comes between the command's steps, nor is input given meanwhile refused.
    if (aside.WaitFor(kWorkTurnInterval)) {
      aside.Finish();
      return;
    }
    // A widget's painting cannot be interrupted by the window's turns (they would paint again
    // inside it): a call made from there is waited for without them.
    if (InsidePaint()) {
      while (!aside.WaitFor(std::chrono::seconds(1))) {
      }
      aside.Finish();
      return;
    }
    std::optional<TPaintingWork> painting;
    if (!WorkTurnOpen()) painting.emplace();
    aside.Finish();
  });
}

}  // namespace zelv
