#include <cstdio>

#include "bench/run/loader_lines.h"

static FILE* g_savedStdout;

static ssize_t WriteToStderr(void*, const char* bytes, size_t size) {
  PassLoaderLines(bytes, size);
  return (ssize_t)size;
}

// For the time of the load stdout is an unbuffered stream that hands every
// line on to stderr at once, so the lines keep their order with the
// loader's errors there.
int DivertLoaderLines(void) {
  cookie_io_functions_t io = {NULL, WriteToStderr, NULL, NULL};
  FILE* lines = fopencookie(NULL, "w", io);
  if (lines == NULL) return 0;
  setvbuf(lines, NULL, _IONBF, 0);
  fflush(stdout);
  g_savedStdout = stdout;
  stdout = lines;
  return 1;
}

void EndLoaderLines(void) {
  if (g_savedStdout == NULL) return;
  fclose(stdout);
  stdout = g_savedStdout;
  g_savedStdout = NULL;
}
