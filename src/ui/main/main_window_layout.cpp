// The main window's surroundings of the item list: the side-panel buttons, the folder panel with
// its path box and favourite folders, the delayed refresh of the details and preview panels, the
// menu bar of big buttons (its position, its three sizes and the drop-down menus of the smallest
// one), the interface pop-up, the thumbnail modes, the status bar, the help menu, the
// getting-started panel and the theme colours of the window's own controls.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QRegularExpression>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QAbstractListModel>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "core/lang.h"
#include "ui/dialogs/settings_dialog.h"
#include "batch/batch_project.h"
#include "core/config.h"
#include "core/platform_utils.h"
#include "core/text_utils.h"
#include "core/work_turn.h"
#include "integration/usage_statistics.h"
#include "items/batch_list.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/test_hook.h"
#include "ui/base/app_gui_helper.h"
#include "ui/base/flow_layout.h"
#include "ui/base/image_list.h"
#include "ui/base/window_gate.h"
#include "ui/base/folder_tree_model.h"
#include "ui/base/path_look_up.h"
#include "ui/dialogs/add_dir_dialog.h"
#include "ui/main/main_window.h"
#include "ui/methods/method_ui.h"
#include "ui/views/items_list_helper.h"
#include "ui/views/items_thumbnail_grid_helper.h"

namespace zelv {

namespace {

// Indexed by panel number, like leftButtons_ and rightButtons_, and in the same order as the
// location tables in PopupUIPopup and PanelPositionClick. A panel added or moved here has to be
// added or moved there too, or a caption ends up on another panel's setting.
const char* const kSidePanelButtonCaptions[kSidePanelCount] = {"Renaming methods", "Item details", "Preview",
                                                               "Folder panel", "Watch folder"};

// Designed size of the big menu buttons (normal sizing).
// Wide enough for an image and the longest caption ("Thumbnails") at the compact size.
constexpr int kMenuButtonWidth = 120;
// ApplyMenuLayout builds the bar's least height from three buttons of this height: 22 * 3 + 10 =
// 76. The arrow buttons take their width from it as well, 22 + 4 = 26.
constexpr int kMenuButtonHeight = 22;
// Fixed height of the super-compact row. ApplyMenuLayout adds the room of a scroll bar to it when
// the row is wider than the window.
constexpr int kSmallMenuHeight = 28;
// Properties of a big-button group: its buttons a row, and the cells it has filled.
// The room between two groups of the list bar, where the line between them goes.
constexpr int kMenuGroupSpacing = 10;
// Set once for each group in BuildListMenu, before its first button goes in. PlaceInMenuGroup
// reads a group without it as one column.
constexpr const char* kGroupColumns = "groupColumns";
// A running count that PlaceInMenuGroup moves on with each control. It is not set beforehand,
// since an unset property reads as 0, the first cell.
constexpr const char* kGroupCells = "groupCells";
// How many levels up the folder panel looks for an existing folder.
constexpr int kNavigateSteps = 9;
// Image numbers for SharedImage. BuildMirroredMenus also compares against them to tell the "on"
// entry of a pair from the "off" one, so the two must stay different.
constexpr int kImageOn = 6;
constexpr int kImageOff = 58;

// Half-way values go to the even neighbour, so growing and shrinking by reciprocal factors
// comes back to the designed width.
int RoundHalfEven(double value) {
  // std::floor instead of a plain cast keeps the fraction within 0 to 1 for negative values too. A
  // button of 120 shrinks by 0.9 to 108, and 108 * 1.111 = 119.988 comes back to 120.
  const double floor = std::floor(value);
  const double fraction = value - floor;
  if (fraction > 0.5) return static_cast<int>(floor) + 1;
  if (fraction < 0.5) return static_cast<int>(floor);
  // Only an exact half gets here: 2.5 has the even floor 2 and stays 2, while 3.5 has the odd
  // floor 3 and becomes 4.
  const int low = static_cast<int>(floor);
  return low % 2 == 0 ? low : low + 1;
}


// A row of buttons that scrolls sideways when its area is narrower than the row.
QScrollArea* MakeSideScroller(QWidget* parent, const char* name) {
  // The content may grow to the viewport's size, and the vertical bar stays off because
  // ApplyMenuLayout sets a height that fits the content. The name matters: ApplyMenuLayout finds
  // the small bar's scroller by it.
  auto* scroller = new QScrollArea(parent);
  scroller->setObjectName(name);
  scroller->setFrameShape(QFrame::NoFrame);
  scroller->setWidgetResizable(true);
  scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  return scroller;
}

// The height a side scroller adds for its scroll bar while the bar is needed.
int ScrollBarRoom(const QWidget* scroller) {
  // The widget handed in must be a QScrollArea, as the cast does not check it. A maximum above 0
  // means the content is wider than the viewport; otherwise there is nothing to scroll and no room
  // is needed.
  const QScrollBar* bar = static_cast<const QScrollArea*>(scroller)->horizontalScrollBar();
  return bar->maximum() > 0 ? bar->sizeHint().height() : 0;
}

// Runs a function for the events of a widget (resizes, shows and hides).
class TEventHook : public QObject {
public:
  // The hook is a child of its target and is deleted with it, which is why callers write a bare
  // new and keep no pointer. Whatever the handler captures must live at least as long as the
  // target.
  TEventHook(QObject* target, std::function<void(QEvent*)> handler) : QObject(target), handler_(std::move(handler)) {
    target->installEventFilter(this);
  }

protected:
  bool eventFilter(QObject*, QEvent* event) override {
    // The filter runs before the target handles the event itself, so a handler sees a scroll area
    // whose viewport has not yet followed a resize. An exception is caught here because it must
    // not travel through Qt's event delivery.
    try {
      handler_(event);
    } catch (...) {
      // A failed refresh must not stop the event.
    }
    // False passes the event on to the widget, so a hook only listens and swallows nothing.
    return false;
  }

private:
  std::function<void(QEvent*)> handler_;
};

// The hook is made on first use and shared by the model below, which calls it for each read, and
// by SetFavouriteReadHookForTesting, which sets it. A test can count the reads that way.
platform::TTestHook<>& FavouriteReadHook() {
  static platform::TTestHook<> hook;
  return hook;
}

// The favourite folders as stored, one row each with its folder as the tip. Rows are read only
// when drawn, so a list of 100,000 shows and changes as quickly as one of ten.
class TFavouritesModel : public QAbstractListModel {
public:
  using QAbstractListModel::QAbstractListModel;

  // The stored list changed.
  void Reload() {
    // The reset makes attached views forget their current row and selection. Callers that want a
    // row to stay current, such as lstFolderPanelFavDragDrop, set it again after the reload.
    beginResetModel();
    count_ = static_cast<int>(Config.FavFolders.size());
    endResetModel();
  }

  // Reports the count taken at the last Reload and not the live size, so a view does not see rows
  // come or go without a reset. A valid parent has no rows because the list is flat.
  int rowCount(const QModelIndex& parent = QModelIndex()) const override { return parent.isValid() ? 0 : count_; }
  QVariant data(const QModelIndex& index, int role) const override {
    FavouriteReadHook()();
    // The row is checked against the live list, which may already be shorter than count_ between
    // an erase and the Reload that follows. An invalid index has row -1, which the isValid test
    // turns away.
    const auto row = static_cast<size_t>(index.row());
    if (!index.isValid() || row >= Config.FavFolders.size()) return {};
    if (role == Qt::DisplayRole) return QString::fromStdString(Config.FavFolders[row].Name);
    if (role == Qt::ToolTipRole) return QString::fromStdString(Config.FavFolders[row].Value);
    return {};
  }
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    // Rows can be dragged, and only the root counts as a drop target for the model. Whether a drop
    // on a row is taken is decided by the event overrides of TFavouritesList, not by these flags.
    return QAbstractListModel::flags(index) | (index.isValid() ? Qt::ItemIsDragEnabled : Qt::ItemIsDropEnabled);
  }

private:
  // Stays 0 until the first Reload, so the list shows nothing before FolderPanelFavLoad has run.
  int count_ = 0;
};

// The favourites list takes drags from itself only; where an entry lands is the window's call.
class TFavouritesList : public QListView {
public:
  // The model is a child of the view and goes with it. Uniform item sizes let the view measure one
  // row for all; without that it would ask the model for the text of each row just to lay them
  // out, and a long list would be slow.
  explicit TFavouritesList(QWidget* parent) : QListView(parent), model_(new TFavouritesModel(this)) {
    setModel(model_);
    setUniformItemSizes(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
  }
  void Reload() { model_->Reload(); }
  // Asked with the drag's source and the row under the pointer, -1 for none. While it is unset,
  // moves and drops are refused.
  std::function<bool(QObject*, int)> DragOver;
  // Called with the target row once DragOver has agreed to the drop, and after the event has been
  // accepted.
  std::function<void(int)> DragDrop;

protected:
  // Below the last row there is no index and the result is -1, which lstFolderPanelFavDragOver
  // refuses, so a drop on the empty area changes nothing.
  int RowAt(const QPointF& position) const { return indexAt(position.toPoint()).row(); }
  void dragEnterEvent(QDragEnterEvent* event) override {
    // Entering is accepted without asking about the row. A drag starts over its own row, which
    // DragOver refuses, and a widget that refuses the enter event gets no move events afterwards.
    if (event->source() == this)
      event->acceptProposedAction();
    else
      event->ignore();
  }
  void dragMoveEvent(QDragMoveEvent* event) override {
    if (DragOver && DragOver(event->source(), RowAt(event->position())))
      event->acceptProposedAction();
    else
      event->ignore();
  }
  void dropEvent(QDropEvent* event) override {
    // The row is worked out and asked about again here, so the drop follows the pointer's final
    // place and not the answer to an earlier move.
    const int row = RowAt(event->position());
    if (!DragOver || !DragOver(event->source(), row)) {
      event->ignore();
      return;
    }
    // The list is refilled by the drop itself; a move action would remove a row afterwards.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    if (DragDrop) DragDrop(row);
  }

private:
  TFavouritesModel* model_;
};

// Sets whichever colour role it is given, not just text: callers also use it for backgrounds,
// links and alternate rows. It changes a copy of the widget's present palette, so roles set by
// earlier calls stay.
void SetTextColor(QWidget* widget, QPalette::ColorRole role, const QColor& color) {
  QPalette palette = widget->palette();
  palette.setColor(role, color);
  widget->setPalette(palette);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Building

QWidget* TZelvMain::BuildHelpGettingStarted(QWidget* parent) {
  // Builds the panel with its button and check box centred between two stretches and returns it
  // with parent as its owner. Placing it in a layout is left to the caller.
  auto* panel = new QFrame(parent);
  panel->setObjectName("pnlHelpGettingStarted");
  panel->setFrameShape(QFrame::StyledPanel);
  panel->setAutoFillBackground(true);
  auto* layout = new QHBoxLayout(panel);
  auto* button = new QPushButton(tr("Need help getting started?"), panel);
  button->setObjectName("btnHelpGettingStartedFiles");
  auto* skip = new QCheckBox(tr("Don't show this again"), panel);
  skip->setObjectName("chkHelpGettingStartedFilesSkip");
  layout->addStretch(1);
  layout->addWidget(button);
  layout->addWidget(skip);
  layout->addStretch(1);
  connect(button, &QPushButton::clicked, this, [this] { Guard([this] { HelpGettingStartedClick(); }); });
  // Connected to clicked and not to toggled, so that only the user's click runs the handler, which
  // hides the panel and saves the settings; a setChecked from code would not.
  connect(skip, &QCheckBox::clicked, this, [this] { Guard([this] { chkHelpGettingStartedSkipClick(); }); });
  return panel;
}

// UpdateStatusBar and ShowWorkProgress return early while their labels are null, and
// EndTestProgress tests for the button, so all three may be called before this has run.
void TZelvMain::BuildStatusBar() {
  lblStatusItemCount_ = new QLabel(this);
  lblStatusItemCount_->setObjectName("lblStatusItemCount");
  lblStatusErrors_ = new QLabel(this);
  lblStatusErrors_->setObjectName("lblStatusErrors");
  lblStatusStatus_ = new QLabel(this);
  lblStatusStatus_->setObjectName("lblStatusStatus");
  // A long test shows its stop button beside its progress.
  btnStopTest_ = new QToolButton(this);
  btnStopTest_->setObjectName("btnStopTest");
  btnStopTest_->setText(tr("Cancel"));
  btnStopTest_->setToolTip(tr("Stop the test (Esc); nothing is renamed"));
  btnStopTest_->hide();
  connect(btnStopTest_, &QToolButton::clicked, this, [] { StopWork(); });
  statusBar()->addWidget(lblStatusItemCount_);
  statusBar()->addWidget(lblStatusErrors_);
  statusBar()->addWidget(lblStatusStatus_);
  statusBar()->addWidget(btnStopTest_);
  // The stretch keeps the status and the button together at the left.
  statusBar()->addWidget(new QWidget(this), 1);
}

// The test's own wording on top of ShowWorkProgress. The tooltip is set on each call because other
// work may share the button and give it another text. It is set before the status label is tested,
// so the button must exist.
QWidget* TZelvMain::ShowTestProgress(int32_t perMille, const std::string& step) {
  btnStopTest_->setToolTip(tr("Stop the test (Esc); nothing is renamed"));
  return ShowWorkProgress(QString::fromStdString(Lang(TLangId::status_testingnames)), perMille,
                          QString::fromStdString(step), tr("(Esc stops the test)"));
}

// Turns the status label into a progress line and brings up the stop button, which it returns, or
// null before the status bar is built. From here until EndTestProgress the flag testProgressShown_
// keeps UpdateStatusBar from writing over the line.
QWidget* TZelvMain::ShowWorkProgress(const QString& what, int32_t perMille, const QString& step,
                                     const QString& stopHint) {
  if (!lblStatusStatus_) return nullptr;
  // Thousandths are clamped and cut down to whole percent: 457 shows as 45%, 1200 as 100% and a
  // negative value as 0%.
  const int percent = std::clamp(perMille, 0, 1000) / 10;
  QString text = tr("Status") + ": " + what + " ";
  if (!step.isEmpty()) text += step + ", ";
  text += QString::number(percent) + "%  " + stopHint;
  // The label may still carry the error colour from the last UpdateStatusBar; an empty palette
  // gives it the inherited colours back.
  lblStatusStatus_->setPalette(QPalette());
  lblStatusStatus_->setText(text);
  btnStopTest_->show();
  testProgressShown_ = true;
  return btnStopTest_;
}

void TZelvMain::EndTestProgress() {
  if (btnStopTest_) btnStopTest_->hide();
  // The flag has to fall before UpdateStatusBar is called, as that returns at once while it is set
  // and the progress text would remain.
  testProgressShown_ = false;
  UpdateStatusBar();
}

// Finishes the window around the item list. The steps depend on each other: the menu bar and the
// folder panel must exist before BuildPopupUI attaches its context menu to them, and the big
// buttons before BuildMirroredMenus copies them into the small bar.
void TZelvMain::BuildLayout() {
  for (int i = 0; i < kSidePanelCount; ++i)
    for (QToolButton* button : {leftButtons_[i], rightButtons_[i]}) {
      // Both bars get the same captions, and PopupUIPopup later reads them from leftButtons_ to
      // name its position submenus.
      button->setText(tr(kSidePanelButtonCaptions[i]));
      button->setToolTip(button->text());
    }
  new TEventHook(pnlLeft_, [this](QEvent* event) {
    if (event->type() == QEvent::Resize) pnlLeftResize();
  });
  connect(fileInfoTimer_, &QTimer::timeout, this,
          [this] { RunWhenFree(this, "fileinfo", [this] { FileInfoTimerTimer(); }); });

  // The window's own top: the menu bar goes here when it sits at the top of the window.
  QWidget* content = takeCentralWidget();
  // takeCentralWidget hands the old content over without deleting it, whereas setCentralWidget
  // alone would delete it. The content then becomes the stretching row of a new column, which
  // leaves index 0 free for the menu bar in its "top" position.
  pnlWindowTop_ = new QWidget(this);
  pnlWindowTop_->setObjectName("pnlWindow");
  auto* top = new QVBoxLayout(pnlWindowTop_);
  top->setContentsMargins(0, 0, 0, 0);
  top->setSpacing(0);
  top->addWidget(content, 1);
  setCentralWidget(pnlWindowTop_);
  if (lstItems_->parentWidget()->objectName().isEmpty()) lstItems_->parentWidget()->setObjectName("Panel3");

  BuildUpdateNotice();

  // Needs sidePanels_ to be filled with panels that already have a vertical layout and a title
  // label, since the folder panel is built into that frame.
  BuildFolderPanel(sidePanels_[spFolders]);
  BuildListMenu();
  BuildPopupUI();
  // The classic menu bar gives way to the big-button bar; its actions live on in the buttons.
  menuBar()->hide();
  // The mirrors take the images of their sources.
  ApplyFormImages();
  BuildMirroredMenus();
}

void TZelvMain::BuildFolderPanel(QWidget* panel) {
  // The cast relies on the side panels being made with a QVBoxLayout. Spacers are taken out from
  // the last to the first, because each takeAt moves the later items down by one.
  auto* layout = static_cast<QVBoxLayout*>(panel->layout());
  // The placeholder stretch goes; the panel's title stays first.
  for (int i = layout->count() - 1; i >= 0; --i)
    if (layout->itemAt(i)->spacerItem()) delete layout->takeAt(i);
  // The new name still ends in "Title", the ending by which BuildPopupUI finds the labels that
  // open the interface menu and ApplyThemeColors the ones to colour. Another ending would drop the
  // label from both.
  if (QLabel* title = panel->findChild<QLabel*>(QString(panel->objectName()) + "Title"))
    title->setObjectName("lblFolderPanelTitle");

  // The commands wrap onto a second row in a narrow panel rather than hiding behind the edge.
  auto* bar = new TWrapBar(panel, 2);
  bar->setObjectName("tbFolderPanel");
  // Makes an action and a button that follows it. Returning the action lets the same command
  // appear elsewhere too: "Add selected" is also the first entry of pmFolderPanel_.
  const auto command = [bar](const QString& caption, const char* name) {
    auto* action = new QAction(caption, bar);
    action->setObjectName(name);
    auto* button = new QToolButton(bar);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setAutoRaise(true);
    button->setDefaultAction(action);
    bar->Flow()->addWidget(button);
    return action;
  };
  QAction* addSelected = command(tr("Add selected"), "mniFolderPanelAddSelected");
  mniFolderPanelShowFiles_ = command(tr("Show files"), "mniFolderPanelShowFiles");
  mniFolderPanelShowFiles_->setCheckable(true);
  QAction* refresh = command(tr("Refresh"), "mniFolderPanelRefresh");
  mniFolderPanelShowFav_ = command(tr("Show favorites"), "mniFolderPanelShowFav");
  mniFolderPanelShowFav_->setCheckable(true);
  layout->addWidget(bar);

  auto* splitter = new QSplitter(Qt::Vertical, panel);
  splitter->setChildrenCollapsible(false);
  folderTree_ = new TFolderTreeModel(this);
  folderPanelLookUp_ = new TPathLookUp(this);
  undoneLookUp_ = new TPathLookUp(this);
  folderTree_->setObjectName("folderTreeModel");
  // Comes after the "Show files" action and the tree model have been made, since it copies the
  // check mark of the one into the other.
  SetFolderTreeFilter();
  treeAddFolderTree_ = new QTreeView(splitter);
  treeAddFolderTree_->setObjectName("treeAddFolderTree");
  treeAddFolderTree_->setModel(folderTree_);
  treeAddFolderTree_->setHeaderHidden(true);
  treeAddFolderTree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  treeAddFolderTree_->setSelectionBehavior(QAbstractItemView::SelectRows);
  treeAddFolderTree_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  treeAddFolderTree_->setUniformRowHeights(true);
  treeAddFolderTree_->setContextMenuPolicy(Qt::CustomContextMenu);
  // A click or a key in the tree is the user's own choice: a folder still being reached is given up.
  for (QWidget* part : {static_cast<QWidget*>(treeAddFolderTree_), treeAddFolderTree_->viewport()})
    new TEventHook(part, [this](QEvent* event) {
      // Mouse presses arrive at the tree's viewport and keys at the tree itself, which is why both
      // are hooked.
      if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress) {
        // Once the target is empty, the Stepped and Reached handlers ignore any answer that still
        // comes in, so a late one cannot pull the tree away from the row the user chose.
        folderTreeTarget_.clear();
        folderTree_->CancelGoTo();
      }
    });
  // The folders on the way open as the tree reads them, so that the user sees how far it got.
  connect(folderTree_, &TFolderTreeModel::Stepped, this, [this](const QModelIndex& folder) {
    if (!folderTreeTarget_.empty()) treeAddFolderTree_->expand(folder);
  });
  connect(folderTree_, &TFolderTreeModel::Reached, this,
          [this](const QModelIndex& folder, int missing) { Guard([&] { FolderTreeReached(folder, missing); }); });
  // setModel gives the view its selection model, so this connection has to be made after it; one
  // made earlier would listen to a model no longer in use.
  connect(treeAddFolderTree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this] { Guard([this] { treeAddFolderTreeChange(); }); });

  pnlFolderPanelFav_ = new QWidget(splitter);
  pnlFolderPanelFav_->setObjectName("pnlFolderPanelFav");
  auto* favLayout = new QVBoxLayout(pnlFolderPanelFav_);
  favLayout->setContentsMargins(0, 0, 0, 0);
  auto* favTitle = new QLabel(tr("Favorites"), pnlFolderPanelFav_);
  // The "Title" ending gets this label its colours in ApplyThemeColors, which searches at any
  // depth. BuildPopupUI looks at direct children of the side panel only, so this label does not
  // open the interface menu.
  favTitle->setObjectName("lblFolderPanelFavTitle");
  favTitle->setAutoFillBackground(true);
  favLayout->addWidget(favTitle);
  auto* favourites = new TFavouritesList(pnlFolderPanelFav_);
  favourites->setObjectName("lstFolderPanelFav");
  favourites->setSelectionMode(QAbstractItemView::SingleSelection);
  favourites->setDragEnabled(true);
  favourites->setAcceptDrops(true);
  favourites->setDropIndicatorShown(true);
  favourites->setDragDropMode(QAbstractItemView::DragDrop);
  favourites->setDefaultDropAction(Qt::CopyAction);
  favourites->setContextMenuPolicy(Qt::CustomContextMenu);
  // Both callbacks go back to the window, which owns the rules for moving an entry. They capture
  // it directly, which holds as long as the list is one of its child widgets.
  favourites->DragOver = [this](QObject* source, int row) { return lstFolderPanelFavDragOver(source, row); };
  favourites->DragDrop = [this](int row) { Guard([&] { lstFolderPanelFavDragDrop(row); }); };
  lstFolderPanelFav_ = favourites;
  favLayout->addWidget(favourites);
  // Only the tree has a stretch factor, so extra height in a taller panel goes to the tree and the
  // favourites keep theirs.
  splitter->setStretchFactor(0, 1);
  splitter->setSizes({300, TAppGuiHelper::ScaleToMainMonitor(Config.FolderPanelFavHeight, 96)});
  splitter->handle(1)->setObjectName("splitterFolderPanelFav");
  layout->addWidget(splitter, 1);

  edtFolderPanelPath_ = new QLineEdit(panel);
  edtFolderPanelPath_->setObjectName("edtFolderPanelPath");
  layout->addWidget(edtFolderPanelPath_);

  pmFolderPanel_ = new QMenu(this);
  pmFolderPanel_->setObjectName("pmFolderPanel");
  pmFolderPanel_->addAction(addSelected);
  mniFolderPanelAddFav_ = pmFolderPanel_->addAction(tr("Add to favorites..."));
  mniFolderPanelAddFav_->setObjectName("mniFolderPanelAddFav");
  mniFolderPanelRemoveFav_ = pmFolderPanel_->addAction(tr("Remove from favorites"));
  mniFolderPanelRemoveFav_->setObjectName("mniFolderPanelRemoveFav");
  popupFolderPanelFav_ = new QMenu(this);
  popupFolderPanelFav_->setObjectName("PopupFolderPanelFav");
  QAction* changeName = popupFolderPanelFav_->addAction(tr("Change name..."));
  changeName->setObjectName("mniFolderPanelChangeName");
  mniFolderPanelRemoveFav2_ = popupFolderPanelFav_->addAction(tr("Remove from favorites"));
  mniFolderPanelRemoveFav2_->setObjectName("mniFolderPanelRemoveFav2");

  // Turns a handler without arguments into a guarded slot. The lambda takes no parameters, so the
  // checked value sent by triggered is dropped and a handler reads the state from the action
  // itself.
  const auto guarded = [this](void (TZelvMain::*handler)()) {
    return [this, handler] { Guard([this, handler] { (this->*handler)(); }); };
  };
  connect(addSelected, &QAction::triggered, this, guarded(&TZelvMain::mniFolderPanelAddSelectedClick));
  connect(mniFolderPanelShowFiles_, &QAction::triggered, this, guarded(&TZelvMain::mniFolderPanelShowFilesClick));
  connect(refresh, &QAction::triggered, this, guarded(&TZelvMain::mniFolderPanelRefreshClick));
  connect(mniFolderPanelShowFav_, &QAction::triggered, this, guarded(&TZelvMain::mniFolderPanelShowFavClick));
  connect(mniFolderPanelAddFav_, &QAction::triggered, this, guarded(&TZelvMain::mniFolderPanelAddFavClick));
  connect(mniFolderPanelRemoveFav_, &QAction::triggered, this, guarded(&TZelvMain::mniFolderPanelRemoveFavClick));
  connect(changeName, &QAction::triggered, this, guarded(&TZelvMain::mniFolderPanelChangeNameClick));
  connect(mniFolderPanelRemoveFav2_, &QAction::triggered, this, guarded(&TZelvMain::mniFolderPanelRemoveFav2Click));
  // The two menus set which entries are shown or enabled each time they open, so changes to the
  // favourites need not keep the menus up to date.
  connect(pmFolderPanel_, &QMenu::aboutToShow, this, guarded(&TZelvMain::pmFolderPanelPopup));
  connect(popupFolderPanelFav_, &QMenu::aboutToShow, this, guarded(&TZelvMain::PopupFolderPanelFavPopup));
  connect(favourites, &QListView::clicked, this, guarded(&TZelvMain::lstFolderPanelFavClick));
  // returnPressed stands for both the Return and the Enter key; the handler is given Key_Return
  // for either.
  connect(edtFolderPanelPath_, &QLineEdit::returnPressed, this,
          [this] { Guard([this] { edtFolderPanelPathKeyDown(Qt::Key_Return); }); });
  // A scroll area reports this position in the coordinates of its viewport, so the viewport does
  // the mapping; mapping by the tree itself could open the menu out of place.
  connect(treeAddFolderTree_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { pmFolderPanel_->popup(treeAddFolderTree_->viewport()->mapToGlobal(at)); });
  connect(favourites, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { popupFolderPanelFav_->popup(lstFolderPanelFav_->viewport()->mapToGlobal(at)); });
}

// Adds a button to the next free cell of the group. The panel must already have its grid layout,
// and its column count should be set before, as the position is worked out at once and not changed
// later.
QAbstractButton* TZelvMain::AddMenuButton(QWidget* panel, const char* name, const QString& caption, int width) {
  auto* button = new QToolButton(panel);
  button->setObjectName(name);
  button->setText(caption);
  button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  button->setAutoRaise(true);
  button->setFixedSize(width, kMenuButtonHeight);
  PlaceInMenuGroup(panel, button);
  return button;
}

void TZelvMain::PlaceInMenuGroup(QWidget* panel, QWidget* control, int span) {
  // Each group fills its rows from left to right and then the next row down, as Tab reads them.
  auto* grid = static_cast<QGridLayout*>(panel->layout());
  // In the list's group of two columns, four buttons fill cells 0 to 3 and the arrows with span 2
  // go to cell 4: row 2, column 0. With one button less the count would be 3, and the arrows would
  // still move on to cell 4.
  const int columns = std::max(1, panel->property(kGroupColumns).toInt());
  int cell = panel->property(kGroupCells).toInt();
  if (span > 1 && cell % columns != 0) cell += columns - cell % columns;  // a wide one starts a row
  grid->addWidget(control, cell / columns, cell % columns, 1, std::min(span, columns));
  // The span is limited to the number of columns here just as in addWidget; otherwise the count
  // would run ahead of the grid and leave gaps.
  panel->setProperty(kGroupCells, cell + std::min(span, columns));
}

// Builds the bar in both its forms inside pnlListMenu_: groups of big buttons in one scroller and
// a row of drop-down buttons in another, of which ApplyMenuLayout shows one. Buttons that already
// exist in pnlListCommands_ are moved and not made anew, so their connections stay.
void TZelvMain::BuildListMenu() {
  pnlListMenu_ = new QWidget(this);
  pnlListMenu_->setObjectName("pnlListMenu");
  pnlListMenu_->setContextMenuPolicy(Qt::CustomContextMenu);
  auto* menuLayout = new QHBoxLayout(pnlListMenu_);
  menuLayout->setContentsMargins(0, 0, 0, 0);
  // A list area narrower than the buttons puts the groups that do not fit on further rows; only
  // one group wider than the whole area scrolls sideways.
  QScrollArea* scrollBox = MakeSideScroller(pnlListMenu_, "pnlListMenuScrollBox");
  auto* buttons = new QWidget(scrollBox);
  buttons->setObjectName("pnlListMenuButtons");
  pnlListMenuScrollBox_ = scrollBox;
  auto* boxLayout = new TFlowLayout(buttons, kMenuGroupSpacing);
  boxLayout->setContentsMargins(2, 2, 2, 2);
  // Help stands under Settings rather than in a column of its own: a group of one button cost a
  // whole column, and at 1,024 pixels wide it wrapped alone onto a second row.
  const char* const panelNames[4] = {"pnlMenuAdd", "pnlMenuList", "pnlMenuOptions", "pnlMenuTools"};
  // The buttons in a row of each group: the list's group holds two labelled buttons a row and its
  // four arrows together on the last one.
  const int groupColumns[4] = {1, 2, 1, 1};
  for (int i = 0; i < 4; ++i) {
    menuPanels_[i] = new QWidget(buttons);
    menuPanels_[i]->setObjectName(panelNames[i]);
    // Must be set before the first button goes in, because PlaceInMenuGroup reads it for each
    // placement.
    menuPanels_[i]->setProperty(kGroupColumns, groupColumns[i]);
    auto* grid = new QGridLayout(menuPanels_[i]);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(1);
    grid->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Each group stands the row's whole height with its buttons from the top, so that a group of
    // one button reads as a column of its own and not as part of the middle row.
    menuPanels_[i]->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    boxLayout->AddWidget(menuPanels_[i]);
  }
  scrollBox->setWidget(buttons);
  // A line between two groups side by side: Tab goes group by group, and the eye sees the groups.
  new TEventHook(buttons, [this, buttons](QEvent* event) {
    // The hook paints on the container itself, underneath the groups, since child widgets are
    // drawn after their parent.
    if (event->type() != QEvent::Paint) return;
    QPainter painter(buttons);
    painter.setPen(ThemeColorGroupLine);
    for (QWidget* panel : menuPanels_) {
      // A group within 4 pixels of the left edge starts a row: with the layout's margin of 2 it
      // stands at 2 and gets no line. The others get theirs 5 pixels to the left of them, in the
      // middle of the gap of 10.
      if (panel->isHidden() || panel->geometry().left() <= buttons->contentsRect().left() + 4) continue;
      const QRect area = panel->geometry();
      const int x = area.left() - kMenuGroupSpacing / 2;
      painter.drawLine(x, area.top() + 2, x, area.bottom() - 2);
    }
  });
  // The rows follow the width: the menu's height is worked out again after each resize.
  new TEventHook(scrollBox, [this](QEvent* event) {
    // Put off to the next turn of the event loop, because the hook sees the resize before the
    // scroll area has resized its viewport, and ApplyMenuLayout works out the rows from the
    // viewport's width.
    if (event->type() == QEvent::Resize)
      QTimer::singleShot(0, this, [this] { Guard([this] { ApplyMenuLayout(); }); });
  });
  // The scroll bar comes and goes with the width; the menu makes room for it.
  connect(scrollBox->horizontalScrollBar(), &QScrollBar::rangeChanged, this,
          [this] { Guard([this] { ApplyMenuLayout(); }); });

  const auto withAction = [this](QWidget* panel, QAction* action, int width) {
    // The button takes text, state and click from the action. BuildMirroredMenus recognises such
    // buttons by their default action and puts that very action in the drop-down menu, so the two
    // need no syncing.
    auto* button = static_cast<QToolButton*>(AddMenuButton(panel, "", action->text(), width));
    button->setObjectName(action->objectName());
    button->setDefaultAction(action);
    return button;
  };
  // Add
  withAction(menuPanels_[0], mniAddFiles_, kMenuButtonWidth);
  withAction(menuPanels_[0], mniAddFolders_, kMenuButtonWidth);
  // The list bar's commands move into the big-button groups.
  const auto put = [this](QWidget* panel, const char* name, int width) {
    // A command that is not found is left out and leaves no empty cell. mniSettings_ is the
    // exception: its width and height are read later for the layout, so that button has to exist.
    auto* button = pnlListCommands_->findChild<QAbstractButton*>(name);
    if (!button) return static_cast<QAbstractButton*>(nullptr);
    button->setParent(panel);
    button->setFixedSize(width, kMenuButtonHeight);
    PlaceInMenuGroup(panel, button);
    // Changing a widget's parent hides it, so it has to be shown again explicitly.
    button->show();
    return button;
  };
  put(menuPanels_[0], "mniImport", kMenuButtonWidth);
  // List
  for (const char* name : {"mniLoadList", "mniMenuSaveList", "mniClearList", "mniColumns"})
    put(menuPanels_[1], name, kMenuButtonWidth);
  // The four arrows side by side on a row of their own.
  auto* moves = new QWidget(menuPanels_[1]);
  moves->setObjectName("pnlListMove");
  auto* movesLayout = new QHBoxLayout(moves);
  movesLayout->setContentsMargins(0, 0, 0, 0);
  movesLayout->setSpacing(1);
  for (const char* name : {"mniListTop", "mniListUp", "mniListDown", "mniListBottom"}) {
    auto* button = pnlListCommands_->findChild<QAbstractButton*>(name);
    if (!button) continue;
    button->setParent(moves);
    // The arrows sit one level below the group, inside pnlListMove. ScaleMenuButtons looks at
    // direct children only, so they keep their 26 by 22 in each menu size.
    button->setFixedSize(kMenuButtonHeight + 4, kMenuButtonHeight);
    movesLayout->addWidget(button);
    button->show();
  }
  movesLayout->addStretch(1);
  // The span of 2 takes the whole width of the group, so the arrows begin a row of their own.
  PlaceInMenuGroup(menuPanels_[1], moves, 2);
  // Options and help
  mniSettings_ = put(menuPanels_[2], "mniSettings", kMenuButtonWidth);
  btnHelp_ = AddMenuButton(menuPanels_[2], "btnHelp", tr("Help"), kMenuButtonWidth);
  // Tools
  mniThumbnails_ = AddMenuButton(menuPanels_[3], "mniThumbnails", tr("Thumbnails"), kMenuButtonWidth);
  mniThumbnails_->setCheckable(true);
  put(menuPanels_[3], "mniUndoBatch", kMenuButtonWidth);
  put(menuPanels_[3], "mniToolsMore", kMenuButtonWidth);
  // Hidden only after its buttons have been moved out. It is not deleted, so a command that was
  // not moved goes on existing.
  pnlListCommands_->hide();

  popupThumbnails_ = new QMenu(this);
  popupThumbnails_->setObjectName("PopupThumbnails");
  // PopupThumbnailsPopup ticks these by position, 0 for off, 1 for list and 2 for grid, and the
  // mirrored submenu copies them in the same order. A new mode must keep these places.
  const char* const modeNames[3] = {"mniThumbnailsOff", "mniThumbnailsList", "mniThumbnailsGrid"};
  const char* const modeCaptions[3] = {"Off", "List", "Grid"};
  void (TZelvMain::*const modeHandlers[3])() = {&TZelvMain::mniThumbnailsOffClick, &TZelvMain::mniThumbnailsListClick,
                                               &TZelvMain::mniThumbnailsGridClick};
  for (int i = 0; i < 3; ++i) {
    QAction* mode = popupThumbnails_->addAction(tr(modeCaptions[i]));
    mode->setObjectName(modeNames[i]);
    mode->setCheckable(true);
    connect(mode, &QAction::triggered, this, [this, handler = modeHandlers[i]] { Guard([&] { (this->*handler)(); }); });
  }
  connect(popupThumbnails_, &QMenu::aboutToShow, this, [this] { Guard([this] { PopupThumbnailsPopup(); }); });
  connect(mniThumbnails_, &QAbstractButton::clicked, this, [this] { Guard([this] { mniThumbnailsClick(); }); });

  popupHelp_ = new QMenu(this);
  popupHelp_->setObjectName("PopupHelp");
  QAction* guide = popupHelp_->addAction(tr("&User guide..."));
  guide->setObjectName("mniUserGuide");
  QAction* forum = popupHelp_->addAction(tr("Visit the online &forum..."));
  forum->setObjectName("mniForum");
  QAction* update = popupHelp_->addAction(tr("Check for &new version..."));
  update->setObjectName("mniCheckForUpdate");
  connect(update, &QAction::triggered, this, [this] { Guard([this] { mniCheckNewVersionClick(); }); });
  popupHelp_->addSeparator();
  QAction* about = popupHelp_->addAction(tr("&About..."));
  about->setObjectName("mniAbout");
  connect(about, &QAction::triggered, this, [this] { Guard([this] { mniAboutClick(); }); });
  connect(guide, &QAction::triggered, this, [this] { Guard([this] { HelpGettingStartedClick(); }); });
  connect(forum, &QAction::triggered, this, [this] { Guard([this] { mniForumClick(); }); });
  connect(btnHelp_, &QAbstractButton::clicked, this, [this] { Guard([this] { btnHelpClick(); }); });

  auto* collapse = new QToolButton(pnlListMenu_);
  collapse->setObjectName("imgSmallMenuCollapse");
  collapse->setArrowType(Qt::UpArrow);
  collapse->setAutoRaise(true);
  collapse->setToolTip(tr("Super compact"));
  connect(collapse, &QToolButton::clicked, this, [this] { Guard([this] { imgSmallMenuCollapseClick(); }); });

  // The super-compact bar: one drop-down button per big-button group.
  QScrollArea* smallScroller = MakeSideScroller(pnlListMenu_, "pnlSmallMenuScrollBox");
  pnlSmallMenu_ = new QWidget(smallScroller);
  pnlSmallMenu_->setObjectName("pnlSmallMenu");
  pnlSmallMenu_->setFixedHeight(kSmallMenuHeight);
  auto* smallLayout = new QHBoxLayout(pnlSmallMenu_);
  smallLayout->setContentsMargins(2, 0, 2, 0);
  smallLayout->setSpacing(2);
  // Other code addresses these buttons by number: 1 list, 2 options, 3 the collision rule, 4
  // tools, 5 import and 6 help. Inserting one in the middle means changing BuildMirroredMenus and
  // the lines below as well.
  const char* const smallNames[7] = {"btnSmallMenuAdd",   "btnSmallMenuList",  "btnSmallMenuOptions", "btnSmallMenuRule",
                                     "btnSmallMenuTools", "btnSmallMenuImport", "btnSmallMenuHelp"};
  const char* const smallCaptions[7] = {"Add", "List", "Options", "Name collision rule", "Tools", "Import", "Help"};
  for (int i = 0; i < 7; ++i) {
    auto* button = new QToolButton(pnlSmallMenu_);
    button->setObjectName(smallNames[i]);
    button->setText(tr(smallCaptions[i]));
    button->setAutoRaise(true);
    button->setPopupMode(QToolButton::InstantPopup);
    // The menus start empty. BuildMirroredMenus fills those of add, list, options and tools, and
    // gives import and help shared menus instead.
    auto* menu = new QMenu(button);
    menu->setObjectName(QString(smallNames[i]) + "Popup");
    button->setMenu(menu);
    smallLayout->addWidget(button);
    smallMenuButtons_[i] = button;
  }
  // The name-collision rule is a plain button that opens the project settings at its page.
  {
    QToolButton* rule = smallMenuButtons_[3];
    // With InstantPopup a press would open a menu instead of giving a click, so the menu goes and
    // the popup mode is set back for the clicked connection to work.
    delete rule->menu();
    rule->setMenu(nullptr);
    rule->setPopupMode(QToolButton::DelayedPopup);
    connect(rule, &QToolButton::clicked, this, [this] { Guard([this] { tbSmallMenuNameCollisionClick(); }); });
  }
  pnlSmallMenuAutoTest_ = new QWidget(pnlSmallMenu_);
  pnlSmallMenuAutoTest_->setObjectName("pnlSmallMenuAutoTest");
  // The place kept for the Auto test switch is a button wide where there is room, and gives way
  // where there is not, so that the bar fits the window before it needs a scroll bar.
  pnlSmallMenuAutoTest_->setMaximumWidth(mniSettings_->width());
  pnlSmallMenuAutoTest_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  smallLayout->addWidget(pnlSmallMenuAutoTest_, 1);
  smallLayout->addStretch(1);
  // Beside the bar rather than on it, so that a bar wider than the window never hides it.
  auto* expand = new QToolButton(pnlListMenu_);
  expand->setObjectName("imgSmallMenuExpand");
  expand->setArrowType(Qt::DownArrow);
  expand->setAutoRaise(true);
  expand->setToolTip(tr("Expand"));
  connect(expand, &QToolButton::clicked, this, [this] { Guard([this] { imgSmallMenuExpandClick(); }); });
  // Bound to this particular menu object, so BuildMirroredMenus may add entries to the tools menu
  // but must not replace it; otherwise the thumbnail ticks would no longer be refreshed on
  // opening.
  connect(smallMenuButtons_[4]->menu(), &QMenu::aboutToShow, this,
          [this] { Guard([this] { PopupSmallMenuToolsPopup(); }); });

  menuLayout->addWidget(pnlListMenuScrollBox_, 1);
  smallScroller->setWidget(pnlSmallMenu_);
  connect(smallScroller->horizontalScrollBar(), &QScrollBar::rangeChanged, this,
          [this] { Guard([this] { ApplyMenuLayout(); }); });
  menuLayout->addWidget(smallScroller, 1);
  menuLayout->addWidget(collapse, 0, Qt::AlignTop);
  menuLayout->addWidget(expand, 0, Qt::AlignTop);
  // The bar starts in its big form. ApplyMenuLayout sets the form that the settings ask for.
  expand->hide();
  pnlSmallMenu_->hide();
  smallScroller->hide();
  // Index 0 puts the bar above the item list. ApplyMenuLayout moves it from there if the settings
  // place it at the top of the window.
  static_cast<QVBoxLayout*>(lstItems_->parentWidget()->layout())->insertWidget(0, pnlListMenu_);
}

// Builds only the skeleton of the interface menu, with object names and handlers but hardly any
// text. PopupUIPopup finds the parts by those names and fills in the captions the first time the
// menu opens.
void TZelvMain::BuildPopupUI() {
  popupUI_ = new QMenu(this);
  popupUI_->setObjectName("PopupUI");
  // The three dots are also a marker: PopupUIPopup takes them to mean that the captions are still
  // missing. Giving this entry another text here would leave the whole menu without captions.
  QAction* bar = popupUI_->addAction(QStringLiteral("..."));
  bar->setObjectName("mniShowMethodButtonBar");
  bar->setCheckable(true);
  QMenu* position = popupUI_->addMenu(QString());
  position->setObjectName("mniMenuPosition");
  QMenu* sizing = popupUI_->addMenu(QString());
  sizing->setObjectName("mniMenuSizing");
  QMenu* panels = popupUI_->addMenu(QString());
  panels->setObjectName("mniPanelPositions");
  popupUI_->addSeparator();
  QAction* settings = popupUI_->addAction(QString());
  settings->setObjectName("mniUISettings");
  connect(settings, &QAction::triggered, this, [this] { Guard([this] { mniSettingsClick(); }); });

  const auto add = [this](QMenu* menu, const char* name, void (TZelvMain::*handler)()) {
    QAction* action = menu->addAction(QString());
    action->setObjectName(name);
    action->setCheckable(true);
    connect(action, &QAction::triggered, this, [this, handler] { Guard([this, handler] { (this->*handler)(); }); });
  };
  add(position, "mniMenuPositionList", &TZelvMain::mniMenuPositionListClick);
  add(position, "mniMenuPositionTop", &TZelvMain::mniMenuPositionTopClick);
  add(sizing, "mniMenuSizingSuperCompact", &TZelvMain::mniMenuSizingSuperCompactClick);
  add(sizing, "mniMenuSizingCompact", &TZelvMain::mniMenuSizingCompactClick);
  add(sizing, "mniMenuSizingNormal", &TZelvMain::mniMenuSizingNormalClick);
  connect(bar, &QAction::triggered, this, [this] { Guard([this] { mniShowMethodButtonBarClick(); }); });
  connect(popupUI_, &QMenu::aboutToShow, this, [this] { Guard([this] { PopupUIPopup(); }); });

  // The widgets whose right-click opens the interface menu. pnlListMenu_ must have been built by
  // now, and of the labels in the side panels only direct children whose name ends in "Title"
  // count.
  std::vector<QWidget*> owners = {pnlListMenu_, leftButtonBar_, rightButtonBar_};
  for (QWidget* panel : sidePanels_)
    for (QLabel* title : panel->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
      if (title->objectName().endsWith("Title")) owners.push_back(title);
  for (QWidget* owner : owners) {
    owner->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(owner, &QWidget::customContextMenuRequested, this,
            [this, owner](const QPoint& at) { popupUI_->popup(owner->mapToGlobal(at)); });
  }
}

// ---------------------------------------------------------------------------------------------
// Settings applied to the surroundings

void TZelvMain::ApplyLayoutSettings() {
  ApplyThemeColors();
  ApplyMenuLayout();
  FolderPanelFavLoad();
  // Set before SetFolderTreeFilter, which reads the check mark and not the setting. setChecked
  // does not send triggered, so the click handler does not run.
  mniFolderPanelShowFiles_->setChecked(Config.FolderPanelShowFiles);
  SetFolderTreeFilter();
  mniFolderPanelShowFav_->setChecked(Config.FolderPanelFavShow);
  pnlFolderPanelFav_->setVisible(Config.FolderPanelFavShow);
}

// ---------------------------------------------------------------------------------------------
// Side panels

void TZelvMain::SidePanelButtonClick(int panel, QAbstractButton* sender) {
  // (The watch-folder frame would lay itself out again here before its panel shows.)
  if (!ToggleSidePanelSide(panel)) {
    // The side went away: no button of its bar stays pressed.
    PressSidePanelButton(sender);
    return;
  }
  PressSidePanelButton(sender);
  ShowSidePanel(panel);
  // These two panels follow the focused item and are filled as soon as they open, without waiting
  // for fileInfoTimer_. The callback may be unset.
  if ((panel == spFileInfo || panel == spPreview) && OnShowFocusedItem) OnShowFocusedItem(panel);
}

void TZelvMain::btnLeftPanelMethodsClick(QAbstractButton* sender) { SidePanelButtonClick(spMethods, sender); }
void TZelvMain::btnLeftPanelItemDetailsClick(QAbstractButton* sender) { SidePanelButtonClick(spFileInfo, sender); }
void TZelvMain::btnLeftPanelPreviewClick(QAbstractButton* sender) { SidePanelButtonClick(spPreview, sender); }
void TZelvMain::btnLeftPanelFoldersClick(QAbstractButton* sender) { SidePanelButtonClick(spFolders, sender); }
void TZelvMain::btnLeftPanelWatchFolderClick(QAbstractButton* sender) { SidePanelButtonClick(spWatch, sender); }

// Stopping the timer first makes this one refresh for each start, however many starts came shortly
// before it. Hidden panels are passed over, since SidePanelButtonClick fills them when they open.
void TZelvMain::FileInfoTimerTimer() {
  fileInfoTimer_->stop();
  if (!OnShowFocusedItem) return;
  if (!sidePanels_[spFileInfo]->isHidden()) OnShowFocusedItem(spFileInfo);
  if (!sidePanels_[spPreview]->isHidden()) OnShowFocusedItem(spPreview);
}

// Widens a left panel that has become narrower than its minimum, at the cost of the middle one.
// With a minimum of 200, sizes of 150, 600 and 250 become 200, 550 and 250. The resize this causes
// ends at the width test, so it does not go round in circles.
void TZelvMain::pnlLeftResize() {
  const int minimum = pnlLeft_->minimumWidth();
  if (minimum <= 0 || pnlLeft_->width() >= minimum) return;
  QList<int> sizes = mainSplitter_->sizes();
  if (sizes.size() != 3) return;
  sizes[1] -= minimum - sizes[0];
  sizes[0] = minimum;
  mainSplitter_->setSizes(sizes);
}

// ---------------------------------------------------------------------------------------------
// Folder panel

void TZelvMain::SetFolderTreeFilter() {
  // The null test lets this run before the command exists; the tree then shows folders only.
  folderTree_->SetShowFiles(mniFolderPanelShowFiles_ && mniFolderPanelShowFiles_->isChecked());
}

std::string TZelvMain::FolderTreePath() const { return folderTree_->FilePath(treeAddFolderTree_->currentIndex()); }

std::vector<std::string> TZelvMain::FolderTreeSelectedPaths() const {
  // One path for each selected row, in the order of the selection and not sorted. Callers that
  // need an order or distinct paths see to it themselves, as mniFolderPanelAddSelectedClick does.
  std::vector<std::string> paths;
  for (const QModelIndex& index : treeAddFolderTree_->selectionModel()->selectedRows(0))
    paths.push_back(folderTree_->FilePath(index));
  return paths;
}

void TZelvMain::treeAddFolderTreeChange() {
  // The tree knows a file from a folder by its listing: nothing is looked up here.
  const QModelIndex current = treeAddFolderTree_->currentIndex();
  // For a file the path box shows the folder that holds it: /data/a.txt gives /data/.
  std::string path = folderTree_->FilePath(current);
  if (!path.empty() && !folderTree_->IsFolder(current))
    path = platform::IncludeTrailingSlash(platform::ExtractFilePath(path));
  const QString text = QString::fromStdString(path);
  // setText moves the cursor to the end and clears the undo history, so the box is left alone when
  // it already shows this path.
  if (edtFolderPanelPath_->text() != text) edtFolderPanelPath_->setText(text);
}

void TZelvMain::edtFolderPanelPathKeyDown(int key) {
  if (key != Qt::Key_Return && key != Qt::Key_Enter) return;
  // Copied before the tree is touched, because a change of the tree's current row writes into this
  // same box.
  const std::string text = edtFolderPanelPath_->text().toStdString();
  if (text.empty()) return;
  treeAddFolderTree_->clearSelection();
  NavigateFolderTree(text);
}

// Only starts the journey. The tree answers through Stepped, which opens folders on the way, and
// Reached, which ends in FolderTreeReached. A second call before the answer puts a new target in
// place of the old one.
void TZelvMain::NavigateFolderTree(const std::string& path) {
  // Only absolute paths: a relative one would depend on the program's working folder.
  if (path.empty() || path.front() != '/') return;
  // The tree reads the folders on the way on its workers and tells where it got: the nearest
  // existing folder is the deepest one of the path it found.
  folderTreeTarget_ = path;
  // The target has to be set before this call, because both handlers ignore their signals while it
  // is empty.
  folderTree_->GoTo(path);
}

void TZelvMain::FolderTreeReached(const QModelIndex& folder, int missing) {
  // An empty target means the user clicked or typed in the tree meanwhile, so the answer is
  // dropped.
  if (folderTreeTarget_.empty()) return;
  // Cleared whatever the outcome, so that SaveFolderPanelPath goes back to storing the tree's
  // current row.
  folderTreeTarget_.clear();
  // Up to 9 missing levels the nearest folder is still selected; with 10 or more the tree stays
  // where it is, as that folder is too far from the one asked for.
  if (!folder.isValid() || missing > kNavigateSteps) return;
  // Only the folders above are expanded, so the one reached becomes visible without being opened
  // itself.
  for (QModelIndex parent = folder.parent(); parent.isValid(); parent = parent.parent())
    treeAddFolderTree_->expand(parent);
  // A new current row sends currentChanged, and treeAddFolderTreeChange then writes the folder
  // reached into the path box, replacing a typed path that exists only in part.
  if (treeAddFolderTree_->currentIndex() != folder)
    treeAddFolderTree_->selectionModel()->setCurrentIndex(folder,
                                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  treeAddFolderTree_->scrollTo(folder);
}

void TZelvMain::SaveFolderPanelPath() {
  // A folder the tree is still on its way to is where the user sent it.
  if (!folderTreeTarget_.empty()) {
    Config.FolderPanelPath = folderTreeTarget_;
    return;
  }
  // The current row comes first and the first selected row stands in for it. A file is stored as
  // its folder without the closing slash: /data/a.txt becomes /data.
  QModelIndex node = treeAddFolderTree_->currentIndex();
  if (!node.isValid()) {
    const QModelIndexList selected = treeAddFolderTree_->selectionModel()->selectedRows(0);
    if (!selected.isEmpty()) node = selected.front();
  }
  std::string path = folderTree_->FilePath(node);
  if (!path.empty() && !folderTree_->IsFolder(node))
    path = platform::ExcludeTrailingSlash(platform::ExtractFilePath(path));
  Config.FolderPanelPath = path;
}

void TZelvMain::mniFolderPanelAddSelectedClick() {
  // The tree's rows may be older than the disk: the paths are looked up again, off the window's
  // thread, and added when the answer comes (once the gate is open). A later click replaces a
  // look-up still running.
  std::vector<std::string> paths = FolderTreeSelectedPaths();
  if (paths.empty()) return;
  // The paths are captured by value, because kinds[at] answers for paths[at] of this request and
  // the selection may have changed by the time the answer comes.
  folderPanelLookUp_->Start(paths, [this, paths](const std::vector<TPathLookUp::TKind>& kinds) {
    std::vector<std::string> files, folders;
    // A path that is neither a folder nor a file by now, for example one deleted since the tree
    // read it, lands in neither list and is left out.
    for (size_t at = 0; at < paths.size(); ++at) {
      if (kinds[at] == TPathLookUp::kFolder)
        folders.push_back(paths[at]);
      else if (kinds[at] == TPathLookUp::kFile)
        files.push_back(paths[at]);
    }
    for (std::vector<std::string>* list : {&files, &folders}) {
      // unique removes only neighbours that are equal, so the list has to be sorted first.
      std::sort(list->begin(), list->end());
      list->erase(std::unique(list->begin(), list->end()), list->end());
    }
    if (files.empty() && folders.empty()) return;
    RunWhenFree(this, "folderPanelAddSelected", [this, files, folders] { AddPaths(files, folders); });
  });
}

void TZelvMain::mniFolderPanelShowFilesClick() {
  // The checkable action has already switched its mark when triggered arrives, so the mark is the
  // new value.
  Config.FolderPanelShowFiles = mniFolderPanelShowFiles_->isChecked();
  SetFolderTreeFilter();
}

void TZelvMain::mniFolderPanelRefreshClick() {
  // Every folder the tree has read is read again; the tree goes back to where it was, or to the
  // nearest folder of it that is left.
  const std::string path = FolderTreePath();
  // The position was kept as a path and not as an index, since the rows are read anew.
  // NavigateFolderTree then looks for that path in the fresh tree.
  folderTree_->Refresh();
  if (!path.empty()) NavigateFolderTree(path);
}

void TZelvMain::mniFolderPanelShowFavClick() {
  // Here the setting is switched and the check mark follows it, so the menu entry and the panel
  // both come from one value.
  Config.FolderPanelFavShow = !Config.FolderPanelFavShow;
  mniFolderPanelShowFav_->setChecked(Config.FolderPanelFavShow);
  pnlFolderPanelFav_->setVisible(Config.FolderPanelFavShow);
}

namespace {

// Prefers the current row to the first selected one, just as FolderPanelNode does. The two must
// keep the same preference, because callers pair this path with that node.
std::string SelectedNodePath(const TZelvMain& window) {
  std::string path = window.FolderTreePath();
  if (path.empty()) {
    const std::vector<std::string> selected = window.FolderTreeSelectedPaths();
    if (!selected.empty()) path = selected.front();
  }
  return path;
}

// Compares paths letter by letter, so callers strip the trailing slash first, the form in which
// favourites are stored. The iterator points into Config.FavFolders and is good only until that
// list changes.
auto FindFavourite(const std::string& folder) {
  return std::find_if(Config.FavFolders.begin(), Config.FavFolders.end(),
                      [&](const TFavFolder& favourite) { return favourite.Value == folder; });
}

}  // namespace

// The node that belongs to the path from SelectedNodePath; invalid when there is neither a current
// nor a selected row.
QModelIndex TZelvMain::FolderPanelNode() const {
  const QModelIndex current = treeAddFolderTree_->currentIndex();
  if (current.isValid()) return current;
  const QModelIndexList selected = treeAddFolderTree_->selectionModel()->selectedRows(0);
  return selected.isEmpty() ? QModelIndex() : selected.front();
}

// Whether the node is a folder the tree knows from its last listing: nothing is looked up here.
void TZelvMain::pmFolderPanelPopup() {
  const std::string path = platform::ExcludeTrailingSlash(SelectedNodePath(*this));
  // Decides which of the two entries appears: adding for a folder that is not a favourite yet,
  // removing for one that is. Adding stays visible but greyed out on a file.
  const bool favourite = !path.empty() && FindFavourite(path) != Config.FavFolders.end();
  mniFolderPanelAddFav_->setEnabled(!path.empty() && folderTree_->IsFolder(FolderPanelNode()));
  mniFolderPanelAddFav_->setVisible(!favourite);
  mniFolderPanelRemoveFav_->setVisible(favourite);
}

void TZelvMain::mniFolderPanelAddFavClick() {
  const std::string folder = platform::ExcludeTrailingSlash(SelectedNodePath(*this));
  // Tested again because the handler does not rely on the menu having been opened just before,
  // which is where the entry is disabled.
  if (folder.empty() || !folderTree_->IsFolder(FolderPanelNode())) return;
  std::string name = platform::ExtractFileName(folder);
  // The folder's own name is the suggestion, and InputQuery changes it in place. Cancelling or
  // leaving it empty adds nothing.
  if (!InputQuery(mniFolderPanelAddFav_->text().toStdString(), "Name:", name) || name.empty()) return;
  Config.FavFolders.push_back(TFavFolder{name, folder});
  FolderPanelFavLoad();
}

void TZelvMain::mniFolderPanelRemoveFavClick() {
  const std::string folder = platform::ExcludeTrailingSlash(SelectedNodePath(*this));
  const auto found = FindFavourite(folder);
  // Takes out the first entry with this folder. When nothing is selected or found the list stays
  // as it is and the reload below merely shows it again.
  if (!folder.empty() && found != Config.FavFolders.end()) Config.FavFolders.erase(found);
  FolderPanelFavLoad();
}

void TZelvMain::PopupFolderPanelFavPopup() {
  const int row = lstFolderPanelFav_->currentIndex().row();
  mniFolderPanelRemoveFav2_->setEnabled(row >= 0 && row < static_cast<int>(Config.FavFolders.size()));
}

void TZelvMain::mniFolderPanelChangeNameClick() {
  // Without a current row this is -1, hence the lower bound; both bounds are tested before the
  // number is used as an index.
  const int row = lstFolderPanelFav_->currentIndex().row();
  if (row < 0 || row >= static_cast<int>(Config.FavFolders.size())) return;
  auto& favourites = Config.FavFolders;
  std::string name = favourites[static_cast<size_t>(row)].Name;
  const QAction* action = findChild<QAction*>("mniFolderPanelChangeName");
  if (!InputQuery(action ? action->text().toStdString() : "Change name...", "Name:", name)) return;
  // An empty name is the user's choice here.
  favourites[static_cast<size_t>(row)].Name = name;
  // The reload resets the model and drops the current row, so the line below makes the renamed
  // entry current again.
  FolderPanelFavLoad();
  lstFolderPanelFav_->setCurrentIndex(lstFolderPanelFav_->model()->index(row, 0));
}

void TZelvMain::mniFolderPanelRemoveFav2Click() {
  const int row = lstFolderPanelFav_->currentIndex().row();
  if (row < 0 || row >= static_cast<int>(Config.FavFolders.size())) return;
  Config.FavFolders.erase(Config.FavFolders.begin() + row);
  FolderPanelFavLoad();
}

void TZelvMain::lstFolderPanelFavClick() {
  // A click on a favourite goes the same way as a typed path: the selection is cleared and the
  // tree sets off, and the path box changes when the tree gets there.
  const int row = lstFolderPanelFav_->currentIndex().row();
  if (row < 0 || row >= static_cast<int>(Config.FavFolders.size())) return;
  treeAddFolderTree_->clearSelection();
  NavigateFolderTree(Config.FavFolders[static_cast<size_t>(row)].Value);
}

bool TZelvMain::lstFolderPanelFavDragOver(QObject* source, int targetRow) {
  // The dragged entry is taken to be the current row. Refused are drags from other widgets, places
  // outside the rows, and the entry's own row, where a move would change nothing.
  const int selected = lstFolderPanelFav_->currentIndex().row();
  const int count = static_cast<int>(Config.FavFolders.size());
  return source == lstFolderPanelFav_ && selected >= 0 && selected < count && targetRow >= 0 && targetRow < count &&
         targetRow != selected;
}

void TZelvMain::lstFolderPanelFavDragDrop(int targetRow) {
  // Asked again with the list itself as the source, which leaves the row tests; after them both
  // rows are known to be valid and different.
  if (!lstFolderPanelFavDragOver(lstFolderPanelFav_, targetRow)) return;
  auto& favourites = Config.FavFolders;
  const int from = lstFolderPanelFav_->currentIndex().row();
  // Copied out before the erase, which would destroy it.
  TFavFolder moved = favourites[static_cast<size_t>(from)];
  favourites.erase(favourites.begin() + from);
  // The target row counts after the removal, so the entry ends exactly there without correction.
  // In A B C D, moving row 0 to 2 gives B C A D and moving row 3 to 1 gives A D B C. The highest
  // target, 3, is then the end of the shortened list, a valid place to insert.
  favourites.insert(favourites.begin() + targetRow, std::move(moved));
  FolderPanelFavLoad();
  lstFolderPanelFav_->setCurrentIndex(lstFolderPanelFav_->model()->index(targetRow, 0));
}

void TZelvMain::SetFavouriteReadHookForTesting(std::function<void()> hook) { FavouriteReadHook().Set(std::move(hook)); }

// Must follow each change of Config.FavFolders, because the model keeps its own count of the rows.
// The cast holds because BuildFolderPanel creates this list as a TFavouritesList.
void TZelvMain::FolderPanelFavLoad() {
  static_cast<TFavouritesList*>(lstFolderPanelFav_)->Reload();
}

// ---------------------------------------------------------------------------------------------
// Menu position and sizing

void TZelvMain::mniMenuPositionListClick() {
  Config.MenuPosition = "list";
  ApplyMenuLayout();
}

void TZelvMain::mniMenuPositionTopClick() {
  Config.MenuPosition = "top";
  ApplyMenuLayout();
}

void TZelvMain::mniMenuSizingNormalClick() {
  Config.SetMenuSizing("normal");
  // MenuSizing2 remembers the last big size. The super-compact handler leaves it alone, so
  // imgSmallMenuExpandClick can return to normal or compact, whichever was in use.
  Config.MenuSizing2 = "normal";
  ApplyMenuLayout();
}

void TZelvMain::mniMenuSizingCompactClick() {
  Config.SetMenuSizing("compact");
  Config.MenuSizing2 = "compact";
  ApplyMenuLayout();
}

void TZelvMain::mniMenuSizingSuperCompactClick() {
  Config.SetMenuSizing("supercompact");
  ApplyMenuLayout();
}

void TZelvMain::imgSmallMenuCollapseClick() { mniMenuSizingSuperCompactClick(); }

void TZelvMain::imgSmallMenuExpandClick() {
  // Without a remembered size the present one stays, and the layout is merely applied again.
  if (!Config.MenuSizing2.empty()) Config.SetMenuSizing(Config.MenuSizing2);
  ApplyMenuLayout();
}

void TZelvMain::mniShowMethodButtonBarClick() {
  Config.MethodQuickAdd = !Config.MethodQuickAdd;
  ApplyMethodButtonBar();
}

// Brings the bar's place, form and height in line with the settings. It can be called again at
// will, and is: after a settings change, after a resize of the scroller and whenever the range of
// a scroll bar changes. Position values other than "top" count as above the list.
void TZelvMain::ApplyMenuLayout() {
  QWidget* host = Config.MenuPosition == "top" ? pnlWindowTop_ : lstItems_->parentWidget();
  if (pnlListMenu_->parentWidget() != host) {
    if (QLayout* old = pnlListMenu_->parentWidget()->layout()) old->removeWidget(pnlListMenu_);
    pnlListMenu_->setParent(host);
    static_cast<QVBoxLayout*>(host->layout())->insertWidget(0, pnlListMenu_);
    // setParent has hidden the bar, so it needs an explicit show.
    pnlListMenu_->show();
  }
  int height = 0;
  QWidget* smallScroller = findChild<QScrollArea*>("pnlSmallMenuScrollBox");
  const bool superCompact = Config.MenuSizing == "supercompact";
  if (auto* expand = pnlListMenu_->findChild<QWidget*>("imgSmallMenuExpand")) expand->setVisible(superCompact);
  if (auto* collapse = pnlListMenu_->findChild<QWidget*>("imgSmallMenuCollapse")) collapse->setVisible(!superCompact);
  if (!superCompact) {
    smallScroller->hide();
    pnlSmallMenu_->hide();
    pnlListMenuScrollBox_->show();
    // menuScale_ holds the last factor, not a product, so a switch scales once and repeated calls
    // do nothing. After 0.9 it is below 1 and compact does not shrink again; normal then
    // multiplies by 1.111, which sets it above 1 once more.
    if (Config.MenuSizing == "compact" && menuScale_ > 1) ScaleMenuButtons(0.9);
    if (Config.MenuSizing == "normal" && menuScale_ < 1) ScaleMenuButtons(1.111);
    auto* scroller = static_cast<QScrollArea*>(pnlListMenuScrollBox_);
    // The flow layout tells how high its rows become at the present width. The lower limit of 1
    // covers a viewport that has no width yet.
    const int rows = scroller->widget()->layout()->heightForWidth(std::max(1, scroller->viewport()->width()));
    // At least three button rows, 22 * 3 + 10 = 76, so the bar does not become flatter when its
    // groups need less. More wrapped rows make it higher, and a needed scroll bar adds its own
    // height.
    height = std::max(mniSettings_->height() * 3 + 10, rows + 4) + ScrollBarRoom(pnlListMenuScrollBox_);
  } else {
    smallScroller->show();
    pnlSmallMenu_->show();
    pnlListMenuScrollBox_->hide();
    height = pnlSmallMenu_->height() + ScrollBarRoom(smallScroller);
  }
  pnlListMenu_->setFixedHeight(height);
  UpdateStatusBar();
}

void TZelvMain::ScaleMenuButtons(double factor) {
  // Only direct children are scaled, and only their width: the arrows in pnlListMove keep their
  // size, and the heights stay as ApplyMenuLayout expects them.
  for (QWidget* panel : menuPanels_)
    for (QWidget* control : panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (qobject_cast<QAbstractButton*>(control) || qobject_cast<QLineEdit*>(control) ||
          qobject_cast<QComboBox*>(control))
        control->setFixedWidth(RoundHalfEven(control->width() * factor));
  // The place for the Auto test switch follows the width of a big button, so it is set again after
  // the scaling.
  pnlSmallMenuAutoTest_->setMaximumWidth(mniSettings_->width());
  menuScale_ = factor;
}

void TZelvMain::BuildMirroredMenus() {
  // A second run would add each entry twice, so the flag lets only the first through.
  if (mirroredMenusBuilt_) return;
  mirroredMenusBuilt_ = true;
  // A button that shows only its icon counts as having no caption and gets no menu entry, whatever
  // text it holds.
  const auto captionOf = [](QAbstractButton* button) {
    auto* tool = qobject_cast<QToolButton*>(button);
    if (tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly) return QString();
    return button->text();
  };
  const int groups[4] = {0, 1, 2, 3};          // add, list, options, tools
  // The second table skips number 3, the collision-rule button, which has no menu.
  const int smallButtons[4] = {0, 1, 2, 4};    // their drop-down buttons
  for (int g = 0; g < 4; ++g) {
    QMenu* menu = smallMenuButtons_[smallButtons[g]]->menu();
    QWidget* panel = menuPanels_[groups[g]];
    auto* grid = static_cast<QGridLayout*>(panel->layout());
    for (int i = 0; i < grid->count(); ++i) {
      auto* button = qobject_cast<QAbstractButton*>(grid->itemAt(i)->widget());
      // The block of arrows is a plain widget and not a button, so the cast gives null and skips
      // it; the move commands are added separately further down.
      if (!button || button->isHidden() || captionOf(button).isEmpty()) continue;
      const QString name = button->objectName();
      // Help has a drop-down of its own on the small bar.
      if (name == "mniPairRenaming" || name == "mniImport" || name == "mniToolsMore" || name == "btnHelp") continue;
      auto* tool = qobject_cast<QToolButton*>(button);
      if (tool && tool->defaultAction()) {
        // The command itself: its enabled state and click are shared.
        menu->addAction(tool->defaultAction());
        continue;
      }
      QAction* mirror = menu->addAction(button->icon(), button->text());
      mirror->setObjectName(name + "Mirror");
      // Text, icon and enabled state are copied as they stand now; only the click is passed on to
      // the button.
      mirror->setEnabled(button->isEnabled());
      if (button == mniThumbnails_) {
        // The thumbnail modes as a submenu in place of the button's own click.
        mirroredThumbnails_ = new QMenu(menu);
        mirroredThumbnails_->setObjectName("mniThumbnailsMirrorModes");
        for (QAction* mode : popupThumbnails_->actions()) {
          QAction* copy = mirroredThumbnails_->addAction(mode->text());
          copy->setObjectName(mode->objectName() + "Mirror");
          copy->setCheckable(true);
          copy->setEnabled(mode->isEnabled());
          // The copy triggers the original mode, which runs the one handler. Its tick is brought
          // back in line by PopupSmallMenuToolsPopup the next time the menu opens.
          connect(copy, &QAction::triggered, mode, &QAction::trigger);
        }
        mirror->setMenu(mirroredThumbnails_);
        mirror->setCheckable(true);
        // Kept so that UpdateThumbnailsButton can tick this entry together with the big button.
        mirroredThumbnailsItem_ = mirror;
        continue;
      }
      // Naming the button as the context ends the connection when the button is destroyed, so the
      // captured pointer is not used after that.
      connect(mirror, &QAction::triggered, button, [button] { button->click(); });
    }
  }
  // Options: pair renaming as an on and an off entry (the one that matches the project shows),
  // the automatic test likewise, and the test on request.
  QMenu* options = smallMenuButtons_[2]->menu();
  for (int image : {kImageOn, kImageOff}) {
    QAction* mirror = options->addAction(SharedImage(image), mniPairRenaming_->text());
    mirror->setObjectName(image == kImageOn ? "mniPairRenamingMirrorOn" : "mniPairRenamingMirrorOff");
    mirror->setToolTip(mniPairRenaming_->toolTip());
    // The "on" entry shows while the option is checked and the "off" entry while it is not, so one
    // of the two is visible. A click on either goes to the real button, which switches the option.
    mirror->setVisible(mniPairRenaming_->isChecked() == (image == kImageOn));
    connect(mirror, &QAction::triggered, mniPairRenaming_, [this] { mniPairRenaming_->click(); });
    // Slot 0 holds the "on" entry and slot 1 the "off" one.
    pairRenamingMirrors_[image == kImageOn ? 0 : 1] = mirror;
  }
  for (int image : {kImageOn, kImageOff}) {
    QAction* mirror = options->addAction(SharedImage(image), autoRefresh_->text());
    mirror->setObjectName(image == kImageOn ? "AutoRefreshMirrorOn" : "AutoRefreshMirrorOff");
    mirror->setVisible(autoRefresh_->isChecked() == (image == kImageOn));
    connect(mirror, &QAction::triggered, autoRefresh_, [this] { autoRefresh_->click(); });
    // Each entry listens to the button itself, so the pair changes over however the option was
    // switched.
    connect(autoRefresh_, &QAbstractButton::toggled, mirror,
            [mirror, image](bool on) { mirror->setVisible(on == (image == kImageOn)); });
  }
  QAction* testMirror = options->addAction(mniTestNames_->icon(), mniTestNames_->text());
  testMirror->setObjectName("mniTestNamesMirror");
  testMirror->setVisible(!mniTestNames_->isHidden());
  connect(testMirror, &QAction::triggered, mniTestNames_, [this] { mniTestNames_->click(); });
  new TEventHook(mniTestNames_, [this, testMirror](QEvent* event) {
    // These two events come when the button itself is shown or hidden, even while its parent is
    // hidden, whereas plain Show and Hide depend on the parents as well. By then isHidden already
    // gives the new state.
    if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent)
      testMirror->setVisible(!mniTestNames_->isHidden());
  });
  // Import: the same two commands as the big button's menu.
  delete smallMenuButtons_[5]->menu();
  // setMenu does not take ownership, so the small button and the big one can open the same popup.
  // The same goes for the help menu below.
  smallMenuButtons_[5]->setMenu(popupImport_);
  smallMenuButtons_[5]->setEnabled(true);
  // Help takes the help button's caption and its menu.
  smallMenuButtons_[6]->setText(btnHelp_->text());
  smallMenuButtons_[6]->setMenu(popupHelp_);
  // List: the move commands with captions of their own.
  QMenu* list = smallMenuButtons_[1]->menu();
  list->addSeparator();
  const char* const moveCaptions[4] = {"Move Top", "Move Up", "Move Down", "Move Bottom"};
  for (int i = 0; i < 4; ++i) {
    // listMoveActions_ must hold top, up, down and bottom in this order, as the captions are
    // matched by number.
    QAction* source = listMoveActions_[i];
    QAction* mirror = list->addAction(source->icon(), tr(moveCaptions[i]));
    mirror->setObjectName(source->objectName() + "Mirror");
    mirror->setEnabled(source->isEnabled());
    connect(mirror, &QAction::triggered, source, &QAction::trigger);
    // The moves are enabled and disabled with the selection, and changed passes that on to the
    // copy at once. The caption stays the copy's own.
    connect(source, &QAction::changed, mirror, [source, mirror] { mirror->setEnabled(source->isEnabled()); });
  }
  // Tools: the entries of the "More" menu.
  QMenu* tools = smallMenuButtons_[4]->menu();
  for (QAction* entry : popupToolsMore_->actions()) {
    // Each entry is copied with its state of this moment, and triggering the copy triggers the
    // original.
    QAction* copy = tools->addAction(entry->icon(), entry->text());
    copy->setVisible(entry->isVisible());
    copy->setEnabled(entry->isEnabled());
    copy->setCheckable(entry->isCheckable());
    copy->setChecked(entry->isChecked());
    connect(copy, &QAction::triggered, entry, &QAction::trigger);
  }
}

// ---------------------------------------------------------------------------------------------
// Interface pop-up

void TZelvMain::PopupUIPopup() {
  // The parts are looked up by the object names given in BuildPopupUI, so a name changed there has
  // to change here too; the results are used without a null test.
  const auto action = [this](const char* name) { return popupUI_->findChild<QAction*>(name); };
  QAction* bar = action("mniShowMethodButtonBar");
  auto* position = popupUI_->findChild<QMenu*>("mniMenuPosition");
  auto* sizing = popupUI_->findChild<QMenu*>("mniMenuSizing");
  auto* panels = popupUI_->findChild<QMenu*>("mniPanelPositions");
  // True at the first opening only, because the caption is replaced below. That also keeps the
  // panel submenus from being added a second time.
  if (bar->text() == "...") {
    // The settings window's texts, so that both say the same.
    const auto text = [](const char* english) { return QString::fromStdString(TLang::Translate(english)); };
    // Labels in the settings window may end in a colon, which a menu title does without: "Size:"
    // becomes "Size".
    const auto menuTitle = [&](const char* english) { return text(english).remove(QRegularExpression(":$")); };
    bar->setText(text(settings_text::ShowMethodButtonBar));
    position->setTitle(menuTitle(settings_text::MenuPosition));
    sizing->setTitle(menuTitle(settings_text::MenuSizing));
    panels->setTitle(tr("Panel positions"));
    action("mniMenuPositionList")->setText(text(settings_text::TopOfList));
    action("mniMenuPositionTop")->setText(text(settings_text::TopOfWindow));
    action("mniMenuSizingSuperCompact")->setText(text(settings_text::SuperCompact));
    action("mniMenuSizingCompact")->setText(text(settings_text::Compact));
    action("mniMenuSizingNormal")->setText(text(settings_text::Normal));
    action("mniUISettings")->setText(mniSettings_->text() + "...");
    for (int i = 0; i < kSidePanelCount; ++i) {
      QMenu* entry = panels->addMenu(leftButtons_[i]->text());
      entry->setObjectName(QString("mniPanelPosition") + QString::number(i));
      for (int side = 0; side < 2; ++side) {
        QAction* choice = entry->addAction(text(side == 0 ? settings_text::Left : settings_text::Right));
        choice->setCheckable(true);
        // One number holds both panel and side: the left side is i + 1 and the right side i + 11.
        // Panel 2 gives 3 for left and 13 for right, and PanelPositionClick takes it apart again.
        choice->setData(i + (side == 0 ? 1 : 11));
        connect(choice, &QAction::triggered, this, [this, choice] { Guard([&] { PanelPositionClick(choice); }); });
      }
    }
  }
  // The ticks are set from the settings at each opening, since a click on a checkable entry
  // switches its tick by itself, even when that choice was already in force.
  bar->setChecked(Config.MethodQuickAdd);
  action("mniMenuPositionList")->setChecked(Config.MenuPosition != "top");
  action("mniMenuPositionTop")->setChecked(Config.MenuPosition == "top");
  action("mniMenuSizingSuperCompact")->setChecked(Config.MenuSizing == "supercompact");
  action("mniMenuSizingCompact")->setChecked(Config.MenuSizing == "compact");
  action("mniMenuSizingNormal")->setChecked(Config.MenuSizing == "normal");
  // In the order of the panel numbers, the same as in PanelPositionClick.
  const std::string* locations[kSidePanelCount] = {&Config.PanelLocationMethods, &Config.PanelLocationFileInfo,
                                                   &Config.PanelLocationPreview, &Config.PanelLocationFolder,
                                                   &Config.PanelLocationWatch};
  for (int i = 0; i < kSidePanelCount; ++i) {
    auto* entry = panels->findChild<QMenu*>(QString("mniPanelPosition") + QString::number(i));
    if (!entry || entry->actions().size() != 2) continue;
    // Left is the default: a value other than "right", an empty one included, ticks the left
    // entry.
    const bool right = *locations[i] == "right";
    entry->actions()[0]->setChecked(!right);
    entry->actions()[1]->setChecked(right);
  }
}

void TZelvMain::PanelPositionClick(QObject* sender) {
  std::string* locations[kSidePanelCount] = {&Config.PanelLocationMethods, &Config.PanelLocationFileInfo,
                                             &Config.PanelLocationPreview, &Config.PanelLocationFolder,
                                             &Config.PanelLocationWatch};
  const auto* action = qobject_cast<QAction*>(sender);
  // A sender that is not an action gives 0, which is in neither range; no location changes then
  // and the panels are only arranged again.
  const int tag = action ? action->data().toInt() : 0;
  if (tag >= 1 && tag <= kSidePanelCount) *locations[tag - 1] = "left";
  // The right-hand numbers start at 11, so 13 selects entry 2, the preview.
  if (tag >= 11 && tag <= 10 + kSidePanelCount) *locations[tag - 11] = "right";
  ArrangeSidePanels();
}

void TZelvMain::PopupSmallMenuToolsPopup() {
  // Brings the original modes up to date first; the loop below then copies their ticks by
  // position, for which both menus must have the same number of entries.
  PopupThumbnailsPopup();
  if (!mirroredThumbnails_) return;
  const QList<QAction*> modes = popupThumbnails_->actions();
  const QList<QAction*> copies = mirroredThumbnails_->actions();
  if (modes.size() != copies.size()) return;
  for (qsizetype i = 0; i < modes.size(); ++i) copies[i]->setChecked(modes[i]->isChecked());
}

// ---------------------------------------------------------------------------------------------
// Thumbnails

void TZelvMain::mniThumbnailsClick() {
  // The button is checkable, so the click has just flipped its mark although no mode was chosen.
  // This sets the mark back to the mode in use before the menu opens.
  UpdateThumbnailsButton();
  popupThumbnails_->popup(mniThumbnails_->mapToGlobal(QPoint(0, mniThumbnails_->height())));
}

void TZelvMain::PopupThumbnailsPopup() {
  const QList<QAction*> modes = popupThumbnails_->actions();
  const bool inList = listView_->ThumbnailsInList();
  modes[0]->setChecked(!inList);
  modes[1]->setChecked(inList);
  const bool inGrid = currentView_ == gridView_.get();
  // These three lines give the final ticks, exactly one of them on. The grid goes first: while it
  // is shown, neither off nor list is ticked, even if the list still has its thumbnails switched
  // on.
  modes[0]->setChecked(!inList && !inGrid);
  modes[1]->setChecked(inList && !inGrid);
  modes[2]->setChecked(inGrid);
}

void TZelvMain::mniThumbnailsOffClick() {
  // The current view is changed before UpdateSelectionCommands and UpdateThumbnailsButton run, as
  // the latter compares currentView_ with the grid to set the mark.
  currentView_ = listView_.get();
  listView_->SetThumbnailsInList(false);
  grdItemThumbnails_->hide();
  lstItems_->show();
  lstItems_->setFocus();
  UpdateSelectionCommands();
  UpdateThumbnailsButton();
}

void TZelvMain::mniThumbnailsListClick() {
  currentView_ = listView_.get();
  listView_->SetThumbnailsInList(true);
  grdItemThumbnails_->hide();
  lstItems_->show();
  lstItems_->setFocus();
  UpdateSelectionCommands();
  UpdateThumbnailsButton();
}

void TZelvMain::mniThumbnailsGridClick() {
  currentView_ = gridView_.get();
  lstItems_->hide();
  grdItemThumbnails_->show();
  // Updated after it is shown, so the grid is brought up to date as the visible view. The list's
  // own thumbnail switch is not touched here.
  gridView_->Update();
  grdItemThumbnails_->setFocus();
  UpdateSelectionCommands();
  UpdateThumbnailsButton();
}

void TZelvMain::UpdateThumbnailsButton() {
  SetStatisticsThumbnailMode(listView_->ThumbnailsInList(), currentView_ == gridView_.get());
  // The mark means thumbnails in either form, in the list's rows or in the grid.
  const bool on = listView_->ThumbnailsInList() || currentView_ == gridView_.get();
  mniThumbnails_->setChecked(on);
  if (mirroredThumbnailsItem_) mirroredThumbnailsItem_->setChecked(on);
}

// ---------------------------------------------------------------------------------------------
// Status bar

void TZelvMain::UpdateStatusBar() {
  // A long test's progress stands until the test ends (its end shows the counts).
  if (!lblStatusItemCount_ || testProgressShown_) return;
  int32_t count = 0, marked = 0, errors = 0;
  if (currentList_) {
    count = currentList_->Count();
    // Goes through the whole list at each call. Unchecked items count towards the total alone, so
    // an error on one of them does not show up in the status.
    for (int32_t i = 0; i < count; ++i) {
      const TRenInfo* item = currentList_->GetItem(i);
      if (!item->Checked) continue;
      ++marked;
      // Before the first batch no item has a status yet, and an item without one is no error.
      if (hasStatusCounts_ && item->ErrorCode != 0 && !IsStatusOK(item->ErrorCode)) ++errors;
    }
  }
  QString items = tr("Items") + ": " + QString::number(marked);
  // With 3 of 10 items checked the text reads "Items: 3 (10)"; when all are checked the total is
  // left out.
  if (marked != count) items += " (" + QString::number(count) + ")";
  lblStatusItemCount_->setText(items);
  lblStatusErrors_->setText(tr("Errors") + ": " + QString::number(errors));
  lblStatusStatus_->setText(tr("Status") + ": " + (errors > 0 ? tr("Got Errors") : tr("OK")));
  // An empty palette takes the error colour off again once the errors are gone.
  for (QLabel* label : {lblStatusErrors_, lblStatusStatus_}) {
    if (errors > 0)
      SetTextColor(label, QPalette::WindowText, ThemeColorError);
    else
      label->setPalette(QPalette());
  }
}

// ---------------------------------------------------------------------------------------------
// Help and getting started

void TZelvMain::btnHelpClick() { popupHelp_->popup(btnHelp_->mapToGlobal(QPoint(0, btnHelp_->height()))); }

void TZelvMain::HelpGettingStartedClick() {
  TAppGuiHelper::OpenUserGuide("gettingstarted", "getting-started-button");
}

void TZelvMain::mniForumClick() { TAppGuiHelper::OpenWebPage("/forum_show", ""); }

// Hides both hint panels, and saves the settings at once so that the choice holds even if the
// program does not end normally.
void TZelvMain::chkHelpGettingStartedSkipClick() {
  Config.HelpGettingStarted = false;
  pnlHelpGettingStarted_->hide();
  pnlNoMethodsFound_->hide();
  Config.Save();
}

void TZelvMain::lblUpdateCloseBtnClick() { pnlUpgrade_->hide(); }

// ---------------------------------------------------------------------------------------------
// Theme colours

void TZelvMain::ApplyThemeColors() {
  // Comes before any ThemeColor value is read below, so that the widgets get the colours of the
  // present theme.
  TAppGuiHelper::InitThemeColors();
  const bool dark = TAppGuiHelper::IsDarkMode();
  std::vector<QLabel*> titles;
  // Searches at any depth, unlike BuildPopupUI, so the favourites' title inside the splitter is
  // coloured too.
  for (QWidget* panel : sidePanels_)
    for (QLabel* title : panel->findChildren<QLabel*>())
      if (title->objectName().endsWith("Title")) titles.push_back(title);
  for (QLabel* title : titles) {
    // Without this a label does not paint its background, and the Window colour set below would
    // not show.
    title->setAutoFillBackground(true);
    SetTextColor(title, QPalette::WindowText, ThemeColorPanelTitle);
    SetTextColor(title, QPalette::Window, ThemeColorTitleBar);
  }
  for (const char* name : {"lblNoMethodsAddItems", "lblNoMethodsAddMethod"})
    if (auto* link = findChild<QLabel*>(name)) {
      const QColor color = dark ? QColor(Qt::white) : QColor(Qt::blue);
      // Both link roles get the same colour, so a hint link looks the same after it has been
      // clicked.
      SetTextColor(link, QPalette::Link, color);
      SetTextColor(link, QPalette::LinkVisited, color);
    }
  // Alternate rows: black or white moved 10 towards the middle, or no stripes at all.
  const QColor base = lstItems_->palette().color(QPalette::Base);
  // Alternating stays on even without stripes: the second colour is then simply the base colour,
  // so one palette entry decides and the view needs no other switch.
  lstItems_->setAlternatingRowColors(true);
  SetTextColor(lstItems_, QPalette::AlternateBase,
               !Config.ListStripes ? base : dark ? QColor(10, 10, 10) : QColor(245, 245, 245));
  // Either note may not have been created, hence the test for null.
  for (QWidget* note : {pnlHelpGettingStarted_, pnlUpgrade_})
    if (note) SetTextColor(note, QPalette::Window, dark ? QColor(60, 60, 40) : QColor(255, 255, 225));
  for (const char* name : {"btnCommandPalette", "btnOutputFolderTags", "btnProjectNew"})
    if (auto* button = findChild<QAbstractButton*>(name)) TAppGuiHelper::SwapThemeImageIndex(button);
  // The method list may not exist yet when the colours are first applied; once it does, its rows
  // are refreshed to take on the new colours.
  if (methodList_) methodList_->RefreshAll();
}

}  // namespace zelv
