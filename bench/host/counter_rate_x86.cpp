#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "bench/host/host_info.h"
#include "blend/cycle_counter.h"
#include "kernels/monotonic_clock.h"

// One window of about 50 ms. Each clock read is bracketed by two counter
// reads and the bracket's middle taken, so a preemption between the reads
// shows as a wide bracket instead of a wrong pairing; the counter reads are
// unfenced like the timed runs'.
static double MeasureTscHz(void) {
  uint64_t before0 = ReadCycleCounter();
  int64_t start = MonotonicNanoseconds();
  uint64_t after0 = ReadCycleCounter();
  int64_t end;
  uint64_t before1, after1;
  do {
    before1 = ReadCycleCounter();
    end = MonotonicNanoseconds();
    after1 = ReadCycleCounter();
  } while (end - start < 50000000);
  double ticks =
      (double)(before1 + after1) / 2 - (double)(before0 + after0) / 2;
  return ticks * 1e9 / (double)(end - start);
}

double CounterHz(void) {
  double hz[5];
  for (double& h : hz) h = MeasureTscHz();
  std::sort(hz, hz + 5);
  return hz[2];
}

const char* CounterName(void) { return "TSC"; }

void DescribeCounterRate(char* text, size_t size) {
  snprintf(text, size, "calibrated against %s", ReferenceClockName());
}
