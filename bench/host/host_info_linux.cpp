/*
 * Answers the bench's questions about a Linux host from sysfs, sysconf, os-release and uname. The
 * functions share no state, and a source that cannot be read yields 0 or "unknown" instead of
 * stopping the report.
 */
#include <sys/utsname.h>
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
  // The loop runs over configured CPUs because an offline one leaves a gap in the numbering.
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
    // Reading stops after the first number: with a list of "0,4", CPU 0 counts the core and CPU 4
    // does not.
    if (fscanf(f, "%ld", &first) == 1 && first == cpu) ++*cores;
    fclose(f);
  }
}

// os-release's PRETTY_NAME, its quotes and backslashes taken off.
static int ReadOsRelease(const char* path, char* os, size_t size) {
  FILE* f = fopen(path, "r");
  if (f == NULL) return 0;
  char line[256];
  int found = 0;
  while (!found && fgets(line, sizeof line, f)) {
    const char kKey[] = "PRETTY_NAME=";
    if (strncmp(line, kKey, sizeof kKey - 1) != 0) continue;
    size_t used = 0;
    for (const char* p = line + sizeof kKey - 1; *p && *p != '\n'; p++) {
      if (*p == '"' || *p == '\'') continue;
      // Skips the backslash so that the character after it is copied, even a quote, which would
      // otherwise be dropped.
      if (*p == '\\' && p[1] != '\0' && p[1] != '\n') p++;
      // Keeps one byte for the terminator; a longer name is cut short.
      if (used + 1 < size) os[used++] = *p;
    }
    os[used] = '\0';
    // An empty name counts as not found, so DescribeSystem goes on to its second path.
    found = used > 0;
  }
  fclose(f);
  return found;
}

void DescribeSystem(char* os, size_t osSize, char* kernel, size_t kernelSize) {
  if (!ReadOsRelease("/etc/os-release", os, osSize) &&
      !ReadOsRelease("/usr/lib/os-release", os, osSize))
    snprintf(os, osSize, "unknown");
  struct utsname name;
  if (uname(&name) == 0)
    snprintf(kernel, kernelSize, "%s %s %s", name.sysname, name.release,
             name.machine);
  else
    snprintf(kernel, kernelSize, "unknown");
}

int BreakDownUtc(time_t time, struct tm* utc) {
  return gmtime_r(&time, utc) != NULL;
}

uint64_t PhysicalMemoryBytes(void) {
  long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
  // Both factors are widened first, so the product is 64-bit even where long is 32.
  return pages > 0 && page > 0 ? (uint64_t)pages * (uint64_t)page : 0;
}

int StderrIsTerminal(void) { return isatty(STDERR_FILENO); }
