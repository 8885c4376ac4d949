/*
 * Reads the reference clock, cache sizes, CPU counts and UTC time on Linux through clock_gettime,
 * sysfs, sysconf and gmtime_r. The functions are independent and keep no state between calls.
 */
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "bench/host_info.h"

int64_t ReferenceNanoseconds(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC_RAW, &now);
  // The cast comes before the multiplication so that the product is computed in 64 bits.
  return (int64_t)now.tv_sec * 1000000000 + now.tv_nsec;
}

const char* ReferenceClockName(void) { return "CLOCK_MONOTONIC_RAW"; }

int ReadCacheSizes(size_t sizes[3]) {
  sizes[0] = sizes[1] = sizes[2] = 0;
  int found = 0;
  for (int index = 0; index < 16; index++) {
    char path[96], type[32];
    unsigned level;
    size_t size;
    char unit = 0;
    snprintf(path, sizeof path, "/sys/devices/system/cpu/cpu0/cache/index%d/",
             index);
    char file[128];
    snprintf(file, sizeof file, "%slevel", path);
    FILE* f = fopen(file, "r");
    // The first index without a level file ends the search; 16 is only an upper bound.
    if (f == NULL) break;
    int ok = fscanf(f, "%u", &level) == 1;
    fclose(f);
    snprintf(file, sizeof file, "%stype", path);
    f = fopen(file, "r");
    ok = ok && f != NULL && fscanf(f, "%31s", type) == 1;
    if (f) fclose(f);
    snprintf(file, sizeof file, "%ssize", path);
    f = fopen(file, "r");
    // One match is enough: a size without a suffix leaves unit at 0 and is taken as bytes.
    ok = ok && f != NULL && fscanf(f, "%zu%c", &size, &unit) >= 1;
    if (f) fclose(f);
    // Testing ok first keeps unread values out of the other tests, and the range check guards the
    // index into sizes. Unified caches pass as data caches.
    if (!ok || level < 1 || level > 3 || strcmp(type, "Instruction") == 0)
      continue;
    // "32K" becomes 32 << 10 = 32768 bytes.
    if (unit == 'K') size <<= 10;
    if (unit == 'M') size <<= 20;
    // A level listed twice is counted once, and the later size stays.
    if (sizes[level - 1] == 0) found++;
    sizes[level - 1] = size;
  }
  return found;
}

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
    // Siblings share one list, so only the CPU that heads it adds a core.
    if (fscanf(f, "%ld", &first) == 1 && first == cpu) ++*cores;
    fclose(f);
  }
}

int BreakDownUtc(time_t time, struct tm* utc) {
  return gmtime_r(&time, utc) != NULL;
}

int StderrIsTerminal(void) { return isatty(STDERR_FILENO); }
