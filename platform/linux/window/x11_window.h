// Our windows as the message queue and painting see them.
#pragma once

#include <X11/Xlib.h>

#include "platform/platform.h"
#include "platform/linux/window/server_copy.h"

// A slot whose handle is null is free.
struct X11Window {
  HWND handle;
  Window xid;  // None once the X window is gone; WM_DESTROY is then due
  GC gc;
  Visual* visual;
  int depth;
  Colormap colormap;  // ours to free, or None for the screen's own
  int width;          // client area
  int height;
  WNDPROC proc;
  HINSTANCE instance;
  int destroying;   // DestroyWindow has begun; WM_DESTROY goes out once
  ServerCopy copy;  // the picture last drawn, kept by the server
  // The request from which on the window's background is `copy`, holding the
  // picture last drawn; 0 while it is not. An exposure the server handled
  // before it was filled with something else, which `staleExposure` says
  // until a paint has drawn every band again.
  unsigned long backgroundSince;
  int staleExposure;
  // The first request of the paint that last drew the picture whole straight
  // into the window: what was exposed before it shows the picture.
  unsigned long drawnWholeSince;
  // The picture was drawn straight into the window and `copy` does not hold
  // it whole yet. It is made once the program has waited a whole turn of its
  // loop with nothing to do (`copyIdle`), in a WM_PAINT the queue makes for
  // it (`copyPaint` while that is dispatched), rather than while other
  // clients react to the new picture.
  int copyDue;
  int copyIdle;
  int copyPaint;
};

enum { kMaxX11Windows = 16 };
extern X11Window g_x11Windows[kMaxX11Windows];

// The live window behind a handle, or null.
X11Window* FindX11Window(HWND window);
X11Window* FindX11WindowByXid(Window xid);

// The X window has gone (destroyed elsewhere, or the connection was lost):
// forget it and everything made for it (its server copy too), but keep the
// window itself until WM_DESTROY has been delivered.
void ForgetX11Resources(X11Window* window);

// Destroys every window without telling it and closes the display, so the
// next window starts on a fresh connection. The program never needs this;
// its window lives until the process ends.
void CloseWindowSystem(void);
