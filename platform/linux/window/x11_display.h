// The one X connection the window lives on.
#pragma once

#include <X11/Xlib.h>

extern Atom g_wmProtocols;
extern Atom g_wmDeleteWindow;
extern Atom g_netWmName;
extern Atom g_utf8String;

// Opens the display named by DISPLAY, once for the window. When that fails,
// prints one line and returns null.
Display* OpenX11Display(void);

// The open, working connection; null before it is opened and once it is
// lost (then Xlib must not be called on it again).
Display* GetX11Display(void);
int IsX11ConnectionLost(void);

// After requests made through xcb: Xlib's next request takes the connection
// back from xcb, and one lost meanwhile would fail it halfway (a crash), so
// a loss xcb has seen is noted now. 1 while the connection lasts.
int IsXcbConnectionKept(Display* display);

// Protocol errors so far, each ignored rather than ending the process (a
// window destroyed by another client is not our fault).
unsigned long GetX11ErrorCount(void);

// Closes the connection, so that the next window opens the display anew.
void CloseX11Display(void);
