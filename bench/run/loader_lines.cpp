/*
 * Writes the loader's output to stderr with a prefix at each line start.
 */
#include "bench/run/loader_lines.h"

#include <cstdio>

// Lines may come in pieces.
static int g_atLineStart = 1;

void PassLoaderLines(const char* bytes, size_t size) {
  size_t start = 0;
  for (size_t i = 0; i < size; i++) {
    if (bytes[i] != '\n' && i + 1 < size) continue;
    if (g_atLineStart) fputs("avgblend-bench: ", stderr);
    fwrite(bytes + start, 1, i + 1 - start, stderr);
    // Kept between calls: "ab" followed by "c\n" gets one prefix.
    g_atLineStart = bytes[i] == '\n';
    start = i + 1;
  }
}
