#pragma once

#include <cstdint>

// Nanoseconds on the system's steadiest clock, from an arbitrary start: Linux's
// CLOCK_MONOTONIC_RAW (the clock the kernel does not slew), Windows'
// QueryPerformanceCounter. The one clock of the kernels' timeouts and
// budgets and of the bench's spans and counter rate.
int64_t MonotonicNanoseconds(void);
