#include "ui/watch/watch_folder_frame.h"


#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

#include "core/config.h"
#include "core/lang.h"
#include "core/lang_helpers.h"
#include "core/regex.h"
#include "core/text_utils.h"
#include "items/batch_list.h"
#include "items/ren_info.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/read_only_file.h"
#include "script/batch_file_store.h"
#include "ui/base/app_gui_helper.h"
#include "ui/base/message_boxes.h"
#include "ui/base/path_look_up.h"
#include "ui/batch/batch_host.h"
#include "ui/batch/progress_window.h"
#include "ui/dialogs/add_dir_dialog.h"

namespace zelv {

namespace {

QString Tr(const char* english) { return QString::fromStdString(TLang::Translate(english)); }

constexpr int kDeliveryIntervalMs = 100;

// The folder text without the blanks around it.
std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

void SetTextColor(QLabel* label, const QColor& color) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
}


}  // namespace

TfrmWatchFolder::TfrmWatchFolder(TWatchFolderHost* owner, QWidget* parent)
    : QWidget(parent), owner_(owner), watch_(std::make_shared<TDirectoryWatch>()) {
  setObjectName("frmWatchFolder");
  setProperty("helpKeyword", "watchfolder");

  auto* description = new QLabel(Tr("Automatically add files from a folder to the list"), this);
  description->setObjectName("lblDescription");
  description->setWordWrap(true);
  auto* beta = new QLabel(Tr("This feature is in beta. Behavior may change in future versions."), this);
  beta->setObjectName("lblBeta");
  beta->setWordWrap(true);
  SetTextColor(beta, ThemeColorNote);

  pnlSettings_ = new QWidget(this);
  edtFolder = new QLineEdit(pnlSettings_);
  edtFolder->setObjectName("edtFolder");
  btnFolder = new QToolButton(pnlSettings_);
  btnFolder->setObjectName("btnFolder");
  btnFolder->setText("...");
  chkIncludeSubfolders = new QCheckBox(Tr("Include subfolders"), pnlSettings_);
  chkIncludeSubfolders->setObjectName("chkIncludeSubfolders");
  edtFilenameMask = new QLineEdit(pnlSettings_);
  edtFilenameMask->setObjectName("edtFilenameMask");
  edtRegEx = new QLineEdit(pnlSettings_);
  edtRegEx->setObjectName("edtRegEx");
  auto* folderRow = new QHBoxLayout;
  folderRow->setContentsMargins(0, 0, 0, 0);
  folderRow->addWidget(edtFolder, 1);
  folderRow->addWidget(btnFolder);
  auto* settings = new QVBoxLayout(pnlSettings_);
  settings->setContentsMargins(0, 0, 0, 0);
  settings->addWidget(new QLabel(Tr("Folder:"), pnlSettings_));
  settings->addLayout(folderRow);
  settings->addWidget(chkIncludeSubfolders);
  settings->addWidget(new QLabel(Tr("Filename mask:"), pnlSettings_));
  settings->addWidget(edtFilenameMask);
  settings->addWidget(new QLabel(Tr("Regular expression match:"), pnlSettings_));
  settings->addWidget(edtRegEx);

  btnStart = new QPushButton(Tr("Start"), this);
  btnStart->setObjectName("btnStart");
  btnStop = new QPushButton(Tr("Stop"), this);
  btnStop->setObjectName("btnStop");
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnStart);
  buttons->addWidget(btnStop);
  buttons->addStretch(1);

  lblState = new QLabel(this);
  lblState->setObjectName("lblState");
  lblState->setWordWrap(true);
  lblState->setTextInteractionFlags(Qt::TextSelectableByMouse);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->addWidget(description);
  layout->addWidget(beta);
  layout->addSpacing(6);
  layout->addWidget(pnlSettings_);
  layout->addLayout(buttons);
  layout->addWidget(lblState);
  layout->addStretch(1);

  lookUp_ = new TPathLookUp(this);
  deliveryLookUp_ = new TPathLookUp(this);
  deliveryTimer_ = new QTimer(this);
  deliveryTimer_->setInterval(kDeliveryIntervalMs);
  connect(deliveryTimer_, &QTimer::timeout, this, [this] { RunShowingErrors(this, [this] { DeliveryTimerTimer(); }); });
  connect(btnFolder, &QToolButton::clicked, this, [this] { RunShowingErrors(this, [this] { btnFolderClick(); }); });
  connect(btnStart, &QPushButton::clicked, this, [this] { RunShowingErrors(this, [this] { btnStartClick(); }); });
  connect(btnStop, &QPushButton::clicked, this, [this] { RunShowingErrors(this, [this] { btnStopClick(); }); });

  edtFolder->setText(QString::fromStdString(Config.WatchFolderPath));
  chkIncludeSubfolders->setChecked(Config.WatchFolderSubfolders);
  edtFilenameMask->setText(QString::fromStdString(Config.WatchFolderMask));
  edtRegEx->setText(QString::fromStdString(Config.WatchFolderRegex));
  UpdateControls();
}

TfrmWatchFolder::~TfrmWatchFolder() {
  // The window around the panel is going: only the thread is ended, nothing is shown any more.
  OnRunningChanged = nullptr;
  watch_->Stop();
}

bool TfrmWatchFolder::IsRunning() const { return deliveryTimer_->isActive(); }

void TfrmWatchFolder::btnFolderClick() {
  const std::string start = edtFolder->text().toStdString();
  const std::string folder = ChooseFolder ? ChooseFolder(start) : TAddDir::SelectFolder(start, this);
  if (!folder.empty()) edtFolder->setText(QString::fromStdString(folder));
}

// Whether the folder is there, and where it really is, is asked off the window's thread: the
// panel stays free meanwhile, and the watch starts once the disk has answered. A second click
// before then asks again, and only the last answer counts.
void TfrmWatchFolder::btnStartClick() {
  if (IsRunning() || starting_) return;
  const std::string folder = Trimmed(edtFolder->text().toStdString());
  // The file system's root, or nothing at all, would pour everything into the list.
  if (folder.find_first_not_of('/') == std::string::npos) {
    lookUp_->Cancel();
    ShowErrorBox(this, TLang::Translate("This folder cannot be used for this functionality") + ": " + folder);
    return;
  }
  struct TFound {
    bool Exists = false;
    bool Resolved = false;
    std::string Real;
  };
  auto found = std::make_shared<TFound>();
  lookUp_->Run(
      [found, folder] {
        found->Exists = platform::DirectoryExists(folder);
        if (!found->Exists) return;
        int error = 0;
        found->Resolved = platform::RealPath(folder, found->Real, error);
      },
      [this, found, folder] {
        // The panel was started or given another folder meanwhile: this click is over.
        if (IsRunning() || starting_ || Trimmed(edtFolder->text().toStdString()) != folder) return;
        RunShowingErrors(this, [&] { StartOn(folder, found->Exists, found->Resolved ? found->Real : std::string()); });
      });
}

void TfrmWatchFolder::StartOn(const std::string& folder, bool exists, const std::string& real) {
  if (!exists) {
    ShowErrorBox(this, TLang::Translate("Folder not found"));
    return;
  }
  TBatchFileStore::CheckRootFolder(platform::IncludeTrailingSlash(folder));
  if (!real.empty()) TBatchFileStore::CheckRootFolder(platform::IncludeTrailingSlash(real));

  Config.WatchFolderPath = folder;
  Config.WatchFolderSubfolders = chkIncludeSubfolders->isChecked();
  Config.WatchFolderMask = edtFilenameMask->text().toStdString();
  Config.WatchFolderRegex = edtRegEx->text().toStdString();

  // With its subfolders the watch walks the whole tree before it runs, which takes as long as the
  // disk and the tree make it: a watch of its own starts off the window's thread, and takes the
  // place of the panel's once it runs. Stop meanwhile drops it.
  struct TStarting {
    std::unique_ptr<TDirectoryWatch> Watch = std::make_unique<TDirectoryWatch>();
    std::exception_ptr Failure;
  };
  auto starting = std::make_shared<TStarting>();
  TDirectoryWatch& watch = *starting->Watch;
  watch.Path = platform::IncludeTrailingSlash(folder);
  watch.Subfolders = Config.WatchFolderSubfolders;
  watch.Mask = Config.WatchFolderMask;
  watch.RegexText = Config.WatchFolderRegex;
  note_.clear();
  starting_ = true;
  UpdateControls();
  lookUp_->RunOrHere(
      [starting] {
        try {
          starting->Watch->Start();  // an invalid expression or an unwatchable folder throws
        } catch (...) {
          starting->Failure = std::current_exception();
        }
      },
      [this, starting] {
        starting_ = false;
        RunShowingErrors(this, [&] {
          try {
            if (starting->Failure) std::rethrow_exception(starting->Failure);
          } catch (...) {
            UpdateControls();
            throw;
          }
          watch_ = std::move(starting->Watch);
          deliveryTimer_->start();
          UpdateControls();
        });
      });
}

void TfrmWatchFolder::btnStopClick() {
  note_.clear();
  Stop();
}

void TfrmWatchFolder::Stop() {
  // Nothing of the watch is delivered once this returns; its thread ends by itself. A watch still
  // starting is dropped as it ends.
  lookUp_->Cancel();
  deliveryLookUp_->Cancel();
  ready_.reset();
  starting_ = false;
  watch_->Stop();
  deliveryTimer_->stop();
  UpdateControls();
}

void TfrmWatchFolder::UpdateControls() {
  const bool running = IsRunning();
  pnlSettings_->setEnabled(!running && !starting_);
  btnStart->setEnabled(!running && !starting_);
  btnStop->setEnabled(running || starting_);
  std::string state;
  if (running)
    state = FormatText(TLang::Translate("Watching %s"), watch_->Path);
  if (!note_.empty()) state += (state.empty() ? "" : "\n") + note_;
  lblState->setText(QString::fromStdString(state));
  SetTextColor(lblState, note_.empty() ? ThemeColorText : ThemeColorError);
  if (OnRunningChanged) OnRunningChanged(running);
}

const std::unordered_set<std::string>& TfrmWatchFolder::LastBatchPaths() {
  const void* key = Progress;
  const size_t size = Progress ? Progress->SuccessfulItems.size() : 0;
  if (key != lastBatchKey_ || size != lastBatchSize_) {
    lastBatchPaths_.clear();
    if (Progress) lastBatchPaths_.insert(Progress->SuccessfulItems.begin(), Progress->SuccessfulItems.end());
    lastBatchKey_ = key;
    lastBatchSize_ = size;
  }
  return lastBatchPaths_;
}

// A delivery on its way: the changes taken from the watcher, and what the disk said of them.
struct TfrmWatchFolder::TAside {
  std::shared_ptr<TDirectoryWatch> Watch;  // the filters and the folders of the watch they came from
  platform::TWatchChanges Changes;
  // The list's paths when the changes were taken, for the comparison after lost events or gone
  // folders; empty otherwise.
  std::vector<std::string> Listed;
  TDirectoryWatch::TDelivery Delivery;
  std::vector<std::string> Scanned;  // after lost events: what is in the watched folders now
  bool Any = false;                  // the changes held something to deliver
  std::exception_ptr Failure;
};

bool TfrmWatchFolder::CanAccept() const {
  // Held while a batch runs, files are being added, the window is not the active one, or the
  // folder list is shown (the files would become folder items); the watcher keeps collecting.
  return owner_->CanAcceptWatchedFiles() && owner_->CurrentList() == &owner_->FileList();
}

bool TfrmWatchFolder::Delivering() const { return deliveryLookUp_->Running() || ready_ != nullptr; }

void TfrmWatchFolder::DeliveryTimerTimer() {
  if (ready_) DeliverReady();
  // One delivery at a time: the next is taken once the last one reached the list.
  if (CanAccept() && !Delivering()) {
    platform::TWatchChanges changes = watch_->Watcher().Take();
    if (!changes.Paths.empty() || changes.Overflow) {
      auto aside = std::make_shared<TAside>();
      aside->Watch = watch_;
      bool goneFolders = false;
      for (const auto& change : changes.Paths) goneFolders = goneFolders || change.second == platform::TWatchEvent::FolderGone;
      if (changes.Overflow || goneFolders) {
        TBatchList& list = owner_->FileList();
        aside->Listed.reserve(list.Count());
        for (int32_t i = 0; i < list.Count(); ++i) aside->Listed.push_back(list.GetItem(i)->FileName);
      }
      aside->Changes = std::move(changes);
      // The disk answers on another thread; Stop drops its answer.
      deliveryLookUp_->RunOrHere([aside] { LookUpAside(*aside); },
          [this, aside] {
            RunShowingErrors(this, [&] {
              ready_ = aside;
              DeliverReady();
            });
          });
      return;
    }
  }
  std::string reason;
  if (!Delivering() && watch_->Ended(&reason) && !watch_->HasChanges()) {
    note_ = reason;
    watch_->Stop();
    deliveryTimer_->stop();
    UpdateControls();
  }
}

void TfrmWatchFolder::LookUpAside(TAside& aside) {
  try {
    TDirectoryWatch& watch = *aside.Watch;
    TDirectoryWatch::TDelivery& delivery = aside.Delivery;
    aside.Any = watch.SortChanges(std::move(aside.Changes), delivery);
    if (!aside.Any || (!delivery.Rescan && delivery.GoneFolders.empty())) return;
    // Events were lost, or folders went with their files: what is on disk now is compared with
    // the list, in one pass over each.
    std::vector<std::string> gone;
    for (const std::string& folder : delivery.GoneFolders) gone.push_back(platform::IncludeTrailingSlash(folder));
    for (const std::string& path : aside.Listed) {
      bool affected = delivery.Rescan && watch.IsWatchedPath(path);
      for (size_t g = 0; !affected && g < gone.size(); ++g) affected = path.compare(0, gone[g].size(), gone[g]) == 0;
      if (affected && !platform::PathExists(path)) delivery.Deleted.push_back(path);
    }
    if (delivery.Rescan) aside.Scanned = watch.ScanFiles();
  } catch (...) {
    aside.Failure = std::current_exception();
  }
}

void TfrmWatchFolder::DeliverReady() {
  if (!ready_ || !CanAccept()) return;
  const std::shared_ptr<TAside> aside = std::move(ready_);
  ready_.reset();
  if (aside->Failure) {
    try {
      std::rethrow_exception(aside->Failure);
    } catch (const ERegExprGivenUp& e) {
      // The expression costs too much on the names that come: the watch stops and says why.
      note_ = e.what();
      Stop();
      return;
    }
  }
  if (aside->Any) Deliver(*aside);
}

void TfrmWatchFolder::Deliver(TAside& aside) {
  TBatchList& list = owner_->FileList();
  TDirectoryWatch::TDelivery& delivery = aside.Delivery;
  std::vector<std::string>& added = delivery.Added;
  std::vector<std::string>& deleted = delivery.Deleted;
  if (delivery.Rescan) {
    // What the list holds now, which may have changed while the disk was asked.
    std::unordered_set<std::string> listed;
    for (int32_t i = 0; i < list.Count(); ++i) listed.insert(list.GetItem(i)->FileName);
    for (std::string& path : aside.Scanned)
      if (!listed.count(path)) added.push_back(std::move(path));
    NaturalSortStrings(added);
  }
  // Files that the last real batch itself put into the folder are not taken back.
  const std::unordered_set<std::string>& own = LastBatchPaths();
  if (!own.empty()) {
    std::vector<std::string> kept;
    kept.reserve(added.size());
    for (std::string& path : added)
      if (!own.count(path)) kept.push_back(std::move(path));
    added.swap(kept);
  }
  if (!added.empty()) {
    const int64_t limit = Config.ListLimit;
    if (static_cast<int64_t>(list.Count()) + static_cast<int64_t>(added.size()) > limit) {
      // A quiet add refuses the whole lot above the limit; the panel says so instead.
      note_ = FormatText(CountWording(static_cast<long long>(added.size()),
                                      "%d file was not added: the list cannot hold more than %d items.",
                                      "%d files were not added: the list cannot hold more than %d items."),
                         static_cast<int64_t>(added.size()), limit);
      UpdateControls();
    } else {
      owner_->AddFiles(added, afQuiet | afWatchFolder);
    }
  }
  if (!deleted.empty()) owner_->RemoveItemsByPath(deleted);
  ++deliveryCount_;
}

}  // namespace zelv
