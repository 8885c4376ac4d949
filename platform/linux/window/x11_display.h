// The one X connection the windows live on.
#pragma once

#include <X11/Xlib.h>

struct X11Atoms {
  Atom wmProtocols;
  Atom wmDeleteWindow;
  Atom netWmName;
  Atom utf8String;
};

// Opens the display named by DISPLAY on first use and returns it. When that
// fails, or the connection was lost before, prints one error line and
// returns null.
Display* OpenX11Display(void);

// The open, working connection; null before it is opened and once it is
// lost (then Xlib must not be called on it again).
Display* GetX11Display(void);

const X11Atoms* GetX11Atoms(void);

// 1 once the server has gone away or dropped the connection.
int IsX11ConnectionLost(void);

// Protocol errors seen so far; each is ignored rather than ending the
// process (a window destroyed by another client is not our fault).
unsigned long GetX11ErrorCount(void);

// Between these two calls protocol errors go to a handler of their own
// instead of the count above. The end waits until the server has answered
// everything sent so far, puts the usual handler back, and returns 1 when an
// error arrived meanwhile or the connection was lost.
void BeginX11ErrorTrap(Display* display);
int EndX11ErrorTrap(Display* display);

// Closes the connection (a lost one is only forgotten), so the next window
// opens the display anew.
void CloseX11Display(void);
