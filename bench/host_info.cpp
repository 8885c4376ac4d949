#include "bench/host_info.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "blend/cycle_counter.h"

static int64_t NowNanoseconds(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC_RAW, &now);
  return (int64_t)now.tv_sec * 1000000000 + now.tv_nsec;
}

// One window of about 50 ms. Each clock read is bracketed by two counter
// reads and the bracket's middle taken, so a preemption between the reads
// shows as a wide bracket instead of a wrong pairing; the counter reads are
// unfenced like the timed runs'.
static double MeasureTscHz(void) {
  uint64_t before0 = ReadCycleCounter();
  int64_t start = NowNanoseconds();
  uint64_t after0 = ReadCycleCounter();
  int64_t end;
  uint64_t before1, after1;
  do {
    before1 = ReadCycleCounter();
    end = NowNanoseconds();
    after1 = ReadCycleCounter();
  } while (end - start < 50000000);
  double ticks =
      (double)(before1 + after1) / 2 - (double)(before0 + after0) / 2;
  return ticks * 1e9 / (double)(end - start);
}

double CalibrateTscHz(void) {
  double hz[5];
  for (double& h : hz) h = MeasureTscHz();
  std::sort(hz, hz + 5);
  return hz[2];
}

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
    if (f == NULL) break;
    int ok = fscanf(f, "%u", &level) == 1;
    fclose(f);
    snprintf(file, sizeof file, "%stype", path);
    f = fopen(file, "r");
    ok = ok && f != NULL && fscanf(f, "%31s", type) == 1;
    if (f) fclose(f);
    snprintf(file, sizeof file, "%ssize", path);
    f = fopen(file, "r");
    ok = ok && f != NULL && fscanf(f, "%zu%c", &size, &unit) >= 1;
    if (f) fclose(f);
    if (!ok || level < 1 || level > 3 || strcmp(type, "Instruction") == 0)
      continue;
    if (unit == 'K') size <<= 10;
    if (unit == 'M') size <<= 20;
    if (sizes[level - 1] == 0) found++;
    sizes[level - 1] = size;
  }
  return found;
}

// A core is counted at the CPU that comes first in its thread list.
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

void FormatUtcNow(char* text, size_t size) {
  time_t now = time(NULL);
  struct tm utc;
  if (gmtime_r(&now, &utc) == NULL ||
      strftime(text, size, "%Y-%m-%dT%H:%M:%SZ", &utc) == 0)
    snprintf(text, size, "unknown");
}

double MonotonicSeconds(void) { return (double)NowNanoseconds() / 1e9; }

int StderrIsTerminal(void) { return isatty(STDERR_FILENO); }
