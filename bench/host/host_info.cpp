/*
 * Formats the current UTC time, writing "unknown" if conversion or formatting fails.
 */
#include "bench/host/host_info.h"

#include <time.h>

#include <cstdio>

void FormatUtcNow(char* text, size_t size) {
  struct tm utc;
  if (!BreakDownUtc(time(NULL), &utc) ||
      strftime(text, size, "%Y-%m-%dT%H:%M:%SZ", &utc) == 0)
    snprintf(text, size, "unknown");
}
