// What the keyboard can count on in every window of the program, kept in one place instead of in
// each window:
// - a window, box, menu or wait window the program opens gives the focus back, when it goes, to
//   the control that had it (unless the command or the user put it somewhere since);
// - a dialog opens on its first field or its default button, never on a link or a text;
// - a field that a command gives the focus has its text selected, as Tab does;
// - a button acts on Enter and the keypad's Enter as on Space, as links do;
// - a menu opened by a key opens with its first item highlighted;
// - Shift+F10 opens the focused control's context menu, as the Menu key does;
// - a control turned off or hidden with the keyboard on it hands the place to its nearest
//   neighbour in reading order, not to the control the window happened to make after it.
#pragma once

class QDialog;
class QWidget;

namespace zelv {

// Makes these rules hold in every window, once per application; later calls do nothing.
void InstallKeyboardRules();

// The control a dialog opens on where it would otherwise open on a link or a text: its first field
// in reading order (a control that takes a value: no link, text, button or check box), else its
// default button, else its first control that is no link or text. nullptr when it has none.
QWidget* OpeningFocusOf(QDialog* dialog);

}  // namespace zelv
