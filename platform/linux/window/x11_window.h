// The program's one window, as the queue and painting see it.
#pragma once

#include <X11/Xlib.h>

#include "platform/platform.h"

// Why the window is to be painted (`paintDue`), as the update region says
// on Windows: set by the queue, taken by BeginPaint.
enum {
  kPaintExposed = 1,  // part of it shows nothing
  kPaintKeep = 2,     // the program is idle: time to make the server's copy
};

struct X11Window {
  HWND handle;   // null: no window
  Window frame;  // the top-level window, black; None once it is gone
  // The client area: a child of the frame at its origin, so that a frame
  // made larger from outside shows the picture once and black around it.
  Window client;
  uint32_t gc;  // xcb's, as painting draws through xcb
  Visual* visual;
  int depth;
  Colormap colormap;  // our own, or None for the screen's
  int width;
  int height;
  WNDPROC proc;
  int cursorSet;
  int closeDue;    // the queue's WM_CLOSE
  int destroyDue;  // the queue's WM_DESTROY: the X window has gone
  int paintDue;
  // Painting's: a picture drawn that fills the client area, and the pixmap
  // the server keeps it in, which is the client area's background once whole.
  int drawnFills;
  Pixmap kept;
  int keptWhole;
  int keepRefused;  // the server had no room for the pixmap
};

extern X11Window g_window;

// The live window behind a handle, or null.
X11Window* FindX11Window(HWND handle);

// The arrow cursor, once the window has shown; a millisecond of loading its
// font and theme need not come before the picture.
void SetArrowCursor(X11Window* window);

// Painting's: 1 while the window shows a picture that the server could keep
// and keeps no copy of yet; the queue then asks for a paint, when idle.
int WantsPictureKept(const X11Window* window);

// Forgets the window unannounced and closes the display, so that another
// window can be made (tests; the program makes one, which lives until the
// process ends).
void CloseWindowSystem(void);
