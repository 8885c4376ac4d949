// The queue and the window class without any X server: nothing here opens
// a display.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/platform.h"
#include "platform/linux/window/x11_display.h"
#include "platform/linux/window/x11_window.h"
#include "xvfb_fixture.h"

namespace {

const UINT kUserMessage = 0x0400;

class MessageQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CloseWindowSystem();
    DrainMessages();
    g_windowLog = WindowLog();
  }
  void TearDown() override { DrainMessages(); }
};

TEST_F(MessageQueueTest, PostedMessagesComeOutInOrderThenQuit) {
  ASSERT_TRUE(PostMessageA(NULL, kUserMessage + 1, 11, 12));
  PostQuitMessage(3);
  ASSERT_TRUE(PostMessageA(NULL, kUserMessage + 2, 21, 22));

  MSG msg;
  // What the program never asks for is not answered: a filter, or a look
  // without taking.
  EXPECT_FALSE(PeekMessageA(&msg, NULL, 0, 0, PM_NOREMOVE));
  EXPECT_FALSE(
      PeekMessageA(&msg, NULL, kUserMessage + 2, kUserMessage + 2, PM_REMOVE));
  EXPECT_FALSE(PeekMessageA(&msg, (HWND)-1, 0, 0, PM_REMOVE));
  for (UINT message : {kUserMessage + 1, kUserMessage + 2}) {
    ASSERT_TRUE(PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, message);
    EXPECT_EQ(msg.hwnd, (HWND)NULL);
    EXPECT_EQ(msg.wParam, (WPARAM)(message - kUserMessage) * 10 + 1);
    EXPECT_EQ(msg.lParam, (LPARAM)(message - kUserMessage) * 10 + 2);
  }
  // The quit message comes after every posted one, with the exit code.
  ASSERT_TRUE(PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, (UINT)WM_QUIT);
  EXPECT_EQ(msg.wParam, (WPARAM)3);
  EXPECT_EQ(msg.hwnd, (HWND)NULL);
  EXPECT_FALSE(PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE));
}

TEST_F(MessageQueueTest, ThreadMessageReachesNoProcedure) {
  // What the wait loop posts when it has no window.
  ASSERT_TRUE(PostMessageA(NULL, WM_DESTROY, 0, 0));
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, (UINT)WM_DESTROY);
  EXPECT_EQ(msg.hwnd, (HWND)NULL);
  EXPECT_FALSE(TranslateMessage(&msg));
  EXPECT_EQ(DispatchMessageA(&msg), 0);
  EXPECT_TRUE(g_windowLog.messages.empty());
  EXPECT_FALSE(PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE));
}

TEST_F(MessageQueueTest, PostingToAnUnknownWindowFails) {
  EXPECT_FALSE(PostMessageA((HWND)0x5151, WM_DESTROY, 0, 0));
  MSG msg;
  EXPECT_FALSE(PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE));
  msg.hwnd = (HWND)0x5151;
  msg.message = WM_PAINT;
  EXPECT_EQ(DispatchMessageA(&msg), 0);
}

TEST_F(MessageQueueTest, QuitIsNotLostToAFullQueue) {
  int posted = 0;
  while (posted < 100000 && PostMessageA(NULL, kUserMessage, 0, 0)) ++posted;
  ASSERT_LT(posted, 100000) << "the queue has no bound";
  PostQuitMessage(7);
  MSG msg;
  int taken = 0;
  while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE) &&
         msg.message == kUserMessage) {
    ++taken;
  }
  EXPECT_EQ(taken, posted);
  EXPECT_EQ(msg.message, (UINT)WM_QUIT);
  EXPECT_EQ(msg.wParam, (WPARAM)7);
}

TEST_F(MessageQueueTest, WaitReturnsAtOnceForQueuedMessagesOnly) {
  // Nothing queued and no display: the wait runs out.
  EXPECT_EQ(MsgWaitForMultipleObjects(0, NULL, FALSE, 1, QS_ALLINPUT),
            (DWORD)WAIT_TIMEOUT);
  ASSERT_TRUE(PostMessageA(NULL, kUserMessage, 0, 0));
  // With a message waiting, even an endless wait returns.
  EXPECT_EQ(MsgWaitForMultipleObjects(0, NULL, FALSE, 0xFFFFFFFF, QS_ALLINPUT),
            (DWORD)WAIT_OBJECT_0);
  DrainMessages();
  PostQuitMessage(0);
  EXPECT_EQ(MsgWaitForMultipleObjects(0, NULL, FALSE, 0xFFFFFFFF, QS_ALLINPUT),
            (DWORD)WAIT_OBJECT_0);
  // There are no objects to wait on.
  HANDLE handle = (HANDLE)1;
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &handle, FALSE, 1, QS_ALLINPUT),
            (DWORD)WAIT_FAILED);
}

TEST(WindowClassTest, RegistrationRefusesBadClasses) {
  WNDCLASSEXA good;
  memset(&good, 0, sizeof good);
  good.cbSize = 48;
  good.lpfnWndProc = RecordingWindowProc;
  good.lpszClassName = "TEST";

  struct RefusedCase {
    const char* name;
    UINT cbSize;
    WNDPROC proc;
    LPCSTR className;
  } cases[] = {
      {"size 0", 0, RecordingWindowProc, "TEST"},
      {"size 47", 47, RecordingWindowProc, "TEST"},
      {"size 49", 49, RecordingWindowProc, "TEST"},
      {"64-bit size", (UINT)sizeof(WNDCLASSEXA), RecordingWindowProc, "TEST"},
      {"no procedure", 48, NULL, "TEST"},
      {"no name", 48, RecordingWindowProc, NULL},
      {"empty name", 48, RecordingWindowProc, ""},
      {"integer atom", 48, RecordingWindowProc, MAKEINTRESOURCEA(42)},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    WNDCLASSEXA wc = good;
    wc.cbSize = c.cbSize;
    wc.lpfnWndProc = c.proc;
    wc.lpszClassName = c.className;
    EXPECT_EQ(RegisterClassExA(&wc), 0);
  }
  EXPECT_EQ(RegisterClassExA(NULL), 0);
  // The refused ones were not registered: the class is registered once per
  // run, and only one.
  ASSERT_TRUE(RegisterTestClass());
  EXPECT_EQ(RegisterClassExA(&good), 0);
  WNDCLASSEXA other = good;
  other.lpszClassName = "Other";
  EXPECT_EQ(RegisterClassExA(&other), 0);
}

TEST(WindowClassTest, NoWindowIsCreatedForAnUnknownClass) {
  CloseWindowSystem();
  // Fails before any display is needed, and says nothing.
  StderrCapture capture;
  BeginStderrCapture(&capture);
  HWND window = CreateWindowExA(0, "NoSuchClass", "x", WS_VISIBLE, 0, 0, 4, 4,
                                NULL, NULL, NULL, NULL);
  std::string said = EndStderrCapture(&capture);
  EXPECT_EQ(window, (HWND)NULL);
  EXPECT_EQ(said, "");
  EXPECT_EQ(GetX11Display(), (Display*)NULL);
}

TEST(WindowClassTest, AnswersForNoWindow) {
  // The program registers its class with this instance and cursor.
  EXPECT_EQ(GetWindowLongA(NULL, GWL_HINSTANCE), 0);
  EXPECT_NE(LoadCursorA(NULL, IDC_ARROW), (HCURSOR)NULL);
}

}  // namespace
