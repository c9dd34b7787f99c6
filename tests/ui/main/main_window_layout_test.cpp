#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <algorithm>
#include <filesystem>
#include <functional>

#include "batch/batch_project.h"
#include "core/app_paths.h"
#include "core/config.h"
#include "core/json_file.h"
#include "items/batch_list.h"
#include "main_window_fixture.h"
#include "turn_counter.h"
#include "held_turns.h"
#include "screen_shots.h"
#include "methods/batch_method.h"
#include "methods/method_catalogue.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "test_support.h"
#include "ui/base/app_gui_helper.h"
#include "ui/base/file_chooser.h"
#include "ui/base/folder_tree_model.h"
#include "ui/base/message_boxes.h"
#include "ui/main/main_window.h"

namespace zelv {
namespace {

using test::TempDir;
using test::WriteFile;

class MainWindowLayoutTest : public test::TMainWindowFixture {
protected:
  void TearDown() override {
    TZelvMain::SetFavouriteReadHookForTesting(nullptr);
    window.reset();
    TAppGuiHelper::SetURLOpenerForTesting(nullptr);
    TMainWindowFixture::TearDown();
  }

  // A window over the configuration as it stands (settings are saved first, as the window reads
  // them again).
  void Open() {
    Config.Save();
    window = std::make_unique<TZelvMain>();
    window->InputQuery = [this](const std::string& caption, const std::string& prompt, std::string& value) {
      queries.push_back(caption + "|" + prompt + "|" + value);
      if (!answers.empty()) {
        value = answers.front();
        answers.erase(answers.begin());
        return true;
      }
      return false;
    };
  }
  template <typename T = QWidget>
  T* Find(const char* name) {
    T* found = window->findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  std::string Text(const char* label) { return Find<QLabel>(label)->text().toStdString(); }
  // Until the folder tree has read what it was asked for (bounded; ends as soon as it has).
  bool Settled() {
    auto* model = Find<TFolderTreeModel>("folderTreeModel");
    return WaitFor([model] { return !model->Going() && model->PendingListings() == 0; });
  }
  void GoTo(const std::string& path) {
    window->NavigateFolderTree(path);
    EXPECT_TRUE(Settled()) << path;
  }
  static std::string Folder(const std::string& path) { return platform::ExcludeTrailingSlash(path); }
  std::vector<std::string> FavNames() {
    std::vector<std::string> names;
    auto* list = Find<QListView>("lstFolderPanelFav");
    for (int i = 0; i < list->model()->rowCount(); ++i)
      names.push_back(list->model()->index(i, 0).data().toString().toStdString());
    return names;
  }
  static void SetCurrentRow(QListView* list, int row) { list->setCurrentIndex(list->model()->index(row, 0)); }

  std::unique_ptr<TZelvMain> window;
  std::vector<std::string> queries;
  std::vector<std::string> answers;
};

TEST_F(MainWindowLayoutTest, StatusBarCountsMarkedItemsAndTheirErrorsAfterATestBatch) {
  struct Case {
    const char* name;
    int files;
    int marked;        // the first items stay marked
    int blockedItem;   // the item whose new name already exists (-1: none)
    const char* items;
    const char* errors;
    const char* status;
  };
  const Case cases[] = {
      {"empty list", 0, 0, -1, "Items: 0", "Errors: 0", "Status: OK"},
      {"all marked, no clash", 4, 4, -1, "Items: 4", "Errors: 0", "Status: OK"},
      {"3 of 10 marked, one in error", 10, 3, 1, "Items: 3 (10)", "Errors: 1", "Status: Got Errors"},
      {"the clash is not marked", 10, 3, 7, "Items: 3 (10)", "Errors: 0", "Status: OK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Open();
    // Before any batch the bar already reads as empty and OK.
    EXPECT_EQ(Text("lblStatusItemCount"), "Items: 0");
    EXPECT_EQ(Text("lblStatusErrors"), "Errors: 0");
    EXPECT_EQ(Text("lblStatusStatus"), "Status: OK");

    std::vector<std::string> paths;
    for (int i = 0; i < c.files; ++i) {
      paths.push_back(dir / ("f" + std::to_string(i) + ".txt"));
      WriteFile(paths.back(), "x");
    }
    if (c.blockedItem >= 0) WriteFile(dir / ("f" + std::to_string(c.blockedItem) + "_x.txt"), "x");
    auto method = CreateMethodById("newname");
    ASSERT_NE(method, nullptr);
    method->LoadFromJSON(TJSONObject{{"mask", "<Name>_x"}, {"applyto", "name"}});
    window->InsertMethod(std::move(method), false, -1);
    if (!paths.empty()) window->AddFiles(paths, 0);
    for (int i = c.marked; i < window->CurrentList()->Count(); ++i) window->CurrentList()->GetItem(i)->Checked = false;
    window->RunBatch(true);

    EXPECT_EQ(Text("lblStatusItemCount"), c.items);
    EXPECT_EQ(Text("lblStatusErrors"), c.errors);
    EXPECT_EQ(Text("lblStatusStatus"), c.status);
    const bool inError = std::string(c.errors) != "Errors: 0";
    for (const char* name : {"lblStatusErrors", "lblStatusStatus"})
      EXPECT_EQ(Find<QLabel>(name)->palette().color(QPalette::WindowText) == ThemeColorError, inError) << name;
    window.reset();
  }
}

TEST_F(MainWindowLayoutTest, SidePanelsFollowTheirLocationOnBothButtonBars) {
  struct Case {
    const char* name;
    std::array<const char*, kSidePanelCount> locations;  // methods, file info, preview, folders, watch
  };
  const Case cases[] = {
      {"all left", {"left", "left", "left", "left", "left"}},
      {"preview and folders right", {"left", "left", "right", "right", "left"}},
      {"all right", {"right", "right", "right", "right", "right"}},
  };
  const char* const buttons[kSidePanelCount] = {"Methods", "ItemDetails", "Preview", "Folders", "WatchFolder"};
  const char* const captions[kSidePanelCount] = {"Renaming methods", "Item details", "Preview", "Folder panel",
                                                 "Watch folder"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string* keys[kSidePanelCount] = {&Config.PanelLocationMethods, &Config.PanelLocationFileInfo,
                                          &Config.PanelLocationPreview, &Config.PanelLocationFolder,
                                          &Config.PanelLocationWatch};
    for (int i = 0; i < kSidePanelCount; ++i) *keys[i] = c.locations[i];
    Open();
    int firstRight = -1;
    for (int i = 0; i < kSidePanelCount; ++i) {
      const bool right = std::string(c.locations[i]) == "right";
      if (right && firstRight < 0) firstRight = i;
      auto* left = Find<QAbstractButton>((std::string("btnLeftPanel") + buttons[i]).c_str());
      auto* twin = Find<QAbstractButton>((std::string("btnRightPanel") + buttons[i]).c_str());
      EXPECT_EQ(left->text().toStdString(), captions[i]);
      EXPECT_EQ(twin->text().toStdString(), captions[i]);
      EXPECT_EQ(left->isHidden(), right) << i;
      EXPECT_EQ(twin->isHidden(), !right) << i;
      EXPECT_EQ(window->SidePanel(i)->parentWidget(), right ? window->RightSide() : window->LeftSide()) << i;
    }
    if (firstRight >= 0) {
      // The shown panel's button hides its side and a second click brings the side back.
      auto* button = Find<QAbstractButton>((std::string("btnRightPanel") + buttons[firstRight]).c_str());
      ASSERT_FALSE(window->RightSide()->isHidden());
      button->click();
      EXPECT_TRUE(window->RightSide()->isHidden());
      EXPECT_TRUE(Config.RightPanelCollapsed);
      EXPECT_FALSE(button->isChecked());
      button->click();
      EXPECT_FALSE(window->RightSide()->isHidden());
      EXPECT_FALSE(Config.RightPanelCollapsed);
      EXPECT_TRUE(button->isChecked());
      EXPECT_FALSE(window->SidePanel(firstRight)->isHidden());
    }
    window.reset();
  }
}

TEST_F(MainWindowLayoutTest, ThePanelPositionEntriesMoveAPanelAndShowWhereItIs) {
  Open();
  QMenu* popup = window->PopupUI();
  EXPECT_EQ(popup->actions().front()->text().toStdString(), "...");
  window->PopupUIPopup();
  EXPECT_EQ(popup->actions().front()->text().toStdString(), "Show add method button bar");
  auto* preview = popup->findChild<QMenu*>("mniPanelPosition2");
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(preview->title().toStdString(), "Preview");
  ASSERT_EQ(preview->actions().size(), 2);
  QAction* left = preview->actions()[0];
  QAction* right = preview->actions()[1];
  EXPECT_EQ(left->data().toInt(), 3);
  EXPECT_EQ(right->data().toInt(), 13);
  EXPECT_TRUE(left->isChecked());

  right->trigger();
  EXPECT_EQ(Config.PanelLocationPreview, "right");
  EXPECT_EQ(window->SidePanel(spPreview)->parentWidget(), window->RightSide());
  EXPECT_FALSE(Find<QAbstractButton>("btnRightPanelPreview")->isHidden());
  EXPECT_TRUE(Find<QAbstractButton>("btnLeftPanelPreview")->isHidden());
  window->PopupUIPopup();
  EXPECT_FALSE(left->isChecked());
  EXPECT_TRUE(right->isChecked());
  // The captions are filled once: a second opening adds no entries.
  EXPECT_EQ(popup->findChild<QMenu*>("mniPanelPositions")->actions().size(), kSidePanelCount);

  // A tag outside both ranges changes nothing.
  QAction stray;
  stray.setData(7);
  window->PanelPositionClick(&stray);
  EXPECT_EQ(Config.PanelLocationPreview, "right");
  EXPECT_EQ(Config.PanelLocationMethods, "left");
}

TEST_F(MainWindowLayoutTest, MenuPositionAndSizingSwitches) {
  Open();
  QWidget* menu = Find("pnlListMenu");
  QWidget* listArea = window->ItemGrid()->parentWidget();
  QAbstractButton* settings = Find<QAbstractButton>("mniSettings");
  QWidget* small = Find("pnlSmallMenu");
  QWidget* big = Find("pnlListMenuScrollBox");
  // Created at normal size, the default compact sizing shrinks the buttons once.
  EXPECT_EQ(Config.MenuSizing, "compact");
  EXPECT_EQ(menu->parentWidget(), listArea);
  EXPECT_DOUBLE_EQ(window->MenuScale(), 0.9);
  EXPECT_EQ(settings->width(), 108);
  // A bar narrower than its buttons scrolls them, and the menu makes room for the scroll bar.
  const auto barRoom = [this](const char* scroller) {
    const QScrollBar* bar = Find<QScrollArea>(scroller)->horizontalScrollBar();
    return bar->maximum() > 0 ? bar->sizeHint().height() : 0;
  };
  EXPECT_EQ(menu->height(), settings->height() * 3 + 10 + barRoom("pnlListMenuScrollBox"));

  window->mniMenuPositionTopClick();
  EXPECT_EQ(Config.MenuPosition, "top");
  EXPECT_EQ(menu->parentWidget(), Find("pnlWindow"));
  window->mniMenuPositionListClick();
  EXPECT_EQ(Config.MenuPosition, "list");
  EXPECT_EQ(menu->parentWidget(), listArea);

  struct Step {
    const char* name;
    void (TZelvMain::*click)();
    const char* sizing;
    const char* sizing2;
    bool superCompact;
    int width;
  };
  const Step steps[] = {
      {"normal", &TZelvMain::mniMenuSizingNormalClick, "normal", "normal", false, 120},
      {"compact", &TZelvMain::mniMenuSizingCompactClick, "compact", "compact", false, 108},
      {"normal again", &TZelvMain::mniMenuSizingNormalClick, "normal", "normal", false, 120},
      {"collapse", &TZelvMain::imgSmallMenuCollapseClick, "supercompact", "normal", true, 120},
      {"expand", &TZelvMain::imgSmallMenuExpandClick, "normal", "normal", false, 120},
      {"super compact", &TZelvMain::mniMenuSizingSuperCompactClick, "supercompact", "normal", true, 120},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    (window.get()->*step.click)();
    EXPECT_EQ(Config.MenuSizing, step.sizing);
    EXPECT_EQ(Config.MenuSizing2, step.sizing2);
    EXPECT_EQ(small->isHidden(), !step.superCompact);
    EXPECT_EQ(big->isHidden(), step.superCompact);
    EXPECT_EQ(settings->width(), step.width);
    EXPECT_EQ(menu->height(), step.superCompact ? small->height() + barRoom("pnlSmallMenuScrollBox")
                                                : settings->height() * 3 + 10 + barRoom("pnlListMenuScrollBox"));
    EXPECT_EQ(Find("pnlSmallMenuAutoTest")->maximumWidth(), settings->width());
  }
  // Expanding without a remembered sizing stays super compact.
  Config.MenuSizing2.clear();
  window->imgSmallMenuExpandClick();
  EXPECT_EQ(Config.MenuSizing, "supercompact");
  EXPECT_FALSE(small->isHidden());

  // The add-method button bar toggles from the interface pop-up.
  const bool quickAdd = Config.MethodQuickAdd;
  window->mniShowMethodButtonBarClick();
  EXPECT_EQ(Config.MethodQuickAdd, !quickAdd);
  EXPECT_EQ(window->MethodsAddBar()->isHidden(), quickAdd);

  // Narrow and wide: a narrow list area puts the groups on further rows and the menu grows to
  // show them, without a scroll bar; a wide one holds them in one row.
  window->mniMenuSizingNormalClick();
  window->show();
  for (const int width : {400, 3000}) {
    window->resize(width, 600);
    // The bars inside the list area settle in a few rounds of posted layout requests.
    for (int round = 0; round < 3; ++round) QApplication::processEvents();
    EXPECT_EQ(barRoom("pnlListMenuScrollBox"), 0) << width;
    if (width == 400) {
      EXPECT_GE(menu->height(), settings->height() * 6) << width;
    } else {
      EXPECT_EQ(menu->height(), settings->height() * 3 + 10) << width;
    }
    const auto groups = Find("pnlListMenuButtons")->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    EXPECT_EQ(groups.size(), 4);
    for (QWidget* panel : groups) {
      const std::string group = panel->objectName().toStdString();
      const QRect shown(panel->mapToGlobal(QPoint()), panel->size());
      const QRect area(menu->mapToGlobal(QPoint()), menu->size());
      EXPECT_TRUE(area.contains(shown)) << group << " at " << width << ": " << shown.x() << "," << shown.y() << " "
                                        << shown.width() << "x" << shown.height() << " in " << area.x() << ","
                                        << area.y() << " " << area.width() << "x" << area.height();
    }
  }
}

TEST_F(MainWindowLayoutTest, TheSuperCompactMenusMirrorTheCommands) {
  Open();
  QMenu* add = Find<QMenu>("btnSmallMenuAddPopup");
  QMenu* list = Find<QMenu>("btnSmallMenuListPopup");
  QAction* addFiles = Find<QAction>("mniAddFiles");
  EXPECT_TRUE(add->actions().contains(addFiles));
  EXPECT_FALSE(add->findChild<QAction*>("mniImportMirror"));
  // The move mirrors follow the list's commands.
  QAction* top = Find<QAction>("mniListTop");
  QAction* mirror = Find<QAction>("mniListTopMirror");
  EXPECT_EQ(mirror->text().toStdString(), "Move Top");
  EXPECT_TRUE(list->actions().contains(mirror));
  top->setEnabled(true);
  EXPECT_TRUE(mirror->isEnabled());
  top->setEnabled(false);
  EXPECT_FALSE(mirror->isEnabled());
  // The auto-test toggle shows the entry of its state.
  EXPECT_TRUE(Find<QAction>("AutoRefreshMirrorOn")->isVisible());
  EXPECT_FALSE(Find<QAction>("AutoRefreshMirrorOff")->isVisible());
  // The thumbnail modes start with "Off" checked.
  window->PopupSmallMenuToolsPopup();
  EXPECT_TRUE(Find<QAction>("mniThumbnailsOffMirror")->isChecked());
  EXPECT_TRUE(Find<QAction>("mniThumbnailsOff")->isEnabled());
  EXPECT_TRUE(Find<QAction>("mniThumbnailsGrid")->isEnabled());
  window->mniThumbnailsOffClick();
  EXPECT_FALSE(Find<QAbstractButton>("mniThumbnails")->isChecked());
}

// The super-compact bar reaches every command of the big bars: each button's command is in the
// drop-down of its group, Import opens its two commands, Options holds pair renaming (the entry
// of its state), and the expand button stays on a window 1,024 pixels wide.
TEST_F(MainWindowLayoutTest, TheSuperCompactBarHoldsEveryCommandOfTheBigBars) {
  Config.SetMenuSizing("supercompact");
  Open();
  window->resize(1024, 700);
  window->show();
  QApplication::processEvents();
  const struct { const char* panel; const char* popup; } groups[] = {
      {"pnlMenuAdd", "btnSmallMenuAddPopup"},
      {"pnlMenuList", "btnSmallMenuListPopup"},
      {"pnlMenuOptions", "btnSmallMenuOptionsPopup"},
      {"pnlMenuTools", "btnSmallMenuToolsPopup"},
  };
  for (const auto& g : groups) {
    QMenu* menu = Find<QMenu>(g.popup);
    for (QAbstractButton* button : Find(g.panel)->findChildren<QAbstractButton*>()) {
      const QString name = button->objectName();
      // Help is the small bar's last drop-down of its own.
      if (button->isHidden() || name == "mniToolsMore" || name == "mniImport" || name == "btnHelp") continue;
      auto* tool = qobject_cast<QToolButton*>(button);
      const bool mirrored = (tool && tool->defaultAction() && menu->actions().contains(tool->defaultAction())) ||
                            menu->findChild<QAction*>(name + "Mirror") || window->findChild<QAction*>(name + "Mirror");
      EXPECT_TRUE(mirrored) << g.panel << " " << name.toStdString();
    }
  }
  // Import: enabled, with the big button's two commands.
  auto* import = Find<QToolButton>("btnSmallMenuImport");
  EXPECT_TRUE(import->isEnabled());
  ASSERT_NE(import->menu(), nullptr);
  QStringList imports;
  for (QAction* action : import->menu()->actions())
    if (!action->isSeparator()) imports << action->objectName();
  EXPECT_EQ(imports, (QStringList{"mniImportFilesCSVFile", "mniImportCsvData"}));
  // Help, which stands under Settings on the big bar, is the small bar's own drop-down.
  EXPECT_EQ(Find<QToolButton>("btnSmallMenuHelp")->menu(), Find<QMenu>("PopupHelp"));
  EXPECT_EQ(Find<QMenu>("btnSmallMenuOptionsPopup")->findChild<QAction*>("btnHelpMirror"), nullptr);
  // Pair renaming: the entry of the project's state shows, and choosing it switches the state.
  QAction* on = Find<QAction>("mniPairRenamingMirrorOn");
  QAction* off = Find<QAction>("mniPairRenamingMirrorOff");
  QMenu* options = Find<QMenu>("btnSmallMenuOptionsPopup");
  EXPECT_TRUE(options->actions().contains(on));
  const bool before = window->Project().PairRename;
  EXPECT_EQ(on->isVisible(), before);
  EXPECT_EQ(off->isVisible(), !before);
  (before ? on : off)->trigger();
  EXPECT_EQ(window->Project().PairRename, !before);
  EXPECT_EQ(on->isVisible(), !before);
  EXPECT_EQ(off->isVisible(), before);
  // The expand button is on the window.
  auto* expand = Find("imgSmallMenuExpand");
  EXPECT_TRUE(expand->isVisibleTo(window.get()));
  const QRect inWindow(expand->mapTo(window.get(), QPoint()), expand->size());
  EXPECT_TRUE(window->rect().contains(inWindow)) << inWindow.x() << " of " << window->width();
  window->imgSmallMenuExpandClick();
  EXPECT_FALSE(expand->isVisibleTo(window.get()));
}

TEST_F(MainWindowLayoutTest, TheMethodPanelsBarsAndTheSuperCompactBarFitAThousandPixels) {
  Open();
  window->show();
  window->resize(1024, 700);
  for (int round = 0; round < 3; ++round) QApplication::processEvents();
  // The two bars of the method panel wrap: every button lies inside its bar, and the bar inside
  // the panel, however narrow the panel is.
  for (const int left : {330, 200}) {
    auto* splitter = Find("MethodBar")->parentWidget();
    while (splitter && !qobject_cast<QSplitter*>(splitter->parentWidget())) splitter = splitter->parentWidget();
    ASSERT_NE(splitter, nullptr);
    auto* mainSplitter = static_cast<QSplitter*>(splitter->parentWidget());
    QList<int> sizes = mainSplitter->sizes();
    sizes[1] += sizes[0] - left;
    sizes[0] = left;
    mainSplitter->setSizes(sizes);
    for (int round = 0; round < 3; ++round) QApplication::processEvents();
    for (const char* name : {"MethodBar", "mnuAddBatchMethod"}) {
      QWidget* bar = Find(name);
      EXPECT_EQ(qobject_cast<QScrollArea*>(bar->parentWidget()->parentWidget()), nullptr) << name;
      EXPECT_LE(bar->width(), bar->parentWidget()->width()) << name << " at " << left;
      for (QAbstractButton* button : bar->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly))
        EXPECT_TRUE(bar->rect().contains(button->geometry())) << button->text().toStdString() << " at " << left;
    }
  }
  // The super-compact bar fits the list area of a 1,024-pixel window without a scroll bar.
  window->mniMenuSizingSuperCompactClick();
  for (int round = 0; round < 3; ++round) QApplication::processEvents();
  EXPECT_EQ(Find<QScrollArea>("pnlSmallMenuScrollBox")->horizontalScrollBar()->maximum(), 0);
}

TEST_F(MainWindowLayoutTest, EveryMenuButtonAndItsMirrorShowsAnImage) {
  Open();
  for (const char* panel : {"pnlMenuAdd", "pnlMenuList", "pnlMenuOptions", "pnlMenuTools", "pnlSmallMenu",
                            "pnlProjectSettings", "MethodBar"})
    for (QAbstractButton* button : Find(panel)->findChildren<QAbstractButton*>()) {
      // The collapse and expand buttons draw their arrows.
      if (button->objectName().startsWith("imgSmallMenu")) continue;
      EXPECT_FALSE(button->icon().isNull()) << button->objectName().toStdString();
    }
  for (const char* popup : {"btnSmallMenuAddPopup", "btnSmallMenuListPopup", "btnSmallMenuOptionsPopup",
                            "btnSmallMenuToolsPopup", "PopupHelp"})
    for (QAction* action : Find<QMenu>(popup)->actions()) {
      if (action->isSeparator()) continue;
      EXPECT_FALSE(action->icon().isNull()) << popup << " " << action->text().toStdString();
    }
  // A button whose caption was a symbol shows the image alone and keeps its name as a hint.
  auto* top = Find<QToolButton>("mniBatchMethodsTop");
  EXPECT_EQ(top->toolButtonStyle(), Qt::ToolButtonIconOnly);
  EXPECT_EQ(top->toolTip().toStdString(), "Top");
  EXPECT_EQ(Find<QAbstractButton>("btnOutputFolderTags")->property("imageIndex").toInt(), 54);
}

TEST_F(MainWindowLayoutTest, FavouritesAreAddedRenamedMovedAndRemovedInTheirStoredForm) {
  TempDir dir;
  for (const char* name : {"alpha", "beta", "gamma"}) std::filesystem::create_directories(dir / name);
  Open();
  // Each folder becomes a favourite under its last name component, the third one renamed.
  answers = {"alpha", "beta", "Third"};
  for (const char* name : {"alpha", "beta", "gamma"}) {
    GoTo(dir / name);
    window->pmFolderPanelPopup();
    EXPECT_TRUE(Find<QAction>("mniFolderPanelAddFav")->isVisible());
    EXPECT_TRUE(Find<QAction>("mniFolderPanelAddFav")->isEnabled());
    EXPECT_FALSE(Find<QAction>("mniFolderPanelRemoveFav")->isVisible());
    window->mniFolderPanelAddFavClick();
    window->pmFolderPanelPopup();
    EXPECT_FALSE(Find<QAction>("mniFolderPanelAddFav")->isVisible());
    EXPECT_TRUE(Find<QAction>("mniFolderPanelRemoveFav")->isVisible());
  }
  EXPECT_EQ(queries.back(), "Add to favorites...|Name:|gamma");
  EXPECT_EQ(FavNames(), (std::vector<std::string>{"alpha", "beta", "Third"}));

  // A cancelled or empty name adds nothing.
  GoTo(dir.Path());
  answers = {""};
  window->mniFolderPanelAddFavClick();
  window->mniFolderPanelAddFavClick();
  EXPECT_EQ(Config.FavFolders.size(), 3u);

  auto* list = Find<QListView>("lstFolderPanelFav");
  // Dragging onto itself is refused; the third dropped on the first goes first.
  SetCurrentRow(list, 2);
  EXPECT_FALSE(window->lstFolderPanelFavDragOver(list, 2));
  EXPECT_FALSE(window->lstFolderPanelFavDragOver(nullptr, 0));
  EXPECT_TRUE(window->lstFolderPanelFavDragOver(list, 0));
  window->lstFolderPanelFavDragDrop(0);
  EXPECT_EQ(FavNames(), (std::vector<std::string>{"Third", "alpha", "beta"}));

  // Renaming keeps the place; an empty name is accepted.
  SetCurrentRow(list, 1);
  answers = {""};
  window->mniFolderPanelChangeNameClick();
  EXPECT_EQ(queries.back(), "Change name...|Name:|alpha");
  EXPECT_EQ(FavNames(), (std::vector<std::string>{"Third", "", "beta"}));
  EXPECT_EQ(Config.FavFolders[1].Value, Folder(dir / "alpha"));

  // A click on a favourite takes the tree there.
  SetCurrentRow(list, 2);
  window->lstFolderPanelFavClick();
  EXPECT_TRUE(Settled());
  EXPECT_EQ(window->FolderTreePath(), Folder(dir / "beta"));

  // The stored form: name and value pairs in list order.
  Config.Save();
  // The settings are written off the window's thread.
  SettleSaves();
  const TJSONObject saved = ParseJSONObject(platform::ReadWholeFile(GetAppPath(apConfigFile), 1 << 20));
  ASSERT_TRUE(saved.contains("fav_folders"));
  const TJSONObject& stored = saved["fav_folders"];
  ASSERT_TRUE(stored.is_array());
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[0]["name"], "Third");
  EXPECT_EQ(stored[0]["value"], Folder(dir / "gamma"));
  EXPECT_EQ(stored[1]["name"], "");

  // Removing from the list and from the tree.
  SetCurrentRow(list, 0);
  window->PopupFolderPanelFavPopup();
  EXPECT_TRUE(Find<QAction>("mniFolderPanelRemoveFav2")->isEnabled());
  window->mniFolderPanelRemoveFav2Click();
  EXPECT_EQ(FavNames(), (std::vector<std::string>{"", "beta"}));
  GoTo(dir / "beta");
  window->mniFolderPanelRemoveFavClick();
  EXPECT_EQ(FavNames(), (std::vector<std::string>{""}));
  SetCurrentRow(list, -1);
  window->PopupFolderPanelFavPopup();
  EXPECT_FALSE(Find<QAction>("mniFolderPanelRemoveFav2")->isEnabled());

  // The favourites list shows and hides with its toggle.
  const bool shown = Config.FolderPanelFavShow;
  window->mniFolderPanelShowFavClick();
  EXPECT_EQ(Config.FolderPanelFavShow, !shown);
  EXPECT_EQ(Find("pnlFolderPanelFav")->isHidden(), shown);
}

// 100,000 favourites (the stored list has no cap): listed, one removed, one dragged and one
// renamed, each reading only the rows in sight, the list showing the stored order after each.
TEST_F(MainWindowLayoutTest, AHundredThousandFavouritesChangeWithinATurn) {
  constexpr int kCount = 100000;
  Config.FolderPanelFavShow = true;
  Open();
  window->resize(1024, 700);
  window->show();
  window->ShowSidePanel(spFolders);  // the list in sight: what it reads is counted
  QApplication::processEvents();
  Config.FavFolders.clear();
  for (int i = 0; i < kCount; ++i)
    Config.FavFolders.push_back(TFavFolder{"Fav" + std::to_string(i), "/folders/f" + std::to_string(i)});
  auto* list = Find<QListView>("lstFolderPanelFav");
  QAbstractItemModel& rows = *list->model();
  // The favourites the list reads between two of the window's turns: those in sight, a few roles
  // each; a list of rows of their own heights, or one made afresh item by item, reads all 100,000.
  int read = 0;
  TZelvMain::SetFavouriteReadHookForTesting([&] { ++read; });
  const auto stretch = [&](const std::function<void()>& action) {
    return test::TTurnCounter::MostStepsBetweenTurnsDuring([&] { return read; }, [&] {
      action();
      QApplication::processEvents();
      window->grab();
    });
  };
  EXPECT_LE(stretch([&] { window->FolderPanelFavLoad(); }), 2000) << "listing";
  ASSERT_EQ(rows.rowCount(), kCount);
  EXPECT_EQ(rows.index(kCount - 1, 0).data(Qt::ToolTipRole).toString(), "/folders/f99999");

  SetCurrentRow(list, 1);
  EXPECT_LE(stretch([&] { window->mniFolderPanelRemoveFav2Click(); }), 2000) << "removing";
  ASSERT_EQ(rows.rowCount(), kCount - 1);
  EXPECT_EQ(rows.index(1, 0).data().toString(), "Fav2");

  SetCurrentRow(list, kCount - 2);
  EXPECT_TRUE(window->lstFolderPanelFavDragOver(list, 0));
  EXPECT_LE(stretch([&] { window->lstFolderPanelFavDragDrop(0); }), 2000) << "dragging";
  EXPECT_EQ(rows.index(0, 0).data().toString(), "Fav99999");
  EXPECT_EQ(list->currentIndex().row(), 0);

  SetCurrentRow(list, 5);
  answers = {"Renamed"};
  EXPECT_LE(stretch([&] { window->mniFolderPanelChangeNameClick(); }), 2000) << "renaming";
  EXPECT_EQ(rows.index(5, 0).data().toString(), "Renamed");
  EXPECT_EQ(Config.FavFolders[5].Name, "Renamed");
  EXPECT_EQ(list->currentIndex().row(), 5);
  EXPECT_TRUE(list->isVisible());
  EXPECT_GT(read, 0);
  TZelvMain::SetFavouriteReadHookForTesting(nullptr);
  Config.FavFolders.clear();
}

TEST_F(MainWindowLayoutTest, ThePathBoxGoesToTheNearestExistingFolder) {
  TempDir dir;
  std::filesystem::create_directories(dir / "a/b");
  std::string nineDeep = dir.Path() + "x1";
  for (int i = 2; i <= 9; ++i) nineDeep += "/x" + std::to_string(i);
  struct Case {
    const char* name;
    std::string typed;
    std::string expected;  // the tree's path afterwards
  };
  const std::string start = Folder(dir / "a/b");
  const Case cases[] = {
      {"an existing folder", dir / "a", Folder(dir / "a")},
      {"two missing levels below it", dir / "a/b/c/d", start},
      {"a trailing slash", dir / "a/", Folder(dir / "a")},
      {"nine missing levels", nineDeep, Folder(dir.Path())},
      {"ten missing levels", nineDeep + "/x10", start},
      {"a relative path", "a/b", start},
      {"empty", "", start},
  };
  Open();
  auto* box = Find<QLineEdit>("edtFolderPanelPath");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GoTo(start);
    ASSERT_EQ(window->FolderTreePath(), start);
    box->setText(QString::fromStdString(c.typed));
    window->edtFolderPanelPathKeyDown(Qt::Key_Return);
    EXPECT_TRUE(Settled());
    EXPECT_EQ(window->FolderTreePath(), c.expected);
    // The box follows the tree whenever the tree moved.
    if (c.expected != start) {
      EXPECT_EQ(box->text().toStdString(), c.expected);
    }
  }

  // Adding the selected folder goes through the add-folder choice.
  int choices = 0;
  window->ExecAddFolderChoice = [&](TfrmAddFolderChoice&) {
    ++choices;
    return false;
  };
  GoTo(dir / "a");
  window->mniFolderPanelAddSelectedClick();
  EXPECT_TRUE(WaitFor([&] { return choices == 1; }));
  EXPECT_EQ(choices, 1);

  // The tree's folder is kept for the next start.
  GoTo(dir / "a/b");
  window.reset();
  EXPECT_EQ(Config.FolderPanelPath, start);
  Open();
  EXPECT_TRUE(Settled());
  EXPECT_EQ(window->FolderTreePath(), start);
}

// On a shown folder panel whose tree has read nothing yet, one Enter in the path box reaches a
// folder four levels down: the folders on the way are read and opened one after the other.
TEST_F(MainWindowLayoutTest, OneEnterInThePathBoxReachesAFolderOfAFreshTree) {
  TempDir dir;
  std::filesystem::create_directories(dir / "a/b/c/d");
  for (const char* sibling : {"a/a1", "a/b/b1", "a/b/c/c1", "a/b/c/d/d1"}) std::filesystem::create_directories(dir / sibling);
  Open();
  window->show();
  window->ShowSidePanel(spFolders);
  const std::string target = Folder(dir / "a/b/c/d");
  auto* box = Find<QLineEdit>("edtFolderPanelPath");
  box->setText(QString::fromStdString(target));
  QTest::keyClick(box, Qt::Key_Return);
  EXPECT_TRUE(WaitFor([&] { return window->FolderTreePath() == target; })) << window->FolderTreePath();
  auto* tree = Find<QTreeView>("treeAddFolderTree");
  for (QModelIndex up = tree->currentIndex().parent(); up.isValid(); up = up.parent()) EXPECT_TRUE(tree->isExpanded(up));
  EXPECT_EQ(box->text().toStdString(), target);
}

// The tree reads the folders on the way on its own workers: a disk that holds one of those
// readings for seconds leaves the window turning, with no gate closed behind which it would wait,
// and the tree gets there once the disk answers.
TEST_F(MainWindowLayoutTest, GoingToAFolderOnAHeldDiskLeavesTheWindowTurning) {
  TempDir dir;
  std::filesystem::create_directories(dir / "a/b/c");
  Open();
  window->show();
  window->ShowSidePanel(spFolders);
  const std::string held = Folder(dir / "a");
  const std::string target = Folder(dir / "a/b/c");
  test::THeldTurns turns(test::kTurnsToSee, test::kHoldDeadline);
  platform::SetPathLookupHookForTesting([&](const std::string& path) {
    if (path == held) turns.Hold();
  });
  auto* box = Find<QLineEdit>("edtFolderPanelPath");
  box->setText(QString::fromStdString(target));
  QTest::keyClick(box, Qt::Key_Return);
  const bool done = WaitFor([&] { return turns.Done(); });
  platform::SetPathLookupHookForTesting(nullptr);
  ASSERT_TRUE(done) << "the folder on the way was never read where the hook holds it";
  EXPECT_FALSE(turns.HeldOnWindowThread());
  EXPECT_TRUE(turns.Enough()) << "the window turned " << turns.TurnsWhileHeld() << " times while the disk held it";
  EXPECT_EQ(turns.GatedTurnsWhileHeld(), 0) << "the window waited for the disk behind its gate";
  EXPECT_TRUE(WaitFor([&] { return window->FolderTreePath() == target; })) << window->FolderTreePath();
}

// "Add selected" looks the selected folder up once more off the window's thread: a disk that
// holds that look-up for seconds leaves the window turning with its gate open, and the folder is
// added once the disk answers.
TEST_F(MainWindowLayoutTest, AddingTheSelectedFolderOnAHeldDiskLeavesTheWindowTurning) {
  TempDir dir;
  std::filesystem::create_directories(dir / "a");
  Open();
  window->show();
  window->ShowSidePanel(spFolders);
  GoTo(dir / "a");
  int choices = 0;
  window->ExecAddFolderChoice = [&](TfrmAddFolderChoice&) {
    ++choices;
    return false;
  };
  const std::string held = Folder(dir / "a");
  test::THeldTurns turns(test::kTurnsToSee, test::kHoldDeadline);
  platform::SetPathLookupHookForTesting([&](const std::string& path) {
    if (path == held) turns.Hold();
  });
  window->mniFolderPanelAddSelectedClick();
  const bool done = WaitFor([&] { return turns.Done(); });
  platform::SetPathLookupHookForTesting(nullptr);
  ASSERT_TRUE(done) << "the selected folder was never looked up where the hook holds it";
  EXPECT_FALSE(turns.HeldOnWindowThread());
  EXPECT_TRUE(turns.Enough()) << "the window turned " << turns.TurnsWhileHeld() << " times while the disk held it";
  EXPECT_EQ(turns.GatedTurnsWhileHeld(), 0) << "the window waited for the disk behind its gate";
  EXPECT_TRUE(WaitFor([&] { return choices == 1; }));
}

// Whether the tree's node is a folder that can be a favourite comes from the tree's last listing:
// a held disk under it keeps neither the menu nor the command waiting, and the gate stays open.
TEST_F(MainWindowLayoutTest, AddingAFavouriteOnAHeldDiskLeavesTheGateOpen) {
  TempDir dir;
  std::filesystem::create_directories(dir / "a");
  Open();
  window->show();
  window->ShowSidePanel(spFolders);
  GoTo(dir / "a");
  const std::string held = Folder(dir / "a");
  test::THeldTurns turns(test::kTurnsToSee, test::kHoldDeadline);
  platform::SetPathLookupHookForTesting([&](const std::string& path) {
    if (path == held) turns.Hold();
  });
  answers = {"mine"};
  window->pmFolderPanelPopup();
  const bool enabled = Find<QAction>("mniFolderPanelAddFav")->isEnabled();
  window->mniFolderPanelAddFavClick();
  platform::SetPathLookupHookForTesting(nullptr);
  EXPECT_TRUE(enabled);
  EXPECT_FALSE(turns.HeldOnWindowThread());
  EXPECT_EQ(turns.GatedTurnsWhileHeld(), 0) << "the window waited for the disk behind its gate";
  EXPECT_EQ(FavNames(), std::vector<std::string>{"mine"});
}

// The folder panel with its tree opened at a folder three levels down, files shown, and the
// favourites below it.
TEST_F(MainWindowLayoutTest, PictureOfTheFolderPanel) {
  const test::TScreenShots shots;
  if (!shots.Wanted()) GTEST_SKIP() << "ZELV_SHOT_DIR not set";
  TempDir dir;
  for (const char* folder : {"Photos/2024/Holidays", "Photos/2024/Family", "Photos/2023", "Music", "Documents"})
    std::filesystem::create_directories(dir / folder);
  for (const char* file : {"Photos/2024/Holidays/beach.jpg", "Photos/2024/Holidays/harbour.png", "Photos/2024/notes.txt"})
    WriteFile(dir / file, "x");
  Config.FolderPanelFavShow = true;
  Config.FolderPanelShowFiles = true;
  Config.FavFolders = {TFavFolder{"Holidays", Folder(dir / "Photos/2024/Holidays")}, TFavFolder{"Music", Folder(dir / "Music")}};
  shots.ApplyAppearance();
  Open();
  shots.Place(window.get());
  window->ShowSidePanel(spFolders);
  GoTo(dir / "Photos/2024/Holidays");
  auto* tree = Find<QTreeView>("treeAddFolderTree");
  tree->expand(tree->currentIndex());
  EXPECT_TRUE(Settled());
  shots.Take(window.get(), "folder-panel");
  window.reset();
  Config.FavFolders.clear();
  TAppGuiHelper::SetAppearance(TAppearance::ForceLight);
  TAppGuiHelper::InitThemeColors();
  TAppGuiHelper::ApplyPalette(*qApp);
}

// The file chooser over the window, opening a project: the folder tree down to the method-list
// folder, its folders and files of every type, one file picked.
TEST_F(MainWindowLayoutTest, PictureOfTheFileChooser) {
  const test::TScreenShots shots;
  if (!shots.Wanted()) GTEST_SKIP() << "ZELV_SHOT_DIR not set";
  TempDir dir;
  for (const char* folder : {"Projects/2024/Holidays", "Projects/2024/Family", "Projects/2023", "Music", "Documents"})
    std::filesystem::create_directories(dir / folder);
  for (const char* file : {"Projects/2024/holiday photos.zelv", "Projects/2024/dates first.zelv",
                           "Projects/2024/notes.txt", "Projects/2024/beach.jpg"})
    WriteFile(dir / file, "x");
  Config.MethodsFolder = dir / "Projects/2024/";
  shots.ApplyAppearance();
  Open();
  shots.Place(window.get());
  bool taken = false;
  QTimer::singleShot(0, window.get(), [&] {
    auto* chooser = qobject_cast<TFileChooser*>(QApplication::activeModalWidget());
    if (!chooser) return;
    WaitFor([&] { return !chooser->Busy() && chooser->Folder() == Folder(dir / "Projects/2024"); });
    chooser->findChild<QComboBox*>("cbType")->setCurrentIndex(1);
    auto* list = chooser->findChild<QListView*>("lstFiles");
    WaitFor([&] { return list->model()->rowCount(list->rootIndex()) == 6; });
    list->setFocus();
    list->setCurrentIndex(list->model()->index(3, 0, list->rootIndex()));
    shots.Take(window.get(), "file-chooser");
    taken = true;
    chooser->reject();
  });
  window->mniMethodListLoadClick();
  EXPECT_TRUE(taken);
  window.reset();
  TAppGuiHelper::SetAppearance(TAppearance::ForceLight);
  TAppGuiHelper::InitThemeColors();
  TAppGuiHelper::ApplyPalette(*qApp);
}

TEST_F(MainWindowLayoutTest, TheGettingStartedPanelCanBeSwitchedOffForGood) {
  std::vector<std::string> urls;
  TAppGuiHelper::SetURLOpenerForTesting([&](const std::string& url) { urls.push_back(url); });
  Open();
  QWidget* panel = Find("pnlHelpGettingStarted");
  EXPECT_FALSE(panel->isHidden());
  Find<QPushButton>("btnHelpGettingStartedFiles")->click();
  ASSERT_EQ(urls.size(), 1u);
  EXPECT_NE(urls[0].find("gettingstarted"), std::string::npos);
  EXPECT_NE(urls[0].find("getting-started-button"), std::string::npos);
  Find<QAction>("mniForum")->trigger();
  ASSERT_EQ(urls.size(), 2u);
  EXPECT_NE(urls[1].find("/forum_show"), std::string::npos);
  EXPECT_TRUE(Find<QAction>("mniAbout")->isEnabled());

  Find<QCheckBox>("chkHelpGettingStartedFilesSkip")->click();
  EXPECT_TRUE(panel->isHidden());
  EXPECT_TRUE(Find("pnlNoMethodsFound")->isHidden());
  EXPECT_FALSE(Config.HelpGettingStarted);
  // Saved at once: the setting holds even when read back from the file.
  Config.HelpGettingStarted = true;
  Config.DoLoad();
  EXPECT_FALSE(Config.HelpGettingStarted);
  window.reset();
  Open();
  EXPECT_TRUE(Find("pnlHelpGettingStarted")->isHidden());
}

TEST_F(MainWindowLayoutTest, StripesTintAlternateRowsByTheAppearance) {
  struct Case {
    bool stripes;
    bool dark;
    QColor expected;  // an invalid colour stands for the list's own base colour
  };
  const Case cases[] = {
      {true, false, QColor(245, 245, 245)},
      {true, true, QColor(10, 10, 10)},
      {false, false, QColor()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.stripes) + std::to_string(c.dark));
    Config.ListStripes = c.stripes;
    Open();
    TAppGuiHelper::SetAppearance(c.dark ? TAppearance::ForceDark : TAppearance::ForceLight);
    window->ApplyThemeColors();
    const QPalette palette = window->ItemGrid()->palette();
    EXPECT_EQ(palette.color(QPalette::AlternateBase),
              c.expected.isValid() ? c.expected : palette.color(QPalette::Base));
    EXPECT_EQ(Find<QLabel>("lblNoMethodsAddItems")->palette().color(QPalette::Link),
              c.dark ? QColor(Qt::white) : QColor(Qt::blue));
    window.reset();
  }
  TAppGuiHelper::SetAppearance(TAppearance::ForceLight);
}

}  // namespace
}  // namespace zelv
