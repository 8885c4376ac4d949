/*
 * Stateless arithmetic: the weights from SizeWork feed RunShare, whose result RemainingSeconds
 * extrapolates linearly.
 */
#include "bench/report/progress_work.h"

#include <cmath>
#include <cstdio>

#include "bench/measure/measure.h"

double SizeWork(double planeBytes, int entries, int repeat) {
  return planeBytes * entries * BlendsPerEntry(repeat);
}

double RunShare(const double* work, int count, int index, double share) {
  double total = 0, done = 0;
  for (int i = 0; i < count; i++) {
    total += work[i];
    if (i < index) done += work[i];
  }
  // An index equal to count adds nothing here, as the loop has already summed every size.
  if (index >= 0 && index < count) done += work[index] * share;
  return total > 0 ? done / total : 0;
}

double RemainingSeconds(double elapsed, double share) {
  if (share <= 0 || elapsed < 1) return -1;
  if (share >= 1) return 0;
  // For example, 30 s at a share of 0.25 leaves 30 * 0.75 / 0.25 = 90 s.
  return elapsed * (1 - share) / share;
}

void FormatDuration(double seconds, char* text, size_t size) {
  // Rounding before the split carries properly: 59.6 s becomes 1:00, not 0:60.
  long total = seconds > 0 ? lround(seconds) : 0;
  long hours = total / 3600, minutes = total / 60 % 60, rest = total % 60;
  if (hours > 0)
    snprintf(text, size, "%ld:%02ld:%02ld", hours, minutes, rest);
  else
    snprintf(text, size, "%ld:%02ld", minutes, rest);
}
