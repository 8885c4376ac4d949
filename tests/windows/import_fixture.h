#pragma once

// Redirects one of this executable's imports, so a test can see what the
// program passes to the system before the system's function runs.

#include <windows.h>

// Replaces the import table entry of dll!function with replacement and
// returns the function it held (null when the executable does not import
// it). RestoreImport puts the original back.
void* PatchImport(const char* dll, const char* function, void* replacement);
void RestoreImport(const char* dll, const char* function, void* original);
