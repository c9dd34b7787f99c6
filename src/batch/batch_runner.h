// One batch over an item list for a project: gives every item a fresh start, applies the
// project's methods, hands pair followers their leader's result, cleans the new names, finds
// and resolves clashes between new paths, validates every new name and sets the status codes.
// A test batch ends there. A real batch then lets the front end refuse it, sets changed file
// times, renames, moves or copies each file (never replacing anything), records every operation
// in the undo journal as it goes and lets the project commit its named counters.
// Front ends derive from it and override the hooks.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/work_turn.h"
#include "items/batch_list.h"
#include "items/ren_info.h"

namespace zelv {

class TBatchList;
class TBatchProject;
class TUndoList;
class TUndoJournal;

// Reverse geocoding of the GPS positions of a batch's items (installed by the geocoder). It gets
// the batch's whole item list (list positions count) and marks the items itself.
using TGPSCacherHook = std::function<void(const std::vector<TRenInfo*>& batchItems)>;
void SetGPSCacher(TGPSCacherHook cacher);

// Runs the installed cacher once over items, outside a batch (nothing when none is installed).
// What the cacher raises passes to the caller.
void RunInstalledGPSCacher(const std::vector<TRenInfo*>& items);

constexpr int32_t kStatusCount = 34;  // status codes 100..133
// Items per status code (entry k: status 100 + k).
using TStatusCounts = std::array<int32_t, kStatusCount>;

// The reason every item of a stopped run gives, in place of a status text: a test or a batch
// stopped by the user is no error.
inline constexpr const char* kTestStopped = "Test stopped before this new name was complete";
inline constexpr const char* kBatchStopped = "Batch stopped before this new name was complete";

class TBatchRunner {
public:
  // Throws EArgumentException "A batch runner requires a project" for nullptr.
  explicit TBatchRunner(TBatchProject* project);
  virtual ~TBatchRunner();
  TBatchRunner(const TBatchRunner&) = delete;
  TBatchRunner& operator=(const TBatchRunner&) = delete;

  bool TestMode = false;
  TBatchList* Items = nullptr;  // not owned
  // Before the file operations: checked items whose status is not OK; after the run: those of
  // them that failed.
  int32_t FailedCount = 0;
  int32_t OKCount = 0;
  int32_t ElapsedTicks = 0;
  bool ShowResult = true;
  TBatchProject* Project;  // not owned
  // Checked items per status code (entry k: status 100 + k).
  TStatusCounts StatusCounts{};
  // The undo file of the last real run ("" when none was written).
  std::string UndoFileName;
  // How often Turn is called at most while the methods and checks run.
  std::chrono::steady_clock::duration TurnInterval = kWorkTurnInterval;

  // A real folder batch that renamed or moved folders calls this once its operations are done,
  // before BatchEnd. Subfolders go before the folders they sit in, so the paths reported for them
  // (ReportedPath, through ItemDone) moved with their folders afterwards: reports gives, for each
  // report that moved, its number in the order of the ItemDone calls (from 0) and where it stands
  // now. moves gives the folder operations that succeeded, in order, for anything that still
  // holds paths from before the batch.
  std::function<void(const std::vector<std::pair<int32_t, std::string>>& reports,
                     const std::vector<TPathChange>& moves)>
      OnFoldersMoved;
  // The path a front end reports for a done item: its new path when it succeeded, else its own.
  static std::string ReportedPath(const TRenInfo& item);

  // ---- Hooks.
  virtual void BatchStart() {}
  // Hands a real run to the usage statistics when they are on (exceptions swallowed).
  virtual void BatchEnd();
  virtual void ItemDone(TRenInfo& item) { (void)item; }
  virtual bool ConfirmExtensionChange() { return true; }
  virtual bool ConfirmErrors() { return true; }
  virtual void ProgressStep() {}
  virtual void AnalyzeStart(int32_t count) { (void)count; }
  virtual void AnalyzeEnd() {}
  virtual void AnalyzeProgress(int32_t position, bool& cancel) { (void)position; (void)cancel; }
  // How far a run is: the step working now and how far that step is through its own items.
  struct TRunProgress {
    int32_t Method = 0;    // the method working now, from 1 (the output-folder method counts); 0: the checks
    int32_t Methods = 0;   // the methods of the run, the output-folder method included
    int32_t PerMille = 0;  // of the step's items done
  };
  // The window's turn while the methods and checks run: called between items, at most once per
  // TurnInterval. False stops the run before any file is touched: every item keeps its old name
  // and says that the run was stopped, and a test run still ends with BatchEnd.
  virtual bool Turn(const TRunProgress& progress) {
    (void)progress;
    return true;
  }
  // The window's turn while a real run waits for the disk after its last step (its journal
  // closed, or removed when no operation used it): nothing is stopped there.
  virtual void ServeWindow() {}

  // One whole batch. Item-level failures become statuses; contract violations pass out after
  // the clean-up.
  void Run(bool testMode);

  // Whether the file or folder at target (the exact old path of an item) will have been renamed
  // away before the item at execution position i is processed.
  bool IsTargetMovedAway(int32_t i, const std::string& target) const;

  // The collision flags of the last run.
  bool CollisionResolved() const { return collisionResolved_; }
  bool ExtensionChanged() const { return extensionChanged_; }
  // The last run was stopped by Turn, or by its new names and folders passing their bound as a
  // whole (StopMessage says so then; "" otherwise).
  bool Stopped() const { return stopped_; }
  std::string StopMessage;

protected:
  // Readies the items for a run: status, messages and new names start afresh, unless keepNames
  // (a real run that takes the names of the test before it).
  void ResetItems(bool keepNames = false);
  void ValidateProject();

private:
  struct TRunState;
  void RunSteps(bool testMode, TRunState& state);
  void BuildWorkLists(TRunState& state);
  void CopyLeaderResults(TRunState& state);
  void FirstPass(TRunState& state);
  void SecondPass(TRunState& state);
  void CheckItem(TRunState& state, TRenInfo& item, int32_t i, bool mayResolve);
  void SyncFollowers(TRunState& state);
  void VerifyMovedAway(TRunState& state);
  void CountStatuses();
  void PerformOperations(TRunState& state);
  void FinishRun(TRunState& state);
  // reason: what stopped the run when it was not the user (every item gives it), else "".
  void EndStopped(TRunState& state, const std::string& reason = {});
  void GPSLookup(TRenInfo& item);
  void LoadExifTool(TRenInfo& item);

  TItemCallback gpsCallback_;
  TItemCallback exifToolCallback_;
  TRunState* state_ = nullptr;
  bool collisionResolved_ = false;
  bool extensionChanged_ = false;
  bool stopped_ = false;
  bool usedTagsBegun_ = false;
  bool gpsLookedUpThisRun_ = false;
};

}  // namespace zelv
