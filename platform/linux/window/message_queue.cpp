// The thread's message queue, as the program asks it: any message, removed
// as it is taken. Posted messages first, then the quit message, then what
// the X server has said, kept as flags on the window as Windows keeps its
// paint and close requests. Nothing here blocks except the bounded wait.
#include <poll.h>
#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/linux/console/console_keyboard.h"
#include "platform/linux/window/band_upload.h"
#include "platform/linux/window/x11_display.h"
#include "platform/linux/window/x11_window.h"

// The program posts one message for a key and takes one each turn.
enum { kMaxPostedMessages = 8 };
// X events read in one go at most, so a flood cannot hold a peek.
enum { kMaxEventsPerRead = 256 };

static MSG g_posted[kMaxPostedMessages];
static int g_postedCount;
// A flag rather than a message, as on Windows, so a full queue cannot lose it.
static int g_quitPending;
static int g_quitCode;

// The program reads neither the time nor the point.
static void FillMessage(MSG* msg, HWND window, UINT message, WPARAM wParam,
                        LPARAM lParam) {
  memset(msg, 0, sizeof *msg);
  msg->hwnd = window;
  msg->message = message;
  msg->wParam = wParam;
  msg->lParam = lParam;
}

static void TakeX11Event(const XEvent* event, X11Window* window) {
  if (window->handle == NULL) return;
  if (event->type == Expose && event->xexpose.window == window->client) {
    // The last of a run; the whole window is painted anyway.
    if (event->xexpose.count == 0) window->paintDue |= kPaintExposed;
  } else if (event->type == ClientMessage &&
             event->xclient.window == window->frame &&
             event->xclient.message_type == g_wmProtocols &&
             event->xclient.format == 32 &&
             (Atom)event->xclient.data.l[0] == g_wmDeleteWindow) {
    window->closeDue = 1;
  } else if (event->type == DestroyNotify &&
             event->xdestroywindow.window == window->frame &&
             window->frame != None) {
    // Our own DestroyWindow lets go first: another client destroyed it.
    window->frame = None;
    window->destroyDue = 1;
  }
}

static void ReadX11Events(void) {
  Display* display = GetX11Display();
  // XPending reads what has arrived without waiting; a lost connection
  // shows up here.
  for (int i = 0; i < kMaxEventsPerRead && display != NULL &&
                  XPending(display) > 0 && !IsX11ConnectionLost();
       ++i) {
    XEvent event;
    XNextEvent(display, &event);
    TakeX11Event(&event, &g_window);
  }
  // A window on a lost connection is told once that it is gone.
  if (IsX11ConnectionLost() && g_window.frame != None) {
    ReleaseSharedMemory();
    g_window.frame = None;
    g_window.destroyDue = 1;
  }
}

// Input before paint, as on Windows; a paint stays due until BeginPaint.
static UINT TakeWindowMessage(X11Window* window) {
  if (window->handle == NULL) return 0;
  if (window->closeDue) {
    window->closeDue = 0;
    return WM_CLOSE;
  }
  if (window->destroyDue) {
    window->destroyDue = 0;
    return WM_DESTROY;
  }
  return window->paintDue ? WM_PAINT : 0;
}

BOOL WINAPI PeekMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax,
                         UINT removeMsg) {
  // Filters and looking without taking are not asked for.
  if (msg == NULL || window != NULL || filterMin != 0 || filterMax != 0 ||
      removeMsg != PM_REMOVE) {
    return FALSE;
  }
  if (g_postedCount > 0) {
    *msg = g_posted[0];
    --g_postedCount;
    memmove(&g_posted[0], &g_posted[1], (size_t)g_postedCount * sizeof *msg);
    return TRUE;
  }
  if (g_quitPending) {
    g_quitPending = 0;
    FillMessage(msg, NULL, WM_QUIT, (WPARAM)g_quitCode, 0);
    return TRUE;
  }
  ReadX11Events();
  UINT message = TakeWindowMessage(&g_window);
  if (message == 0) return FALSE;
  FillMessage(msg, g_window.handle, message, 0, 0);
  return TRUE;
}

BOOL WINAPI PostMessageA(HWND window, UINT message, WPARAM wParam,
                         LPARAM lParam) {
  // A null window makes a thread message; any other must be ours.
  if (window != NULL && FindX11Window(window) == NULL) return FALSE;
  if (g_postedCount >= kMaxPostedMessages) return FALSE;
  FillMessage(&g_posted[g_postedCount++], window, message, wParam, lParam);
  return TRUE;
}

void WINAPI PostQuitMessage(int exitCode) {
  g_quitPending = 1;
  g_quitCode = exitCode;
}

BOOL WINAPI TranslateMessage(const MSG* msg) {
  (void)msg;  // no keyboard input comes through the window
  return FALSE;
}

LRESULT WINAPI DispatchMessageA(const MSG* msg) {
  X11Window* window = msg != NULL ? FindX11Window(msg->hwnd) : NULL;
  if (window == NULL) return 0;
  // A window whose X side has gone is destroyed by its WM_DESTROY, so the
  // procedure hears it once and the handle dies with it.
  if (msg->message == WM_DESTROY && window->frame == None) {
    DestroyWindow(msg->hwnd);
    return 0;
  }
  return window->proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

DWORD WINAPI MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles,
                                       BOOL waitAll, DWORD milliseconds,
                                       DWORD wakeMask) {
  (void)handles;
  (void)waitAll;
  (void)wakeMask;
  // There are no waitable objects here, only the queue and the keyboard.
  if (count != 0) return WAIT_FAILED;
  ReadX11Events();
  X11Window* window = &g_window;
  if (g_postedCount > 0 || g_quitPending ||
      (window->handle != NULL &&
       (window->closeDue || window->destroyDue || window->paintDue))) {
    return WAIT_OBJECT_0;
  }
  struct pollfd fds[2];
  nfds_t used = 0;
  Display* display = GetX11Display();
  if (display != NULL) fds[used++] = {ConnectionNumber(display), POLLIN, 0};
  int keyFd = ConsoleKeyWaitFd();
  if (keyFd >= 0) fds[used++] = {keyFd, POLLIN, 0};
  int timeout = milliseconds > (DWORD)INT_MAX ? -1 : (int)milliseconds;
  int ready = poll(fds, used, timeout);
  if (ready > 0) return WAIT_OBJECT_0;
  if (ready < 0 && errno != EINTR) return WAIT_FAILED;
  // A turn with nothing to do: what need not come before the picture.
  if (ready == 0 && timeout > 0 && window->handle != NULL &&
      window->frame != None) {
    SetArrowCursor(window);
    if (WantsPictureKept(window)) window->paintDue |= kPaintKeep;
  }
  return (DWORD)WAIT_TIMEOUT;
}
