// What the method frames ask of the window that hosts them: the item list on screen, the pair
// renaming switch of the project, and the file choosers for list files. The main window fills it
// in; tests put their own answers in.
#pragma once

#include <functional>
#include <string>

class QWidget;

namespace zelv {

class TBatchList;

struct TMethodFrameHost {
  // The list the window shows (file or folder list by the mode); nullptr when there is none.
  std::function<TBatchList*()> CurrentList;
  std::function<bool()> PairRenaming;
  // An existing file to read, or "" when the user cancelled. filter is "Text list (*.txt);;...".
  std::function<std::string(QWidget* parent, const std::string& title, const std::string& filter)> ChooseOpenFile;
  // A file name to write (the chooser does not ask about overwriting), or "".
  std::function<std::string(QWidget* parent, const std::string& title, const std::string& filter)> ChooseSaveFile;
};

// The one host; unset members give no list, no pair renaming and the toolkit's file dialogs.
TMethodFrameHost& MethodFrameHost();

}  // namespace zelv
