// The one gate of the program's windows. Some work serves the window's events from inside (a
// batch between its items, a wait on a script, ExifTool, a web service or a child program, adding
// files): whatever arrives meanwhile must not change what that work uses (the items, the methods,
// the project, the settings, the mode), nor start a second batch. The work holds the gate closed
// for its duration. While it is closed:
// - clicks, keys, shortcuts, the wheel and context menus reach only the windows the held work
//   opened itself (its progress window, its questions) and the windows that hold the gate; any
//   other window refuses them with a word in the host's status bar;
// - files dropped on a files target of the host are kept and handed to the host once the gate
//   opens (any other drop is refused);
// - every other way in (timers, the path-list socket, the watch folder, closing) asks IsClosed
//   and keeps or refuses what it brings.
// What was kept runs in arrival order once the last hold has ended. Before it ends, input that is
// still on its way (piled up by the system or posted) is taken in and refused, so that nothing
// given while the gate was closed acts after it opens. Held work that can be stopped names its
// stop: Esc and its stop button reach it.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "core/work_turn.h"

class QWidget;

namespace zelv {

class TWindowGate : public QObject {
public:
  // The host: the window whose list takes dropped files and whose status bar shows the words.
  struct THost {
    // Whether a widget takes dropped files (the host's list, the host window itself).
    std::function<bool(QWidget*)> IsFilesTarget;
    // Files dropped while the gate was closed, handed over once it is open.
    std::function<void(const std::vector<std::string>&)> FilesDropped;
    // Shows a word; kept says whether what arrived waits (true) or was refused.
    std::function<void(const QString& word, bool kept)> ShowWord;
    // The gate opened and everything kept has run.
    std::function<void()> Opened;
  };

  static TWindowGate& Instance();

  bool IsClosed() const { return holds_ > 0; }
  // own: a window that holds the gate keeps its own input (its Cancel).
  void Hold(QWidget* own = nullptr);
  void Release();

  // Runs action now while the gate is open, else keeps it until the gate opens. With a key, only
  // the first action kept under it waits (a timer that fires again is kept once).
  void RunOrKeep(std::function<void()> action, const std::string& key = {});
  // Shows the refusing word (for ways in that only ask IsClosed).
  void Refuse();
  // Held work that can be stopped: while the gate is closed, Esc pressed in any of the program's
  // windows calls stop instead of being refused, and stopButton (when given) takes its clicks.
  // Every job that shows a Cancel names it here, so that Esc does exactly what its Cancel does.
  // Jobs nest (a wait inside adding files, a batch inside a dialog's run): each owner has its
  // own stop, and Esc reaches the one named last. The work clears its own before it ends;
  // opening the gate clears them all.
  void SetStop(std::function<void()> stop, QWidget* stopButton = nullptr, const void* owner = nullptr);
  void ClearStop(const void* owner = nullptr);
  bool HasStop() const { return !stops_.empty(); }
  // Held work that gives way to edits (a test of the new names, which is made again after them):
  // while the gate is closed, a key, click or text typed into a widget for which editor says
  // true calls stop and is kept, with all input that follows it in that window, and the kept
  // input is handed to its widgets in order once the gate opens. Nothing typed is lost, and
  // nothing of it acts while the work runs. The gate's opening clears it.
  void SetGiveWay(std::function<bool(const QWidget*)> editor, std::function<void()> stop);
  // Whether closed work gives way to edits now (its windows leave the keyboard where it is).
  bool GivesWay() const { return IsClosed() && giveWayTo_ != nullptr; }
  // Whether the work was stopped to give way to an edit (its stop is the user's edit, not a fault).
  bool HasGivenWay() const { return IsClosed() && gaveWay_; }

  // One host at a time; what it kept goes with it.
  void SetHost(QObject* owner, THost host);
  void ClearHost(QObject* owner);

  static QString KeptWord();
  static QString RefusedWord();

protected:
  bool eventFilter(QObject* target, QEvent* event) override;

private:
  explicit TWindowGate(QObject* parent);
  struct TKept {
    std::string Key;
    std::function<void()> Action;
    bool Input = false;  // input handed on later (SetGiveWay)
  };
  bool IsAllowed(const QWidget* window) const;
  bool IsStopButton(const QWidget* widget) const;
  bool HandleStopKey(QEvent* event);
  bool HandleDrag(QWidget* widget, QEvent* event);
  void Word(bool kept);
  void RunKept();
  bool KeepInput(QObject* target, QWidget* widget, QEvent* event);

  int holds_ = 0;
  bool running_ = false;
  bool draining_ = false;  // taking in pending input before the last hold ends
  QPointer<QObject> hostOwner_;
  THost host_;
  std::deque<TKept> kept_;
  struct TStop {
    const void* Owner;
    std::function<void()> Stop;
    QPointer<QWidget> Button;
  };
  std::vector<TStop> stops_;
  std::function<bool(const QWidget*)> giveWayTo_;
  std::function<void()> giveWayStop_;
  bool gaveWay_ = false;
  // Input kept for later, the window it came to, and whether it is being handed on now.
  int keptInputs_ = 0;
  QPointer<QWidget> keptInputWindow_;
  bool handingOn_ = false;
  // Windows that take input while the gate is closed.
  std::vector<QPointer<QWidget>> allowed_;
  // Windows that were up when the gate closed.
  std::vector<QPointer<QWidget>> before_;
};

// Runs an action from a timer or an answer of another thread now, or, while the gate is closed,
// once it opens; a failure is shown in an error box over owner. A key keeps one action of its kind.
void RunWhenFree(QWidget* owner, const std::string& key, std::function<void()> action);

// Holds the gate closed for its own lifetime.
class TGateHold {
public:
  explicit TGateHold(QWidget* own = nullptr) { TWindowGate::Instance().Hold(own); }
  ~TGateHold() { TWindowGate::Instance().Release(); }
  TGateHold(const TGateHold&) = delete;
  TGateHold& operator=(const TGateHold&) = delete;
};

// Long work of a command that cannot stop halfway (freeing, sorting or following many items), on
// the window's thread: while it lives the gate is held, and the work's turns (WorkTurn,
// ServeWorkTurn) let the window paint; what the user gives meanwhile is refused or kept.
class TPaintingWork {
public:
  TPaintingWork();
  TPaintingWork(const TPaintingWork&) = delete;
  TPaintingWork& operator=(const TPaintingWork&) = delete;

private:
  TGateHold gate_;
  TWorkTurn turn_;
};

// From now on the calling thread (the window's) makes what may wait on a disk (writing a file,
// syncing it, reading one whole) on a thread of its own. A call that has not ended within a turn's
// interval is waited for with the window's turns: within a work that takes them already (an
// export), as its steps; else behind the gate, painting.
void ServeWindowCalls();

}  // namespace zelv
