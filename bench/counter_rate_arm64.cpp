#include <cstdint>
#include <cstdio>

#include "bench/host_info.h"

// The generic timer states its own rate: the firmware sets CNTFRQ_EL0 to the
// frequency the count runs at, and nothing is left to measure.
double CounterHz(void) {
  uint64_t hz;
  __asm__ volatile("mrs %0, cntfrq_el0" : "=r"(hz));
  return (double)hz;
}

const char* CounterName(void) { return "CNTVCT_EL0"; }

void DescribeCounterRate(char* text, size_t size) {
  snprintf(text, size, "as CNTFRQ_EL0 states it");
}
