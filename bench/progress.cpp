/*
 * Keeps the current size's index, count and name in statics, from which each update redraws the
 * bar. Whether stderr is a terminal is asked once, at the first size.
 */
#include "bench/progress.h"

#include <cstdio>

#include "bench/host_info.h"

static int g_progressTerminal = -1;  // unknown until the first size
static int g_progressIndex;
static int g_progressCount;
// Only the pointer is kept, so the name must outlive the size's last update.
static const char* g_progressName;

static void DrawBar(double fraction) {
  const int kWidth = 30;
  // Rounds to the nearest cell: 0.25 of 30 is 7.5, drawn as 8.
  int filled = (int)(fraction * kWidth + 0.5);
  char bar[kWidth + 1];
  for (int i = 0; i < kWidth; i++) bar[i] = i < filled ? '#' : '.';
  bar[kWidth] = '\0';
  fprintf(stderr, "\r[%s] %3.0f%%  size %d/%d %-10s", bar, fraction * 100,
          g_progressIndex + 1, g_progressCount, g_progressName);
  fflush(stderr);
}

void StartSizeProgress(int index, int count, const char* name) {
  if (g_progressTerminal < 0) g_progressTerminal = StderrIsTerminal();
  g_progressIndex = index;
  g_progressCount = count;
  g_progressName = name;
  if (g_progressTerminal)
    DrawBar((double)index / count);
  else
    fprintf(stderr, "avgblend-bench: measuring %s (%d/%d)\n", name, index + 1,
            count);
}

void UpdateSizeProgress(int done, int total) {
  if (g_progressTerminal != 1 || total <= 0) return;
  // Sizes weigh the same: the second of 4, half done, gives (1 + 0.5) / 4 = 0.375.
  DrawBar((g_progressIndex + (double)done / total) / g_progressCount);
}

void FinishProgress(void) {
  if (g_progressTerminal == 1) fprintf(stderr, "\r\033[K");
}
