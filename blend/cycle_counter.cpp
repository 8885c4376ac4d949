#include "blend/cycle_counter.h"

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || \
    defined(_M_IX86)
#include <x86intrin.h>
#define AVG_HAVE_RDTSC 1
#elif defined(__aarch64__)
#define AVG_HAVE_CNTVCT 1
#else
#include <time.h>
#endif

uint64_t ReadCycleCounter(void) {
#ifdef AVG_HAVE_RDTSC
  // Deliberately unfenced: the run reads the counter as a plain RDTSC, so the
  // figure includes whatever the out-of-order core overlaps with the reads.
  return __rdtsc();
#elif defined(AVG_HAVE_CNTVCT)
  // The generic timer's virtual count, which ticks at the fixed rate in
  // CNTFRQ_EL0; read without an ISB for the same reason as RDTSC's fence.
  uint64_t count;
  __asm__ volatile("mrs %0, cntvct_el0" : "=r"(count));
  return count;
#else
  // No time-stamp counter: a raw monotonic clock in nanoseconds stands in.
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC_RAW, &now);
  return (uint64_t)now.tv_sec * 1000000000u + (uint64_t)now.tv_nsec;
#endif
}

uint64_t CounterDistance(uint64_t t0, uint64_t t1) {
  return t1 > t0 ? t1 - t0 : t0 - t1;
}
