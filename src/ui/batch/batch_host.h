// TBatchHost: what the batch windows (the runner's front end, the progress windows, the summary
// before a real batch, the result and errors frames) need of the window that owns the list. The
// main window implements it; the batch windows never see the main window itself.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "batch/batch_runner.h"

class QLabel;
class QWidget;

namespace zelv {

class TBatchList;
class TBatchProject;

// Options of AddFiles.
constexpr int32_t afQuiet = 1;
constexpr int32_t afWatchFolder = 4;

class TBatchHost {
public:
  // The four path lists of a real batch that shows its result.
  struct TBatchResultLists {
    std::vector<std::string> Successful, Errors, All, Unchanged;
    std::string UndoFileName;  // the batch's undo file; empty when it wrote none
  };
  // Runs the target-files dialog in a mode on the existing files that block new names; true
  // when it closed with OK.
  using TTargetFilesAction = std::function<bool(int32_t mode, TBatchList& targets)>;

  virtual ~TBatchHost() = default;

  // The window itself: it owns the batch windows and is disabled while a real batch runs.
  virtual QWidget* HostWidget() = 0;
  virtual TBatchProject& Project() = 0;
  virtual TBatchList* CurrentList() = 0;
  virtual void AddFiles(const std::vector<std::string>& paths, int32_t options) = 0;
  virtual void RemoveMarkedItems() = 0;
  virtual void UpdateItemRows(bool force, bool deferred, int32_t first, int32_t last) = 0;
  virtual void RefreshItemViews() = 0;
  virtual void RefreshMethodStates() = 0;
  virtual void UpdateStatusBar() = 0;
  virtual QLabel* StatusLabel() = 0;
  // The cancel flag that long passes test after every item.
  virtual bool CancelRequested() const = 0;
  virtual void ClearCancel() = 0;
  virtual void CancelAdding() = 0;
  virtual bool HasLastStatusCounts() const = 0;
  virtual const TStatusCounts& LastStatusCounts() const = 0;
  virtual void SetLastStatusCounts(const TStatusCounts& counts) = 0;
  // Whether the last counts are of the list and methods as they are now: nothing changed since
  // the test (or batch) that made them, and that test was not stopped.
  virtual bool LastStatusCountsCurrent() const { return HasLastStatusCounts(); }
  virtual void ShowBatchResult(const std::vector<std::string>& successful, const std::vector<std::string>& errors,
                               const std::vector<std::string>& all, const std::vector<std::string>& unchanged,
                               const std::string& undoFileName) = 0;
  virtual void SetBatchResultVisible(bool visible) = 0;
  virtual void SetErrorsFrameVisible(bool visible) = 0;
  // The undo window of the past batches (the result frame's undo link), with the batch of the
  // undo file chosen when there is one.
  virtual void ShowUndoWindow(const std::string& undoFileName) { (void)undoFileName; }
  // Testing names: at once, or 400 ms after the last of a series of changes.
  virtual bool AutoRefresh() const = 0;
  virtual void RestartTestTimer() = 0;
  virtual void RunBatch(bool testMode) = 0;
  // Empty when no target-files dialog is installed.
  virtual const TTargetFilesAction& TargetFilesAction() const = 0;
  // A test batch that runs long shows in the status bar the step it is at and how far that step
  // is (in thousandths), and a button that stops it (StopWork); returns that button, or null
  // where the host has none. EndTestProgress takes both away again.
  virtual QWidget* ShowTestProgress(int32_t perMille, const std::string& step) {
    (void)perMille;
    (void)step;
    return nullptr;
  }
  virtual void EndTestProgress() {}
  // The project settings at the name-collision rule page; nothing where the host has none.
  virtual void OpenNameCollisionRule() {}
};

// The host a batch reports to when none is given: the main window while it exists.
extern TBatchHost* MainBatchHost;

// The host's window, or nullptr without a host.
inline QWidget* HostWidgetOf(TBatchHost* host) { return host ? host->HostWidget() : nullptr; }

}  // namespace zelv
