#pragma once

#include <windows.h>

// Wine's FreeConsole closes the standard handles, and AllocConsole replaces
// them; calls change with them kept, so that what the caller writes goes on
// reaching the pipe it was given.
void WithStandardHandlesKept(BOOL(WINAPI* change)(void));
