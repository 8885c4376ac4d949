/*
 * Turns a run's position into either one stderr line redrawn in place or a plain line per size.
 * StartProgress must come first, because it stores the work array, count and start time that later
 * calls read. StartSizeProgress then sets the index and name, and UpdateSizeProgress adds the
 * fraction within that size.
 */
#include "bench/report/progress.h"

#include <cstdio>

#include "bench/host/host_info.h"
#include "kernels/monotonic_clock.h"
#include "bench/report/progress_work.h"

static int g_progressTerminal;
static const double* g_progressWork;
static int g_progressCount;
static int g_progressIndex;
static const char* g_progressName;
static double g_progressStart;  // seconds on the monotonic clock

// One line that fits 80 columns, so "\r" always returns to its start.
static void DrawBar(double share) {
  const int kWidth = 20;
  // Adding 0.5 rounds to the nearest cell: a share of 0.53 gives 11.1, so 11 of 20 are filled.
  int filled = (int)(share * kWidth + 0.5);
  char bar[kWidth + 1];
  for (int i = 0; i < kWidth; i++) bar[i] = i < filled ? '#' : '.';
  bar[kWidth] = '\0';
  double elapsed = MonotonicNanoseconds() / 1e9 - g_progressStart;
  double remaining = RemainingSeconds(elapsed, share);
  char elapsedText[16], left[16] = "?";
  FormatDuration(elapsed, elapsedText, sizeof elapsedText);
  // A negative value means no estimate yet, which leaves the "?" in place.
  if (remaining >= 0) FormatDuration(remaining, left, sizeof left);
  // The closing escape erases what a longer previous line left behind.
  fprintf(stderr, "\r[%s] %3.0f%%  size %d/%d %-9s  %s elapsed, %s left\033[K",
          bar, share * 100, g_progressIndex + 1, g_progressCount,
          g_progressName, elapsedText, left);
  fflush(stderr);
}

void StartProgress(const double* work, int count) {
  g_progressTerminal = StderrIsTerminal();
  g_progressWork = work;
  g_progressCount = count;
  g_progressStart = MonotonicNanoseconds() / 1e9;
}

void StartSizeProgress(int index, const char* name) {
  g_progressIndex = index;
  g_progressName = name;
  if (g_progressTerminal)
    DrawBar(RunShare(g_progressWork, g_progressCount, index, 0));
  else
    fprintf(stderr, "avgblend-bench: measuring %s (%d/%d)\n", name, index + 1,
            g_progressCount);
}

void UpdateSizeProgress(double done, double total) {
  // A total of zero would make the division below meaningless.
  if (!g_progressTerminal || total <= 0) return;
  DrawBar(
      RunShare(g_progressWork, g_progressCount, g_progressIndex, done / total));
}

void FinishProgress(void) {
  if (g_progressTerminal) fprintf(stderr, "\r\033[K");
}
