/*
 * Looks through the arguments for one of two known switches, prints the matching text to standard
 * output and tells the caller whether to stop there. The usage text is picked when the program is
 * built, one for Windows and one for other systems.
 */
#include "app/command_line.h"

#include <cstdio>
#include <cstring>

#include "platform/utf8.h"

// English, as the manual and README.txt it points to: the usage is for a
// reader who does not know the program yet.
#ifdef _WIN32
static const char kUsage[] =
    "usage: avgblend.exe [--help | --version]\n"
    "Asks for two 32-bit BMP images of the same size in the file dialog,\n"
    "blends them 100 times, prints the time-stamp-counter ticks that took\n"
    "and shows the blend until a key is pressed or the window is closed.\n"
    "Messages are Japanese; README.txt gives them in English.\n";
#else
static const char kUsage[] =
    "usage: avgblend [--help | --version]\n"
    "Asks for two 32-bit BMP images of the same size (in the desktop's\n"
    "file dialog, on the terminal, or one path a line from standard\n"
    "input), blends them 100 times, prints the time-stamp-counter\n"
    "ticks that took and shows the blend until a key is pressed.\n"
    "Messages are Japanese; man avgblend gives them in English.\n";
#endif

int AnswerCommandLine(int argc, char** argv) {
  // Starts at 1 because argv[0] is the program's name. The first match decides: "--help --version"
  // prints the usage alone.
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--version") == 0) {
      PrintUtf8(stdout, "avgblend %s\n", AVGBLEND_VERSION);
      return 1;
    }
    if (strcmp(argv[i], "--help") == 0) {
      PrintUtf8(stdout, "%s", kUsage);
      return 1;
    }
  }
  return 0;
}
