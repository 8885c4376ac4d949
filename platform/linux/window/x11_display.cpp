#include "platform/linux/window/x11_display.h"

#include <X11/Xlib-xcb.h>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/printable_text.h"

Atom g_wmProtocols;
Atom g_wmDeleteWindow;
Atom g_netWmName;
Atom g_utf8String;

static Display* g_display;
static int g_connectionLost;
static int g_opening;
static jmp_buf g_openingLost;
static unsigned long g_errorCount;
// The program loses one at most; tests lose more.
enum { kMaxLostDisplays = 32 };
static Display* g_lostDisplays[kMaxLostDisplays];
static unsigned g_lostCount;

static int CountX11Error(Display* display, XErrorEvent* error) {
  (void)display;
  (void)error;
  ++g_errorCount;
  return 0;
}

// Says once that the connection is lost, and stops every use of it.
static void NoteX11ConnectionLost(void) {
  if (g_connectionLost) return;
  g_connectionLost = 1;
  fprintf(stderr, "エラー：ディスプレイとの接続が切れました.\n");
}

// Returning instead of exiting keeps the process alive; the window is then
// told it is destroyed, and the program ends its wait normally.
static void KeepRunningAfterConnectionLost(Display* display, void* data) {
  (void)display;
  (void)data;
}

// Xlib's own handler prints an English report and its exit handler ends the
// process; ours says it once in the program's language. Inside XOpenDisplay,
// before the display is ours to give an exit handler, this leaves the open
// instead: the display is kept and never used again. Other connections
// (there are none in the program) are left as they are.
static int OnX11ConnectionLost(Display* display) {
  if (g_opening) {
    g_display = display;
    g_connectionLost = 1;
    longjmp(g_openingLost, 1);
  }
  if (display == g_display) NoteX11ConnectionLost();
  return 0;
}

static void ReportNoDisplay(const char* name) {
  if (name == NULL || name[0] == '\0') {
    fprintf(stderr,
            "エラー：ウィンドウを表示できません（環境変数 DISPLAY "
            "が設定されていません）.\n");
    return;
  }
  char printable[128];
  // The name comes from the environment: one line, of bounded length.
  CopyPrintableText(name, strlen(name), printable, sizeof printable);
  fprintf(stderr,
          "エラー：ウィンドウを表示できません（ディスプレイ \"%s\" "
          "を開けません）.\n",
          printable);
}

Display* OpenX11Display(void) {
  const char* name = getenv("DISPLAY");
  if (name == NULL || name[0] == '\0') {
    ReportNoDisplay(name);
    return NULL;
  }
  // Writing to a connection the server has closed raises SIGPIPE, whose
  // default action would end the process before Xlib can report the loss.
  signal(SIGPIPE, SIG_IGN);
  XSetErrorHandler(CountX11Error);
  // Before the open, which makes requests of its own.
  XSetIOErrorHandler(OnX11ConnectionLost);
  g_connectionLost = 0;
  char protocols[] = "WM_PROTOCOLS";
  char deleteWindow[] = "WM_DELETE_WINDOW";
  char netWmName[] = "_NET_WM_NAME";
  char utf8String[] = "UTF8_STRING";
  char* names[4] = {protocols, deleteWindow, netWmName, utf8String};
  Atom atoms[4];
  g_opening = 1;
  if (setjmp(g_openingLost) == 0) {
    g_display = XOpenDisplay(name);
    if (g_display != NULL && !XInternAtoms(g_display, names, 4, False, atoms)) {
      g_connectionLost = 1;
    }
  }
  g_opening = 0;
  if (g_display == NULL || g_connectionLost) {
    ReportNoDisplay(name);
    return NULL;
  }
  XSetIOErrorExitHandler(g_display, KeepRunningAfterConnectionLost, NULL);
  g_wmProtocols = atoms[0];
  g_wmDeleteWindow = atoms[1];
  g_netWmName = atoms[2];
  g_utf8String = atoms[3];
  return g_display;
}

Display* GetX11Display(void) { return g_connectionLost ? NULL : g_display; }

int IsX11ConnectionLost(void) { return g_connectionLost; }

int IsXcbConnectionKept(Display* display) {
  if (xcb_connection_has_error(XGetXCBConnection(display))) {
    NoteX11ConnectionLost();
  }
  return !g_connectionLost;
}

unsigned long GetX11ErrorCount(void) { return g_errorCount; }

void CloseX11Display(void) {
  // A lost connection is not touched again, not even to close it; it is
  // kept, so that what Xlib holds for it is not lost either.
  if (g_display != NULL && !g_connectionLost) XCloseDisplay(g_display);
  if (g_display != NULL && g_connectionLost) {
    g_lostDisplays[g_lostCount++ % kMaxLostDisplays] = g_display;
  }
  g_display = NULL;
  g_connectionLost = 0;
}
