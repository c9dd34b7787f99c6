// The entries of the method panel. TMethodUI binds one renaming method to its header bar and to
// the editor frame of its kind, both inside a panel of their own; TMethodList keeps the entries in
// the order of the project's methods and mirrors every insertion, move and deletion in the
// project and in the container's layout.
#pragma once

#include <QFrame>
#include <QPoint>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/json_file.h"

class QBoxLayout;

namespace zelv {

class TBatchMethod;
class TBatchProject;
class TMethodFrame;
class TMethodHeaderFrame;
class TMethodUI;

// What the main window does for an entry: TitleClick, DeleteClick and ContextMenu (at a global
// position) come from the header, Change from the header's check image and from every edit in the
// frame.
struct TMethodUIEvents {
  std::function<void(TMethodUI&)> TitleClick;
  std::function<void(TMethodUI&)> DeleteClick;
  std::function<void(TMethodUI&, const QPoint&)> ContextMenu;
  std::function<void()> Change;
};

// Makes the editor frame for a method (nullptr when its kind has no editor).
using TMethodFrameFactory = std::function<TMethodFrame*(TBatchMethod& method, QWidget* parent)>;

class TMethodUI {
public:
  // Builds the entry's panel (header above the hidden frame) as the last widget of the
  // container's layout and loads the method into the frame. Throws Exception
  // "Unknown batch method: <class name>" for a kind without an editor; nothing is left behind.
  TMethodUI(QWidget* container, TBatchMethod& method, TMethodUIEvents events);
  // Clears the events, hides the panel, takes it out of the container's layout and frees it
  // after the current event was handled, so that an entry may be destroyed from inside its own
  // header's click. Panels given up together are freed a few at a time, each few in a turn of
  // the event loop of its own (a panel may hold hundreds of widgets). The method is not touched.
  ~TMethodUI();
  TMethodUI(const TMethodUI&) = delete;
  TMethodUI& operator=(const TMethodUI&) = delete;

  TBatchMethod* Method = nullptr;        // owned by the project
  TMethodHeaderFrame* Header = nullptr;  // owned by Panel
  TMethodFrame* Frame = nullptr;         // owned by Panel
  bool Expanded = false;
  QWidget* Container = nullptr;
  int Index = 0;  // 0-based position in the method list
  QFrame* Panel = nullptr;

  // Loads the method into the existing frame again (no change is reported).
  void ReloadFrame();
  // Replaces the method's settings (a pasted settings object): the condition is switched off,
  // the object loaded, the frame reloaded and the title refreshed. A load that throws leaves
  // the method, the frame and the title as they were, and the exception passes on.
  void AssignMethodSettings(const TJSONObject& settings);
  void SetExpanded(bool value);
  void Expand() { SetExpanded(true); }
  bool IsCollapsed() const { return !Expanded; }
  void SetIndex(int index);
  // Repaints the header and swaps the frame's light or dark images.
  void UpdateTheme();
  // Handed on to the main window.
  void TitleClick();
  void DeleteClick();

  // Puts the frame back below the header when a panel window had borrowed it.
  void ReclaimFrame();

  // Tests make their own frames; an empty function restores the program's frames.
  static void SetFrameCreatorForTesting(TMethodFrameFactory creator);
  // Called as each entry's panel is made and as each given-up panel is freed.
  static void SetPanelHookForTesting(std::function<void()> hook);
  // "TBatchMethodReplace" for a Replace method: the class name an error message shows.
  static std::string MethodClassName(const TBatchMethod& method);

private:
  TMethodFrame* CreateMethodFrame();

  TMethodUIEvents events_;
  // The container may be destroyed before the entry (with the panel, its child).
  QPointer<QWidget> containerGuard_;
  QPointer<QFrame> panelGuard_;
};

class TMethodList {
public:
  TMethodList() = default;
  ~TMethodList();
  TMethodList(const TMethodList&) = delete;
  TMethodList& operator=(const TMethodList&) = delete;

  // The panel that holds the entries' panels: its layout is a QVBoxLayout (one is made when it
  // has none). Entry i's panel is the i-th widget of that layout; spacers are passed over.
  QWidget* Container = nullptr;
  TBatchProject* Project = nullptr;
  TMethodUIEvents Events;

  // A new method: the project takes it at index (0..Count()). Throws "Container is not assigned"
  // without a container; without a project, or for an index out of range, EArgumentException.
  // When the entry cannot be built the method is freed and neither list changes.
  TMethodUI* AddMethod(std::unique_ptr<TBatchMethod> method, int index);
  // A method the project already holds at index (loading a project); without a project the
  // caller keeps the method alive for the entry's life.
  TMethodUI* AddMethod(TBatchMethod& projectMethod, int index);
  // Moves the entry, the project's method and the panel together.
  void Move(int from, int to);
  // Frees entry index and its method (TBatchProject::DeleteMethod).
  void Delete(int index);
  // Frees every entry, from the last to the first, between them a turn of the window when one
  // is open (ServeWorkTurn); the project keeps its methods (for a project about to be replaced).
  void Clear();
  // Lets every frame write an edit it still holds into its method (before anything reads the
  // methods: a batch, a save, copying settings).
  void CommitPendingEdits();
  // Stores every method's settings as the defaults of its kind and saves the configuration,
  // then frees the entries from the last to the first and clears the project's methods, with
  // turns of the window as Clear has. The list is cleared even when saving the configuration
  // fails; that error passes on afterwards.
  void SaveDefaultsAndClear();

  int Count() const { return static_cast<int>(items_.size()); }
  TMethodUI& operator[](int index) const { return Items(index); }
  TMethodUI& Items(int index) const;
  // Entries whose method is active.
  int GetActiveCount() const;
  // The first expanded entry, or -1.
  int GetCurrentIndex() const;
  // UpdateTheme on every entry.
  void RefreshAll();
  // Counts the entries of every frame kind into the kinds' instance counters, then refreshes
  // every title.
  void UpdateNumbering();

private:
  TMethodUI* Insert(TBatchMethod& method, int index, std::unique_ptr<TBatchMethod> owned);
  QBoxLayout* ContainerLayout() const;
  void Renumber(int from);
  void CheckIndex(int index, int limit) const;

  std::vector<std::unique_ptr<TMethodUI>> items_;
};

}  // namespace zelv
