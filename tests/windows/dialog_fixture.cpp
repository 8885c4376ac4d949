/*
 * A second thread polls for a visible dialog of this process and answers it with window messages
 * while the caller is blocked in the dialog call. FinishAnswering sets stop, which ends only the
 * search; once a path is entered, the thread runs until the dialog window is gone.
 */
#include "dialog_fixture.h"

#include <windows.h>
#include <dlgs.h>

static BOOL CALLBACK FindOwnDialog(HWND window, LPARAM found) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  char name[16];
  if (process == GetCurrentProcessId() && IsWindowVisible(window) &&
      GetClassNameA(window, name, sizeof name) > 0 &&
      lstrcmpA(name, "#32770") == 0) {
    *(HWND*)found = window;
    return FALSE;
  }
  return TRUE;
}

static HWND WaitForDialog(const DialogAnswer* answer) {
  for (int waited = 0; waited < 10000 && !answer->stop; waited += 20) {
    HWND dialog = NULL;
    EnumWindows(FindOwnDialog, (LPARAM)&dialog);
    if (dialog != NULL) return dialog;
    Sleep(20);
  }
  return NULL;
}

static void Answer(DialogAnswer* answer, std::wstring path) {
  HWND dialog = WaitForDialog(answer);
  if (dialog == NULL) return;
  answer->seen = true;
  if (path.empty()) {
    PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    return;
  }
  HWND name = GetDlgItem(dialog, edt1);
  if (name == NULL) name = GetDlgItem(dialog, cmb13);
  // Sent rather than posted, so the text is in place before IDOK is handled.
  SendMessageW(name, WM_SETTEXT, 0, (LPARAM)path.c_str());
  PostMessageA(dialog, WM_COMMAND, IDOK, 0);
  // A dialog that refused the path stays open (behind a message box): end
  // it, so that the test fails instead of waiting for ever.
  for (int waited = 0; IsWindow(dialog); waited += 20) {
    if (waited >= 10000) {
      answer->refused = true;
      EndDialog(GetLastActivePopup(dialog), IDCANCEL);
      PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
      // Counting from zero again repeats the cancel every ten seconds while the window exists.
      waited = 0;
    }
    Sleep(20);
  }
}

void StartAnswering(DialogAnswer* answer, const std::wstring& path) {
  answer->seen = false;
  answer->refused = false;
  answer->stop = false;
  // Assigning over a thread not yet joined terminates the program, so FinishAnswering must come
  // between two calls.
  answer->thread = std::thread(Answer, answer, path);
}

bool FinishAnswering(DialogAnswer* answer) {
  answer->stop = true;
  if (answer->thread.joinable()) answer->thread.join();
  return answer->seen;
}
