#include "ui/base/image_table.h"

namespace zelv {

namespace {

// Indexes below 60 and the method editors' images (66, 71, 75, 76) are the window's designed
// ones; the others were given to the buttons and menus that had none.
constexpr TImageTableRow kRows[] = {
    // index, theme name, drawn stand-in, dark variant
    {0, "list-add", "+", -1},                          // add files, add method, add selected
    {1, "folder-add", "+", -1},                        // add folders
    {2, "document-import", "\u21E5", -1},              // import
    {3, "document-open", "\u21A5", -1},                // open project, load list
    {4, "folder-sync", "\u25CE", -1},                  // watch folder
    {5, "media-record", "\u25C9", -1},                 // watch folder while the watcher runs
    {6, "dialog-ok-apply", "\u2713", -1},              // a toggle that is on
    {7, "document-save", "\u21A7", -1},                // save project, save list
    {8, "edit-clear-list", "\u2715", -1},              // clear the list or the methods
    {9, "view-file-columns", "\u2225", -1},            // columns
    {10, "go-top", "\u2912", -1},                      // move to the top
    {11, "go-up", "\u2191", -1},                       // move up
    {12, "window-new", "\u25A1", -1},                  // show in window (dark)
    {13, "go-down", "\u2193", -1},                     // move down
    {14, "go-bottom", "\u2913", -1},                   // move to the bottom
    {15, "configure", "\u2699", -1},                   // settings, options
    {16, "view-preview", "\u25A3", -1},                // thumbnails, preview panel
    {17, "tools", "\u2692", -1},                       // more tools
    {18, "help-contents", "?", -1},                    // help, user guide
    {19, "quickopen", "\u2318", -1},                   // command palette (dark)
    {20, "view-list-details", "\u2261", -1},           // the list menu
    {21, "document-save-as", "\u21A7", -1},            // save project as
    {22, "document-new", "\u2217", 46},                // new project
    {23, "document-properties", "\u2630", -1},         // project settings, metadata
    {24, "edit-rename", "\u270E", -1},                 // name collision rule, change name or description
    {25, "list-remove", "\u2212", -1},                 // remove method, remove from favourites
    {26, "document-open-folder", "\u2302", -1},        // choose a folder
    {27, "media-playback-start", "\u25B6", -1},        // start the batch
    {28, "view-filter", "if", -1},                     // method condition (dark)
    {29, "help-contextual", "?", -1},                  // method help (dark)
    {30, "view-refresh", "\u21BB", -1},                // test names, refresh
    {31, "format-list-unordered", "\u2630", -1},       // renaming methods panel
    {32, "documentinfo", "i", -1},                     // item details panel
    {33, "folder-open", "\u2302", -1},                 // folder panel
    {34, "view-list-text", "\u2261", -1},              // show files
    {35, "tag", "<>", -1},                             // insert tag (dark)
    {36, "folder-favorites", "\u2605", -1},            // show favourites
    {37, "bookmark-new", "\u2606", -1},                // add to favourites
    {38, "edit-find", "\u2315", -1},                   // search
    {39, "window-close", "\u2715", -1},                // close the search bar
    {40, "help-about", "i", -1},                       // about
    {41, "edit-delete", "\u2715", -1},                 // delete method
    {42, "edit-copy", "\u2398", -1},                   // duplicate, copy configuration
    {43, "edit-paste", "\u2399", -1},                  // paste configuration
    {44, "arrow-up", "\u25B4", -1},                    // collapse the menu bar
    {45, "arrow-down", "\u25BE", -1},                  // expand the menu bar
    {46, "document-new", "\u2217", -1},                // new project (dark)
    {47, "globe", "\u25CB", -1},                       // GPS values
    {48, "utilities-terminal", "\u276F", -1},          // command line configuration
    {49, "view-sort", "\u21C5", -1},                   // sort
    {50, "internet-services", "\u25CB", -1},           // online forum
    {51, "update-none", "\u21BB", -1},                 // check for a new version
    {52, "edit-select-all", "\u2713", -1},             // mark or check all
    {53, "document-multiple", "\u2750", -1},           // file mode
    {54, "tag", "<>", 35},                             // insert tag
    {55, "folder", "\u2302", -1},                      // folder mode
    {56, "edit-undo", "\u21B6", -1},                   // undo batch
    {57, "document-export", "\u21E4", -1},             // save a list or a table
    {58, "dialog-cancel", "\u2715", -1},               // a toggle that is off
    {59, "edit-undo-history", "\u25F7", -1},           // an undo job
    {66, "window-new", "\u25A1", 12},                  // show in window
    {71, "quickopen", "\u2318", 19},                   // command palette
    {75, "view-filter", "if", 28},                     // method condition
    {76, "help-contextual", "?", 29},                  // method help
};

}  // namespace

std::span<const TImageTableRow> ImageTable() { return kRows; }

}  // namespace zelv
