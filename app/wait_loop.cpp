#include "app/wait_loop.h"

void RunWaitLoop(HWND window, MSG* msg) {
  // The exit test reads this until the first message has been retrieved.
  msg->message = WM_CREATE;
  do {
    BOOL gotMessage = PeekMessageA(msg, NULL, 0, 0, PM_REMOVE);
    if (gotMessage) {
      TranslateMessage(msg);
      DispatchMessageA(msg);
    }
    BOOL gotKey = _kbhit();
    if (gotKey) {
      PostMessageA(window, WM_DESTROY, 0, 0);
      _getch();
      // Without a window nobody answers the destroy notification.
      if (window == NULL) PostQuitMessage(0);
    }
    // Nothing to do: sleep until a message or a key comes, 10 ms at most,
    // rather than spinning a core while someone looks at the picture.
    if (!gotMessage && !gotKey) {
      MsgWaitForMultipleObjects(0, NULL, FALSE, 10, QS_ALLINPUT);
    }
  } while (msg->message != WM_QUIT);
}
