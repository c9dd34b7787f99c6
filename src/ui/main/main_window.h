// TZelvMain: the program's main window. It owns the file list and the folder list, the current
// project, the list view, the side panels and the path-list receiver; this file covers its life
// (creation, showing, the start-up timer, closing, destruction and the session file) and every
// way items reach the list (command line, drops, the add commands, the path-list socket).
#pragma once

#include <exception>
#include <QMainWindow>
#include <QPointer>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/json_file.h"
#include "ui/batch/batch_host.h"
#include "ui/watch/watch_folder_frame.h"

class QAbstractButton;
class QAction;
class QDialog;
class QObject;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QModelIndex;
class QScrollArea;
class QSplitter;
class QTableView;
class QTimer;
class QToolButton;
class QVBoxLayout;
class QWidget;
class QLineEdit;
class QListView;
class QListWidget;
class QTreeView;

namespace zelv {

class TAddDir;
class TFolderTreeModel;
class TPathLookUp;
struct TUpdateStart;
class TOrderedWriter;
class TProgressAdd;
class TBatchMethod;
class TMethodList;
class TMethodUI;
class TBatchList;
struct TPathChange;
class TBatchProject;
class TBatchResultFrame;
class TErrorsFrame;
class TfrmAddFolderChoice;
class TfrmCSVImport;
class TfrmCSVImportData;
class TfrmExport;
class TfrmWatchFolder;
class TCommandPalette;
class TItemsListHelper;
class TItemsThumbnailGridHelper;
class TThumbnailGrid;
class TUpdateController;
class TfrmItemDetails;
class TfrmItemPreview;
class TItemsViewHelper;
class TPathListServer;
class TTagProject;

// The five side panels in their fixed order.
enum TSidePanel : int { spMethods = 0, spFileInfo = 1, spPreview = 2, spFolders = 3, spWatch = 4 };
constexpr int kSidePanelCount = 5;

class TWaitIndicator;

// The user refused the first-use questions: the program ends without a window.
struct EFirstUseRefused : std::exception {
  const char* what() const noexcept override { return "The first-use questions were not answered"; }
};

class TZelvMain : public QMainWindow, public TBatchHost, public TWatchFolderHost {
  Q_OBJECT
public:
  // Builds the window (FormCreate). arguments are the command-line parameters without the
  // program's name; FormShow reads them.
  explicit TZelvMain(std::vector<std::string> arguments = {}, QWidget* parent = nullptr);
  ~TZelvMain() override;

  // ---- Life ----
  void FormShow();
  void StartupTimerTimer();
  bool FormCloseQuery();
  // Saves placement, panel sizes, method defaults, configuration and session, then frees the
  // lists and the project. Runs once; the destructor runs it when nobody did.
  void FormDestroy();
  void CheckFirstUse();
  // Offers the settings of the previous major version when they are found and the program has
  // no configuration of its own yet.
  void ImportOldVersionSettings();
  // Reads the settings file again (reload) and shows what the settings say.
  void ApplySettings(bool reload = true);
  void ApplyMethodButtonBar();
  void ArrangeSidePanels();
  bool ToggleSidePanelSide(int panel);
  void ShowSidePanel(int panel);
  void PressSidePanelButton(QAbstractButton* button);
  bool ConfirmSaveProject();
  // Saves the project, asking for a name when it has none, and then calls saved. The file is
  // written off the window's thread: the project counts as saved (and saved is called) once the
  // disk has taken it; a failure is shown then and leaves the project as it was, changes and
  // all. Nothing is saved when a dialog or a question is cancelled.
  void SaveProject(std::function<void()> saved = nullptr);
  // named: the project under that name, as SaveProject writes it (the name is the project's once
  // the disk has taken it, and goes to the top of the recent list), then saved. Not named: the
  // session file, written here and now.
  void SaveProjectToFile(const std::string& fileName, bool named, std::function<void()> saved = nullptr);
  // Project saves written or being written whose answer has not come yet.
  int ProjectSavesPending() const;
  // Waits for the files still being written for the user; false when the user gave up waiting.
  bool WaitForOrderedWritesToClose();
  void ClearMethods();
  void ClearItems();
  void UpdateSelectionCommands();
  void UpdateNewPathColumn();
  bool CanAcceptWatchedFiles() const override;

  // ---- Side panels, menu layout and status bar ----
  // The side-panel buttons; a left button and its right twin share a handler.
  void btnLeftPanelMethodsClick(QAbstractButton* sender);
  void btnLeftPanelItemDetailsClick(QAbstractButton* sender);
  void btnLeftPanelPreviewClick(QAbstractButton* sender);
  void btnLeftPanelFoldersClick(QAbstractButton* sender);
  void btnLeftPanelWatchFolderClick(QAbstractButton* sender);
  // The delayed refresh of the item details and preview panels (200 ms after the focus moved).
  void FileInfoTimerTimer();
  QTimer* FileInfoTimer() { return fileInfoTimer_; }
  // Shows the current view's focused item in the item details (spFileInfo) or preview
  // (spPreview) panel; the panels' frames install it.
  std::function<void(int panel)> OnShowFocusedItem;
  void pnlLeftResize();
  // Folder panel: the tree goes to path or its nearest existing parent (at most nine levels up);
  // nothing moves when none exists.
  void NavigateFolderTree(const std::string& path);
  void SaveFolderPanelPath();
  // The path of the tree's current node ("" when none).
  std::string FolderTreePath() const;
  std::vector<std::string> FolderTreeSelectedPaths() const;
  // The node the panel's commands act on: the current one, else the first selected.
  QModelIndex FolderPanelNode() const;
  void treeAddFolderTreeChange();
  void edtFolderPanelPathKeyDown(int key);
  void mniFolderPanelAddSelectedClick();
  void mniFolderPanelShowFilesClick();
  void mniFolderPanelRefreshClick();
  void mniFolderPanelShowFavClick();
  void pmFolderPanelPopup();
  void mniFolderPanelAddFavClick();
  void mniFolderPanelRemoveFavClick();
  void PopupFolderPanelFavPopup();
  void mniFolderPanelChangeNameClick();
  void mniFolderPanelRemoveFav2Click();
  void lstFolderPanelFavClick();
  // Dragging a favourite inside its list: whether a drop on targetRow is accepted, and the move.
  bool lstFolderPanelFavDragOver(QObject* source, int targetRow);
  void lstFolderPanelFavDragDrop(int targetRow);
  void FolderPanelFavLoad();
  // Runs at each favourite the list is asked for (any role), to count what its view reads (none:
  // removed).
  static void SetFavouriteReadHookForTesting(std::function<void()> hook);
  // Menu position and sizing.
  void mniMenuPositionListClick();
  void mniMenuPositionTopClick();
  void mniMenuSizingNormalClick();
  void mniMenuSizingCompactClick();
  void mniMenuSizingSuperCompactClick();
  void imgSmallMenuCollapseClick();
  void imgSmallMenuExpandClick();
  void mniShowMethodButtonBarClick();
  void ApplyMenuLayout();
  void ScaleMenuButtons(double factor);
  double MenuScale() const { return menuScale_; }
  void BuildMirroredMenus();
  // Gives the window's buttons and menu entries their designed images (main_window_images.cpp).
  void ApplyFormImages();
  // The interface pop-up and its panel-position entries (tag 1..5 left, 11..15 right).
  void PanelPositionClick(QObject* sender);
  void PopupUIPopup();
  QMenu* PopupUI() { return popupUI_; }
  void PopupSmallMenuToolsPopup();
  // Thumbnail modes.
  void mniThumbnailsClick();
  void PopupThumbnailsPopup();
  void mniThumbnailsOffClick();
  void mniThumbnailsListClick();
  void mniThumbnailsGridClick();
  void UpdateThumbnailsButton();
  // Help and getting started.
  void btnHelpClick();
  void HelpGettingStartedClick();
  void mniForumClick();
  void chkHelpGettingStartedSkipClick();
  void lblUpdateCloseBtnClick();
  // The update check: started once when the window is first shown. A shown window asks only
  // after its first paint, so the request's connection and handshake never delay it.
  void StartUpdateCheck();
  bool UpdateRequestStarted() const { return updateRequestStarted_; }
  void UpdaterThreadTerminate(bool hasUpdate, const std::string& newVersion);
  void ShowUpdateNotice(const std::string& newVersion);
  void mniCheckNewVersionClick();
  QWidget* UpgradePanel() const { return pnlUpgrade_; }
  void ApplyThemeColors();

  // ---- Projects and modes ----
  // Switches between the file list (true) and the folder list. False when the switch was
  // refused (folders cannot be copied), in which case nothing changed.
  bool SetFileMode(bool fileMode);
  // Replaces the project by a file's content; interactive asks about unsaved changes first. A
  // file that cannot be read throws and changes nothing; when the window would later write its
  // name (the session file, or the open project's own file) it is kept aside first, and the
  // message says where.
  // With absent given, a file that is not there loads nothing and sets it, no error: whether it
  // is there is asked as the file is read, off the window's thread.
  void LoadProjectFile(const std::string& fileName, bool interactive, bool* absent = nullptr);
  void ApplyProjectToUI();
  // ---- Project bar, project files and recent lists ----
  // Name, unsaved-changes mark, name-collision rule caption and the autosave button.
  void UpdateProjectBar();
  // Captions of the two mode buttons and the output-folder controls (Move and Copy only).
  void UpdateModeButtons();
  void UpdatePairRenamingButton();
  // The output folder and batch mode controls take the project's values (not as edits of the
  // user's), and the mode and pair-renaming buttons follow.
  void ShowProjectBatchSettings();
  // The project's own column set takes the list's current columns (or is emptied when the
  // project has none of its own).
  void SyncProjectColumns();
  void SyncProjectColumnsAndAutoSave();
  // Inserts a file's methods at position (0 = top, -1 = bottom); nothing else of the file is
  // taken over.
  void AppendProjectFile(const std::string& fileName, int position);
  // Asks how the active Script methods of a file the user loads are taken, and applies the answer.
  void TakeLoadedScripts(TBatchProject& loaded);
  // TBatchProject::LoadFromFile with the window's turns and a Cancel (EWorkStopped).
  std::unique_ptr<TBatchProject> LoadProjectServed(const std::string& fileName, bool defaultFileMode,
                                                   bool defaultPairRename, bool session);
  void AppendMethodsFromDialog(int position);
  // Puts a file (made absolute) at the top of the recent method lists, at most 20 kept.
  void AddRecentMethodList(const std::string& fileName);
  // Opens a recent file, or reports it missing and drops it from the list.
  void OpenRecentMethodList(const std::string& fileName);
  void btnProjectNewClick();
  void btnProjectOpenClick();
  void btnProjectSaveClick();
  void btnProjectSaveAsClick();
  // The project settings dialog on its remembered page, and on the name-collision rule page (the
  // rule button of the bar and of the super-compact menu, and the errors frame's link).
  void btnProjectSettingsClick();
  void tbSmallMenuNameCollisionClick();
  void OpenNameCollisionRule() override { tbSmallMenuNameCollisionClick(); }
  void PopupMethodsLoadPopup();
  void PopupMethodsSavePopup();
  // The click of a recent entry (sender: the entry).
  void LoadMethodListFileClick(QObject* sender);
  void mniMethodListLoadClick();
  void mniMethodListAppendTopClick();
  void mniMethodListAppendBottomClick();
  void mniMethodsListMoreRecentClick();
  void mniMethodsClearRecentClick();
  void mniBatchMethodsSaveClick();
  void mniMethodListSaveOverwriteClick();
  void mniPairRenamingClick();
  void ProjectAutoSaveClick();
  void cbBatchModeSelect();
  void edtOutputFolderChange();
  void btnOutputFolderSelectClick();
  void btnOutputFolderTagsClick();
  QMenu* PopupMethodsLoad() { return popupMethodsLoad_; }
  QMenu* PopupMethodsSave() { return popupMethodsSave_; }
  // The full file name a recent entry of PopupMethodsLoad carries ("" for other entries).
  static std::string RecentEntryFileName(const QAction* action);
  // File dialogs; tests replace them. Each returns the chosen file, "" when cancelled.
  std::function<std::string(const std::string& startFolder)> ChooseProjectToOpen;
  std::function<std::string(const std::string& startFolder, const std::string& fileName)> ChooseProjectToSave;
  // The name a project is saved under: ".zelv" (in any letter case) is kept, any other name gets
  // it added, so that the Open dialog, which looks for "*.zelv", finds the file ("my photos.v1"
  // becomes "my photos.v1.zelv").
  static std::string WithProjectExtension(const std::string& fileName);
  // The output folder picker; "" when cancelled.
  std::function<std::string(const std::string& startFolder)> ChooseOutputFolder;
  // How the active Script methods of a file the user loads are taken: 1 as they are, 2 left out,
  // 0 switched off. Without an answer a script from a file never runs before the user turns it on.
  std::function<int32_t()> AskLoadScript;
  // Repaints list rows after their items changed (positions from 0; -1 for both means all) and
  // brings the new names up to date: with force or automatic testing on, a test batch runs at
  // once or, deferred, 400 ms later; otherwise only the status bar is refreshed.
  void UpdateItemRows(bool force, bool deferred, int32_t first, int32_t last) override;
  // The same, neither forced nor deferred.
  void UpdateItemRows(int32_t first, int32_t last) { UpdateItemRows(false, false, first, last); }
  // The list and thumbnail views show their items again.
  void RefreshItemViews() override;
  void UpdateStatusBar() override;

  // ---- Batches ----
  // The per-status counts of the last batch, test or real (index = status code - 100); empty
  // before the first batch.
  bool HasLastStatusCounts() const override { return hasStatusCounts_; }
  const TStatusCounts& LastStatusCounts() const override { return statusCounts_; }
  void SetLastStatusCounts(const TStatusCounts& counts) override;
  // False once the list, its marks or the methods changed after the batch that made the counts,
  // or when that batch was a stopped test.
  bool LastStatusCountsCurrent() const override;
  // The cancel flag that long passes test after every item.
  bool CancelRequested() const override { return cancel_; }
  TWaitIndicator* WaitIndicator() const { return waitIndicator_; }
  void ClearCancel() override { cancel_ = false; }
  // Every method editor refreshes what it shows about the world outside its method.
  void RefreshMethodStates() override;
  QLabel* StatusLabel() override { return lblStatusStatus_; }
  QWidget* ShowTestProgress(int32_t perMille, const std::string& step) override;
  void EndTestProgress() override;
  // A command over the whole list that may run long (marking, removing or sorting by pattern or
  // condition): the gate stays closed while it runs, the window paints between its items, and
  // once it has run for half a second the status bar shows how far it is, with Esc and the stop
  // button to stop it. A stopped command changes nothing.
  void RunListCommand(const std::function<void()>& command);
  static constexpr int kServeListCommandAfterMs = 500;
  // ---- Batch result and errors frames ----
  // Replaces the result frame by one for the four lists of the real batch that just ended and
  // shows it.
  void ShowBatchResult(const std::vector<std::string>& successful, const std::vector<std::string>& errors,
                       const std::vector<std::string>& all, const std::vector<std::string>& unchanged,
                       const std::string& undoFileName) override;
  void SetBatchResultVisible(bool visible) override;
  // Shown, the errors frame exists; hidden, it is freed.
  void SetErrorsFrameVisible(bool visible) override;
  void ShowUndoWindow(const std::string& undoFileName) override;
  // The lists follow what an undo changed on disk. The paths the undo gave back are looked up on a
  // thread of its own; the items still in the lists under the paths they had then follow from
  // the window's event loop, once the disk has answered and the window is free (no batch, no add,
  // no modal window). A second undo meanwhile follows both, in order.
  void FollowUndone(std::vector<TPathChange> changes);
  // What an undo changed is still being looked up, or waits for the window to be free.
  bool FollowingUndone() const { return undoneFollow_ != nullptr; }
  // The status bar's "Last result": shows the result frame when it is hidden, hides it when shown.
  void lblStatusLastResultClick();
  // The lists of the current result frame; nullptr before the first result.
  const TBatchResultLists* LastBatchResult() const;
  bool ErrorsFrameVisible() const { return errorsFrameVisible_; }
  TBatchResultFrame* BatchResultFrame() { return resultFrame_; }
  TErrorsFrame* ErrorsFrame() { return errorsFrame_; }
  QWidget* LastResultPanel() { return pnlLastResult_; }
  QWidget* ErrorsPanel() { return pnlErrors_; }
  QLabel* LastResultLink() { return lblStatusLastResult_; }
  // Runs the target-files dialog in a mode (move to a folder, recycle bin, rename) on the existing
  // files that block new names; true when it closed with OK. Without it the actions do nothing.
  TTargetFilesAction ExecTargetFilesAction;
  const TTargetFilesAction& TargetFilesAction() const override { return ExecTargetFilesAction; }
  // One batch, test or real, over the current list (nothing while a batch runs or updates are
  // suspended).
  void RunBatch(bool testMode) override;
  // The start button: the pre-renaming summary (unless switched off), then the real batch.
  void ConfirmAndRunBatch();
  // A test batch 400 ms after the last of a series of changes.
  void RestartTestTimer() override;
  void StartBatchTimerTimer();
  // The change event of every method editor.
  void MethodChange();
  void AutoRefreshClick();
  void mniTestNamesClick();
  void btnStartBatchClick();
  bool AutoRefresh() const override;
  QTimer* StartBatchTimer() { return startBatchTimer_; }
  // How many batches ran, test or real (read by tests and diagnostics).
  int64_t BatchRunCount() const { return batchRunCount_; }

  // ---- Method panel ----
  TMethodList& MethodList() { return *methodList_; }
  void BuildAddMethodMenus();
  // A new method of the kind (settings, or the kind's defaults), inserted after the current entry.
  int AddMethodOfClass(const std::string& methodId, bool expand, const TJSONObject* settings);
  // Puts a method into the project and the panel at index (-1: after the current entry).
  int InsertMethod(std::unique_ptr<TBatchMethod> method, bool expand, int index);
  void DeleteMethod(int index);
  void MoveMethod(int from, int to);
  // Scrolls the method list so that the entry's whole frame shows, its title bar first.
  void BringMethodIntoView(const TMethodUI& entry);
  void SetAllMethodsActive(bool active);
  void BeginMethodUpdate();
  void EndMethodUpdate();
  void RefreshMethodPanel();
  // The clipboard's text when it is a JSON object with a non-empty "methodname".
  bool ReadClipboardMethodJSON(TJSONObject& object);
  void MethodTitleClick(TMethodUI& entry);
  void MethodDeleteClick(TMethodUI& entry);
  // Adds a method of the kind that the sender (a method menu item or tool button) carries.
  void TBItem15Click(QObject* sender);
  void Changeto2Click(QObject* sender);
  void mniDeleteBatchMethodClick();
  void mniClearBatchMethodsClick();
  void mniBatchMethodsTopClick();
  void mniBatchMethodsUpClick();
  void mniBatchMethodsDownClick();
  void mniBatchMethodsBottomClick();
  void mniDuplicateMethodClick();
  void mniCopyMethodConfigurationClick();
  void mniPasteMethodConfigurationClick();
  void mniChangeDescriptionClick();
  void mniMethodHelpClick();
  void mniMethodCheckAllClick();
  void mniMethodUncheckAllClick();
  void PopupMethodOldPopup();
  // Opens PopupMethod for the entry whose header was right-clicked: while it is open, its
  // commands act on that entry, not on the open one.
  void ShowMethodMenu(TMethodUI& entry, const QPoint& at);
  // The entry the method commands act on: the one whose header opened PopupMethod while that menu
  // is open (-1 when it is gone), else the current entry (-1: none).
  int MethodCommandIndex() const;
  void lblNoMethodsAddItemsClick();
  void lblNoMethodsAddMethodClick();
  QMenu* AddMethodPopup() { return addMethodPopup_; }
  QMenu* PopupMethod() { return popupMethod_; }
  QWidget* MethodsAddBar() { return pnlMethodsAdd_; }

  // ---- Adding and removing items ----
  void AddPaths(const std::vector<std::string>& files, const std::vector<std::string>& folders);
  void AddFiles(const std::vector<std::string>& paths, int32_t options) override;
  void AddFolders(const std::vector<std::string>& folders, bool addFolders, bool addSubfolders);
  void AddFilesFromFolders(const std::vector<std::string>& folders, bool includeSubfolders,
                           const std::string& masks, const std::string& regex, bool notMatching);
  // False when Cancel stopped the pass (the items stay, partly analysed).
  bool AnalyzeItems(int32_t first, int32_t last);
  void RemoveItemsByPath(const std::vector<std::string>& paths) override;
  void RemoveMarkedItems() override;
  void FormDropFiles(const std::vector<std::string>& names);
  void mniAddFilesClick();
  void mniAddFoldersClick();
  // ---- Item list commands ----
  // The list pop-up, the list move buttons, the search bar, the columns pop-up and the list and
  // tool menu buttons. Handlers keep the names of the entries they serve; a sender is the menu
  // entry that was clicked.
  void PopupListPopup();
  void mniSortByPopup();
  void ListViewSortByColumnClick(QObject* sender);
  void mniListTopClick();
  void mniListUpClick();
  void mniListDownClick();
  void mniListBottomClick();
  void mniMarkSelectedClick();
  void mniMarkAllClick();
  void mniMarkNoneClick();
  void mniMarkByPatternClick();
  void mniMarkNotMatchingPatternClick();
  void mniMarkByConditionClick();
  void mniUnmarkSelectedClick();
  void mniUnmarkByPatternClick();
  void mniUnmarkByConditionClick();
  void mniUnmarkItemsErrorsClick();
  void mniInverseMarksClick();
  void mniSelectAllClick();
  void mniSelectNoneClick();
  void mniRandomizeSortingClick();
  void mniSortByPatternClick();
  void mniListCopyValueClick();
  void mniListCopyRowsClick();
  void mniListCopyColumnClick();
  void mniListCopyTableClick();
  void Button2Click();
  void mniRemoveErrorsClick();
  void mniRemoveUnchangedItemsClick();
  void mniRemoveUnmarkedClick();
  void mniRemoveByPatternClick();
  void mniRemoveByConditionClick();
  void Open1Click();
  void mniOpenContainingFolderClick();
  void mniOverrideNewNameClick();
  // The list file is read off the window's thread: its paths come later, from the event loop.
  void ListLoadClick();
  // A list file is being read; its paths have not come yet.
  bool ListFileReading() const;
  void ListSaveClick();
  void ListClearClick();
  void mniSearchClick();
  void btnSearchClick();
  void btnSearchCloseClick();
  // A key pressed in the search box; true when the key was used up (Enter, Escape).
  bool edtSearchKeyDown(int key, Qt::KeyboardModifiers modifiers);
  void TBItem6Click();
  void ItemsChanged();
  void lstItemsSelection();
  void ItemsThumbnailSelectionChanged();
  void lstItemsCheckboxChanged();
  void PopupColumnsPopup();
  void ColPopupClick(QObject* sender);
  void mniFitColumnsClick();
  void mniMoreColumnsClick();
  void mniUndoBatchClick();
  void mniSettingsClick();
  void mniAboutClick();
  void mniMetadataClick();
  void mniGPSValuesClick();
  void mniCommandLineConfigClick();
  void mniImportClick();
  void mniImportFilesCSVFileClick();
  void mniImportCsvDataClick();
  void mniToolsMoreClick();
  // What the status bar shows of long work: what it is, how far (thousandths), the step, and the
  // stop button's hint; returns the stop button.
  QWidget* ShowWorkProgress(const QString& what, int32_t perMille, const QString& step, const QString& stopHint);
  // Pattern prompt, then marks (or unmarks) the items whose names match (or do not).
  void MarkByPatternPrompt(bool unmark, bool notMatching, const std::string& caption);
  // Condition dialog, then marks (or unmarks) the items that pass.
  void MarkByConditionPrompt(bool unmark, const std::string& caption);
  // Condition dialog, then removes the items that pass (nothing on an empty list).
  void RemoveByConditionPrompt(const std::string& caption);
  // Reads the items' details again and tests the batch when automatic testing is on.
  void RefreshItems();
  void BuildColumnsMenu();
  QMenu* PopupList() { return popupList_; }
  QMenu* PopupColumns() { return popupColumns_; }
  // The search bar's start: the hit after this model row is found next (-1: from the top).
  int32_t SearchStartRow() const { return searchStartRow_; }
  // Chooses the text list for "Load List..." ("" when cancelled); tests replace it.
  std::function<std::string()> ChooseListFile;
  // Sets the cancel flag of the running add or analysis (the progress window's Cancel).
  void CancelAdding() override { cancel_ = true; }

  // ---- State read by other windows and tests ----
  TBatchList& FileList() override { return *fileList_; }
  TBatchList& FolderList() { return *folderList_; }
  TBatchList* CurrentList() override { return currentList_; }
  TBatchProject& Project() override { return *project_; }
  QWidget* HostWidget() override { return this; }
  TItemsListHelper& ListView() { return *listView_; }
  TItemsViewHelper* CurrentItemsView() { return currentView_; }
  TItemsThumbnailGridHelper& ThumbnailGridView() { return *gridView_; }
  TThumbnailGrid* ThumbnailGrid() { return grdItemThumbnails_; }
  TfrmItemDetails* ItemDetails() { return frmItemDetails_; }
  TfrmItemPreview* ItemPreview() { return frmItemPreview_; }
  TPathListServer& PathListServer() { return *pathListServer_; }
  TfrmWatchFolder* WatchFolderFrame() { return watchFrame_; }
  QTableView* ItemGrid() { return lstItems_; }
  QWidget* SidePanel(int panel) { return sidePanels_[panel]; }
  QWidget* LeftSide() { return pnlLeft_; }
  QWidget* RightSide() { return pnlRight_; }
  bool IsBatchRunning() const { return batchHolds_ > 0; }
  // Counted: every true is one hold, ended by one false, so that a batch run inside another (the
  // target-files window's preview) leaves the outer one held.
  void SetBatchRunning(bool running);
  bool IsAddingFiles() const { return addingFiles_; }
  bool UpdatesSuspended() const { return updatesSuspended_; }
  const std::string& StartupMethodList() const { return startupMethodList_; }
  // Hands the waiting path lists over when neither adding nor a batch holds them back.
  void ProcessQueuedPathLists();

  // ---- Command palette and keyboard shortcuts (main_window_palette.cpp) ----
  TCommandPalette& CommandPalette() { return *commandPalette_; }
  QLineEdit* CommandPaletteField() { return edtCommandPalette_; }
  QListWidget* CommandPaletteList() { return lstCommandPalette_; }
  // The window's one key dispatcher (it sees the window's keys before its controls): F1, the
  // palette's own keys, Ctrl+P and the commands' shortcuts. True when the key is used; with
  // dryRun nothing runs.
  bool FormKeyDown(int key, Qt::KeyboardModifiers modifiers, bool dryRun);
  void btnCommandPaletteClick();
  // Entering the field widens it; its list opens on the first letter typed or on Down.
  void edtCommandPaletteEnter();
  void OpenCommandPaletteList();
  // Puts the palette's open list at its field (under it, or above it near the window's bottom).
  void PlaceCommandPaletteList();
  void edtCommandPaletteChange();
  void edtCommandPaletteKeyDown(int key);
  void edtCommandPaletteExit();
  void lstCommandPaletteDblClick();
  void CommandPaletteExitTimerTimer();
  void RunPaletteLine();
  // Whether a row of the palette's list is a command (not the rule after the recent ones).
  bool IsCommandPaletteLine(int row) const;
  // Selects the first command row from a row on in a direction (none, going up past the top).
  void SelectCommandPaletteLine(int from, int step);

  // Dialog runners; tests replace them to answer without a modal loop. Each returns whether the
  // dialog was accepted.
  std::function<bool(TfrmAddFolderChoice&)> ExecAddFolderChoice;
  std::function<bool(TAddDir&)> ExecAddDir;
  std::function<std::vector<std::string>(const std::string& startFolder)> ChooseFilesToAdd;
  // A one-line text question (caption, prompt, value in and out); false when cancelled.
  std::function<bool(const std::string&, const std::string&, std::string&)> InputQuery;
  std::function<bool(TfrmCSVImport&)> ExecCSVImport;
  std::function<bool(TfrmCSVImportData&)> ExecCSVImportData;
  std::function<bool(TfrmExport&)> ExecExport;
  // What "Files from CSV" does after Import: originals and their new names, in the same order.
  void ImportFilesFromCSV(std::vector<std::string> originals, std::vector<std::string> newNames);

protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

private:
  void FormCreate();
  void BuildWidgets();
  void BuildMethodPanel(QWidget* panel, QVBoxLayout* layout);
  void BuildSidePanels();
  void BuildMenus();
  void ApplyColumnsOfMode();
  void AfterListChanged();
  void RunAddDir(const std::function<void(TAddDir&)>& prepare, const std::function<void(TAddDir&)>& accepted);
  void ShowProgress(int32_t maximum, const char* label);
  void CloseProgress();
  // How an add command ended: every path handled, refused past the list's limit (with its
  // message) before anything was added, or stopped by Cancel (adding: the list is as before;
  // analysing: the new items stay).
  enum class TAddEnd { Done, Refused, Stopped };
  TAddEnd AddItems(const std::vector<std::string>& paths, int32_t options);
  // The same, the list's items taking the paths' strings over (a folder's listing, which goes
  // after the add).
  TAddEnd AddItems(std::vector<std::string>&& paths, int32_t options);
  TAddEnd AddItemsTaking(const std::vector<std::string>& paths, std::vector<std::string>* taken, int32_t options);
  TAddEnd AddFolderItems(const std::vector<std::string>& folders, bool addFolders, bool addSubfolders);
  // The refusal of more items than the list may hold.
  void ShowListLimitError();
  // What a CSV import that Cancel stopped says.
  void ShowImportStopped();
  bool IsWindowShowing() const;
  // Runs an action from a slot: an exception is shown in the error box instead of leaving it.
  void Guard(const std::function<void()>& action);

  std::vector<std::string> arguments_;
  uint64_t startTick_ = 0;
  bool created_ = false;
  bool destroyed_ = false;
  bool shownOnce_ = false;

  std::unique_ptr<TBatchList> fileList_;
  std::unique_ptr<TBatchList> folderList_;
  TBatchList* currentList_ = nullptr;
  std::unique_ptr<TBatchProject> project_;
  TTagProject* previousTagProject_ = nullptr;
  std::unique_ptr<TItemsListHelper> listView_;
  std::unique_ptr<TItemsThumbnailGridHelper> gridView_;
  TThumbnailGrid* grdItemThumbnails_ = nullptr;
  TfrmItemDetails* frmItemDetails_ = nullptr;
  TfrmItemPreview* frmItemPreview_ = nullptr;
  TItemsViewHelper* currentView_ = nullptr;
  TPathListServer* pathListServer_ = nullptr;
  TfrmWatchFolder* watchFrame_ = nullptr;
  void BuildCommandPalette();
  void ReleaseCommandPalette();
  QObject* keyDispatcher_ = nullptr;
  QObject* paletteFocusHook_ = nullptr;
  std::unique_ptr<TCommandPalette> commandPalette_;
  QLineEdit* edtCommandPalette_ = nullptr;
  QToolButton* btnCommandPalette_ = nullptr;
  QListWidget* lstCommandPalette_ = nullptr;
  QTimer* commandPaletteExitTimer_ = nullptr;

  int32_t batchHolds_ = 0;
  bool updatesSuspended_ = false;
  bool addingFiles_ = false;
  bool cancel_ = false;
  TWaitIndicator* waitIndicator_ = nullptr;  // owned as a child object
  double menuScale_ = 1.111;
  std::string startupMethodList_;
  // Why the path-list socket was not opened (its folder is not private), shown once the window is up.
  std::string pathListRefusal_;
  // The session file could not be read nor kept aside: closing must not replace it.
  bool keepSessionFile_ = false;
  // What the session file held when it was loaded, as SessionState gives it: closing leaves the
  // file alone while the window still holds just that.
  std::string loadedSessionState_;
  std::string SessionState();
  // ---- Project bar ----
  void BuildProjectBar();
  // Any project with unsaved changes, named or not, asks before it is replaced, and proceed runs
  // once it may be (at once, or when a name given to save it under has been looked up); never
  // when the user keeps it.
  void ConfirmReplaceProject(std::function<void()> proceed);
  // The rest of an interactive or session load, once the project it replaces may go.
  void TakeLoadedProject(std::unique_ptr<TBatchProject> loaded, uint64_t methodCount, const std::string& fileName,
                         bool interactive);
  // The file dialogs of projects. The file chosen is looked up off the window's thread, and chosen
  // gets it (made absolute) when the disk has answered: only a file there for opening; for saving,
  // after the question about replacing a file that the dialog did not ask about. Nothing comes
  // when the dialog is cancelled.
  void ExecOpenProjectDialog(const std::string& startFolder, std::function<void(const std::string&)> chosen);
  void ExecSaveProjectDialog(const std::string& startFolder, const std::string& fileName,
                             std::function<void(const std::string&)> chosen);
  // Looks a project file up off the window's thread and answers whether it is a file, once the
  // window's gate is open; a later look-up of the same kind replaces one still running.
  void LookUpProjectFile(TPathLookUp*& lookUp, const char* key, const std::string& fileName,
                         std::function<void(bool isFile)> answer);
  TPathLookUp* projectOpenLookUp_ = nullptr;  // a file to open, append or open from the recent list
  // The project's files go to the disk through this, one after the other (a child object).
  TOrderedWriter* projectWriter_ = nullptr;
  // The settings file's writes, while they go through this window (a child object).
  TOrderedWriter* configWriter_ = nullptr;
  // Told apart the projects the window held: a save's answer changes only the project it saved.
  uint64_t projectGeneration_ = 0;
  // Each command that may replace the project; a save's follow-up acts only for the last one.
  uint64_t replaceSerial_ = 0;
  // A command that waits for the saves being written (the last one given), and whether the window
  // closes once they are done; the window that shows the wait when it lasts.
  std::function<void()> afterProjectSaves_;
  bool closeAfterSaves_ = false;
  QPointer<TProgressAdd> saveWait_;
  // Runs then now when no project save is being written, else once every save has answered.
  void WhenProjectSaved(std::function<void()> then);
  // The answer of a save made aside.
  void ProjectSaveAnswered(const std::string& failure);
  // The name the project is saved under by Save and Overwrite: the one the last save given for it
  // writes, from the moment it was chosen (Save As) while the disk has not answered it, else the
  // project's own.
  std::string ProjectSaveName() const;
  struct TNameSaving {
    std::string FileName;
    uint64_t Generation = 0;
    uint64_t Serial = 0;
  } nameSaving_;
  uint64_t projectSaveSerial_ = 0;
  // Closing waits for the saves being written, showing so after a moment; its Cancel keeps the
  // window open (the saves go on).
  void CloseOnceSaved();
  // A real batch writes into the project's file: the saves being written end first.
  void WaitForProjectSaves();
  TPathLookUp* projectSaveLookUp_ = nullptr;  // a file to save to that the dialog did not ask about
  QWidget* pnlProjectSettings_ = nullptr;
  QLabel* lblProject_ = nullptr;
  QLabel* lblProjectName_ = nullptr;
  QLabel* lblProjectDirty_ = nullptr;
  QToolButton* btnProjectNew_ = nullptr;
  QToolButton* btnProjectOpen_ = nullptr;
  QToolButton* btnProjectSave_ = nullptr;
  QToolButton* btnProjectSaveAs_ = nullptr;
  QToolButton* btnProjectSettings_ = nullptr;
  QToolButton* btnNameCollisionRule_ = nullptr;
  QToolButton* mniPairRenaming_ = nullptr;
  QToolButton* btnProjectAutoSave_ = nullptr;
  QLabel* lblOutputFolder_ = nullptr;
  QLineEdit* edtOutputFolder_ = nullptr;
  QToolButton* btnOutputFolderSelect_ = nullptr;
  QToolButton* btnOutputFolderTags_ = nullptr;
  QMenu* popupMethodsLoad_ = nullptr;
  QMenu* popupMethodsSave_ = nullptr;
  QAction* mniMethodListLoadMoreSep_ = nullptr;
  QAction* mniMethodListLoadMoreSep2_ = nullptr;
  QAction* mniMethodsListMoreRecent_ = nullptr;
  QAction* mniMethodsClearRecent_ = nullptr;
  QAction* mniMethodListSaveOverwrite_ = nullptr;

  // Widgets.
  QTableView* lstItems_ = nullptr;
  QComboBox* cbSearchColumn_ = nullptr;
  QMenu* popupList_ = nullptr;
  QMenu* popupColumns_ = nullptr;
  QSplitter* mainSplitter_ = nullptr;
  QWidget* pnlLeft_ = nullptr;
  QWidget* pnlRight_ = nullptr;
  QWidget* leftButtonBar_ = nullptr;
  QWidget* rightButtonBar_ = nullptr;
  std::array<QWidget*, kSidePanelCount> sidePanels_{};
  std::array<QToolButton*, kSidePanelCount> leftButtons_{};
  std::array<QToolButton*, kSidePanelCount> rightButtons_{};
  std::array<QWidget*, kSidePanelCount> leftSlots_{};
  std::array<QWidget*, kSidePanelCount> rightSlots_{};
  QWidget* pnlMethodsAdd_ = nullptr;
  QWidget* splitterMethods_ = nullptr;
  QScrollArea* pnlMethods_ = nullptr;
  QWidget* pnlMethodList_ = nullptr;
  std::unique_ptr<TMethodList> methodList_;
  int methodUpdateCount_ = 0;
  QMenu* addMethodPopup_ = nullptr;
  QMenu* popupMethod_ = nullptr;
  // The header PopupMethod was opened for, while the menu is open.
  QPointer<QWidget> methodMenuHeader_;
  bool methodMenuOpen_ = false;
  QMenu* changeToMenu_ = nullptr;
  QMenu* addMethodSubmenu_ = nullptr;
  QMenu* popupNoMethodsAdd_ = nullptr;
  QWidget* methodBar_ = nullptr;
  QAbstractButton* mniAddBatchMethod_ = nullptr;
  QAbstractButton* mniDeleteBatchMethod_ = nullptr;
  QAbstractButton* mniClearBatchMethods_ = nullptr;
  QAbstractButton* mniBatchMethodsTop_ = nullptr;
  QAbstractButton* mniBatchMethodsUp_ = nullptr;
  QAbstractButton* mniBatchMethodsDown_ = nullptr;
  QAbstractButton* mniBatchMethodsBottom_ = nullptr;
  QAction* pmTop_ = nullptr;
  QAction* pmUp_ = nullptr;
  QAction* pmDown_ = nullptr;
  QAction* pmBottom_ = nullptr;
  QAction* pmCopy_ = nullptr;
  QAction* pmPaste_ = nullptr;
  QAbstractButton* autoRefresh_ = nullptr;
  QAbstractButton* mniTestNames_ = nullptr;
  // A test was asked for while a real batch ran; it follows once the batch is over.
  bool realBatchRunning_ = false;
  bool testAfterBatch_ = false;
  // The test that a real batch runs first; a test stopped by an edit, to be run again.
  bool testBeforeBatch_ = false;
  bool testGaveWay_ = false;
  bool retestAfterEdit_ = false;
  QTimer* startBatchTimer_ = nullptr;
  int64_t batchRunCount_ = 0;
  // Failed items the summary's question accepted for the real batch that follows it.
  int32_t acceptedFailures_ = -1;
  // The super-compact menu's pair-renaming entries: on, off.
  QAction* pairRenamingMirrors_[2] = {nullptr, nullptr};
  QWidget* pnlHelpGettingStarted_ = nullptr;
  QWidget* pnlNoMethodsFound_ = nullptr;
  QWidget* pnlBatchModeInner_ = nullptr;
  QWidget* pnlOutputFolder_ = nullptr;  // the output folder's caption, box and buttons
  QWidget* pnlBatchRun_ = nullptr;      // Auto test, Refresh and Start batch
  QAbstractButton* btnStartBatch_ = nullptr;
  QAbstractButton* btnFileMode_ = nullptr;
  QAbstractButton* btnFolderMode_ = nullptr;
  QComboBox* cbBatchMode_ = nullptr;
  QAction* mniAddFiles_ = nullptr;
  QAction* mniAddFolders_ = nullptr;
  std::array<QAction*, 4> listMoveActions_{};  // top, up, down, bottom
  // ---- Item list commands ----
  void BuildListBar(QWidget* parent, QVBoxLayout* layout);
  void BuildListMenus();
  // A plain pattern prompt titled caption; false when cancelled.
  bool PromptPattern(const std::string& caption, bool showRegexOption, const std::string& preset,
                     std::string& pattern, bool& isRegex);
  QWidget* pnlListCommands_ = nullptr;
  QWidget* pnlSearch_ = nullptr;
  QLineEdit* edtSearch_ = nullptr;
  QAbstractButton* btnSearch_ = nullptr;
  QAbstractButton* btnSearchClose_ = nullptr;
  QLabel* lblSearchNoResults_ = nullptr;
  int32_t searchStartRow_ = -1;
  bool itemsChangedQuiet_ = false;  // the view's change needs no new test
  QMenu* mniSortByColumn_ = nullptr;
  QMenu* popupToolsMore_ = nullptr;
  QMenu* popupImport_ = nullptr;
  QAction* mniListCopy_ = nullptr;
  QAction* mniSearch_ = nullptr;
  QAction* mniFitColumns_ = nullptr;
  QAction* mniMoreColumns_ = nullptr;
  QAbstractButton* mniToolsMore_ = nullptr;
  QAbstractButton* mniImport_ = nullptr;
  QTimer* startupTimer_ = nullptr;
  QTimer* fileInfoTimer_ = nullptr;
  // ---- Side panels, menu layout and status bar ----
  void BuildLayout();
  void BuildFolderPanel(QWidget* panel);
  void BuildListMenu();
  void BuildPopupUI();
  QWidget* BuildHelpGettingStarted(QWidget* parent);
  void BuildStatusBar();
  void SidePanelButtonClick(int panel, QAbstractButton* sender);
  void ApplyLayoutSettings();
  void SetFolderTreeFilter();
  // The tree reached the folder it was sent to (Reached of TFolderTreeModel): it goes there when
  // the user has not moved it meanwhile.
  void FolderTreeReached(const QModelIndex& folder, int missing);
  QAbstractButton* AddMenuButton(QWidget* panel, const char* name, const QString& caption, int width);
  // Puts a control into the next cell of a big-button group, row by row (span: cells it takes).
  void PlaceInMenuGroup(QWidget* panel, QWidget* control, int span = 1);
  QWidget* pnlFolderPanelFav_ = nullptr;
  QTreeView* treeAddFolderTree_ = nullptr;
  // The folder the tree is on its way to while the folders on its way are being read.
  std::string folderTreeTarget_;
  TFolderTreeModel* folderTree_ = nullptr;
  // "Add selected" looks the selected paths up off the window's thread before it adds them.
  TPathLookUp* folderPanelLookUp_ = nullptr;
  // The follow-up of an undo: what it changed, and the lists' items looked up against it.
  struct TUndoneFollow;
  std::shared_ptr<TUndoneFollow> undoneFollow_;
  TPathLookUp* undoneLookUp_ = nullptr;
  // Brings the lists in line with the follow-up looked up, once the window is free for it.
  void ApplyUndoneFollow(const std::shared_ptr<TUndoneFollow>& follow);
  TPathLookUp* listFileRead_ = nullptr;  // a list of paths to add, being read
  QListView* lstFolderPanelFav_ = nullptr;  // a view over Config.FavFolders
  QLineEdit* edtFolderPanelPath_ = nullptr;
  QAction* mniFolderPanelShowFiles_ = nullptr;
  QAction* mniFolderPanelShowFav_ = nullptr;
  QAction* mniFolderPanelAddFav_ = nullptr;
  QAction* mniFolderPanelRemoveFav_ = nullptr;
  QAction* mniFolderPanelRemoveFav2_ = nullptr;
  QMenu* pmFolderPanel_ = nullptr;
  QMenu* popupFolderPanelFav_ = nullptr;
  QWidget* pnlListMenu_ = nullptr;
  QWidget* pnlListMenuScrollBox_ = nullptr;
  QWidget* pnlSmallMenu_ = nullptr;
  QWidget* pnlSmallMenuAutoTest_ = nullptr;
  QWidget* pnlWindowTop_ = nullptr;
  std::array<QWidget*, 4> menuPanels_{};  // add, list, options (with help), tools
  std::array<QToolButton*, 7> smallMenuButtons_{};
  QAbstractButton* mniSettings_ = nullptr;
  QAbstractButton* mniThumbnails_ = nullptr;
  QAbstractButton* btnHelp_ = nullptr;
  QMenu* popupUI_ = nullptr;
  QMenu* popupThumbnails_ = nullptr;
  QMenu* popupHelp_ = nullptr;
  QMenu* mirroredThumbnails_ = nullptr;
  QAction* mirroredThumbnailsItem_ = nullptr;
  bool mirroredMenusBuilt_ = false;
  QWidget* pnlUpgrade_ = nullptr;
  QLabel* lblUpgradeNow_ = nullptr;
  std::unique_ptr<TUpdateController> updateController_;
  std::string updateClientID_;  // read at the start, for the menu command
  // The "update" file is read and written through this, off the window's thread (a child object).
  TPathLookUp* updateFileWork_ = nullptr;
  TPathLookUp& UpdateFileWork();
  // The file read at the start has answered: the check goes on.
  void UpdateCheckPrepared(const TUpdateStart& start);
  bool painted_ = false;
  bool updateRequestWaitsForPaint_ = false;
  bool updateRequestStarted_ = false;
  void StartUpdateRequest();
  void BuildUpdateNotice();
  QLabel* lblStatusItemCount_ = nullptr;
  QLabel* lblStatusErrors_ = nullptr;
  QLabel* lblStatusStatus_ = nullptr;
  QToolButton* btnStopTest_ = nullptr;  // shown while a long test runs
  bool testProgressShown_ = false;
  bool addDirOpen_ = false;

  TStatusCounts statusCounts_{};
  bool hasStatusCounts_ = false;
  // What the names were tested on: the count of changes to the list and the methods (every change
  // passes through UpdateItemRows, RestartTestTimer, AfterListChanged or a mark), the list and
  // the methods' settings. The last counts are current while the stamp they were made with is.
  struct TTestedStamp {
    uint64_t Changes = 0;
    const TBatchList* List = nullptr;
    int32_t Count = -1;
    int32_t Checked = -1;
    std::string Methods;
    bool operator==(const TTestedStamp&) const = default;
  };
  TTestedStamp TestedStampNow() const;
  // A batch's own refreshing of the views and method frames while it ends is no change.
  void NoteListOrMethodsChanged() {
    if (!IsBatchRunning()) ++listOrMethodChanges_;
  }
  uint64_t listOrMethodChanges_ = 0;
  TTestedStamp countsStamp_;
  bool countsCurrent_ = false;
  bool errorsFrameVisible_ = false;
  // ---- Batch result and errors frames ----
  void BuildResultPanels();
  // Puts a bottom panel at the bottom of the list area.
  void PlaceAtListBottom(QWidget* panel);
  QWidget* pnlLastResult_ = nullptr;
  QWidget* pnlErrors_ = nullptr;
  QLabel* lblStatusLastResult_ = nullptr;
  TBatchResultFrame* resultFrame_ = nullptr;
  // The folders the running real batch renamed or moved, in order, until the items that stay in
  // the list have followed them.
  std::vector<TPathChange> batchFolderMoves_;
  TErrorsFrame* errorsFrame_ = nullptr;
};

// The one main window while it exists (receivers and dialogs reach it through this).
extern TZelvMain* ZelvMain;

}  // namespace zelv
