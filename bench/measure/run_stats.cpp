/*
 * Sorts a copy to find a median, so the caller's values keep their order.
 */
#include "bench/measure/run_stats.h"

#include <algorithm>
#include <cmath>
#include <vector>

double MedianOf(const double* values, int count) {
  if (count <= 0) return 0;
  std::vector<double> sorted(values, values + count);
  std::sort(sorted.begin(), sorted.end());
  size_t n = sorted.size();
  return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
}

double SpreadOf(const double* values, int count) {
  double median = MedianOf(values, count);
  // Negated so that a NAN median gives NAN too.
  if (!(median > 0)) return NAN;
  std::vector<double> deviations;
  for (int i = 0; i < count; i++)
    deviations.push_back(std::fabs(values[i] - median));
  // Runs 10, 12, 20: median 12, deviations 2, 0, 8, spread 2 / 12.
  return MedianOf(deviations.data(), count) / median;
}
