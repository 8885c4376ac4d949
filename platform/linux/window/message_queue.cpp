// The thread's message queue, as the program asks it: any message, removed
// as it is taken. Posted messages first, then the quit message, then what
// the X server has said, kept as flags on the window as Windows keeps its
// paint and close requests. Nothing here blocks except the bounded wait.
#include <poll.h>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

#include "platform/linux/console/console_keyboard.h"
#include "platform/linux/window/band_upload.h"
#include "platform/linux/window/x11_display.h"
#include "platform/linux/window/x11_paint.h"
#include "platform/linux/window/x11_window.h"

// The program posts one message per key and takes one per turn.
enum { kMaxPostedMessages = 8 };
// X events read in one go at most, so a flood cannot hold a peek.
enum { kMaxEventsPerRead = 256 };

static MSG g_posted[kMaxPostedMessages];
static int g_postedCount;
// PostQuitMessage sets a flag rather than queueing, as on Windows, so the
// quit is never lost to a full queue.
static int g_quitPending;
static int g_quitCode;

static void FillMessage(MSG* msg, HWND window, UINT message, WPARAM wParam,
                        LPARAM lParam) {
  memset(msg, 0, sizeof *msg);
  msg->hwnd = window;
  msg->message = message;
  msg->wParam = wParam;
  msg->lParam = lParam;
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  msg->time =
      (DWORD)((uint64_t)now.tv_sec * 1000u + (uint64_t)now.tv_nsec / 1000000u);
}

static void TakeX11Event(const XEvent* event) {
  X11Window* window = &g_window;
  if (window->handle == NULL) return;
  switch (event->type) {
    case Expose:
      // The last of a run of exposures; the whole window is painted anyway.
      if (event->xexpose.window == window->client &&
          event->xexpose.count == 0) {
        window->paintDue |= kPaintExposed;
      }
      return;
    case ClientMessage:
      if (event->xclient.window == window->frame &&
          event->xclient.message_type == g_wmProtocols &&
          event->xclient.format == 32 &&
          (Atom)event->xclient.data.l[0] == g_wmDeleteWindow) {
        window->closeDue = 1;
      }
      return;
    case DestroyNotify:
      // Our own DestroyWindow has already let go of the window, so this one
      // was destroyed by another client.
      if (event->xdestroywindow.window == window->frame &&
          window->frame != None && !window->destroying) {
        ForgetX11Resources(window);
        window->destroyDue = 1;
      }
      return;
    default:
      return;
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
    TakeX11Event(&event);
  }
  // A window on a lost connection is told once that it is gone.
  if (IsX11ConnectionLost() && g_window.frame != None) {
    ReleaseSharedMemory();
    ForgetX11Resources(&g_window);
    g_window.destroyDue = 1;
  }
}

// What the window has to say, in the order Windows says it: input before
// paint; a paint stays due until BeginPaint takes it.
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
  // No keyboard input comes through the window here.
  (void)msg;
  return FALSE;
}

LRESULT WINAPI DispatchMessageA(const MSG* msg) {
  if (msg == NULL) return 0;
  X11Window* window = FindX11Window(msg->hwnd);
  if (window == NULL) return 0;
  // A window whose X side has gone is destroyed by its WM_DESTROY, so the
  // procedure hears it once and the handle dies with it.
  if (msg->message == WM_DESTROY && window->frame == None) {
    DestroyWindow(msg->hwnd);
    return 0;
  }
  return window->proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

// A wait that ran out with nothing arriving: the window may finish what
// need not come before its picture.
static void TakeIdleTurn(X11Window* window) {
  if (window->handle == NULL || window->frame == None) return;
  SetArrowCursor(window);
  if (WantsPictureKept(window)) window->paintDue |= kPaintKeep;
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
  if (ready == 0 || errno == EINTR) {
    if (ready == 0 && timeout > 0) TakeIdleTurn(window);
    return (DWORD)WAIT_TIMEOUT;
  }
  return WAIT_FAILED;
}
