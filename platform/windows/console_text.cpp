// PrintUtf8: the program's UTF-8 lines as their reader reads them.
#include "platform/windows/console_text.h"

#include <io.h>

#include "platform/utf8.h"

// The longest line is a name line: a path part of kPathSize bytes and a few
// words. A longer one is cut; its last character may come out as '?'.
enum { kLineBytes = 2 * kPathSize };
enum { kShiftJisCodePage = 932 };

static int g_errorShownOnConsole = 0;

int ErrorShownOnConsole(void) { return g_errorShownOnConsole; }

static HANDLE ConsoleOf(FILE* stream) {
  HANDLE handle = (HANDLE)_get_osfhandle(_fileno(stream));
  DWORD mode;
  if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode))
    return NULL;
  return handle;
}

int PrintUtf8(FILE* stream, const char* format, ...) {
  char text[kLineBytes];
  va_list args;
  va_start(args, format);
  int length = vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (length < 0) return length;
  if (length >= (int)sizeof text) length = (int)sizeof text - 1;

  wchar_t wide[kLineBytes];
  int units = MultiByteToWideChar(CP_UTF8, 0, text, length, wide, kLineBytes);
  if (length > 0 && units == 0) return -1;

  HANDLE console = ConsoleOf(stream);
  if (console != NULL) {
    // Whatever the stream still holds was printed before this line.
    fflush(stream);
    DWORD written;
    if (units > 0 &&
        !WriteConsoleW(console, wide, (DWORD)units, &written, NULL))
      return -1;
    if (stream == stderr) g_errorShownOnConsole = 1;
    return length;
  }

  // Without the best fit, é becomes '?' rather than a look-alike 'e'.
  char bytes[2 * kLineBytes];
  int count = WideCharToMultiByte(kShiftJisCodePage, WC_NO_BEST_FIT_CHARS, wide,
                                  units, bytes, sizeof bytes, "?", NULL);
  if (units > 0 && count == 0) return -1;
  // Each line out at once, as the runtime's own printf does for these
  // streams: a script reading the pipe sees it while the program waits.
  if (fwrite(bytes, 1, (size_t)count, stream) != (size_t)count ||
      fflush(stream) != 0)
    return -1;
  return length;
}
