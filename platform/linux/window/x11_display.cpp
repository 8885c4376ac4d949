#include "platform/linux/window/x11_display.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/printable_text.h"

static Display* g_display;
static int g_connectionLost;
static unsigned long g_errorCount;
static X11Atoms g_atoms;
static int g_trappedErrors;
static XErrorHandler g_handlerBeforeTrap;

static int CountX11Error(Display* display, XErrorEvent* error) {
  (void)display;
  (void)error;
  ++g_errorCount;
  return 0;
}

static int TrapX11Error(Display* display, XErrorEvent* error) {
  (void)display;
  (void)error;
  ++g_trappedErrors;
  return 0;
}

void BeginX11ErrorTrap(Display* display) {
  (void)display;
  g_trappedErrors = 0;
  g_handlerBeforeTrap = XSetErrorHandler(TrapX11Error);
}

int EndX11ErrorTrap(Display* display) {
  if (!g_connectionLost) XSync(display, False);
  XSetErrorHandler(g_handlerBeforeTrap);
  return g_trappedErrors > 0 || g_connectionLost;
}

// Xlib's own handler prints an English report; ours says it once in the
// program's language. Other connections (there are none in the program) are
// left to Xlib.
static int ReportX11ConnectionLost(Display* display) {
  if (display == g_display && !g_connectionLost) {
    g_connectionLost = 1;
    fprintf(stderr, "エラー：ディスプレイとの接続が切れました.\n");
  }
  return 0;
}

// Returning instead of exiting keeps the process alive; the window is then
// told it is destroyed, and the program ends its wait normally.
static void KeepRunningAfterConnectionLost(Display* display, void* data) {
  (void)display;
  (void)data;
  g_connectionLost = 1;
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

// Writing to a connection the server has closed raises SIGPIPE, whose
// default action would end the process before Xlib can report the loss.
static void IgnoreBrokenPipe(void) {
  struct sigaction current;
  if (sigaction(SIGPIPE, NULL, &current) != 0) return;
  if (current.sa_handler != SIG_DFL) return;
  struct sigaction ignore;
  memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, NULL);
}

Display* OpenX11Display(void) {
  if (g_display != NULL) {
    if (!g_connectionLost) return g_display;
    fprintf(stderr,
            "エラー：ウィンドウを表示できません（ディスプレイとの接続が"
            "切れています）.\n");
    return NULL;
  }
  const char* name = getenv("DISPLAY");
  if (name == NULL || name[0] == '\0') {
    ReportNoDisplay(name);
    return NULL;
  }
  Display* display = XOpenDisplay(name);
  if (display == NULL) {
    ReportNoDisplay(name);
    return NULL;
  }
  IgnoreBrokenPipe();
  XSetErrorHandler(CountX11Error);
  XSetIOErrorHandler(ReportX11ConnectionLost);
  XSetIOErrorExitHandler(display, KeepRunningAfterConnectionLost, NULL);

  char wmProtocols[] = "WM_PROTOCOLS";
  char wmDeleteWindow[] = "WM_DELETE_WINDOW";
  char netWmName[] = "_NET_WM_NAME";
  char utf8String[] = "UTF8_STRING";
  char* names[4] = {wmProtocols, wmDeleteWindow, netWmName, utf8String};
  Atom atoms[4];
  g_display = display;
  g_connectionLost = 0;
  if (!XInternAtoms(display, names, 4, False, atoms) || g_connectionLost) {
    // The server went away while we asked; the lost-connection line is out.
    return NULL;
  }
  g_atoms.wmProtocols = atoms[0];
  g_atoms.wmDeleteWindow = atoms[1];
  g_atoms.netWmName = atoms[2];
  g_atoms.utf8String = atoms[3];
  return display;
}

Display* GetX11Display(void) { return g_connectionLost ? NULL : g_display; }

const X11Atoms* GetX11Atoms(void) { return &g_atoms; }

int IsX11ConnectionLost(void) { return g_connectionLost; }

unsigned long GetX11ErrorCount(void) { return g_errorCount; }

void CloseX11Display(void) {
  // A lost connection is not touched again, not even to close it.
  if (g_display != NULL && !g_connectionLost) XCloseDisplay(g_display);
  g_display = NULL;
  g_connectionLost = 0;
  memset(&g_atoms, 0, sizeof g_atoms);
}
