#include <cstdint>
#include <cstdio>

#include "bench/host/host_info.h"

// The generic timer states its own rate: the firmware sets CNTFRQ_EL0 to the
// frequency the count runs at, and nothing is left to measure.
double CounterHz(void) {
  uint64_t hz;
  __asm__ volatile("mrs %0, cntfrq_el0" : "=r"(hz));
  return (double)hz;
}

const char* CounterName(void) { return "generic timer"; }

void DescribeCounterRate(char* text, size_t size) {
  snprintf(text, size, "CNTVCT_EL0, at the rate CNTFRQ_EL0 states");
}
