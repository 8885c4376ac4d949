// Windows on a private Xvfb, watched from a second connection.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/linux/window/x11_display.h"
#include "platform/linux/window/x11_window.h"
#include "xvfb_fixture.h"
#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace {

// An upper limit, not a delay: the pump returns as soon as its condition holds, so a passing test
// spends only the time it needs.
const int kPumpTimeoutMs = 5000;

// Turns true only once PumpMessagesUntil itself takes WM_QUIT off the queue. DrainMessages throws
// messages away uncounted, so draining a quit first would leave this false.
bool HasQuit(void) { return g_windowLog.quitCount > 0; }

// Returns a marker text in place of the value on failure, so that the mismatch shows in the
// caller's EXPECT_EQ. The length 1024 counts 32-bit units, so at most 4096 bytes are read.
std::string ReadUtf8Property(Display* display, Window xid, const char* name) {
  Atom property = XInternAtom(display, name, False);
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = NULL;
  std::string text = "<missing>";
  // AnyPropertyType makes the server hand over the value whatever its type, which lets a wrongly
  // typed property be told from an absent one. An absent property still yields Success, but with
  // null data.
  if (XGetWindowProperty(display, xid, property, 0, 1024, False,
                         AnyPropertyType, &type, &format, &count, &after,
                         &data) == Success &&
      data != NULL) {
    text = type == utf8 && format == 8 ? std::string((char*)data, count)
                                       : "<not UTF8_STRING>";
  }
  if (data != NULL) XFree(data);
  return text;
}

// Asks the root for its children instead of querying xid itself, which would raise BadWindow once
// the window is gone. Only direct children are listed, so this relies on no window manager having
// reparented the window.
bool IsChildOfRoot(Display* display, Window xid) {
  Window root, parent, *children = NULL;
  unsigned count = 0;
  XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children,
             &count);
  bool found = false;
  for (unsigned i = 0; i < count; ++i) found = found || children[i] == xid;
  if (children != NULL) XFree(children);
  return found;
}

// Another client asks the window to close, as a window manager's close box
// does.
void SendDeleteWindow(Display* display, Window xid) {
  XEvent event;
  memset(&event, 0, sizeof event);
  event.xclient.type = ClientMessage;
  event.xclient.window = xid;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] =
      (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server sends the event to the client that created the window,
  // whatever that client selected. The XSync then makes sure the server has handled the request
  // before the test starts to wait for its effect.
  XSendEvent(display, xid, False, NoEventMask, &event);
  XSync(display, False);
}

// Every line of an error report: begins "エラー：", ends with ".\n".
std::vector<std::string> SplitErrorLines(const std::string& text) {
  // Each piece keeps its newline, hence the + 1. A last line without one is cut at the end of the
  // text and then fails the ending check. Empty text gives an empty vector and checks nothing, so
  // callers test the count as well.
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start + 1));
    start = end + 1;
  }
  for (const std::string& line : lines) {
    EXPECT_EQ(line.rfind("エラー：", 0), 0u) << line;
    EXPECT_GE(line.size(), 2u);
    EXPECT_EQ(line.substr(line.size() - 2), ".\n") << line;
  }
  return lines;
}

using X11WindowTest = XvfbTest;

TEST_F(X11WindowTest, ClientAreaIsTheImageSizeWithFixedSizeAndTitle) {
  // Sized as the program sizes its window for a 4 x 2 image.
  unsigned long errors = GetX11ErrorCount();
  int width = 4 + 2 * GetSystemMetrics(SM_CXDLGFRAME);
  int height =
      2 + 2 * GetSystemMetrics(SM_CYDLGFRAME) + GetSystemMetrics(SM_CYCAPTION);
  ASSERT_TRUE(RegisterTestClass());
  HWND window = CreateWindowExA(
      0, "TEST", "表示ウィンドウ", WS_VISIBLE | WS_SYSMENU, CW_USEDEFAULT,
      CW_USEDEFAULT, width, height, NULL, NULL, NULL, NULL);
  ASSERT_NE(window, (HWND)NULL);
  // The paint comes with the map's exposure.
  ASSERT_TRUE(PumpMessagesUntil(HasPainted, kPumpTimeoutMs));

  Window xid = XidOf(window);
  // The two connections are separate request streams: without this round trip the server could
  // answer the observer before it has carried out our own requests.
  XSync(GetX11Display(), False);
  XWindowAttributes attributes;
  ASSERT_TRUE(XGetWindowAttributes(observer_, xid, &attributes));
  EXPECT_EQ(attributes.width, 4);
  EXPECT_EQ(attributes.height, 2);
  EXPECT_EQ(attributes.map_state, IsViewable);

  // Equal minimum and maximum sizes are how an X client asks for a window that cannot be resized.
  // The position flags must stay clear because CW_USEDEFAULT names no position.
  XSizeHints hints;
  long supplied;
  ASSERT_TRUE(XGetWMNormalHints(observer_, xid, &hints, &supplied));
  EXPECT_EQ(hints.flags & (PMinSize | PMaxSize), PMinSize | PMaxSize);
  EXPECT_EQ(hints.min_width, 4);
  EXPECT_EQ(hints.max_width, 4);
  EXPECT_EQ(hints.min_height, 2);
  EXPECT_EQ(hints.max_height, 2);
  EXPECT_EQ(hints.flags & (PPosition | USPosition), 0);

  EXPECT_EQ(ReadUtf8Property(observer_, xid, "_NET_WM_NAME"), "表示ウィンドウ");
  // The older property has to be UTF8_STRING too: the Latin-1 STRING type could not hold this
  // title.
  EXPECT_EQ(ReadUtf8Property(observer_, xid, "WM_NAME"), "表示ウィンドウ");
  XClassHint classHint;
  ASSERT_TRUE(XGetClassHint(observer_, xid, &classHint));
  EXPECT_STREQ(classHint.res_name, "TEST");
  EXPECT_STREQ(classHint.res_class, "TEST");
  XFree(classHint.res_name);
  XFree(classHint.res_class);

  Atom* protocols = NULL;
  int count = 0;
  ASSERT_TRUE(XGetWMProtocols(observer_, xid, &protocols, &count));
  ASSERT_EQ(count, 1);
  EXPECT_EQ(protocols[0], XInternAtom(observer_, "WM_DELETE_WINDOW", False));
  XFree(protocols);

  // One window, as the program makes, even once it has gone; without
  // WS_VISIBLE it waits unmapped.
  EXPECT_EQ(CreateTestWindow(8, 8, WS_SYSMENU), (HWND)NULL);
  ASSERT_TRUE(DestroyWindow(window));
  EXPECT_EQ(CreateTestWindow(8, 8, WS_SYSMENU), (HWND)NULL);
  // Destroying the window did not lift the one-window limit, but closing the window system does.
  // The display is fetched again below because the earlier connection has been closed.
  CloseWindowSystem();
  HWND hidden = CreateTestWindow(8, 8, WS_SYSMENU);
  ASSERT_NE(hidden, (HWND)NULL);
  XSync(GetX11Display(), False);
  ASSERT_TRUE(XGetWindowAttributes(observer_, XidOf(hidden), &attributes));
  EXPECT_EQ(attributes.map_state, IsUnmapped);
  EXPECT_EQ(GetX11ErrorCount(), errors);
}

// X rejects a window of zero width or height with BadValue, so a 0 x 0 request has to become a 1 x
// 1 window. The empty image checks that painting copes with having no pixels.
TEST_F(X11WindowTest, ZeroSizeWindowMakesNoXError) {
  unsigned long errors = GetX11ErrorCount();
  BITMAPINFOHEADER empty = {};
  empty.biSize = 40;
  empty.biPlanes = 1;
  empty.biBitCount = 32;
  BYTE noPixels[4] = {};
  g_windowLog.paintInfo = (const BITMAPINFO*)&empty;
  g_windowLog.paintBits = noPixels;
  // Starts at a value the draw is not expected to return, so a 0 afterwards shows that the
  // WM_PAINT handler really ran it.
  g_windowLog.paintResult = -1;

  HWND window = CreateTestWindow(0, 0, WS_VISIBLE | WS_SYSMENU);
  ASSERT_NE(window, (HWND)NULL);
  ASSERT_TRUE(PumpMessagesUntil(HasPainted, kPumpTimeoutMs));
  EXPECT_EQ(g_windowLog.paintResult, 0);  // nothing drawn
  XSync(GetX11Display(), False);
  EXPECT_EQ(GetX11ErrorCount(), errors);

  XWindowAttributes attributes;
  ASSERT_TRUE(XGetWindowAttributes(observer_, XidOf(window), &attributes));
  EXPECT_EQ(attributes.width, 1);
  EXPECT_EQ(attributes.height, 1);
}

TEST_F(X11WindowTest, PostedMessageReachesTheWindowProcedure) {
  HWND window = CreateTestWindow(4, 2, WS_VISIBLE);
  ASSERT_NE(window, (HWND)NULL);
  // Removes what creating the window queued, so that the next message peeked is the posted one.
  DrainMessages();
  // The two arguments can be told apart in the answer: RecordingWindowProc returns wParam * 100 +
  // lParam, so 7 and 9 give 709, while swapped they would give 907.
  ASSERT_TRUE(PostMessageA(window, 0x0400, 7, 9));
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, window);
  EXPECT_EQ(msg.message, 0x0400u);
  // The procedure's answer comes back from the dispatch.
  EXPECT_EQ(DispatchMessageA(&msg), 709);
  // A posted WM_DESTROY is only a message: the window stays.
  ASSERT_TRUE(PostMessageA(window, WM_DESTROY, 0, 0));
  // The quit arrives because the procedure answers any WM_DESTROY with PostQuitMessage. It
  // therefore proves delivery, not destruction, and the record and the server's window are checked
  // separately.
  ASSERT_TRUE(PumpMessagesUntil(HasQuit, kPumpTimeoutMs));
  EXPECT_NE(FindX11Window(window), (X11Window*)NULL);
  EXPECT_TRUE(IsChildOfRoot(observer_, XidOf(window)));
}

// Follows the whole chain: the client message becomes WM_CLOSE, the default procedure destroys the
// window, WM_DESTROY reaches the recording procedure, and that posts the quit.
TEST_F(X11WindowTest, CloseRequestDestroysTheWindowAndQuits) {
  HWND window = CreateTestWindow(4, 2, WS_VISIBLE | WS_SYSMENU);
  ASSERT_NE(window, (HWND)NULL);
  // Must be read now, since XidOf gives None once the window's record has gone.
  Window xid = XidOf(window);
  ASSERT_TRUE(PumpMessagesUntil(HasPainted, kPumpTimeoutMs));
  unsigned long errors = GetX11ErrorCount();

  SendDeleteWindow(observer_, xid);
  ASSERT_TRUE(PumpMessagesUntil(HasQuit, kPumpTimeoutMs));
  EXPECT_EQ(CountLogged(WM_CLOSE), 1);
  EXPECT_EQ(CountLogged(WM_DESTROY), 1);
  EXPECT_EQ(g_windowLog.quitCode, (WPARAM)0);
  // Our destroy request was only flushed: the server may not have carried
  // it out before it answers another client.
  XSync(GetX11Display(), False);
  EXPECT_FALSE(IsChildOfRoot(observer_, xid));
  // Gone for good: a second destroy fails, and painting finds nothing.
  EXPECT_FALSE(DestroyWindow(window));
  PAINTSTRUCT paint;
  EXPECT_EQ(BeginPaint(window, &paint), (HDC)NULL);
  XSync(GetX11Display(), False);
  EXPECT_EQ(GetX11ErrorCount(), errors);
}

TEST_F(X11WindowTest, DefaultCloseSendsDestroyAtOnceAndOnlyOnce) {
  HWND window = CreateTestWindow(4, 2, WS_VISIBLE | WS_SYSMENU);
  ASSERT_NE(window, (HWND)NULL);
  Window xid = XidOf(window);
  ASSERT_TRUE(PumpMessagesUntil(HasPainted, kPumpTimeoutMs));

  // Called directly, without the queue, so whatever is logged by the next line was sent from
  // inside this call.
  EXPECT_EQ(DefWindowProcA(window, WM_CLOSE, 0, 0), 0);
  // Sent, not posted: the procedure has it before DefWindowProcA returns.
  EXPECT_EQ(CountLogged(WM_DESTROY), 1);
  EXPECT_EQ(FindX11Window(window), (X11Window*)NULL);
  // Our destroy request was only flushed: the server may not have carried
  // it out before it answers another client.
  XSync(GetX11Display(), False);
  EXPECT_FALSE(IsChildOfRoot(observer_, xid));

  // The server's DestroyNotify for it must not make a second WM_DESTROY.
  XSync(GetX11Display(), False);
  ASSERT_TRUE(PumpMessagesUntil(HasQuit, kPumpTimeoutMs));
  // Allows up to 100 ms in rounds of 20 ms for late events to be read from the connection.
  for (int i = 0; i < 5; ++i) {
    MsgWaitForMultipleObjects(0, NULL, FALSE, 20, QS_ALLINPUT);
    DrainMessages();
  }
  EXPECT_EQ(CountLogged(WM_DESTROY), 1);
}

TEST_F(X11WindowTest, WindowDestroyedByAnotherClientGetsDestroy) {
  HWND window = CreateTestWindow(4, 2, WS_VISIBLE | WS_SYSMENU);
  ASSERT_NE(window, (HWND)NULL);
  ASSERT_TRUE(PumpMessagesUntil(HasPainted, kPumpTimeoutMs));
  unsigned long errors = GetX11ErrorCount();

  // The observer's XSync guarantees that the window is gone on the server before we draw, while
  // our side still holds its record because no messages have been pumped since.
  XDestroyWindow(observer_, XidOf(window));
  XSync(observer_, False);
  // Drawing on it before we hear of it is a protocol error, not our end.
  BITMAPINFOHEADER header = {};
  header.biSize = 40;
  header.biWidth = 4;
  header.biHeight = 2;
  header.biPlanes = 1;
  header.biBitCount = 32;
  BYTE pixels[4 * 2 * 4] = {};
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  ASSERT_NE(dc, (HDC)NULL);
  // The call reports both rows as drawn although the window no longer exists: X requests are
  // asynchronous, and the error comes back only with the XSync below.
  EXPECT_EQ(SetDIBitsToDevice(dc, 0, 0, 4, 2, 0, 0, 0, 2, pixels,
                              (const BITMAPINFO*)&header, DIB_RGB_COLORS),
            2);
  EndPaint(window, &paint);
  XSync(GetX11Display(), False);
  // Shows that the draw did hit the dead window; otherwise the test would not have exercised this
  // case.
  EXPECT_GT(GetX11ErrorCount(), errors);

  ASSERT_TRUE(PumpMessagesUntil(HasQuit, kPumpTimeoutMs));
  EXPECT_EQ(CountLogged(WM_DESTROY), 1);
  EXPECT_EQ(FindX11Window(window), (X11Window*)NULL);
  EXPECT_FALSE(DestroyWindow(window));
}

TEST_F(X11WindowTest, LostConnectionEndsInDestroyNotInExit) {
  HWND window = CreateTestWindow(4, 2, WS_VISIBLE | WS_SYSMENU);
  ASSERT_NE(window, (HWND)NULL);
  ASSERT_TRUE(PumpMessagesUntil(HasPainted, kPumpTimeoutMs));

  BITMAPINFOHEADER header = {};
  header.biSize = 40;
  header.biWidth = 4;
  header.biHeight = 2;
  header.biPlanes = 1;
  header.biBitCount = 32;
  BYTE pixels[4 * 2 * 4] = {};
  // Set only after the first paint, so the WM_PAINT messages posted below are the ones that try to
  // draw pixels.
  g_windowLog.paintInfo = (const BITMAPINFO*)&header;
  g_windowLog.paintBits = pixels;

  StderrCapture capture;
  BeginStderrCapture(&capture);
  // XKillClient makes the server close the connection of the client that owns the window, so it is
  // our own connection that breaks and not just the window.
  XKillClient(observer_, XidOf(window));
  XSync(observer_, False);
  // Painting on after the loss must not end the process either.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(PostMessageA(window, WM_PAINT, 0, 0));
  }
  // Kept in a variable and asserted after EndStderrCapture: a fatal assertion here would return
  // with stderr still redirected.
  bool quit = PumpMessagesUntil(HasQuit, kPumpTimeoutMs);
  EXPECT_TRUE(IsX11ConnectionLost());
  EXPECT_EQ(GetX11Display(), (Display*)NULL);
  // Nothing to wait for any more, and the wait says so rather than waking.
  DWORD waited = MsgWaitForMultipleObjects(0, NULL, FALSE, 20, QS_ALLINPUT);
  // Tried while the capture is still running, so that any message it printed would raise the line
  // count above one.
  HWND another = CreateTestWindow(4, 2, WS_VISIBLE);
  std::string said = EndStderrCapture(&capture);

  ASSERT_TRUE(quit);
  EXPECT_EQ(CountLogged(WM_DESTROY), 1);
  EXPECT_EQ(FindX11Window(window), (X11Window*)NULL);
  EXPECT_EQ(waited, (DWORD)WAIT_TIMEOUT);
  EXPECT_EQ(another, (HWND)NULL);
  // One line for the loss; the second window is refused without a word.
  EXPECT_EQ(SplitErrorLines(said).size(), 1u) << said;
}

TEST_F(X11WindowTest, WaitWakesForTheServer) {
  HWND window = CreateTestWindow(4, 2, WS_VISIBLE | WS_SYSMENU);
  ASSERT_NE(window, (HWND)NULL);
  ASSERT_TRUE(PumpMessagesUntil(HasPainted, kPumpTimeoutMs));
  DrainMessages();
  // First shows that an idle queue lets the wait run out, so the later wake can be put down to the
  // close request.
  EXPECT_EQ(MsgWaitForMultipleObjects(0, NULL, FALSE, 20, QS_ALLINPUT),
            (DWORD)WAIT_TIMEOUT);
  SendDeleteWindow(observer_, XidOf(window));
  // Well within the limit: it is the event that ends the wait.
  EXPECT_EQ(MsgWaitForMultipleObjects(0, NULL, FALSE, 30000, QS_ALLINPUT),
            (DWORD)WAIT_OBJECT_0);
  MSG msg;
  // The close request waits in the queue as an ordinary message. It is never dispatched here, so
  // the window lives on until TearDown.
  ASSERT_TRUE(PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, (UINT)WM_CLOSE);
  EXPECT_EQ(msg.hwnd, window);
}

// No server at all: one line that says why, and no window.
TEST(X11NoDisplayTest, ReportsOneLineAndGivesNoWindow) {
  // The mentioned text must appear in the single line reported. A line break in the name has to
  // come out as a question mark, or it would split the report into two lines.
  struct NoDisplayCase {
    const char* name;
    const char* display;  // null: unset
    const char* mentioned;
  } cases[] = {
      {"unset", NULL, "DISPLAY"},
      {"empty", "", "DISPLAY"},
      {"no such server", ":65000", "\":65000\""},
      {"line break in the name", "bad\nname", "\"bad?name\""},
      {"very long name", NULL, "xxxxxxxxxxxxxxxx"},
  };
  std::string longName(300, 'x');
  const char* saved = getenv("DISPLAY");
  // Copied because changing the variable may invalidate the pointer from getenv. Afterwards that
  // pointer serves only to tell unset from empty.
  std::string savedDisplay = saved != NULL ? saved : "";
  ASSERT_TRUE(RegisterTestClass());
  for (NoDisplayCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with the window system closed, so the attempt below has to connect with the
    // DISPLAY set here.
    CloseWindowSystem();
    const char* display = c.display;
    // The table cannot hold the 300-character name, so its entry is null and is replaced here,
    // before null is taken to mean unset.
    if (strcmp(c.name, "very long name") == 0) display = longName.c_str();
    if (display == NULL) {
      unsetenv("DISPLAY");
    } else {
      setenv("DISPLAY", display, 1);
    }
    StderrCapture capture;
    BeginStderrCapture(&capture);
    HWND window = CreateTestWindow(4, 2, WS_VISIBLE);
    std::string said = EndStderrCapture(&capture);
    EXPECT_EQ(window, (HWND)NULL);
    std::vector<std::string> lines = SplitErrorLines(said);
    ASSERT_EQ(lines.size(), 1u) << said;
    EXPECT_NE(lines[0].find(c.mentioned), std::string::npos) << said;
    // The name alone has 300 characters, so the report passes only if it shortens it, while still
    // showing the 16 looked for above.
    EXPECT_LT(lines[0].size(), 250u);
  }
  if (saved != NULL) {
    setenv("DISPLAY", savedDisplay.c_str(), 1);
  } else {
    unsetenv("DISPLAY");
  }
}

}  // namespace
