// The thread's message queue: posted messages first, then the quit message,
// then what the X server has to say, turned into window messages as they
// are asked for. Nothing here blocks except the bounded wait.
#include <poll.h>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

#include "platform/linux/console/console_keyboard.h"
#include "platform/linux/window/shm_segment.h"
#include "platform/linux/window/x11_display.h"
#include "platform/linux/window/x11_window.h"

enum { kMaxPostedMessages = 1024 };
enum { kMaxInputMessages = 64 };
// X events read in one go at most, so a flood cannot hold a peek.
enum { kMaxEventsPerRead = 256 };
// MsgWaitForMultipleObjects' "no time limit".
static const DWORD kWaitForever = 0xFFFFFFFFu;

static MSG g_postedMessages[kMaxPostedMessages];
static int g_postedCount;
static MSG g_inputMessages[kMaxInputMessages];
static int g_inputCount;
// PostQuitMessage sets a flag rather than queueing, as on Windows, so the
// quit is never lost to a full queue.
static int g_quitPending;
static int g_quitCode;

static DWORD ReadMessageTime(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (DWORD)((uint64_t)now.tv_sec * 1000u +
                 (uint64_t)now.tv_nsec / 1000000u);
}

static void FillMessage(MSG* msg, HWND window, UINT message, WPARAM wParam,
                        LPARAM lParam) {
  memset(msg, 0, sizeof *msg);
  msg->hwnd = window;
  msg->message = message;
  msg->wParam = wParam;
  msg->lParam = lParam;
  msg->time = ReadMessageTime();
}

static int AppendMessage(MSG* list, int* count, int capacity, HWND window,
                         UINT message, WPARAM wParam, LPARAM lParam) {
  if (*count >= capacity) return 0;
  FillMessage(&list[*count], window, message, wParam, lParam);
  ++*count;
  return 1;
}

static int IsInRange(UINT message, UINT filterMin, UINT filterMax) {
  if (filterMin == 0 && filterMax == 0) return 1;
  return filterMin <= message && message <= filterMax;
}

// A window filter of -1 asks for thread messages only, as on Windows.
static int FindMessage(const MSG* list, int count, HWND window, UINT filterMin,
                       UINT filterMax) {
  for (int i = 0; i < count; ++i) {
    const MSG* msg = &list[i];
    if (window == (HWND)-1 && msg->hwnd != NULL) continue;
    if (window != NULL && window != (HWND)-1 && msg->hwnd != window) continue;
    if (IsInRange(msg->message, filterMin, filterMax)) return i;
  }
  return -1;
}

static void TakeMessage(MSG* list, int* count, int index, MSG* msg,
                        int remove) {
  *msg = list[index];
  if (!remove) return;
  memmove(&list[index], &list[index + 1],
          (size_t)(*count - index - 1) * sizeof list[0]);
  --*count;
}

static int HasUnreportedLoss(void) {
  if (!IsX11ConnectionLost()) return 0;
  for (int i = 0; i < kMaxX11Windows; ++i) {
    if (g_x11Windows[i].handle != NULL && g_x11Windows[i].xid != None) {
      return 1;
    }
  }
  return 0;
}

// Every window that was on a lost connection is told once that it is gone.
static void ReportLostConnection(void) {
  if (!IsX11ConnectionLost()) return;
  ReleaseShmSegment();
  for (int i = 0; i < kMaxX11Windows; ++i) {
    X11Window* window = &g_x11Windows[i];
    if (window->handle == NULL || window->xid == None) continue;
    if (!AppendMessage(g_inputMessages, &g_inputCount, kMaxInputMessages,
                       window->handle, WM_DESTROY, 0, 0)) {
      return;  // the rest next time
    }
    ForgetX11Resources(window);
  }
}

static void QueueInput(HWND window, UINT message) {
  AppendMessage(g_inputMessages, &g_inputCount, kMaxInputMessages, window,
                message, 0, 0);
}

static void QueueX11Event(const XEvent* event) {
  const X11Atoms* atoms = GetX11Atoms();
  X11Window* window;
  switch (event->type) {
    case Expose:
      window = FindX11WindowByXid(event->xexpose.window);
      if (window == NULL) return;
      // The event's serial is the last request of ours the server had
      // handled when it exposed the part. A part exposed before the picture
      // was last drawn whole into the window (the map's own exposure) shows
      // it already: nothing to paint.
      if (event->xexpose.serial < window->drawnWholeSince) return;
      // The server filled the part from the background before telling us,
      // which shows the picture only from backgroundSince on.
      if (window->backgroundSince == 0 ||
          event->xexpose.serial < window->backgroundSince) {
        window->staleExposure = 1;
      }
      // The last of a run of exposures; the whole window is painted anyway.
      if (event->xexpose.count == 0) QueueInput(window->handle, WM_PAINT);
      return;
    case ClientMessage:
      window = FindX11WindowByXid(event->xclient.window);
      if (window != NULL && event->xclient.message_type == atoms->wmProtocols &&
          event->xclient.format == 32 &&
          (Atom)event->xclient.data.l[0] == atoms->wmDeleteWindow) {
        QueueInput(window->handle, WM_CLOSE);
      }
      return;
    case DestroyNotify:
      // Our own DestroyWindow has already let go of the window, so this one
      // was destroyed by another client.
      window = FindX11WindowByXid(event->xdestroywindow.window);
      if (window != NULL && !window->destroying) {
        ForgetX11Resources(window);
        QueueInput(window->handle, WM_DESTROY);
      }
      return;
    default:
      return;
  }
}

static void ReadX11Events(void) {
  Display* display = GetX11Display();
  for (int i = 0; i < kMaxEventsPerRead && display != NULL; ++i) {
    if (g_inputCount >= kMaxInputMessages) break;
    // XPending reads what has arrived without waiting; a lost connection
    // shows up here.
    if (XPending(display) <= 0 || IsX11ConnectionLost()) break;
    XEvent event;
    XNextEvent(display, &event);
    QueueX11Event(&event);
    display = GetX11Display();
  }
  ReportLostConnection();
}

// As Windows makes WM_PAINT only when nothing else is queued, so is the one
// that makes a window's server copy, and only after a whole idle wait since
// the picture was drawn.
static BOOL PeekCopyPaint(MSG* msg, HWND filter, UINT filterMin, UINT filterMax,
                          int remove) {
  if (filter == (HWND)-1 || !IsInRange(WM_PAINT, filterMin, filterMax)) {
    return FALSE;
  }
  for (int i = 0; i < kMaxX11Windows; ++i) {
    X11Window* window = &g_x11Windows[i];
    if (window->handle == NULL || window->xid == None) continue;
    if (filter != NULL && window->handle != filter) continue;
    if (!window->copyDue || !window->copyIdle) continue;
    FillMessage(msg, window->handle, WM_PAINT, 0, 0);
    if (remove) {
      window->copyIdle = 0;
      window->copyPaint = 1;
    }
    return TRUE;
  }
  return FALSE;
}

BOOL WINAPI PeekMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax,
                         UINT removeMsg) {
  if (msg == NULL) return FALSE;
  int remove = (removeMsg & PM_REMOVE) != 0;
  // A copy paint taken earlier and not dispatched is not this one.
  for (int i = 0; i < kMaxX11Windows; ++i) g_x11Windows[i].copyPaint = 0;
  int index = FindMessage(g_postedMessages, g_postedCount, window, filterMin,
                          filterMax);
  if (index >= 0) {
    TakeMessage(g_postedMessages, &g_postedCount, index, msg, remove);
    return TRUE;
  }
  if (g_quitPending && IsInRange(WM_QUIT, filterMin, filterMax)) {
    FillMessage(msg, NULL, WM_QUIT, (WPARAM)g_quitCode, 0);
    if (remove) g_quitPending = 0;
    return TRUE;
  }
  index =
      FindMessage(g_inputMessages, g_inputCount, window, filterMin, filterMax);
  if (index < 0) {
    ReadX11Events();
    index = FindMessage(g_inputMessages, g_inputCount, window, filterMin,
                        filterMax);
  }
  if (index < 0)
    return PeekCopyPaint(msg, window, filterMin, filterMax, remove);
  TakeMessage(g_inputMessages, &g_inputCount, index, msg, remove);
  return TRUE;
}

BOOL WINAPI PostMessageA(HWND window, UINT message, WPARAM wParam,
                         LPARAM lParam) {
  // A null window makes a thread message; any other must be one of ours.
  if (window != NULL && FindX11Window(window) == NULL) return FALSE;
  return AppendMessage(g_postedMessages, &g_postedCount, kMaxPostedMessages,
                       window, message, wParam, lParam);
}

void WINAPI PostQuitMessage(int exitCode) {
  g_quitPending = 1;
  g_quitCode = exitCode;
}

BOOL WINAPI TranslateMessage(const MSG* msg) {
  // No keyboard input comes through windows here.
  (void)msg;
  return FALSE;
}

LRESULT WINAPI DispatchMessageA(const MSG* msg) {
  if (msg == NULL) return 0;
  X11Window* window = FindX11Window(msg->hwnd);
  if (window == NULL) return 0;
  // A window whose X side has gone is destroyed by its WM_DESTROY, so the
  // procedure hears it once and the handle dies with it.
  if (msg->message == WM_DESTROY && window->xid == None) {
    DestroyWindow(msg->hwnd);
    return 0;
  }
  return window->proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

static int HasMessageReady(void) {
  if (g_postedCount > 0 || g_quitPending || g_inputCount > 0) return 1;
  if (HasUnreportedLoss()) return 1;
  Display* display = GetX11Display();
  if (display == NULL) return 0;
  if (XPending(display) > 0) return 1;
  return HasUnreportedLoss();
}

// A wait that ran out with nothing arriving: the windows whose server copy
// is due may make it now.
static void MarkIdleWindows(void) {
  for (int i = 0; i < kMaxX11Windows; ++i) {
    X11Window* window = &g_x11Windows[i];
    if (window->handle != NULL && window->copyDue) window->copyIdle = 1;
  }
}

DWORD WINAPI MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles,
                                       BOOL waitAll, DWORD milliseconds,
                                       DWORD wakeMask) {
  (void)handles;
  (void)waitAll;
  (void)wakeMask;
  // There are no waitable objects here, only the queue and the keyboard.
  if (count != 0) return WAIT_FAILED;
  if (HasMessageReady()) return (DWORD)WAIT_OBJECT_0 + count;

  struct pollfd fds[2];
  nfds_t used = 0;
  Display* display = GetX11Display();
  if (display != NULL) {
    fds[used].fd = ConnectionNumber(display);
    fds[used].events = POLLIN;
    fds[used].revents = 0;
    ++used;
  }
  int keyFd = ConsoleKeyWaitFd();
  if (keyFd >= 0) {
    fds[used].fd = keyFd;
    fds[used].events = POLLIN;
    fds[used].revents = 0;
    ++used;
  }
  int timeout = milliseconds == kWaitForever    ? -1
                : milliseconds > (DWORD)INT_MAX ? INT_MAX
                                                : (int)milliseconds;
  int ready = poll(fds, used, timeout);
  if (ready > 0) return (DWORD)WAIT_OBJECT_0 + count;
  if (ready == 0) {
    if (timeout > 0) MarkIdleWindows();
    return (DWORD)WAIT_TIMEOUT;
  }
  if (errno == EINTR) return (DWORD)WAIT_TIMEOUT;
  return WAIT_FAILED;
}
