#pragma once

#include <cstddef>

// What the bench reports about the machine it runs on.

// Time-stamp counter ticks per second, measured against CLOCK_MONOTONIC_RAW
// (the clock the kernel does not slew).
double CalibrateTscHz(void);

// The data cache sizes of CPU 0 by level (sizes[0] L1d, sizes[1] L2, sizes[2]
// L3) in bytes from sysfs, 0 for a level it does not list. Returns how many
// it found.
int ReadCacheSizes(size_t sizes[3]);

// CPU cores (first threads of their cores) and logical CPUs online, from
// sysfs and sysconf; 0 for what cannot be read.
void CountCpus(int* cores, int* logical);

// The current time as ISO 8601 UTC ("2026-12-22T17:40:00Z"); text must hold
// 21 bytes.
void FormatUtcNow(char* text, size_t size);

// Seconds on CLOCK_MONOTONIC_RAW, for spans.
double MonotonicSeconds(void);

// Whether stderr is a terminal (a progress bar) or not (a line per size).
int StderrIsTerminal(void);
