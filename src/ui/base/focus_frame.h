// The focus frame: one frame, drawn the same way on every control of every window, marks where
// the keyboard is. Qt's own marks differ from control to control (a tinted fill on a flat
// button, a dotted line, nothing at all on a link label or an empty list) and some are hard to
// see in the dark appearance; this frame replaces them. Its colour stands out from the window's
// backgrounds in both appearances (a contrast of at least 3:1), and it differs from the marks
// of state (the current method, a selected row), which are fills.
#pragma once

#include <QColor>

class QWidget;

namespace zelv {

// The frame's colour in the light or the dark appearance, and its width in pixels (scaled to the
// screen).
QColor FocusFrameColor(bool dark);
int FocusFrameWidth();

// The contrast ratio of two colours (1 to 21), from their relative luminance: what tells whether
// a mark can be seen against its surroundings.
double ContrastRatio(const QColor& a, const QColor& b);

// Makes the frame follow the focus in every window, once per application; later calls do nothing.
// A control that got the focus by a mouse click shows no frame, except a field one types in.
void InstallFocusFrame();

// The control the frame marks now (nullptr when none is marked).
QWidget* FocusFrameTarget();

}  // namespace zelv
