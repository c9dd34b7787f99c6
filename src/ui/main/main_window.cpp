#include "ui/main/main_window.h"

#include "core/version_convert.h"
#include "integration/update_check.h"
#include "ui/methods/method_frame_host.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLineEdit>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <unordered_set>
#include <cstdio>

#include "batch/batch_project.h"
#include "core/app_paths.h"
#include "core/config.h"
#include "core/config_writes.h"
#include "core/file_utils.h"
#include "core/ini_file.h"
#include "core/lang.h"
#include "core/lang_helpers.h"
#include "core/platform_utils.h"
#include "core/text_utils.h"
#include "core/utf8.h"
#include "core/work_aside.h"
#include "core/work_turn.h"
#include "metadata/exiftool_util.h"
#include "ui/base/ordered_writer.h"
#include "ui/main/wait_indicator.h"
#include "core/version.h"
#include "items/batch_list.h"
#include "items/item_read_job.h"
#include "methods/output_folder_method.h"
#include "platform/exception.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/served_calls.h"
#include "tags/tag_parser.h"
#include "ui/base/app_gui_helper.h"
#include "ui/base/file_chooser.h"
#include "ui/base/flow_layout.h"
#include "ui/base/focus_frame.h"
#include "ui/base/keyboard_rules.h"
#include "ui/base/message_boxes.h"
#include "ui/base/path_look_up.h"
#include "ui/base/window_gate.h"
#include "ui/batch/batch_runner_gui.h"
#include "ui/batch/progress_add_window.h"
#include "ui/base/ordered_writes.h"
#include "ui/dialogs/add_dir_dialog.h"
#include "ui/dialogs/add_folder_choice_dialog.h"
#include "ui/dialogs/first_use_dialog.h"
#include "ui/dialogs/target_files_action_dialog.h"
#include "ui/main/path_list_server.h"
#include "ui/main/paths_aside.h"
#include "ui/methods/method_header_frame.h"
#include "ui/methods/method_ui.h"
#include "ui/base/command_palette.h"
#include "ui/watch/watch_folder_frame.h"
#include "ui/views/items_list_helper.h"
#include "ui/views/item_details_frame.h"
#include "ui/views/item_preview_frame.h"
#include "ui/views/items_thumbnail_grid_helper.h"
#include "thumbnails/thumbnail_manager.h"

namespace zelv {

TZelvMain* ZelvMain = nullptr;

namespace {

constexpr int kDesignedWidth = 1180;
constexpr int kDesignedHeight = 720;
constexpr int32_t kProgressAddThreshold = 1000;
constexpr int32_t kProgressAnalyzeThreshold = 500;
// The bar moves by count; the window's turns come by time.
constexpr int32_t kProgressStep = 50;
constexpr size_t kNotFoundListed = 20;
// How often path lists that wait for a modal window to close look again.
constexpr int kModalRetryMs = 100;
// How long a refusal's word stays in the status bar.
constexpr int kGateWordMs = 5000;

const char* const kSidePanelNames[kSidePanelCount] = {"pnlMethodsOuter", "FileInfoPanel", "PreviewPanel",
                                                      "pnlFolderPanel", "FolderWatchPanel"};
const char* const kSidePanelCaptions[kSidePanelCount] = {"Methods", "Item details", "Preview", "Folders",
                                                         "Watch folder"};
const char* const kSidePanelButtonNames[kSidePanelCount] = {"Methods", "ItemDetails", "Preview", "Folders",
                                                            "WatchFolder"};

std::string& PanelLocation(int panel) {
  switch (panel) {
    case spMethods: return Config.PanelLocationMethods;
    case spFileInfo: return Config.PanelLocationFileInfo;
    case spPreview: return Config.PanelLocationPreview;
    case spFolders: return Config.PanelLocationFolder;
    default: return Config.PanelLocationWatch;
  }
}

// The lines of a report: the first paths, then "..." when there are more.
std::string ListedPaths(const std::vector<std::string>& paths) {
  std::string text;
  for (size_t i = 0; i < paths.size() && i < kNotFoundListed; ++i) {
    if (!text.empty()) text += "\n";
    text += paths[i];
  }
  if (paths.size() > kNotFoundListed) text += "\n...";
  return text;
}

bool HasZelvExtension(const std::string& path) {
  return LowerCaseAscii(platform::ExtractFileExt(path)) == ".zelv";
}

void SortNatural(std::vector<std::string>& list) { NaturalSortStrings(list); }

}  // namespace

TZelvMain::TZelvMain(std::vector<std::string> arguments, QWidget* parent)
    : QMainWindow(parent), arguments_(std::move(arguments)) {
  ZelvMain = this;
  MainBatchHost = this;
  FormCreate();
}

TZelvMain::~TZelvMain() {
  try {
    FormDestroy();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zelvan-studio: %s\n", e.what());
  } catch (...) {
  }
  if (ZelvMain == this) ZelvMain = nullptr;
  if (MainBatchHost == this) MainBatchHost = nullptr;
  TWindowGate::Instance().ClearHost(this);
  MethodFrameHost().CurrentList = nullptr;
  MethodFrameHost().PairRenaming = nullptr;
  // No key or focus change may reach the window's handlers while its widgets go.
  ReleaseCommandPalette();
}

void TZelvMain::Guard(const std::function<void()>& action) { RunShowingErrors(this, action); }

// ---------------------------------------------------------------------------------------------
// Creation

void TZelvMain::FormCreate() {
  // Not on the screen yet and not whole: the settings are read and written here, with no turn
  // of the window between.
  const platform::TCallsHere callsHere;
  startTick_ = TPlatformUtils::GetTickCount();
  waitIndicator_ = new TWaitIndicator(this, [this] { return CancelRequested(); });
  waitIndicator_->Install();
  if (kProgramVersion < 4000000) throw Exception("Wrong version format");
  setObjectName("ZelvMain");
  setAcceptDrops(true);

  pathListServer_ = new TPathListServer(this);
  pathListServer_->OnPathList = [this](const TPathLists& lists) {
    // The sender (a file manager's entry) cannot bring this window forward; it does so itself.
    // A Wayland compositor may show an attention hint instead.
    if (isMinimized()) showNormal();
    raise();
    activateWindow();
    Guard([&] { AddPaths(lists.Files, lists.Folders); });
  };
  pathListServer_->CanReceive = [this] {
    if (TWindowGate::Instance().IsClosed()) return false;
    // A modal window may hold pointers into the list: the paths wait until it has gone.
    if (QApplication::activeModalWidget()) {
      auto* retry = findChild<QTimer*>("PathListModalRetry", Qt::FindDirectChildrenOnly);
      if (!retry) {
        retry = new QTimer(this);
        retry->setObjectName("PathListModalRetry");
        retry->setSingleShot(true);
        retry->setInterval(kModalRetryMs);
        connect(retry, &QTimer::timeout, this, [this] { ProcessQueuedPathLists(); });
      }
      if (!retry->isActive()) retry->start();
      return false;
    }
    return true;
  };
  try {
    pathListServer_->Listen(PathListSocketName());
  } catch (const std::exception& e) {
    pathListRefusal_ = e.what();
  }

  ExecTargetFilesAction = [this](int32_t mode, TBatchList& targets) {
    const auto runnerFactory = [this](TBatchProject& project, QWidget* owner) {
      auto runner = std::make_unique<TBatchRunnerGUI>(&project, this);
      runner->ShowResult = false;
      runner->WindowOwner = owner;
      return runner;
    };
    const auto runningMark = [this](bool running) { SetBatchRunning(running); };
    const bool accepted = TfrmTargetFilesAction::Execute(this, mode, targets, runnerFactory, runningMark);
    ProcessQueuedPathLists();
    return accepted;
  };

  CheckFirstUse();
  menuScale_ = 1.111;

  fileList_ = std::make_unique<TBatchList>();
  folderList_ = std::make_unique<TBatchList>();
  currentList_ = fileList_.get();
  project_ = std::make_unique<TBatchProject>();
  projectWriter_ = new TOrderedWriter(this);
  previousTagProject_ = TagParser().Project;
  TagParser().Project = project_.get();
  MethodFrameHost().CurrentList = [this] { return currentList_; };
  MethodFrameHost().PairRenaming = [this] { return project_ && project_->PairRename; };
  project_->PairRename = Config.PairRename;
  updatesSuspended_ = true;
  project_->FileMode = true;

  InstallWholeTextTips();
  InstallFocusFrame();
  InstallKeyboardRules();
  BuildWidgets();
  BuildProjectBar();
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const int desktop = screen->virtualGeometry().width();
    // A screen narrower than the designed window gets a window as wide as it can take: four
    // fifths of it would leave too little room for the methods beside the list.
    if (width() > screen->availableGeometry().width())
      resize(screen->availableGeometry().width(), height());
    else if (width() > desktop * 8 / 10)
      resize(static_cast<int>(std::lround(desktop * 0.8)), height());
  }

  listView_ = std::make_unique<TItemsListHelper>();
  listView_->BindGrid(lstItems_);
  listView_->SetSearchColumnBox(cbSearchColumn_);
  listView_->SetPopupMenus(popupList_, popupColumns_);
  listView_->SetColumns(&Config.FileColumns);
  listView_->OnChange = [this](TItemsViewHelper&) {
    AfterListChanged();
    ItemsChanged();
  };
  listView_->OnMarksChanged = [this] { lstItemsCheckboxChanged(); };
  listView_->OnFilesDropped = [this](const std::vector<std::string>& paths) { Guard([&] { FormDropFiles(paths); }); };
  if (lstItems_->selectionModel())
    connect(lstItems_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { Guard([this] { UpdateSelectionCommands(); }); });
  currentView_ = listView_.get();

  gridView_ = std::make_unique<TItemsThumbnailGridHelper>();
  gridView_->BindThumbnailGrid(grdItemThumbnails_);
  gridView_->SetPopupList(popupList_);
  gridView_->OnChange = listView_->OnChange;
  gridView_->OnMarksChanged = [this] { lstItemsCheckboxChanged(); };
  gridView_->OnSelectionChanged = [this] { Guard([this] { ItemsThumbnailSelectionChanged(); }); };
  gridView_->OnError = [this](const std::string& message) { ShowErrorBox(this, message); };
  // The panels forget an item that leaves its list before the list frees it.
  InstallThumbnailHooks(TThumbnailManager::Instance(), gridView_.get(), [this](TRenInfo& item) {
    if (frmItemDetails_) frmItemDetails_->ForgetItem(item);
  });
  // Thumbnails in the list arrive one by one; the visible rows are repainted as they come.
  connect(&TThumbnailManager::Instance(), &TThumbnailManager::ThumbnailReady, this, [this] {
    if (listView_ && listView_->ThumbnailsInList() && lstItems_->isVisible()) lstItems_->viewport()->update();
  });

  BuildSidePanels();
  OnShowFocusedItem = [this](int panel) {
    TRenInfo* item = currentView_ ? currentView_->GetFocusedItem() : nullptr;
    if (panel == spFileInfo && frmItemDetails_) frmItemDetails_->SetItem(item);
    if (panel == spPreview && frmItemPreview_) frmItemPreview_->SetItem(item);
  };
  setWindowTitle(QString::fromUtf8(kProgramNameAndVersion));
  try {
    TLang::SetLanguage(Config.Language);
  } catch (...) {
    // A damaged catalogue leaves the English texts.
  }
  project_->RecreateRuleManager();
  BuildMenus();
  BuildAddMethodMenus();
  BuildLayout();
  methodList_->Project = project_.get();
  ApplySettings();
  BuildCommandPalette();
  NavigateFolderTree(Config.FolderPanelPath);
  TAppGuiHelper::SetMainForm(this);
  TAppGuiHelper::RestoreFormPlacement(this);
  SetFileMode(!Config.FolderMode);

  const auto scaled = [](int value) { return TAppGuiHelper::ScaleToMainMonitor(value, 96); };
  QList<int> sizes = mainSplitter_->sizes();
  int left = scaled(Config.LeftPanelWidth);
  int right = scaled(Config.RightPanelWidth);
  if (left > width() * 8 / 10) left = 360;
  if (right > width() * 8 / 10) right = 360;
  if (sizes.size() == 3) mainSplitter_->setSizes({left, std::max(100, width() - left - right), right});
  pnlMethodsAdd_->setMaximumHeight(scaled(Config.MethodQuickAddHeight));

  listView_->BuildColumns();
  // The folder the project dialogs start in may be on a disk that hangs (a share gone away): it
  // is looked up off the window's thread, and the program's own folder takes its place when it
  // is no folder, unless the user chose another meanwhile.
  if (Config.MethodsFolder.empty()) {
    Config.MethodsFolder = GetAppPath(apBatchMethodsFolder);
  } else {
    const std::string folder = Config.MethodsFolder;
    auto* lookUp = new TPathLookUp(this);
    lookUp->Start({folder}, [this, folder](const std::vector<TPathLookUp::TKind>& kinds) {
      if (kinds[0] == TPathLookUp::kFolder) return;
      RunWhenFree(this, "methodsFolder", [folder] {
        if (Config.MethodsFolder == folder) Config.MethodsFolder = GetAppPath(apBatchMethodsFolder);
      });
    });
  }
  if (project_->OutputFolderMethod)
    if (const TJSONObject* defaults = Config.GetMethodDefaults(project_->OutputFolderMethod->GetId()))
      project_->OutputFolderMethod->LoadFromJSON(*defaults);

  // What ExifTool reads and writes: refreshed on a worker, so creation does not wait for it; the
  // first use of the lists waits for the worker instead.
  TExifToolUtil::LoadCapabilitiesInBackground();
  project_->MarkClean();
  updatesSuspended_ = false;
  UpdateProjectBar();
  created_ = true;
  // From now on the settings go to the disk off the window's thread, one write after the other;
  // a write still waiting gives way to a later one, which holds the later state.
  configWriter_ = new TOrderedWriter(this);
  // Another window's writes (a window made before this one went) end before this one's begin.
  WaitForConfigWrites();
  SetConfigWrites(ConfigWritesThrough(configWriter_, this, this));

  TWindowGate::THost gate;
  gate.IsFilesTarget = [this](QWidget* widget) {
    return widget == this || widget == lstItems_ || widget == lstItems_->viewport();
  };
  gate.FilesDropped = [this](const std::vector<std::string>& names) { Guard([&] { FormDropFiles(names); }); };
  // The word at the status bar's end: what arrived during a batch or a wait waits, or was refused.
  QPointer<QLabel> word = new QLabel(this);
  word->setObjectName("lblStatusGate");
  word->hide();
  statusBar()->addPermanentWidget(word);
  auto* wordTimer = new QTimer(word);
  wordTimer->setSingleShot(true);
  wordTimer->setInterval(kGateWordMs);
  connect(wordTimer, &QTimer::timeout, word, &QWidget::hide);
  gate.ShowWord = [word, wordTimer](const QString& text, bool kept) {
    if (!word) return;
    word->setText(text);
    word->show();
    // A refusal is read and goes; what waits is told until it has run.
    if (kept)
      wordTimer->stop();
    else
      wordTimer->start();
  };
  gate.Opened = [this, word] {
    if (word && word->text() == TWindowGate::KeptWord()) word->hide();
    ProcessQueuedPathLists();
  };
  TWindowGate::Instance().SetHost(this, std::move(gate));
}

void TZelvMain::BuildWidgets() {
  resize(kDesignedWidth, kDesignedHeight);
  auto* central = new QWidget(this);
  auto* outer = new QHBoxLayout(central);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  leftButtonBar_ = new QWidget(central);
  leftButtonBar_->setObjectName("pnlLeftButtons");
  rightButtonBar_ = new QWidget(central);
  rightButtonBar_->setObjectName("pnlRightButtons");
  auto* leftBarLayout = new QVBoxLayout(leftButtonBar_);
  auto* rightBarLayout = new QVBoxLayout(rightButtonBar_);
  for (QVBoxLayout* bar : {leftBarLayout, rightBarLayout}) {
    bar->setContentsMargins(2, 2, 2, 2);
    bar->setSpacing(2);
  }

  mainSplitter_ = new QSplitter(Qt::Horizontal, central);
  mainSplitter_->setObjectName("MainSplitter");
  mainSplitter_->setChildrenCollapsible(false);
  pnlLeft_ = new QWidget(mainSplitter_);
  pnlLeft_->setObjectName("pnlLeft");
  new QVBoxLayout(pnlLeft_);
  pnlLeft_->layout()->setContentsMargins(0, 0, 0, 0);

  auto* center = new QWidget(mainSplitter_);
  auto* centerLayout = new QVBoxLayout(center);
  centerLayout->setContentsMargins(4, 4, 4, 4);

  BuildListBar(center, centerLayout);

  pnlHelpGettingStarted_ = BuildHelpGettingStarted(center);
  centerLayout->addWidget(pnlHelpGettingStarted_);

  lstItems_ = new TItemsListGrid(center);
  lstItems_->setObjectName("lstItems");
  // Rows are the list's unit: Tab leaves the list rather than walking its cells.
  lstItems_->setTabKeyNavigation(false);
  centerLayout->addWidget(lstItems_, 1);
  grdItemThumbnails_ = new TThumbnailGrid(center);
  grdItemThumbnails_->hide();
  centerLayout->addWidget(grdItemThumbnails_, 1);

  // The batch bar wraps rather than scrolls: on a narrow window the output folder and the start
  // button move to rows of their own and stay whole.
  auto* batchBar = new QWidget(center);
  batchBar->setObjectName("pnlBatch");
  auto* batchLayout = new TFlowLayout(batchBar, 8);
  pnlBatchModeInner_ = new QWidget(batchBar);
  pnlBatchModeInner_->setObjectName("pnlBatchModeInner");
  auto* modeLayout = new QHBoxLayout(pnlBatchModeInner_);
  modeLayout->setContentsMargins(0, 0, 0, 0);
  btnFileMode_ = new QPushButton(tr("Files"), pnlBatchModeInner_);
  btnFileMode_->setObjectName("btnFileMode");
  btnFolderMode_ = new QPushButton(tr("Folders"), pnlBatchModeInner_);
  btnFolderMode_->setObjectName("btnFolderMode");
  cbBatchMode_ = new QComboBox(pnlBatchModeInner_);
  cbBatchMode_->setObjectName("cbBatchMode");
  modeLayout->addWidget(btnFileMode_);
  modeLayout->addWidget(btnFolderMode_);
  modeLayout->addWidget(cbBatchMode_);
  pnlOutputFolder_ = new QWidget(batchBar);
  pnlOutputFolder_->setObjectName("pnlOutputFolder");
  pnlOutputFolder_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  new QHBoxLayout(pnlOutputFolder_);
  pnlOutputFolder_->layout()->setContentsMargins(0, 0, 0, 0);
  pnlOutputFolder_->hide();
  pnlBatchRun_ = new QWidget(batchBar);
  pnlBatchRun_->setObjectName("pnlBatchRun");
  auto* runLayout = new QHBoxLayout(pnlBatchRun_);
  runLayout->setContentsMargins(0, 0, 0, 0);
  btnStartBatch_ = new QPushButton(tr("Start batch"), pnlBatchRun_);
  btnStartBatch_->setObjectName("btnStartBatch");
  auto* autoRefresh = new QToolButton(pnlBatchRun_);
  autoRefresh->setObjectName("AutoRefresh");
  autoRefresh->setText(tr("Auto test"));
  autoRefresh->setCheckable(true);
  autoRefresh->setChecked(true);
  autoRefresh_ = autoRefresh;
  auto* testNames = new QToolButton(pnlBatchRun_);
  testNames->setObjectName("mniTestNames");
  testNames->setText(tr("Refresh"));
  testNames->setVisible(false);
  mniTestNames_ = testNames;
  runLayout->addWidget(autoRefresh);
  runLayout->addWidget(testNames);
  runLayout->addWidget(btnStartBatch_);
  batchLayout->AddWidget(pnlBatchModeInner_);
  batchLayout->AddWidget(pnlOutputFolder_);
  batchLayout->AddWidget(pnlBatchRun_, true);
  connect(autoRefresh, &QToolButton::clicked, this, [this] { Guard([this] { AutoRefreshClick(); }); });
  connect(testNames, &QToolButton::clicked, this, [this] { Guard([this] { mniTestNamesClick(); }); });
  connect(btnStartBatch_, &QAbstractButton::clicked, this, [this] { Guard([this] { btnStartBatchClick(); }); });
  centerLayout->addWidget(batchBar);
  connect(btnFileMode_, &QAbstractButton::clicked, this, [this] { Guard([this] { SetFileMode(true); }); });
  connect(btnFolderMode_, &QAbstractButton::clicked, this, [this] { Guard([this] { SetFileMode(false); }); });

  pnlRight_ = new QWidget(mainSplitter_);
  pnlRight_->setObjectName("pnlRight");
  new QVBoxLayout(pnlRight_);
  pnlRight_->layout()->setContentsMargins(0, 0, 0, 0);
  mainSplitter_->setStretchFactor(1, 1);

  outer->addWidget(leftButtonBar_);
  outer->addWidget(mainSplitter_, 1);
  outer->addWidget(rightButtonBar_);
  setCentralWidget(central);

  popupList_ = new QMenu(this);
  popupColumns_ = new QMenu(this);

  InputQuery = [this](const std::string& caption, const std::string& prompt, std::string& value) {
    bool ok = false;
    const QString text = QInputDialog::getText(this, QString::fromStdString(caption), QString::fromStdString(prompt),
                                               QLineEdit::Normal, QString::fromStdString(value), &ok);
    if (ok) value = text.toStdString();
    return ok;
  };
  startupTimer_ = new QTimer(this);
  startupTimer_->setSingleShot(true);
  startupTimer_->setInterval(5);
  // The session is loaded once nothing else uses the project (a batch started from the command
  // line's files, a wait).
  connect(startupTimer_, &QTimer::timeout, this,
          [this] { RunWhenFree(this, "startup", [this] { StartupTimerTimer(); }); });
  fileInfoTimer_ = new QTimer(this);
  fileInfoTimer_->setSingleShot(true);
  fileInfoTimer_->setInterval(200);

  BuildStatusBar();
  BuildResultPanels();
}

void TZelvMain::BuildSidePanels() {
  for (int i = 0; i < kSidePanelCount; ++i) {
    auto* panel = new QWidget(pnlLeft_);
    panel->setObjectName(kSidePanelNames[i]);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* title = new QLabel(tr(kSidePanelCaptions[i]), panel);
    title->setObjectName(QString(kSidePanelNames[i]) + "Title");
    title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    layout->addWidget(title);
    if (i == spMethods) {
      BuildMethodPanel(panel, layout);
    } else if (i == spFileInfo) {
      frmItemDetails_ = new TfrmItemDetails(panel);
      frmItemDetails_->OnError = [this](const std::string& message) { ShowErrorBox(this, message); };
      frmItemDetails_->OnItemFileChanged = [this](TRenInfo& item) {
        TThumbnailManager::Instance().RemoveThumbnail(item);
        RefreshItemViews();
      };
      frmItemDetails_->OnItemReading = [this](TRenInfo&) {
        // Only the rows in view are painted again.
        if (listView_ && currentList_) listView_->UpdateItemRows(0, currentList_->Count() - 1);
      };
      layout->addWidget(frmItemDetails_, 1);
    } else if (i == spPreview) {
      frmItemPreview_ = new TfrmItemPreview(panel);
      layout->addWidget(frmItemPreview_, 1);
    } else if (i == spWatch) {
      watchFrame_ = new TfrmWatchFolder(this, panel);
      watchFrame_->OnRunningChanged = [this](bool running) {
        for (QToolButton* button : {leftButtons_[spWatch], rightButtons_[spWatch]})
          if (button) TAppGuiHelper::SetButtonImage(button, running ? 5 : 4);
      };
      layout->addWidget(watchFrame_, 1);
    } else {
      layout->addStretch(1);
    }
    panel->hide();
    sidePanels_[i] = panel;
    pnlLeft_->layout()->addWidget(panel);

    for (int side = 0; side < 2; ++side) {
      QWidget* bar = side == 0 ? leftButtonBar_ : rightButtonBar_;
      auto* button = new QToolButton(bar);
      button->setObjectName(QString(side == 0 ? "btnLeftPanel" : "btnRightPanel") + kSidePanelButtonNames[i]);
      button->setText(tr(kSidePanelCaptions[i]));
      button->setToolTip(button->text());
      button->setCheckable(true);
      button->setAutoRaise(true);
      static_cast<QVBoxLayout*>(bar->layout())->addWidget(button);
      (side == 0 ? leftButtons_ : rightButtons_)[i] = button;
      connect(button, &QToolButton::clicked, this, [this, i, button] {
        Guard([&] { SidePanelButtonClick(i, button); });
      });
    }
  }
  static_cast<QVBoxLayout*>(leftButtonBar_->layout())->addStretch(1);
  static_cast<QVBoxLayout*>(rightButtonBar_->layout())->addStretch(1);
}

void TZelvMain::BuildMenus() {
  QMenu* addMenu = menuBar()->addMenu(tr("&Add"));
  mniAddFiles_ = addMenu->addAction(tr("Add files..."));
  mniAddFiles_->setObjectName("mniAddFiles");
  mniAddFolders_ = addMenu->addAction(tr("Add folders..."));
  mniAddFolders_->setObjectName("mniAddFolders");
  connect(mniAddFiles_, &QAction::triggered, this, [this] { Guard([this] { mniAddFilesClick(); }); });
  connect(mniAddFolders_, &QAction::triggered, this, [this] { Guard([this] { mniAddFoldersClick(); }); });

  BuildListMenus();
}

// ---------------------------------------------------------------------------------------------
// Showing and start-up

void TZelvMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (shownOnce_) return;
  shownOnce_ = true;
  // After the window is on screen: adding the command line's folders may ask first, and the
  // question belongs in front of the window, not in place of it.
  QTimer::singleShot(0, this, [this] { Guard([this] { FormShow(); }); });
  // Before the window manager framed the window its title bar could only be guessed; once the
  // frame is known the window is fitted into the screen's available area again.
  // A window sized or placed anew meanwhile is left as it is now.
  QTimer::singleShot(250, this, [this, shown = size()] {
    Guard([this, shown] {
      if (size() == shown && !isMaximized() && !isFullScreen()) TAppGuiHelper::KeepOnScreen(this);
    });
  });
}

void TZelvMain::FormShow() {
  // Every parameter is made absolute against this program's folder: a path that stayed
  // relative would mean something else to the item list and to a later session.
  std::vector<std::string> collection = arguments_;
  if (!collection.empty() && HasZelvExtension(collection.front())) {
    startupMethodList_ = platform::ExpandFileName(collection.front());
    collection.erase(collection.begin());
  }
  if (!collection.empty()) {
    std::vector<std::string> paths;
    for (const std::string& parameter : collection)
      if (!parameter.empty()) paths.push_back(platform::ExpandFileName(parameter));
    std::vector<std::string> files, folders;
    if (SortPathsAside(this, paths, files, folders)) {
      for (std::string& folder : folders) folder = platform::ExcludeTrailingSlash(folder);
      AddPaths(files, folders);
    }
  }
  SetBatchResultVisible(false);
  SetErrorsFrameVisible(false);
  if (pnlLeft_->isVisible() && pnlLeft_->width() < 200) {
    QList<int> sizes = mainSplitter_->sizes();
    if (sizes.size() == 3) {
      sizes[1] -= 200 - sizes[0];
      sizes[0] = 200;
      mainSplitter_->setSizes(sizes);
    }
  }
  StartUpdateCheck();
  UpdateModeButtons();
  startupTimer_->start();
  if (!pathListRefusal_.empty()) ShowErrorBox(this, pathListRefusal_);
}

void TZelvMain::StartupTimerTimer() {
  startupTimer_->stop();
  if (!startupMethodList_.empty()) {
    bool loaded = false;
    Guard([&] {
      LoadProjectFile(startupMethodList_, true);
      loaded = true;
    });
    // A named list that fails leaves the last session in the window, so that closing keeps it
    // rather than replacing it by an empty list.
    if (loaded) return;
  }
  // Whether there is a session is asked as it is read, off the window's thread.
  bool absent = false;
  LoadProjectFile(GetAppPath(apMethodsFile), false, &absent);
  if (!absent) loadedSessionState_ = SessionState();
}

std::string TZelvMain::SessionState() {
  SyncProjectColumns();
  return project_->GetJSONText() + '\n' + project_->FileName + '\n' + (project_->IsDirty() ? "dirty" : "clean");
}

void TZelvMain::CheckFirstUse() {
  // Settings that could not be read were reset when they were loaded; the user hears of it once,
  // with the name of the kept file, before anything asks to set them again. Settings that could
  // not be read for a passing reason are tried once more first: read now, there is nothing to say.
  if (Config.SavingHeld()) {
    try {
      Config.DoLoad();
    } catch (const std::exception&) {
      // Still unread: the notice stays, and saving stays held.
    }
  }
  if (const std::string notice = Config.TakeResetNotice(); !notice.empty()) ShowErrorBox(this, notice);
  Config.GlobalSettings.EnsureLoaded();
  if (Config.IsPortable()) {
    TIniFile ini(GetAppPath(apUpdateFile));
    const time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    const int64_t seconds = static_cast<int64_t>(timegm(&local));
    try {
      ini.SetUtf16(true);  // the "update" file is UTF-16 with its mark
      ini.WriteString("update", "writecheck", std::to_string(seconds));
      ini.UpdateFile();
    } catch (const std::exception&) {
      throw Exception(
          "Zelvan Studio is running in portable mode but does not have permission to write to its folder. "
          "\r\n\r\nPlease move the program to a location where you have write access or install the regular "
          "version of Zelvan Studio. ");
    }
  }
  // With something in the way of the settings file, no answer could be kept: asked now, the same
  // questions would come as new at every start. The notice above said what is in the way.
  if (Config.FileInTheWay()) return;
  // Settings of the previous version are offered before the first-use questions: answering them
  // writes the configuration, after which the old settings would no longer be looked for.
  ImportOldVersionSettings();
  if (!Config.Language.empty() && Config.GetProgramAnalytics() != tsUnknown) return;
  TfrmFirstUse dialog(this);
  const TStartupDialogHook& hook = StartupDialogHookForTesting();
  if (!ExecDialog(dialog, hook ? std::function<void()>([&] { hook(dialog); }) : std::function<void()>()))
    throw EFirstUseRefused();
}

void TZelvMain::ImportOldVersionSettings() {
  std::string version;
  if (!TVersionConvert::FindOldVersion(version)) return;
  std::string question = TLang::Translate("Settings from version %s has been found.\n\nDo you want to import these settings?");
  if (const size_t at = question.find("%s"); at != std::string::npos) question.replace(at, 2, version);
  // No: the question comes again at the next start, as long as there is no configuration.
  if (AskYesNo(this, question)) TVersionConvert::ImportOldSettings();
}

void TZelvMain::ApplySettings(bool reload) {
  try {
    if (reload) Config.DoLoad();
  } catch (const std::exception&) {
    // A configuration that cannot be read leaves the values in force.
  }
  if (const std::string notice = Config.TakeResetNotice(); !notice.empty()) ShowErrorBox(this, notice);
  TAppGuiHelper::InitThemeColors();
  lstItems_->setShowGrid(Config.ListGrid);
  pnlHelpGettingStarted_->setVisible(Config.HelpGettingStarted && fileList_->Count() == 0 &&
                                     folderList_->Count() == 0);
  RefreshMethodPanel();
  if (auto* layout = static_cast<TFlowLayout*>(pnlBatchRun_->parentWidget()->layout())) {
    // The start button and the mode controls change ends; the output folder stays between them.
    for (QWidget* part : {pnlBatchModeInner_, pnlOutputFolder_, pnlBatchRun_}) layout->removeWidget(part);
    auto* run = static_cast<QHBoxLayout*>(pnlBatchRun_->layout());
    run->removeWidget(btnStartBatch_);
    if (Config.StartButtonLeft) {
      run->insertWidget(0, btnStartBatch_);
      layout->AddWidget(pnlBatchRun_);
      layout->AddWidget(pnlBatchModeInner_);
      layout->AddWidget(pnlOutputFolder_);
    } else {
      run->addWidget(btnStartBatch_);
      layout->AddWidget(pnlBatchModeInner_);
      layout->AddWidget(pnlOutputFolder_);
      layout->AddWidget(pnlBatchRun_, true);
    }
  }
  ApplyMethodButtonBar();
  ArrangeSidePanels();
  ApplyLayoutSettings();
  TAppGuiHelper::FillBatchModeCombo(cbBatchMode_);
}

void TZelvMain::ApplyMethodButtonBar() {
  pnlMethodsAdd_->setVisible(Config.MethodQuickAdd);
  splitterMethods_->setVisible(Config.MethodQuickAdd);
}

// ---------------------------------------------------------------------------------------------
// Side panels

void TZelvMain::ArrangeSidePanels() {
  const auto arrangement = [this] {
    std::string text;
    for (QWidget* panel : leftSlots_)
      if (panel) text += panel->objectName().toStdString() + ",";
    text += ":";
    for (QWidget* panel : rightSlots_)
      if (panel) text += panel->objectName().toStdString() + ",";
    return text;
  };
  const std::string before = arrangement();
  leftSlots_.fill(nullptr);
  rightSlots_.fill(nullptr);
  int leftCount = 0, rightCount = 0;
  for (int i = 0; i < kSidePanelCount; ++i) {
    const bool right = PanelLocation(i) == "right";
    QWidget* side = right ? pnlRight_ : pnlLeft_;
    if (sidePanels_[i]->parentWidget() != side) {
      sidePanels_[i]->setParent(side);
      side->layout()->addWidget(sidePanels_[i]);
    }
    if (right)
      rightSlots_[rightCount++] = sidePanels_[i];
    else
      leftSlots_[leftCount++] = sidePanels_[i];
    leftButtons_[i]->setVisible(!right);
    rightButtons_[i]->setVisible(right);
  }
  // Panels keep their fixed order within a side whatever order they moved in.
  for (QWidget* side : {pnlLeft_, pnlRight_}) {
    auto* layout = static_cast<QVBoxLayout*>(side->layout());
    for (int i = 0; i < kSidePanelCount; ++i)
      if (sidePanels_[i]->parentWidget() == side) {
        layout->removeWidget(sidePanels_[i]);
        layout->addWidget(sidePanels_[i]);
      }
  }
  pnlLeft_->setVisible(leftCount > 0 && !Config.LeftPanelCollapsed);
  pnlRight_->setVisible(rightCount > 0 && !Config.RightPanelCollapsed);
  leftButtonBar_->setVisible(leftCount > 0);
  rightButtonBar_->setVisible(rightCount > 0);

  if (arrangement() != before) {
    for (QWidget* panel : sidePanels_) panel->hide();
    for (int side = 0; side < 2; ++side) {
      const bool collapsed = side == 0 ? Config.LeftPanelCollapsed : Config.RightPanelCollapsed;
      if ((side == 0 ? leftCount : rightCount) == 0 || collapsed) continue;
      auto& buttons = side == 0 ? leftButtons_ : rightButtons_;
      for (int i = 0; i < kSidePanelCount; ++i)
        if (!buttons[i]->isHidden()) {
          buttons[i]->click();
          break;
        }
    }
  }
}

bool TZelvMain::ToggleSidePanelSide(int panel) {
  QWidget* side = sidePanels_[panel]->parentWidget();
  const bool left = side == pnlLeft_;
  bool& collapsed = left ? Config.LeftPanelCollapsed : Config.RightPanelCollapsed;
  bool result = true;
  if (side->isHidden()) {
    side->show();
    collapsed = false;
  } else if (!sidePanels_[panel]->isHidden()) {
    side->hide();
    collapsed = true;
    result = false;
  }
  return result;
}

void TZelvMain::ShowSidePanel(int panel) {
  QWidget* side = sidePanels_[panel]->parentWidget();
  for (QWidget* other : sidePanels_)
    if (other->parentWidget() == side) other->setVisible(other == sidePanels_[panel]);
}

void TZelvMain::PressSidePanelButton(QAbstractButton* button) {
  const bool left = button->parentWidget() == leftButtonBar_;
  auto& buttons = left ? leftButtons_ : rightButtons_;
  const bool sideShown = !(left ? pnlLeft_ : pnlRight_)->isHidden();
  for (QToolButton* other : buttons) other->setChecked(other == button && sideShown);
}

// ---------------------------------------------------------------------------------------------
// Closing and destruction

bool TZelvMain::FormCloseQuery() {
  if (TWindowGate::Instance().IsClosed()) {
    TWindowGate::Instance().Refuse();
    return false;
  }
  // A project being written is not given up: the window closes once the disk has taken it.
  if (ProjectSavesPending() > 0) {
    CloseOnceSaved();
    return false;
  }
  return ConfirmSaveProject() && WaitForOrderedWritesToClose();
}

// Files the user asked to have written (a list saved) that a slow disk still holds are waited for
// before the window goes: the window paints meanwhile and, after a moment, shows that it waits,
// with a Cancel that keeps it open (the writes go on).
bool TZelvMain::WaitForOrderedWritesToClose() {
  if (!OrderedWritesPending()) return true;
  try {
    TServedWork work(this, TLang::Translate("Writing files..."), 0);
    RunAside([] { WaitForOrderedWrites(); }, {}, true);
  } catch (const EWorkStopped&) {
    return false;
  }
  return true;
}

void TZelvMain::closeEvent(QCloseEvent* event) {
  bool close = false;
  Guard([&] { close = FormCloseQuery(); });
  if (close && watchFrame_) watchFrame_->Stop();
  if (close)
    event->accept();
  else
    event->ignore();
}

bool TZelvMain::ConfirmSaveProject() {
  // An unnamed project's changes survive in the session file when the window closes.
  if (project_->FileName.empty()) return true;
  // A named project is saved under its name, with no look-up; the window closes once the disk
  // has taken it.
  const auto mayClose = std::make_shared<bool>(false);
  ConfirmReplaceProject([mayClose] { *mayClose = true; });
  if (*mayClose) return true;
  if (ProjectSavesPending() > 0) CloseOnceSaved();
  return false;
}

int TZelvMain::ProjectSavesPending() const { return projectWriter_ ? projectWriter_->Pending() : 0; }

std::string TZelvMain::ProjectSaveName() const {
  if (!nameSaving_.FileName.empty() && nameSaving_.Generation == projectGeneration_) return nameSaving_.FileName;
  return project_->FileName;
}

void TZelvMain::SaveProject(std::function<void()> saved) {
  methodList_->CommitPendingEdits();
  SyncProjectColumns();
  if (const std::string name = ProjectSaveName(); !name.empty()) {
    SaveProjectToFile(name, true, std::move(saved));
    return;
  }
  ExecSaveProjectDialog(Config.MethodsFolder, "", [this, saved = std::move(saved)](const std::string& name) {
    SaveProjectToFile(name, true, saved);
  });
}

void TZelvMain::SaveProjectToFile(const std::string& fileName, bool named, std::function<void()> saved) {
  methodList_->CommitPendingEdits();
  SyncProjectColumns();
  if (!named) {
    project_->SaveSession(fileName);
    UpdateProjectBar();
    return;
  }
  bool blank = true;
  for (const char c : fileName)
    if (static_cast<unsigned char>(c) > ' ') blank = false;
  if (blank) throw EInOutError("No filename");
  const std::string full = platform::ExpandFileName(fileName);
  // The project as it stands now is what goes to the disk, and what counts as saved once the
  // disk has taken it: a change made meanwhile stays a change.
  auto text = std::make_shared<const std::string>(project_->GetJSONText());
  const uint64_t generation = projectGeneration_;
  // The saves that follow go to this name, also before the disk has taken this one.
  const uint64_t serial = ++projectSaveSerial_;
  nameSaving_ = {full, generation, serial};
  const QPointer<TZelvMain> window(this);
  projectWriter_->Add([text, full] { TBatchProject::WriteTextSafely(*text, full); },
                      [window, text, full, generation, serial, saved = std::move(saved)](const std::string& failure) {
                        if (!window) return;
                        // The last save given has answered: the project's own name holds again
                        // (the new one once it was written, the old one when it failed).
                        if (window->nameSaving_.Serial == serial) window->nameSaving_ = {};
                        // What the answer changes waits for a batch to end; the count of saves
                        // being written falls at once.
                        RunWhenFree(window, {}, [window, text, full, generation, saved, failure] {
                          if (!window) return;
                          TZelvMain& self = *window;
                          if (failure.empty() && generation == self.projectGeneration_) {
                            self.project_->FileName = full;
                            self.project_->Snapshot = *text;
                            self.project_->SessionDirty = false;
                          }
                          if (failure.empty()) self.AddRecentMethodList(full);
                          self.UpdateProjectBar();
                          self.ProjectSaveAnswered(failure);
                          if (failure.empty() && saved) saved();
                        });
                      });
}

void TZelvMain::ProjectSaveAnswered(const std::string& failure) {
  if (!failure.empty()) {
    // The project stays as it was, unsaved; nothing waiting for the save goes on.
    closeAfterSaves_ = false;
    afterProjectSaves_ = nullptr;
    if (saveWait_) saveWait_->close();
    ShowExceptionBox(this, failure);
    return;
  }
  if (ProjectSavesPending() > 0) return;
  if (saveWait_) saveWait_->close();
  if (std::function<void()> then = std::exchange(afterProjectSaves_, nullptr)) then();
  if (std::exchange(closeAfterSaves_, false)) close();
}

void TZelvMain::WhenProjectSaved(std::function<void()> then) {
  if (ProjectSavesPending() == 0) {
    then();
    return;
  }
  afterProjectSaves_ = std::move(then);
}

void TZelvMain::CloseOnceSaved() {
  closeAfterSaves_ = true;
  if (saveWait_) return;
  // A save that the disk takes at once shows nothing.
  QTimer::singleShot(TServedWork::kShowAfterMs, this, [this] {
    if (!closeAfterSaves_ || ProjectSavesPending() == 0 || saveWait_) return;
    saveWait_ = new TProgressAdd(this, [this] {
      // The window stays; the saves go on and answer as usual.
      closeAfterSaves_ = false;
      if (saveWait_) saveWait_->close();
    });
    saveWait_->SetLabel(TLang::Translate("Saving project..."));
    saveWait_->SetMaximum(0);
    saveWait_->show();
  });
}

void TZelvMain::WaitForProjectSaves() {
  if (ProjectSavesPending() == 0) return;
  platform::MakeServedCall([this] { projectWriter_->WaitWritten(); });
}

void TZelvMain::FormDestroy() {
  if (destroyed_ || !created_) return;
  destroyed_ = true;
  // The window is gone from the screen: it has nothing to paint while its last files are written,
  // and what it is made of is being taken apart.
  const platform::TCallsHere callsHere;
  // A project save still being written ends before the program does, and so do the settings
  // handed to their writer: the last ones are written here, after them.
  if (projectWriter_) projectWriter_->WaitWritten();
  if (configWriter_) {
    WaitForConfigWrites();
    configWriter_->WaitWritten();
    ClearConfigWrites(this);
  }
  // Nothing the user asked to have written is left behind.
  WaitForOrderedWrites();
  updatesSuspended_ = true;
  if (updateController_) updateController_->Stop();  // a pending check must not hold the exit
  const auto report = [](const std::exception& e) { std::fprintf(stderr, "zelvan-studio: %s\n", e.what()); };
  try {
    TAppGuiHelper::SaveFormPlacement(this);
  } catch (const std::exception& e) {
    report(e);
  }
  const QList<int> sizes = mainSplitter_->sizes();
  const auto unscaled = [](int pixels) {
    const int ppi = TAppGuiHelper::ScaleToMainMonitor(96, 96);
    return ppi > 0 ? pixels * 96 / ppi : pixels;
  };
  if (sizes.size() == 3) {
    if (sizes[0] > 0) Config.LeftPanelWidth = unscaled(sizes[0]);
    if (sizes[2] > 0) Config.RightPanelWidth = unscaled(sizes[2]);
  }
  Config.FolderMode = !project_->FileMode;
  SaveFolderPanelPath();
  try {
    methodList_->CommitPendingEdits();
  } catch (const std::exception& e) {
    report(e);
  }
  for (const auto& method : project_->Methods) Config.SetMethodDefaults(method->GetId(), method->SaveDefaultsToJSON());
  if (project_->OutputFolderMethod)
    Config.SetMethodDefaults(project_->OutputFolderMethod->GetId(), project_->OutputFolderMethod->SaveDefaultsToJSON());
  if (commandPalette_) commandPalette_->SaveRecent();
  try {
    Config.Save();
  } catch (const std::exception& e) {
    report(e);
  }
  try {
    // Unchanged, the file already says it all, in its own words: another instance may have
    // written a newer one meanwhile, and a list named on the command line that failed leaves it
    // as it was.
    if (!keepSessionFile_ && (loadedSessionState_.empty() || SessionState() != loadedSessionState_))
      SaveProjectToFile(GetAppPath(apMethodsFile), false);
  } catch (const std::exception& e) {
    report(e);
  }
  const std::string oldUndo = platform::IncludeTrailingSlash(GetAppPath(apProgramFolder)) + "data/undo.dat";
  if (platform::FileExists(oldUndo)) platform::DeleteFile(oldUndo);

  if (ProgressAdd) ProgressAdd->close();
  currentView_->Clear();
  listView_->SetItems(nullptr);
  gridView_->SetItems(nullptr);
  // The hooks outlive this window; they must not reach its panels any more.
  InstallThumbnailHooks(TThumbnailManager::Instance(), nullptr);
  listView_.reset();
  currentView_ = nullptr;
  fileList_->Clear();
  folderList_->Clear();
  currentList_ = nullptr;
  TagParser().Project = previousTagProject_;
  if (methodList_) {
    methodList_->Project = nullptr;
    methodList_->Clear();
  }
  project_.reset();
}

// ---------------------------------------------------------------------------------------------
// Methods, items and modes

void TZelvMain::ClearMethods() {
  {
    // The method defaults go to the settings file as the methods go, written aside in order with
    // the other writes of the settings.
    // Giving up hundreds of entries takes longer than the window may wait: it paints between
    // them, and nothing else may act on the list meanwhile. Before the window shows there is
    // nothing to paint.
    std::optional<TPaintingWork> work;
    if (isVisible()) work.emplace();
    methodList_->SaveDefaultsAndClear();
    RefreshMethodPanel();
  }
  UpdateSelectionCommands();
}

void TZelvMain::ClearItems() {
  {
    // Freeing a large list with what its items read takes longer than the window may wait.
    const TPaintingWork work;
    currentView_->Clear();
  }
  fileInfoTimer_->start();
}

void TZelvMain::UpdateSelectionCommands() {
  fileInfoTimer_->start();
  const bool focused = currentView_ && currentView_->GetFocusedItem() != nullptr;
  for (QAction* action : listMoveActions_) action->setEnabled(focused);
}

void TZelvMain::UpdateNewPathColumn() {
  TColumnList& columns = project_->FileMode ? Config.FileColumns : Config.FolderColumns;
  if (project_->BatchMode == bmMove || project_->BatchMode == bmCopy)
    columns.AddNewPathColumn();
  else
    columns.RemoveNewPathColumn();
  listView_->BuildColumns();
}

bool TZelvMain::IsWindowShowing() const { return isVisible(); }

void TZelvMain::UpdateItemRows(bool force, bool deferred, int32_t first, int32_t last) {
  NoteListOrMethodsChanged();
  if (!listView_ || !currentList_ || currentList_->Count() == 0) return;
  if (first < 0 || first >= currentList_->Count()) first = 0;
  if (last < 0 || last >= currentList_->Count()) last = currentList_->Count() - 1;
  if (first <= last) listView_->UpdateItemRows(first, last);
  if (currentView_ == gridView_.get()) grdItemThumbnails_->viewport()->update();
  if (force || AutoRefresh()) {
    if (deferred) {
      startBatchTimer_->stop();
      startBatchTimer_->start();
    } else {
      RunBatch(true);
    }
  } else {
    UpdateStatusBar();
  }
}

void TZelvMain::RefreshItemViews() {
  if (currentView_) currentView_->Refresh();
}

void TZelvMain::SetLastStatusCounts(const TStatusCounts& counts) {
  statusCounts_ = counts;
  hasStatusCounts_ = true;
  countsStamp_ = TestedStampNow();
  countsCurrent_ = true;
}

bool TZelvMain::LastStatusCountsCurrent() const {
  return hasStatusCounts_ && countsCurrent_ && countsStamp_ == TestedStampNow();
}

TZelvMain::TTestedStamp TZelvMain::TestedStampNow() const {
  TTestedStamp stamp;
  stamp.Changes = listOrMethodChanges_;
  stamp.List = currentList_;
  stamp.Count = currentList_ ? currentList_->Count() : -1;
  stamp.Checked = currentList_ ? currentList_->CheckedCount() : -1;
  if (project_) {
    stamp.Methods = std::to_string(project_->BatchMode) + (project_->PairRename ? "p" : "") +
                    (project_->FileMode ? "f" : "d");
    // Settings loaded from a file may hold bytes that are no text: they still compare.
    for (const auto& method : project_->Methods)
      stamp.Methods += method->SaveToJSON().dump(-1, ' ', false, TJSONObject::error_handler_t::replace);
  }
  return stamp;
}


void TZelvMain::AfterListChanged() {
  NoteListOrMethodsChanged();
  listView_->UpdateRowCount();
  // The hidden grid keeps its selection; its Update prunes what left the list.
  if (currentView_ != gridView_.get()) gridView_->Update();
  pnlHelpGettingStarted_->setVisible(Config.HelpGettingStarted && fileList_->Count() == 0 &&
                                     folderList_->Count() == 0);
  UpdateSelectionCommands();
  UpdateStatusBar();
}

void TZelvMain::SetBatchRunning(bool running) {
  if (!running && batchHolds_ == 0) return;
  batchHolds_ += running ? 1 : -1;
  // Whatever arrives while the batch serves the window waits for its end (or is refused).
  if (running)
    TWindowGate::Instance().Hold();
  else
    TWindowGate::Instance().Release();
}

void TZelvMain::ProcessQueuedPathLists() {
  if (!pathListServer_ || pathListServer_->QueuedCount() == 0) return;
  // Later, from the event loop: the caller may still be inside its own clean-up.
  QTimer::singleShot(0, this, [this] {
    if (pathListServer_) pathListServer_->ProcessQueue();
  });
}

bool TZelvMain::CanAcceptWatchedFiles() const {
  return !TWindowGate::Instance().IsClosed() && isVisible() && QApplication::activeWindow() == this;
}

// ---------------------------------------------------------------------------------------------
// Adding items

void TZelvMain::AddPaths(const std::vector<std::string>& files, const std::vector<std::string>& folders) {
  if (!files.empty()) {
    if (SetFileMode(true)) AddFiles(files, 0);
  }
  if (folders.empty()) return;
  TfrmAddFolderChoice dialog(this);
  const bool accepted = ExecAddFolderChoice ? ExecAddFolderChoice(dialog) : dialog.exec() == QDialog::Accepted;
  if (!accepted) return;
  if (dialog.AddFilesChosen()) {
    if (SetFileMode(true))
      AddFilesFromFolders(folders, dialog.IncludeSubfolders(), dialog.Mask(), dialog.RegEx(), dialog.NotMatching());
  } else {
    // A refused switch (folders cannot be copied) adds nothing rather than folder items to the
    // file list.
    if (SetFileMode(false)) AddFolders(folders, dialog.AddRootFolders(), dialog.AddSubfolders());
  }
}

void TZelvMain::AddFolders(const std::vector<std::string>& folders, bool addFolders, bool addSubfolders) {
  AddFolderItems(folders, addFolders, addSubfolders);
}

namespace {

// What an add found on the disk: the paths, and the counts of the folders it listed whole.
struct TListing {
  std::vector<std::string> Paths;
  TFolderCounts Counts;
};

// Lists on a worker thread while the window's thread takes the open work's turns (a
// TServedWork's: painting, Esc): the window never waits on the disk. Nullopt when the work was
// stopped; the worker is then told to stop and left to end on its own. What list raises (an
// invalid expression) is raised here. list gets only what it owns.
std::optional<TListing> ListOffWindow(std::function<void(TListing&)> list) {
  TWorkerFeed<TListing> feed(
      [list = std::move(list)](TWorkerFeed<TListing>::TSink& sink) {
        // The listing's own turns only ask whether the command still wants it.
        const TWorkTurn turn([&sink](uint64_t) { return !sink.Stopped(); }, std::chrono::milliseconds(10));
        TListing listing;
        list(listing);
        if (!WorkStopped()) sink.Put(std::move(listing));
      },
      1);
  std::optional<TListing> listing = feed.Next();
  if (feed.Stopped()) return std::nullopt;
  return listing;
}

}  // namespace

TZelvMain::TAddEnd TZelvMain::AddFolderItems(const std::vector<std::string>& folders, bool addFolders,
                                             bool addSubfolders) {
  // The listing stops once the folders would pass the list's limit: AddItems refuses them then,
  // and needs no more than the count to say so.
  const size_t room = static_cast<size_t>(std::max<int64_t>(0, int64_t{Config.ListLimit} - currentList_->Count()));
  std::optional<TListing> listing;
  {
    // Many folders take a while to list: the window keeps its turns, and Cancel adds nothing.
    TServedWork work(this, TLang::Translate("Listing folders..."), 0);
    listing = ListOffWindow([folders, addFolders, addSubfolders, room](TListing& found) {
      std::vector<std::string>& paths = found.Paths;
      for (const std::string& folder : folders) {
        if (paths.size() > room || WorkStopped()) break;
        if (addSubfolders) {
          std::vector<std::string> subfolders;
          ListSubfoldersUpTo(folder, subfolders, true, room - paths.size(), &found.Counts);
          std::sort(subfolders.begin(), subfolders.end());
          subfolders.erase(std::unique(subfolders.begin(), subfolders.end()), subfolders.end());
          paths.insert(paths.end(), subfolders.begin(), subfolders.end());
        }
        if (addFolders) paths.push_back(folder);
      }
    });
  }
  if (!listing) return TAddEnd::Stopped;
  // A folder that could not be read costs its subfolders alone: every folder found is added, and
  // the user is told which folders were not read and why.
  const std::vector<std::string> notListed = FoldersNotListed(listing->Counts);
  const TAddEnd end = AddItems(std::move(listing->Paths), 0);
  if (end == TAddEnd::Done && !notListed.empty())
    ShowErrorBox(this, FormatText(CountWording(static_cast<long long>(notListed.size()),
                                               "%d folder could not be read: its subfolders were not added.\n\n%s",
                                               "%d folders could not be read: their subfolders were not added.\n\n%s"),
                                  static_cast<int64_t>(notListed.size()), ListedPaths(notListed)));
  return end;
}

void TZelvMain::AddFilesFromFolders(const std::vector<std::string>& folders, bool includeSubfolders,
                                    const std::string& masks, const std::string& regex, bool notMatching) {
  std::string text = masks.empty() ? "*.*" : masks;
  if (text.back() != ';') text += ';';
  std::vector<std::string> maskList;
  size_t start = 0;
  for (size_t semicolon; (semicolon = text.find(';', start)) != std::string::npos; start = semicolon + 1)
    maskList.push_back(text.substr(start, semicolon - start));
  // The search stops once the files would pass the list's limit: AddFiles refuses them then,
  // and needs no more than the count to say so.
  const size_t room = static_cast<size_t>(std::max<int64_t>(0, int64_t{Config.ListLimit} - currentList_->Count()));
  std::optional<TListing> listing;
  {
    // A search through many files that keeps few takes a while: the window keeps its turns, and
    // Cancel adds nothing.
    TServedWork work(this, TLang::Translate("Searching files..."), 0);
    listing = ListOffWindow([folders, includeSubfolders, maskList, regex, notMatching, room](TListing& found) {
      for (const std::string& folder : folders) {
        if (found.Paths.size() > room || WorkStopped()) break;
        FindFilesUpTo(folder, includeSubfolders, found.Paths, maskList, regex, notMatching,
                      room - found.Paths.size(), found.Counts);
      }
    });
  }
  if (!listing) return;
  // A folder the search could not read costs its files alone: the rest is added, and the user is
  // told which folders were left out and why.
  const std::vector<std::string> notListed = FoldersNotListed(listing->Counts);
  // The files found are loaded next, and each asks for its folder's count: the search has them.
  KeepFolderCounts(std::move(listing->Counts));
  if (!listing->Paths.empty() && AddItems(std::move(listing->Paths), 0) == TAddEnd::Stopped) return;
  if (!notListed.empty())
    ShowErrorBox(this, FormatText(CountWording(static_cast<long long>(notListed.size()),
                                               "%d folder could not be read: its files were not added.\n\n%s",
                                               "%d folders could not be read: their files were not added.\n\n%s"),
                                  static_cast<int64_t>(notListed.size()), ListedPaths(notListed)));
}

void TZelvMain::ShowProgress(int32_t maximum, const char* label) {
  if (!ProgressAdd) new TProgressAdd(this, [this] { cancel_ = true; });
  ProgressAdd->SetMaximum(maximum);
  ProgressAdd->SetLabel(label);
  ProgressAdd->show();
}

void TZelvMain::CloseProgress() {
  if (ProgressAdd) ProgressAdd->close();
  QCoreApplication::processEvents();
}

void TZelvMain::AddFiles(const std::vector<std::string>& paths, int32_t options) { AddItems(paths, options); }

void TZelvMain::ShowListLimitError() {
  ShowErrorBox(this, FormatText("Cannot add files. You cannot add more than %d items to the list.\n\nThe limit "
                                "can be increased in the settings window, but doing so, might impact "
                                "performance negatively.",
                                static_cast<int64_t>(Config.ListLimit)));
}

TZelvMain::TAddEnd TZelvMain::AddItems(const std::vector<std::string>& paths, int32_t options) {
  return AddItemsTaking(paths, nullptr, options);
}

TZelvMain::TAddEnd TZelvMain::AddItems(std::vector<std::string>&& paths, int32_t options) {
  return AddItemsTaking(paths, &paths, options);
}

// taken: the same list as paths, when its strings may go to the items (nullptr: they are copied).
TZelvMain::TAddEnd TZelvMain::AddItemsTaking(const std::vector<std::string>& paths, std::vector<std::string>* taken,
                                             int32_t options) {
  const bool quiet = (options & afQuiet) != 0;
  struct TAddingFlag {
    TZelvMain* Window;
    // Adding serves the window between its steps; nothing else may touch the list meanwhile.
    TGateHold Gate;
    explicit TAddingFlag(TZelvMain* window) : Window(window) { Window->addingFiles_ = true; }
    ~TAddingFlag() { Window->addingFiles_ = false; }
  } addingFlag(this);
  SetBatchResultVisible(false);
  pnlHelpGettingStarted_->hide();
  cancel_ = false;
  int32_t duplicates = 0;
  const bool fileMode = currentList_ == fileList_.get();

  if (static_cast<int64_t>(currentList_->Count()) + static_cast<int64_t>(paths.size()) > Config.ListLimit) {
    if (!quiet) ShowListLimitError();
    return TAddEnd::Refused;
  }
  const bool withProgress = static_cast<int64_t>(paths.size()) > kProgressAddThreshold;
  if (withProgress) ShowProgress(static_cast<int32_t>(paths.size()), "Adding files...");

  const int32_t firstNew = currentList_->Count();
  std::vector<std::string> notFound;
  std::vector<std::string> notUtf8;
  std::vector<TRenInfo*> readAgain;  // already in the list: read again once the paths are in
  // The window gets its turn by time, however few the paths: one may take long to look up.
  size_t reached = 0;
  std::optional<TWorkTurn> addTurn(std::in_place, [&](uint64_t) {
    if (withProgress && ProgressAdd) ProgressAdd->SetPosition(static_cast<int32_t>(reached));
    QCoreApplication::processEvents();
    return !cancel_;
  });
  const TAddPathHandler onPath = [&](size_t i, TAddResult result, const std::string& path, TRenInfo* item) {
    switch (result) {
      case arAdded:
        item->AddedByWatchFolder = (options & afWatchFolder) != 0;
        break;
      case arAlreadyInList:
        ++duplicates;
        readAgain.push_back(item);
        break;
      case arNotFound:
        notFound.push_back(path);
        break;
      case arInvalidUtf8:
        notUtf8.push_back(path);
        break;
      case arSkipped:
        break;
    }
    reached = i;
    if (withProgress && i % kProgressStep == 0 && ProgressAdd)
      ProgressAdd->SetPosition(static_cast<int32_t>(i));
    return WorkTurn() && !cancel_;
  };
  if (taken)
    AddPathsToList(*currentList_, std::move(*taken), fileMode, onPath);
  else
    AddPathsToList(*currentList_, paths, fileMode, onPath);
  if (!cancel_) TRenInfo::LoadFilesInfo(readAgain);
  addTurn.reset();
  if (withProgress) CloseProgress();

  if (cancel_) {
    std::vector<TRenInfo*> added;
    for (int32_t i = firstNew; i < currentList_->Count(); ++i) added.push_back(currentList_->GetItem(i));
    currentList_->RemoveItems(added);
    currentView_->Refresh();
    // The list is as it was: what the part before the stop ran into is no news.
    return TAddEnd::Stopped;
  }
  const bool analysed = AnalyzeItems(firstNew, currentList_->Count() - 1);
  // The analysis has tested the new names already; the view only takes the new rows.
  itemsChangedQuiet_ = true;
  currentView_->Refresh();
  itemsChangedQuiet_ = false;

  if (quiet) return analysed ? TAddEnd::Done : TAddEnd::Stopped;
  if (duplicates > 0)
    ShowInfoBox(this, FormatText(CountWording(duplicates, "%d of the items is already in the list",
                                              "%d of the items are already in the list"),
                                 static_cast<int64_t>(duplicates)));
  if (!notFound.empty())
    ShowErrorBox(this, FormatText(CountWording(static_cast<long long>(notFound.size()), "%d item was not found.\n\n%s",
                                               "%d items were not found.\n\n%s"),
                                  static_cast<int64_t>(notFound.size()),
                                  ListedPaths(notFound)));
  if (!notUtf8.empty())
    ShowErrorBox(this, FormatText(CountWording(static_cast<long long>(notUtf8.size()),
                                               "%d item was not added: its name is not valid UTF-8 and could not be "
                                               "renamed safely.\n\n%s",
                                               "%d items were not added: their names are not valid UTF-8 and could "
                                               "not be renamed safely.\n\n%s"),
                                  static_cast<int64_t>(notUtf8.size()), ListedPaths(notUtf8)));
  return analysed ? TAddEnd::Done : TAddEnd::Stopped;
}

bool TZelvMain::AnalyzeItems(int32_t first, int32_t last) {
  cancel_ = false;
  if (first < 0 || last >= currentList_->Count() || currentList_->Count() == 0 || last < first) return true;
  bool stopped = false;
  const bool withProgress = last - first > kProgressAnalyzeThreshold;
  {
    // The pass walks the list by position while it serves the window.
    const TGateHold gate;
    if (withProgress) ShowProgress(last - first + 1, "Analyzing files...");
    // The files are read on workers; this thread only attaches what they read, a piece at a time
    // with the window's turns between, and waits for the next piece in the event loop.
    int32_t attached = 0;
    const TWorkTurn turn([&](uint64_t) {
      if (withProgress && ProgressAdd && ProgressAdd->isVisible()) ProgressAdd->SetPosition(attached);
      QCoreApplication::processEvents();
      return !cancel_;
    });
    std::vector<TItemReadSubject> subjects;
    subjects.reserve(static_cast<size_t>(last - first + 1));
    for (int32_t i = first; i <= last; ++i) {
      TRenInfo& item = *currentList_->GetItem(i);
      subjects.push_back(TItemReadJob::SubjectOf(item));
      // The list shows the item as being read until its read is attached.
      item.SetBeingRead(true);
    }
    // Rows added for the items are shown while they are read.
    if (currentView_) currentView_->UpdateRowCount();
    TItemReadJob job(std::move(subjects));
    job.SetOnReady([] { QMetaObject::invokeMethod(QCoreApplication::instance(), [] {}, Qt::QueuedConnection); });
    job.Start();
    while (!stopped && !job.AllTaken()) {
      std::vector<std::pair<size_t, TItemReadResult>> piece = job.Take(kProgressStep);
      if (piece.empty()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (cancel_) stopped = true;
        continue;
      }
      for (auto& [at, read] : piece) {
        currentList_->GetItem(first + static_cast<int32_t>(at))->AttachRead(std::move(read));
        ++attached;
        if (!WorkTurn() || cancel_) {
          stopped = true;
          break;
        }
      }
      // The rows read show their values from now on.
      if (listView_) listView_->UpdateItemRows(first + static_cast<int32_t>(piece.front().first), first + attached - 1);
      if (withProgress && ProgressAdd && ProgressAdd->isVisible()) ProgressAdd->SetPosition(attached);
    }
    job.Stop();
    // A stopped read leaves its items as they were, not being read.
    for (int32_t i = first; i <= last; ++i) currentList_->GetItem(i)->SetBeingRead(false);
    if (withProgress) CloseProgress();
  }
  UpdateItemRows(first, last);
  return !stopped;
}

void TZelvMain::RemoveItemsByPath(const std::vector<std::string>& paths) {
  // As the list's own Remove: the keyboard's place stays on its item, or passes to the next one.
  if (currentList_ && currentView_) currentView_->RemovePaths(paths);
}

void TZelvMain::RemoveMarkedItems() {
  currentView_->RemoveMarked();
  // The items that stay (unmarked) hold their paths from before the batch: those inside folders
  // the batch renamed or moved follow them.
  const std::vector<TPathChange> moves = std::exchange(batchFolderMoves_, {});
  if (moves.empty() || !currentList_) return;
  if (FollowPathChanges(*currentList_, moves).empty()) return;
  ClearFolderCounts();
  currentView_->Refresh();
}

void TZelvMain::FormDropFiles(const std::vector<std::string>& names) {
  std::vector<std::string> paths;
  for (const std::string& name : names)
    if (!name.empty()) paths.push_back(platform::ExpandFileName(name));
  std::vector<std::string> files, folders;
  if (!SortPathsAside(this, paths, files, folders)) return;
  if (names.size() == 1 && files.size() == 1 && HasZelvExtension(names.front())) {
    if (AskYesNo(this, FormatText("Load method list?\n\nDo you want to load \"%s\"?", names.front())))
      LoadProjectFile(files.front(), true);
    return;
  }
  for (std::string& folder : folders) folder = platform::ExcludeTrailingSlash(folder);
  if (Config.DragDropSort) {
    SortNatural(files);
    SortNatural(folders);
  }
  AddPaths(files, folders);
}

void TZelvMain::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TZelvMain::dropEvent(QDropEvent* event) {
  std::vector<std::string> names;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) names.push_back(url.toLocalFile().toStdString());
  event->acceptProposedAction();
  Guard([&] { FormDropFiles(names); });
}

void TZelvMain::mniAddFilesClick() {
  if (project_->FileMode) {
    // The chooser opens there when that folder is whole, and looks it up on its workers.
    const std::string& start = project_->DefaultSourcePath;
    std::vector<std::string> files;
    if (ChooseFilesToAdd) {
      files = ChooseFilesToAdd(start);
    } else {
      // "*" and not "*.*": names without a dot are files too.
      files = ChooseFilesToOpen(this, {.Title = tr("Add files").toStdString(),
                                       .Filter = tr("All files (*)").toStdString(),
                                       .Folder = start});
    }
    SortNatural(files);
    if (!files.empty()) AddFiles(files, 0);
    return;
  }
  RunAddDir(
      [](TAddDir& dialog) {
        dialog.SetMaskOptionsVisible(false);
        dialog.SetRegExOptionsVisible(false);
        dialog.SetSubfolderOptionVisible(false);
      },
      [this](TAddDir& dialog) {
        std::vector<std::string> folders;
        dialog.GetSelectedFolders(folders);
        if (folders.empty()) {
          ShowErrorBox(this, "Error\n\nNot a valid folder.");
          return;
        }
        AddFiles(folders, 0);
      });
}

void TZelvMain::mniAddFoldersClick() {
  const bool fileMode = project_->FileMode;
  RunAddDir(
      [fileMode](TAddDir& dialog) {
        if (fileMode) return;
        dialog.SetNewFolderVisible(false);
        dialog.SetRegExOptionsVisible(false);
        dialog.SetMaskOptionsVisible(false);
      },
      [this, fileMode](TAddDir& dialog) {
        std::vector<std::string> folders;
        dialog.GetSelectedFolders(folders);
        if (!fileMode)
          AddFolders(folders, !dialog.IncludeSubfolders(), dialog.IncludeSubfolders());
        else
          AddFilesFromFolders(folders, dialog.IncludeSubfolders(), dialog.Mask(), dialog.RegExMatch(),
                              dialog.NotMatching());
      });
}

void TZelvMain::RunAddDir(const std::function<void(TAddDir&)>& prepare,
                          const std::function<void(TAddDir&)>& accepted) {
  // One add-folder dialog at a time.
  if (addDirOpen_) return;
  addDirOpen_ = true;
  struct TReset {
    bool& Flag;
    ~TReset() { Flag = false; }
  } reset{addDirOpen_};
  TAddDir dialog(this);
  dialog.SetInitialFolder(project_->DefaultSourcePath);
  dialog.SetMultiSelect(true);
  prepare(dialog);
  if (ExecAddDir ? ExecAddDir(dialog) : dialog.exec() == QDialog::Accepted) accepted(dialog);
}

}  // namespace zelv
