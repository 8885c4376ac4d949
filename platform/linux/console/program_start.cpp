#include <stdio.h>
#include <unistd.h>

#include "platform/platform.h"

void SetUpConsoleOutput(void) {
  // A terminal is line-buffered already; a pipe or a file would get the
  // progress lines in blocks, after error lines printed later.
  if (!isatty(STDOUT_FILENO)) setvbuf(stdout, NULL, _IOLBF, BUFSIZ);
}
