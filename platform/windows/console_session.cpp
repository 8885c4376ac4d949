// The console before the window is made and after a failure.
#include <conio.h>

#include "platform/console.h"
#include "platform/utf8.h"
#include "platform/windows/console_text.h"

// Through the console's own input, not standard input: _kbhit and _getch
// read the console even when standard input is redirected.
void DiscardTypeAhead(void) {
  HANDLE input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                             OPEN_EXISTING, 0, NULL);
  if (input == INVALID_HANDLE_VALUE) return;  // no console
  FlushConsoleInputBuffer(input);
  CloseHandle(input);
}

// Started by a double click, the program is the only process on the console
// Windows made for it; from cmd or a script, the shell is there too.
static int AloneOnConsole(void) {
  DWORD processes[2];
  return GetConsoleProcessList(processes, 2) == 1;
}

void KeepErrorOnScreen(void) {
  if (!ErrorShownOnConsole() || !AloneOnConsole()) return;
  // A key typed before the question does not answer it.
  DiscardTypeAhead();
  PrintUtf8(stderr, "何かキーを押すと閉じます...");
  _getch();
}
