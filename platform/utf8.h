// The services that carry text or a path, called with the program's own
// text, which is UTF-8 everywhere. On Linux they are the plain calls. On
// Windows the system would read narrow text in the ANSI code page, which
// holds neither the program's Japanese on a Western system nor every file
// name on any system, so there they go through the wide (UTF-16) services.
#pragma once

#include <cstdarg>
#include <cstdio>

#include "platform/platform.h"

#ifdef _WIN32

// A path of MAX_PATH UTF-16 units needs up to three bytes for each in
// UTF-8 (a surrogate pair, two units, takes four).
enum {
  kPathSize = 3 * MAX_PATH,
  kDialogNameSize = kPathSize,
  kPathPartSize = kPathSize
};

// Text to a console is shown as the characters it is, whatever the
// console's code page; to a file or a pipe it goes as Shift_JIS bytes (code
// page 932), as scripts reading the program's output expect, with '?' for
// a character that Shift_JIS cannot hold.
int PrintUtf8(FILE* stream, const char* format, ...)
    __attribute__((format(gnu_printf, 2, 3)));

// The open dialog of lStructSize, hwndOwner, lpstrFilter, nFilterIndex,
// lpstrFile, nMaxFile and Flags; the chosen path comes back in UTF-8.
BOOL GetOpenFileNameUtf8(OPENFILENAMEA* ofn);

FILE* OpenFileUtf8(const char* path, const char* mode);

// Removes the file at path.
int RemoveFileUtf8(const char* path);

// _splitpath's name and extension parts, each into kPathPartSize bytes.
void SplitPathUtf8(const char* path, char* name, char* ext);

HWND CreateWindowExUtf8(DWORD exStyle, LPCSTR className, LPCSTR windowName,
                        DWORD style, int x, int y, int width, int height,
                        HWND parent, HMENU menu, HINSTANCE instance,
                        LPVOID param);

// Replaces main's arguments with the same ones in UTF-8, read from the
// wide command line; they stay for the program's life. Returns 1, or 0
// with the arguments left as they were.
int GetArgumentsUtf8(int* argc, char*** argv);

#else

// The sizes of the loader's buffers: the chosen path, the dialog's own name
// buffer, and the name and extension parts.
enum { kPathSize = 260, kDialogNameSize = 256, kPathPartSize = 256 };

__attribute__((format(printf, 2, 3))) inline int PrintUtf8(FILE* stream,
                                                           const char* format,
                                                           ...) {
  va_list args;
  va_start(args, format);
  int written = vfprintf(stream, format, args);
  va_end(args);
  return written;
}

inline BOOL GetOpenFileNameUtf8(OPENFILENAMEA* ofn) {
  return GetOpenFileNameA(ofn);
}

inline FILE* OpenFileUtf8(const char* path, const char* mode) {
  return fopen(path, mode);
}

inline int RemoveFileUtf8(const char* path) { return remove(path); }

inline void SplitPathUtf8(const char* path, char* name, char* ext) {
  _splitpath(path, NULL, NULL, name, ext);
}

inline HWND CreateWindowExUtf8(DWORD exStyle, LPCSTR className,
                               LPCSTR windowName, DWORD style, int x, int y,
                               int width, int height, HWND parent, HMENU menu,
                               HINSTANCE instance, LPVOID param) {
  return CreateWindowExA(exStyle, className, windowName, style, x, y, width,
                         height, parent, menu, instance, param);
}

// The arguments are the bytes the system passed: UTF-8 in a UTF-8 locale.
inline int GetArgumentsUtf8(int*, char***) { return 1; }

#endif
