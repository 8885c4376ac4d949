// The window class and the window over Xlib: one of each, as the program
// makes them. The window manager draws the frame and caption outside the X
// window, so the size asked for is the client area and the frame metrics
// are 0.
#include "platform/linux/window/x11_window.h"

#include <strings.h>
#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <cstring>

#include "platform/linux/window/band_upload.h"
#include "platform/linux/window/dib_convert.h"
#include "platform/linux/window/x11_display.h"

X11Window g_window;

static struct {
  char* name;    // the program's is a literal, so it is not copied
  WNDPROC proc;  // null: not registered
  HCURSOR cursor;
} g_class;
static int g_windowMade;
// What LoadCursorA hands out for the arrow: only its address matters.
static char g_arrowCursorToken;

ATOM WINAPI RegisterClassExA(const WNDCLASSEXA* wc) {
  if (wc == NULL || wc->cbSize != (UINT)kWndClassExSize) return 0;
  LPCSTR name = wc->lpszClassName;
  // An integer atom in place of a name is not ours to hand out.
  if (wc->lpfnWndProc == NULL || (uintptr_t)name <= 0xFFFF || name[0] == 0 ||
      g_class.proc != NULL) {
    return 0;
  }
  g_class.name = (char*)name;
  g_class.proc = wc->lpfnWndProc;
  g_class.cursor = wc->hCursor;
  return 0xC000;  // the first atom Windows hands out for a class
}

X11Window* FindX11Window(HWND handle) {
  return handle != NULL && handle == g_window.handle ? &g_window : NULL;
}

static int ClampSide(int side) {
  if (side < 1) return 1;  // X has no empty windows
  return side > kMaxDibSide ? kMaxDibSide : side;
}

// Painting needs a visual whose pixels are colours. The default one nearly
// always is; otherwise the screen's TrueColor one, with a colormap of its own:
// depth 24 first, as most programs draw on it, then the deepest below 32, 32
// last as its spare bits are usually alpha. A screen without one keeps the
// default, and painting says that it cannot show the image.
static void ChooseVisual(Display* display, int screen, X11Window* window) {
  window->visual = DefaultVisual(display, screen);
  window->depth = DefaultDepth(display, screen);
  static const int kDepths[] = {24, 30, 16, 15, 12, 8, 32};
  XVisualInfo found;
  for (int depth : kDepths) {
    if (window->visual->c_class == TrueColor) return;
    if (XMatchVisualInfo(display, screen, depth, TrueColor, &found)) {
      window->visual = found.visual;
      window->depth = found.depth;
      window->colormap = XCreateColormap(display, RootWindow(display, screen),
                                         window->visual, AllocNone);
    }
  }
}

// The frame is black around the client area (pixel 0 is black in every
// TrueColor visual). The client area has no background, as the class has no
// background brush: as on Windows, nothing is erased before WM_PAINT, which
// would cost the server a fill of the whole image before every paint of it.
static Window CreateXWindow(Display* display, const X11Window* window,
                            Window parent, int black, long events) {
  XSetWindowAttributes attributes;
  memset(&attributes, 0, sizeof attributes);
  attributes.event_mask = events;
  attributes.background_pixmap = None;
  attributes.colormap = window->colormap;
  unsigned long mask = CWEventMask | CWBorderPixel;
  mask |= black ? CWBackPixel : CWBackPixmap;
  if (window->colormap != None) mask |= CWColormap;
  return XCreateWindow(display, parent, 0, 0, (unsigned)window->width,
                       (unsigned)window->height, 0, window->depth, InputOutput,
                       window->visual, mask, &attributes);
}

static void SetWindowProperties(Display* display, Window xid, LPCSTR title,
                                int width, int height) {
  const unsigned char* text = (const unsigned char*)(title ? title : "");
  int length = (int)strlen((const char*)text);
  XChangeProperty(display, xid, g_netWmName, g_utf8String, 8, PropModeReplace,
                  text, length);
  XChangeProperty(display, xid, XA_WM_NAME, g_utf8String, 8, PropModeReplace,
                  text, length);
  XSizeHints size;
  memset(&size, 0, sizeof size);
  size.flags = PMinSize | PMaxSize;
  size.min_width = size.max_width = width;
  size.min_height = size.max_height = height;
  XSetWMNormalHints(display, xid, &size);
  XClassHint classHint = {g_class.name, g_class.name};
  XSetClassHint(display, xid, &classHint);
  XSetWMProtocols(display, xid, &g_wmDeleteWindow, 1);
}

HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName,
                            DWORD style, int x, int y, int width, int height,
                            HWND parent, HMENU menu, HINSTANCE instance,
                            LPVOID param) {
  (void)exStyle;
  (void)x;  // the window manager places it
  (void)y;
  (void)menu;
  (void)instance;
  (void)param;
  // One window, as the program makes: a second is refused, even once the
  // first has gone, and so its resources go with the connection.
  if (g_class.proc == NULL || className == NULL ||
      (uintptr_t)className <= 0xFFFF || strcasecmp(className, g_class.name) ||
      parent != NULL || g_windowMade) {
    return NULL;
  }
  g_windowMade = 1;
  Display* display = OpenX11Display();
  if (display == NULL) return NULL;

  X11Window* window = &g_window;
  memset(window, 0, sizeof *window);
  window->width = ClampSide(width);
  window->height = ClampSide(height);
  ChooseVisual(display, DefaultScreen(display), window);
  window->frame = CreateXWindow(display, window, DefaultRootWindow(display), 1,
                                StructureNotifyMask);
  window->client =
      CreateXWindow(display, window, window->frame, 0, ExposureMask);
  SetWindowProperties(display, window->frame, windowName, window->width,
                      window->height);
  // After Xlib's requests, before the shared memory's, which check the
  // connection.
  xcb_connection_t* connection = XGetXCBConnection(display);
  window->gc = xcb_generate_id(connection);
  xcb_create_gc(connection, window->gc, (xcb_drawable_t)window->client, 0,
                NULL);
  AttachSharedMemory(display);
  window->proc = g_class.proc;
  window->handle = (HWND)window;
  // Not on a connection lost meanwhile: the window will hear of it.
  display = GetX11Display();
  if (display != NULL && (style & WS_VISIBLE)) {
    XMapWindow(display, window->client);
    XMapWindow(display, window->frame);
  }
  if (display != NULL) XFlush(display);
  return window->handle;
}

void SetArrowCursor(X11Window* window) {
  Display* display = GetX11Display();
  if (display == NULL || window->frame == None || window->cursorSet) return;
  window->cursorSet = 1;
  if (g_class.cursor != (HCURSOR)&g_arrowCursorToken) return;
  // The window keeps the cursor it is given.
  Cursor arrow = XCreateFontCursor(display, XC_left_ptr);
  XDefineCursor(display, window->frame, arrow);
  XFreeCursor(display, arrow);
}

BOOL WINAPI DestroyWindow(HWND handle) {
  X11Window* window = FindX11Window(handle);
  if (window == NULL) return FALSE;
  window->proc(handle, WM_DESTROY, 0, 0);
  Display* display = GetX11Display();
  if (display != NULL && window->frame != None) {
    XDestroyWindow(display, window->frame);
    XFlush(display);
  }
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
  (void)index;  // the frame's metrics, the only ones asked for
  return 0;
}

LONG WINAPI GetWindowLongA(HWND handle, int index) {
  // Asked only for the instance with no window, which is 0 as on Windows.
  (void)handle;
  (void)index;
  return 0;
}

HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR cursorName) {
  if (instance == NULL && cursorName == IDC_ARROW) {
    return (HCURSOR)&g_arrowCursorToken;
  }
  return NULL;
}

void CloseWindowSystem(void) {
  memset(&g_window, 0, sizeof g_window);
  g_windowMade = 0;
  ReleaseSharedMemory();
  CloseX11Display();  // which frees what the window had on the server
}
