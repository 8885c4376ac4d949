#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "platform/platform.h"

void SetUpConsoleOutput(void) {
  // A terminal is line-buffered already; a pipe or a file would get the
  // progress lines in blocks, after error lines printed later.
  if (!isatty(STDOUT_FILENO)) setvbuf(stdout, NULL, _IOLBF, BUFSIZ);
}

int AnswerCommandLine(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--version") == 0) {
      printf("avgblend %s\n", AVGBLEND_VERSION);
      return 1;
    }
    if (strcmp(argv[i], "--help") == 0) {
      // English, as the manual it points to: the usage is for a reader who
      // does not know the program yet.
      fputs(
          "usage: avgblend [--help | --version]\n"
          "Asks for two 32-bit BMP images of the same size (in the desktop's\n"
          "file dialog, on the terminal, or one path a line from standard\n"
          "input), blends them 100 times, prints the time-stamp-counter\n"
          "ticks that took and shows the blend until a key is pressed.\n"
          "Messages are Japanese; man avgblend gives them in English.\n",
          stdout);
      return 1;
    }
  }
  return 0;
}
