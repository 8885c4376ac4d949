#pragma once

#include <time.h>

#include <cstddef>
#include <cstdint>

// What the bench reports about the machine it runs on. host_info.cpp holds
// what every system shares; host_info_linux.cpp and host_info_windows.cpp
// ask the system.

// The cycle counter's ticks per second: on x86 the TSC's, measured against
// the reference clock (counter_rate_x86.cpp); on ARM the generic timer's, as
// CNTFRQ_EL0 states it (counter_rate_arm64.cpp).
double CounterHz(void);

// The counter's name for the reports: "TSC", "generic timer".
const char* CounterName(void);

// How CounterHz came to be, for the table: "calibrated against
// CLOCK_MONOTONIC_RAW".
void DescribeCounterRate(char* text, size_t size);

// The name of MonotonicNanoseconds's clock, for the report:
// "CLOCK_MONOTONIC_RAW".
const char* ReferenceClockName(void);

// CPU cores and logical CPUs online, as the system lists them; 0 for what
// cannot be read.
void CountCpus(int* cores, int* logical);

// The machine's memory in bytes, as the system states it; 0 when it cannot
// be read.
uint64_t PhysicalMemoryBytes(void);

// The operating system ("Debian GNU/Linux 12 (bookworm)", "Windows 10.0
// build 19045") and its kernel ("Linux 6.1.0-28-amd64 x86_64"; under Wine,
// the host's, with Wine's version); "unknown" for what cannot be read.
void DescribeSystem(char* os, size_t osSize, char* kernel, size_t kernelSize);

// time as UTC into utc. Returns 1, or 0 when it cannot be converted.
int BreakDownUtc(time_t time, struct tm* utc);

// The current time as ISO 8601 UTC ("2026-12-22T17:40:00Z"); text must hold
// 21 bytes.
void FormatUtcNow(char* text, size_t size);

// Whether stderr is a terminal that takes a progress bar (or else a line per
// size is written).
int StderrIsTerminal(void);
