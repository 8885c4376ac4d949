/*
 * Hides the three standard handles from a console call, then puts them back.
 */
#include "console_fixture.h"

void WithStandardHandlesKept(BOOL(WINAPI* change)(void)) {
  const DWORD kinds[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE,
                          STD_ERROR_HANDLE};
  HANDLE kept[3];
  for (int i = 0; i < 3; i++) {
    kept[i] = GetStdHandle(kinds[i]);
    // With NULL here, FreeConsole finds no kept handle to close.
    SetStdHandle(kinds[i], NULL);
  }
  change();
  for (int i = 0; i < 3; i++) SetStdHandle(kinds[i], kept[i]);
}
