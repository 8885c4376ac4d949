// Window classes and windows over Xlib. The window manager draws the frame
// and caption outside the X window, so the size asked for is the client
// area and the frame metrics are 0.
#include "platform/linux/window/x11_window.h"

#include <strings.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <cstring>

#include "platform/linux/window/shm_segment.h"
#include "platform/linux/window/visual_choice.h"
#include "platform/linux/window/x11_display.h"

struct WindowClass {
  ATOM atom;  // 0: slot free
  char name[256];
  WNDPROC proc;
  HCURSOR cursor;
};

enum { kMaxWindowClasses = 16 };
// Windows hands out registered class atoms from this value up.
enum { kFirstClassAtom = 0xC000 };
enum { kMaxWindowSide = 32767 };

X11Window g_x11Windows[kMaxX11Windows];

static WindowClass g_windowClasses[kMaxWindowClasses];
static uintptr_t g_lastWindowHandle;
static Cursor g_arrowCursor;
// What LoadCursorA hands out for the arrow: only its address matters.
static char g_arrowCursorToken;

// A name, or an integer atom (MAKEINTATOM) as Windows also accepts.
static WindowClass* FindWindowClass(LPCSTR name) {
  if (name == NULL) return NULL;
  uintptr_t value = (uintptr_t)name;
  for (int i = 0; i < kMaxWindowClasses; ++i) {
    WindowClass* wc = &g_windowClasses[i];
    if (wc->atom == 0) continue;
    if (value <= 0xFFFF ? wc->atom == value : strcasecmp(wc->name, name) == 0) {
      return wc;
    }
  }
  return NULL;
}

ATOM WINAPI RegisterClassExA(const WNDCLASSEXA* wc) {
  if (wc == NULL || wc->cbSize != (UINT)kWndClassExSize) return 0;
  if (wc->lpfnWndProc == NULL) return 0;
  LPCSTR name = wc->lpszClassName;
  // An integer atom in place of a name is not ours to hand out.
  if ((uintptr_t)name <= 0xFFFF) return 0;
  size_t length = strlen(name);
  if (length == 0 || length >= sizeof g_windowClasses[0].name) return 0;
  if (FindWindowClass(name) != NULL) return 0;
  for (int i = 0; i < kMaxWindowClasses; ++i) {
    WindowClass* slot = &g_windowClasses[i];
    if (slot->atom != 0) continue;
    memcpy(slot->name, name, length + 1);
    slot->proc = wc->lpfnWndProc;
    slot->cursor = wc->hCursor;
    slot->atom = (ATOM)(kFirstClassAtom + i);
    return slot->atom;
  }
  return 0;
}

X11Window* FindX11Window(HWND window) {
  if (window == NULL) return NULL;
  for (int i = 0; i < kMaxX11Windows; ++i) {
    if (g_x11Windows[i].handle == window) return &g_x11Windows[i];
  }
  return NULL;
}

X11Window* FindX11WindowByXid(Window xid) {
  if (xid == None) return NULL;
  for (int i = 0; i < kMaxX11Windows; ++i) {
    X11Window* window = &g_x11Windows[i];
    if (window->handle != NULL && window->xid == xid) return window;
  }
  return NULL;
}

void ForgetX11Resources(X11Window* window) {
  Display* display = GetX11Display();
  FreeServerCopy(display, &window->copy);
  if (display != NULL) {
    if (window->gc != NULL) XFreeGC(display, window->gc);
    if (window->colormap != None) XFreeColormap(display, window->colormap);
  }
  window->xid = None;
  window->gc = NULL;
  window->colormap = None;
}

static X11Window* FindFreeWindowSlot(void) {
  for (int i = 0; i < kMaxX11Windows; ++i) {
    if (g_x11Windows[i].handle == NULL) return &g_x11Windows[i];
  }
  return NULL;
}

static int ClampWindowSide(int side) {
  if (side < 1) return 1;  // X has no empty windows
  if (side > kMaxWindowSide) return kMaxWindowSide;
  return side;
}

// Painting needs a visual whose pixels are colours. The default one nearly
// always is; otherwise the screen's best TrueColor visual, with a colormap of
// its own. A screen without one keeps the default, and painting says that it
// cannot show the image.
static void ChooseVisual(Display* display, int screen, X11Window* window) {
  window->visual = DefaultVisual(display, screen);
  window->depth = DefaultDepth(display, screen);
  window->colormap = None;
  if (window->visual->c_class == TrueColor) return;
  XVisualInfo wanted;
  memset(&wanted, 0, sizeof wanted);
  wanted.screen = screen;
  wanted.c_class = TrueColor;
  int count = 0;
  XVisualInfo* visuals = XGetVisualInfo(
      display, VisualScreenMask | VisualClassMask, &wanted, &count);
  if (visuals == NULL) return;
  int chosen = ChooseTrueColorVisual(visuals, count);
  if (chosen >= 0) {
    window->visual = visuals[chosen].visual;
    window->depth = visuals[chosen].depth;
    window->colormap = XCreateColormap(display, RootWindow(display, screen),
                                       window->visual, AllocNone);
  }
  XFree(visuals);
}

static Window CreateXWindow(Display* display, X11Window* window, int x, int y,
                            int useDefaultPosition) {
  int screen = DefaultScreen(display);
  ChooseVisual(display, screen, window);
  XSetWindowAttributes attributes;
  memset(&attributes, 0, sizeof attributes);
  attributes.event_mask = ExposureMask | StructureNotifyMask;
  // The class has no background brush, so, as on Windows, nothing is erased
  // before WM_PAINT: clearing first would cost the server a fill of the whole
  // image before every paint of it. Once painted, the background is the
  // server's copy of the picture (x11_paint.cpp).
  attributes.background_pixmap = None;
  attributes.border_pixel = 0;
  attributes.colormap = window->colormap;
  unsigned long mask = CWEventMask | CWBackPixmap | CWBorderPixel;
  if (window->colormap != None) mask |= CWColormap;
  if (useDefaultPosition) {
    x = 0;
    y = 0;
  }
  return XCreateWindow(display, RootWindow(display, screen), x, y,
                       (unsigned)window->width, (unsigned)window->height, 0,
                       window->depth, InputOutput, window->visual, mask,
                       &attributes);
}

static void SetWindowTitle(Display* display, Window xid, LPCSTR title) {
  const X11Atoms* atoms = GetX11Atoms();
  if (title == NULL) title = "";
  const unsigned char* text = (const unsigned char*)title;
  int length = (int)strlen(title);
  XChangeProperty(display, xid, atoms->netWmName, atoms->utf8String, 8,
                  PropModeReplace, text, length);
  XChangeProperty(display, xid, XA_WM_NAME, atoms->utf8String, 8,
                  PropModeReplace, text, length);
}

static void SetWindowManagerHints(Display* display, X11Window* window,
                                  WindowClass* wc, int x, int y,
                                  int useDefaultPosition) {
  XSizeHints size;
  memset(&size, 0, sizeof size);
  size.flags = PMinSize | PMaxSize;
  size.min_width = size.max_width = window->width;
  size.min_height = size.max_height = window->height;
  if (!useDefaultPosition) {
    size.flags |= PPosition;
    size.x = x;
    size.y = y;
  }
  XSetWMNormalHints(display, window->xid, &size);

  XClassHint classHint;
  classHint.res_name = wc->name;
  classHint.res_class = wc->name;
  XSetClassHint(display, window->xid, &classHint);

  Atom protocols[1] = {GetX11Atoms()->wmDeleteWindow};
  XSetWMProtocols(display, window->xid, protocols, 1);
}

static void SetWindowCursor(Display* display, Window xid, HCURSOR cursor) {
  if (cursor != (HCURSOR)&g_arrowCursorToken) return;
  if (g_arrowCursor == None)
    g_arrowCursor = XCreateFontCursor(display, XC_left_ptr);
  XDefineCursor(display, xid, g_arrowCursor);
}

HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName,
                            DWORD style, int x, int y, int width, int height,
                            HWND parent, HMENU menu, HINSTANCE instance,
                            LPVOID param) {
  (void)exStyle;
  (void)menu;
  (void)param;
  WindowClass* wc = FindWindowClass(className);
  X11Window* window = FindFreeWindowSlot();
  // Child windows are not needed here.
  if (wc == NULL || window == NULL || parent != NULL) return NULL;
  Display* display = OpenX11Display();
  if (display == NULL) return NULL;

  int useDefaultPosition = x == CW_USEDEFAULT;
  memset(window, 0, sizeof *window);
  window->width = ClampWindowSide(width);
  window->height = ClampWindowSide(height);
  window->xid = CreateXWindow(display, window, x, y, useDefaultPosition);
  // Copies from the server's picture never need exposure events.
  XGCValues values;
  memset(&values, 0, sizeof values);
  values.graphics_exposures = False;
  window->gc = XCreateGC(display, window->xid, GCGraphicsExposures, &values);
  SetWindowTitle(display, window->xid, windowName);
  SetWindowManagerHints(display, window, wc, x, y, useDefaultPosition);
  // The segment that painting sends pixels through, made and touched before
  // the window shows rather than in its first paint.
  GetShmSegment(display);
  window->proc = wc->proc;
  window->instance = instance;
  window->handle = (HWND)++g_lastWindowHandle;

  // As on Windows, the procedure hears of its window before it is shown, and
  // can refuse it.
  HWND handle = window->handle;
  if (window->proc(handle, WM_CREATE, 0, 0) == -1) {
    DestroyWindow(handle);
    return NULL;
  }
  // Do not touch a connection lost meanwhile (the window will hear of it), nor
  // a window the procedure has destroyed.
  display = GetX11Display();
  if (display == NULL || FindX11Window(handle) != window ||
      window->xid == None) {
    return handle;
  }
  if (style & WS_VISIBLE) {
    XMapWindow(display, window->xid);
    // A window that shows at once is painted at once, as UpdateWindow would
    // paint it, rather than a round trip later for the map's exposure: the
    // server draws the picture straight after mapping. Painting into an
    // image-sized copy before the map instead would make the server fill
    // that fresh memory before anything shows (about 100 ms at 7680 x 4320);
    // the copy is made once the program is idle.
    window->proc(handle, WM_PAINT, 0, 0);
  }
  display = GetX11Display();
  // Loading the cursor's font and theme takes about a millisecond, which
  // need not come before the picture.
  if (display != NULL && FindX11Window(handle) == window &&
      window->xid != None) {
    SetWindowCursor(display, window->xid, wc->cursor);
  }
  if (display != NULL) XFlush(display);
  return handle;
}

BOOL WINAPI DestroyWindow(HWND handle) {
  X11Window* window = FindX11Window(handle);
  if (window == NULL) return FALSE;
  if (window->destroying) return TRUE;
  window->destroying = 1;
  window->proc(handle, WM_DESTROY, 0, 0);

  Display* display = GetX11Display();
  if (display != NULL && window->xid != None) {
    XDestroyWindow(display, window->xid);
  }
  ForgetX11Resources(window);
  if (display != NULL) XFlush(display);
  memset(window, 0, sizeof *window);
  return TRUE;
}

LRESULT WINAPI DefWindowProcA(HWND window, UINT message, WPARAM wParam,
                              LPARAM lParam) {
  (void)wParam;
  (void)lParam;
  if (message == WM_CLOSE) DestroyWindow(window);
  return 0;
}

int WINAPI GetSystemMetrics(int index) {
  // Frame and caption are the window manager's, outside our window; no other
  // metric is asked for.
  (void)index;
  return 0;
}

LONG WINAPI GetWindowLongA(HWND handle, int index) {
  X11Window* window = FindX11Window(handle);
  if (window == NULL || index != GWL_HINSTANCE) return 0;
  return (LONG)(intptr_t)window->instance;
}

HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR cursorName) {
  if (instance == NULL && cursorName == IDC_ARROW) {
    return (HCURSOR)&g_arrowCursorToken;
  }
  return NULL;
}

void CloseWindowSystem(void) {
  Display* display = GetX11Display();
  for (int i = 0; i < kMaxX11Windows; ++i) {
    X11Window* window = &g_x11Windows[i];
    if (window->handle == NULL) continue;
    if (display != NULL && window->xid != None) {
      XDestroyWindow(display, window->xid);
    }
    ForgetX11Resources(window);
    memset(window, 0, sizeof *window);
  }
  if (display != NULL && g_arrowCursor != None) {
    XFreeCursor(display, g_arrowCursor);
  }
  g_arrowCursor = None;
  ReleaseShmSegment();
  CloseX11Display();
}
