// A private X server per test, a second client that watches from outside,
// and a window procedure that writes down what it is told.
#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"
#include <X11/Xlib.h>

struct XvfbServer {
  pid_t pid;
  char name[32];  // ":N"
};

// How the private server is set up besides its depth.
enum XvfbVariant {
  kXvfbPlain,
  kXvfbNoShm,    // without the MIT-SHM extension
  kXvfbOwnIpc,   // in IPC and user namespaces of its own: it sees no segment
                 // of ours, so attaching one fails as on a sandboxed server
  kXvfbTcpOnly,  // reached over TCP, as a remote display is
};

// Starts Xvfb on a free display with one 1024x768 screen of the given depth.
// 1 once it accepts connections, 0 if it did not start within a few seconds.
// server->name is what DISPLAY should say.
int StartXvfb(int depth, XvfbServer* server);
int StartXvfbVariant(int depth, XvfbVariant variant, XvfbServer* server);

// Painting's shared memory that this process made and still has: System V
// segments that exist, and mappings of its memory files.
int CountOwnShmSegments(void);
// System V segments that process pid made and that still exist.
int CountSystemVSegmentsOf(pid_t pid);
// The mappings of our memory files that another process (the server) holds.
int CountMemoryFileMappings(pid_t pid);
// True once the server holds none of them, within timeoutMs.
bool WaitForServerToLetGo(const XvfbServer* server, int timeoutMs);
void StopXvfb(XvfbServer* server);

// Everything written to file descriptor 2 between the two calls.
struct StderrCapture {
  int saved;
  FILE* file;
};
void BeginStderrCapture(StderrCapture* capture);
std::string EndStderrCapture(StderrCapture* capture);

// What the test window procedure has seen.
struct WindowLog {
  std::vector<UINT> messages;
  int quitCount;
  WPARAM quitCode;
  int paintResult;  // what SetDIBitsToDevice returned on the last WM_PAINT
  const BITMAPINFO* paintInfo;  // the DIB painted on WM_PAINT, if any
  const void* paintBits;
};
extern WindowLog g_windowLog;

int CountLogged(UINT message);

// A window created visible is painted for the map's exposure, and, once it
// shows a picture and the loop has waited a turn with nothing to do, once
// more to make the server's copy of it, which is then the window's
// background.
bool HasPainted(void);
bool HasKeptPicture(void);

// Like the program's own: quits on WM_DESTROY, paints the DIB in
// g_windowLog, and leaves the rest to DefWindowProcA.
LRESULT CALLBACK RecordingWindowProc(HWND window, UINT message, WPARAM wParam,
                                     LPARAM lParam);

// Registers the class "TEST" with RecordingWindowProc, once per process.
int RegisterTestClass(void);

HWND CreateTestWindow(int width, int height, DWORD style);

// Runs the message loop until done() holds; false after timeoutMs.
bool PumpMessagesUntil(bool (*done)(void), int timeoutMs);

// Takes every message still queued, so the next test starts empty.
void DrainMessages(void);

// The X window behind one of our handles: the frame, whose contents include
// the client area's.
Window XidOf(HWND window);

// A server of its own for each test, and a second connection to it.
class XvfbTest : public ::testing::Test {
 protected:
  explicit XvfbTest(int depth = 24) : depth_(depth) {}
  void SetUp() override;
  void TearDown() override;
  void StartServer(int depth);

  int depth_;
  XvfbVariant variant_ = kXvfbPlain;
  XvfbServer server_ = {};
  Display* observer_ = nullptr;
};
