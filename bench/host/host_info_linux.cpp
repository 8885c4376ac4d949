#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "bench/host/host_info.h"

const char* ReferenceClockName(void) { return "CLOCK_MONOTONIC_RAW"; }

// From sysfs and sysconf: a core is counted at the CPU that comes first in
// its thread list.
void CountCpus(int* cores, int* logical) {
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  long configured = sysconf(_SC_NPROCESSORS_CONF);
  *logical = online > 0 ? (int)online : 0;
  *cores = 0;
  for (long cpu = 0; cpu < configured; cpu++) {
    char path[96];
    snprintf(path, sizeof path,
             "/sys/devices/system/cpu/cpu%ld/topology/thread_siblings_list",
             cpu);
    FILE* f = fopen(path, "r");
    if (f == NULL) continue;  // offline
    long first;
    if (fscanf(f, "%ld", &first) == 1 && first == cpu) ++*cores;
    fclose(f);
  }
}

int BreakDownUtc(time_t time, struct tm* utc) {
  return gmtime_r(&time, utc) != NULL;
}

uint64_t PhysicalMemoryBytes(void) {
  long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
  return pages > 0 && page > 0 ? (uint64_t)pages * (uint64_t)page : 0;
}

int StderrIsTerminal(void) { return isatty(STDERR_FILENO); }
