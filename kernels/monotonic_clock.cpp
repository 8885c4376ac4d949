/*
 * Reduces either platform's clock reading to one signed 64-bit nanosecond count.
 */
#include "kernels/monotonic_clock.h"

#ifdef _WIN32
#include <windows.h>

int64_t MonotonicNanoseconds(void) {
  static LARGE_INTEGER frequency;
  // Zero means not yet asked; the rate is fixed at boot.
  if (frequency.QuadPart == 0) QueryPerformanceFrequency(&frequency);
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  // In two parts: the count times 1e9 would overflow within minutes.
  int64_t hz = frequency.QuadPart;
  // At 10 MHz, count 25000001 gives 2000000000 + 500000100 ns.
  return now.QuadPart / hz * 1000000000 + now.QuadPart % hz * 1000000000 / hz;
}
#else
#include <time.h>

int64_t MonotonicNanoseconds(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC_RAW, &now);
  return (int64_t)now.tv_sec * 1000000000 + now.tv_nsec;
}
#endif
