// Tab and Shift+Tab in reading order. A window built piece by piece (bars added after the list,
// entries moved, a field put into a bar later) has a focus chain in the order its widgets were
// made; Tab here follows what the window shows now instead: panel by panel, inside each panel
// from top to bottom, each row from left to right.
#pragma once

#include <Qt>
#include <vector>

class QWidget;

namespace zelv {

// The widgets Tab reaches inside root, in reading order: shown, enabled, taking the focus by Tab
// and not handing it on to another widget. A grid, a text editor, a combo box or a spin box is
// one stop; what it holds is its own.
std::vector<QWidget*> ReadingOrder(QWidget* root);

// The stop after (or before) current inside root, coming round at the end; current may be
// inside a stop (a grid's cell editor). nullptr when root has no stop.
QWidget* NextInReadingOrder(QWidget* root, QWidget* current, bool forward);

// The stop nearest to gone, a control or panel inside root that is no stop any more (turned off or
// hidden under the keyboard): the first stop after its place in reading order inside its own group
// (its parent), else the last one before it; else the same in the group around that, up to root.
// A hidden one stands where it was last shown. nullptr when none is found.
QWidget* NearestStop(QWidget* root, QWidget* gone);

// Whether a widget uses plain Tab itself: an editor that types a tab, a grid whose cells are
// edited and that moves between them. There Ctrl+Tab moves on.
bool KeepsTabKey(const QWidget* widget);

// Gives the next (or previous) stop the focus, scrolled into view; false when there is none.
bool MoveFocusInReadingOrder(QWidget* root, bool forward);

// A press of Tab or Shift+Tab with the focus on focus inside root: moves the focus in reading
// order and says true. Plain Tab that the focused control keeps is left alone; Ctrl+Tab anywhere
// else turns the page of the tabbed panel around focus (true), or is left alone when there is none.
bool HandleTabKey(QWidget* root, QWidget* focus, int key, Qt::KeyboardModifiers modifiers);

// Makes Tab read every window of the program this way, once per application: its dialogs and
// tool windows as the main window. The toolkit's own file, colour and font dialogs and wizards
// keep the order they were designed with.
void InstallReadingOrderTab();

}  // namespace zelv
