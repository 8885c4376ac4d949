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
    // Nothing to do: sleep until a message comes, 10 ms at most, rather than
    // spinning a core while someone looks at the picture; a key is still
    // seen within 10 ms. Not on the console input handle: Windows keeps it
    // signalled while records that _kbhit passes over (focus, mouse, key
    // releases, a lone Shift) are unread, which would make this a spin.
    if (!gotMessage && !gotKey) {
      MsgWaitForMultipleObjects(0, NULL, FALSE, 10, QS_ALLINPUT);
    }
  } while (msg->message != WM_QUIT);
}
