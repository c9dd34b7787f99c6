// The images of the main window's buttons and menu entries, as the window designs them: each
// control (by object name) and the index of its image in the shared image list. The toggles
// (pair renaming, autosave) change their image with their state and are not listed here.
#include <QAbstractButton>
#include <QAction>
#include <QToolButton>

#include "ui/base/app_gui_helper.h"
#include "ui/base/image_list.h"
#include "ui/main/main_window.h"

namespace zelv {

namespace {

struct TFormImage {
  const char* Name;
  int Index;
  // The image alone, the caption as the hint: the caption was a symbol standing in for the image,
  // or the bar is narrow.
  bool ImageOnly = false;
};

constexpr TFormImage kFormImages[] = {
    // The big menu buttons and their drop-down twins of the super-compact bar.
    {"mniAddFiles", 0},
    {"mniAddFolders", 1},
    {"mniImport", 2},
    {"mniLoadList", 3},
    {"mniMenuSaveList", 57},
    {"mniClearList", 8},
    {"mniColumns", 9},
    {"mniListTop", 10, true},
    {"mniListUp", 11, true},
    {"mniListDown", 13, true},
    {"mniListBottom", 14, true},
    {"mniSettings", 15},
    {"mniThumbnails", 16},
    {"mniUndoBatch", 56},
    {"mniToolsMore", 17},
    {"btnHelp", 18},
    {"btnSmallMenuAdd", 0},
    {"btnSmallMenuList", 20},
    {"btnSmallMenuOptions", 15},
    {"btnSmallMenuRule", 24},
    {"btnSmallMenuTools", 17},
    {"btnSmallMenuImport", 2},
    {"btnSmallMenuHelp", 18},
    // Help, tools and list pop-ups.
    {"mniUserGuide", 18},
    {"mniForum", 50},
    {"mniCheckForUpdate", 51},
    {"mniAbout", 40},
    {"mniMetadata", 23},
    {"mniGPSValues", 47},
    {"mniCommandLineConfig", 48},
    {"mniMoveTop", 10},
    {"mniMoveUp", 11},
    {"mniMoveDown", 13},
    {"mniMoveBottom", 14},
    {"mniMarkAll", 52},
    {"mniSortByItem", 49},
    {"mniListCopyItem", 42},
    {"mniListAdd", 0},
    {"Button2", 25},
    {"mniOpenContainingFolder", 33},
    {"ListLoad", 3},
    {"ListSave", 57},
    {"ListClear", 8},
    {"mniSearch", 38},
    {"TBItem6", 30},
    // Side-panel buttons, both sides.
    {"btnLeftPanelMethods", 31, true},
    {"btnRightPanelMethods", 31, true},
    {"btnLeftPanelItemDetails", 32, true},
    {"btnRightPanelItemDetails", 32, true},
    {"btnLeftPanelPreview", 16, true},
    {"btnRightPanelPreview", 16, true},
    {"btnLeftPanelFolders", 33, true},
    {"btnRightPanelFolders", 33, true},
    {"btnLeftPanelWatchFolder", 4, true},
    {"btnRightPanelWatchFolder", 4, true},
    // Folder panel.
    {"mniFolderPanelAddSelected", 0},
    {"mniFolderPanelShowFiles", 34},
    {"mniFolderPanelRefresh", 30},
    {"mniFolderPanelShowFav", 36},
    {"mniFolderPanelAddFav", 37},
    {"mniFolderPanelRemoveFav", 25},
    {"mniFolderPanelChangeName", 24},
    {"mniFolderPanelRemoveFav2", 25},
    // Project bar.
    {"btnProjectNew", 22},
    {"btnProjectOpen", 3},
    {"btnProjectSave", 7},
    {"btnProjectSaveAs", 21, true},
    {"btnProjectSettings", 23},
    {"btnNameCollisionRule", 24},
    {"btnOutputFolderSelect", 26, true},
    {"btnOutputFolderTags", 54, true},
    // Method bar.
    {"mniAddBatchMethod", 0},
    {"mniDeleteBatchMethod", 25},
    {"mniClearBatchMethods", 8},
    {"mniBatchMethodsTop", 10, true},
    {"mniBatchMethodsUp", 11, true},
    {"mniBatchMethodsDown", 13, true},
    {"mniBatchMethodsBottom", 14, true},
    // Batch bar and search bar.
    {"btnFileMode", 53},
    {"btnFolderMode", 55},
    {"mniTestNames", 30},
    {"btnStartBatch", 27},
    {"btnSearch", 38},
    {"btnSearchClose", 39, true},
};

}  // namespace

void TZelvMain::ApplyFormImages() {
  for (const TFormImage& image : kFormImages) {
    const QString name = QString::fromLatin1(image.Name);
    // An action carries the image to every button and menu that shows it.
    for (QAction* action : findChildren<QAction*>(name)) {
      action->setIcon(SharedImage(image.Index));
      action->setProperty("imageIndex", image.Index);
    }
    for (QAbstractButton* button : findChildren<QAbstractButton*>(name)) {
      auto* tool = qobject_cast<QToolButton*>(button);
      if (!tool || !tool->defaultAction()) TAppGuiHelper::SetButtonImage(button, image.Index);
      if (!image.ImageOnly) {
        // A tool button shows its caption beside the image (alone, it would show the image only).
        if (tool) tool->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        continue;
      }
      if (button->toolTip().isEmpty()) button->setToolTip(button->text());
      if (tool)
        tool->setToolButtonStyle(Qt::ToolButtonIconOnly);
      else
        button->setText(QString());
    }
  }
}

}  // namespace zelv
