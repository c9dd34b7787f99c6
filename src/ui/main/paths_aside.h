// Paths given to the window (dropped on it, named on its command line, sent by another instance)
// are looked up off its thread before they are added.
#pragma once

#include <string>
#include <vector>

class QWidget;

namespace zelv {

// Sorts absolute paths into the files and the folders among them (a path that cannot be looked
// at is neither), in their order, looking them up on threads of their own. Meanwhile the window
// paints: within a work that takes its turns already, as that work's steps; else behind its gate,
// with a "Please Wait" window over owner (when given) after a moment, whose Cancel stops the
// look-ups. False when they were stopped; files and folders then hold nothing.
bool SortPathsAside(QWidget* owner, const std::vector<std::string>& paths, std::vector<std::string>& files,
                    std::vector<std::string>& folders);

}  // namespace zelv
