// TfrmWatchFolder: the watch-folder side panel. Files that appear in the chosen folder join the
// main window's file list by themselves, and items whose files go leave it. The watcher's thread
// only collects; the panel takes what it collected every 100 ms whenever the window can accept
// files, so nothing is lost while a batch runs or the folder list is shown.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/directory_watch.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QToolButton;

namespace zelv {

class TBatchList;
class TPathLookUp;

// What the panel needs of the window whose file list it fills; the main window implements it.
class TWatchFolderHost {
public:
  virtual ~TWatchFolderHost() = default;
  // No batch runs, no files are being added, and the window is the active one.
  virtual bool CanAcceptWatchedFiles() const = 0;
  virtual TBatchList* CurrentList() = 0;
  virtual TBatchList& FileList() = 0;
  virtual void AddFiles(const std::vector<std::string>& paths, int32_t options) = 0;
  virtual void RemoveItemsByPath(const std::vector<std::string>& paths) = 0;
};

class TfrmWatchFolder : public QWidget {
  Q_OBJECT

public:
  TfrmWatchFolder(TWatchFolderHost* owner, QWidget* parent);
  ~TfrmWatchFolder() override;

  void btnFolderClick();
  // Checks the folder and starts watching once the disk has said whether it is there (later, from
  // the window's event loop); refusals show their message, other errors too.
  void btnStartClick();
  void btnStopClick();
  bool IsRunning() const;
  void Stop();

  // Takes what the watcher collected when the window can accept it, and checks whether the
  // watch ended by itself (the timer's work; tests call it directly). What was taken is looked up
  // on the disk off the window's thread, and delivered from the window's event loop once the
  // disk has answered and the window can accept it.
  void DeliveryTimerTimer();
  // A delivery was taken and is being looked up, or waits for the window to accept it.
  bool Delivering() const;

  // The side buttons show whether the watch runs.
  std::function<void(bool running)> OnRunningChanged;
  // The folder picker; tests replace it. "" when cancelled.
  std::function<std::string(const std::string& start)> ChooseFolder;
  // How many deliveries reached the list (read by tests and diagnostics).
  int64_t DeliveryCount() const { return deliveryCount_; }
  TDirectoryWatch& Watch() { return *watch_; }
  QTimer* DeliveryTimer() { return deliveryTimer_; }

  QLineEdit* edtFolder = nullptr;
  QToolButton* btnFolder = nullptr;
  QCheckBox* chkIncludeSubfolders = nullptr;
  QLineEdit* edtFilenameMask = nullptr;
  QLineEdit* edtRegEx = nullptr;
  QPushButton* btnStart = nullptr;
  QPushButton* btnStop = nullptr;
  QLabel* lblState = nullptr;

private:
  void UpdateControls();
  // Starts watching the folder that was looked up: whether it is a folder, and where it really is
  // ("" when that could not be found out).
  void StartOn(const std::string& folder, bool exists, const std::string& real);
  struct TAside;
  // Looks a delivery up on the disk: what it says of each path, and after lost events which
  // listed files are gone and which files are there now. Runs off the window's thread.
  static void LookUpAside(TAside& aside);
  // Hands the delivery that was looked up to the window when it can accept it.
  void DeliverReady();
  // Hands one delivery to the window: new files in, gone files out.
  void Deliver(TAside& aside);
  bool CanAccept() const;
  // The new paths of the last real batch while its progress window exists.
  const std::unordered_set<std::string>& LastBatchPaths();

  TWatchFolderHost* owner_;
  // Shared with the look-up of a delivery, which may end after the watch was stopped or replaced.
  std::shared_ptr<TDirectoryWatch> watch_;
  QWidget* pnlSettings_ = nullptr;
  QTimer* deliveryTimer_ = nullptr;
  TPathLookUp* lookUp_ = nullptr;
  TPathLookUp* deliveryLookUp_ = nullptr;
  std::shared_ptr<TAside> ready_;  // looked up, waiting for the window to accept it
  bool starting_ = false;  // a watch of its own walks the folder before it takes the panel's place
  std::string note_;  // why the watch stopped, or what it could not add
  int64_t deliveryCount_ = 0;
  const void* lastBatchKey_ = nullptr;
  size_t lastBatchSize_ = 0;
  std::unordered_set<std::string> lastBatchPaths_;
};

}  // namespace zelv
