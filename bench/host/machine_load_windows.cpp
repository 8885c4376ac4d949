#include <windows.h>

#include <cstdint>

#include "bench/host/machine_load.h"

static const DWORD kSpanMs = 250;

static uint64_t Ticks(FILETIME t) {
  return (uint64_t)t.dwHighDateTime << 32 | t.dwLowDateTime;
}

// The CPUs busy on average over kSpanMs: all CPUs' busy time over the wall
// time, in the 100 ns units of both. The kernel time the system reports
// includes its idle time. The caller sleeps meanwhile, so it counts nothing.
int ReadMachineLoad(double* load) {
  FILETIME idle0, kernel0, user0, idle1, kernel1, user1, wall0, wall1;
  GetSystemTimeAsFileTime(&wall0);
  if (!GetSystemTimes(&idle0, &kernel0, &user0)) return 0;
  Sleep(kSpanMs);
  GetSystemTimeAsFileTime(&wall1);
  if (!GetSystemTimes(&idle1, &kernel1, &user1)) return 0;
  uint64_t all = Ticks(kernel1) - Ticks(kernel0) + Ticks(user1) - Ticks(user0);
  uint64_t idle = Ticks(idle1) - Ticks(idle0);
  uint64_t wall = Ticks(wall1) - Ticks(wall0);
  if (wall == 0 || idle > all) return 0;
  *load = (double)(all - idle) / (double)wall;
  return 1;
}

const char* MachineLoadName(void) {
  return "CPUs busy over 250 ms, from GetSystemTimes";
}
