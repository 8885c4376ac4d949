// Which of a screen's visuals a window is drawn on when the default one does
// not hold colours (a PseudoColor or grey screen). Apart from the window code
// so that the choice can be tested on any list of visuals.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

// The index of the TrueColor visual to use among `count` visuals, or -1 when
// there is none. Depth 24 first, as most programs draw on it; then the
// deepest below 32; 32 last, as its spare bits are usually alpha.
int ChooseTrueColorVisual(const XVisualInfo* visuals, int count);
