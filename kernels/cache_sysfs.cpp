/*
 * Walks the numbered index directories under a cache directory, reading one small text file per
 * property, and fills one entry per cache level. An entry starts as absent and is replaced only
 * once level, type and size have all parsed; the sharing count is optional and falls back to 1.
 */
#include <cstdio>
#include <cstring>

#include "kernels/cache_topology.h"

// Linux's description of the caches, from the firmware's tables or the
// CPU's own: sizes and which CPUs share each.

static int ReadLine(const char* dir, const char* name, char* text,
                    size_t size) {
  char path[512];
  snprintf(path, sizeof path, "%s/%s", dir, name);
  FILE* f = fopen(path, "r");
  if (f == NULL) return 0;
  int ok = fgets(text, (int)size, f) != NULL;
  fclose(f);
  return ok;
}

// "0-3,8,10-11" counts 7 CPUs.
static int CountCpuList(const char* list) {
  int count = 0;
  const char* p = list;
  while (*p >= '0' && *p <= '9') {
    unsigned first, last;
    int used = 0;
    // On "8,10-11" the range form stops at the comma with one match, so the single form counts 8
    // and sets used.
    if (sscanf(p, "%u-%u%n", &first, &last, &used) == 2 && last >= first) {
      count += (int)(last - first + 1);
    } else if (sscanf(p, "%u%n", &first, &used) == 1) {
      count++;
    } else {
      break;
    }
    p += used;
    if (*p != ',') break;
    p++;
  }
  return count;
}

void DescribeCachesInSysfs(const char* cacheDir,
                           CacheLevel levels[kCacheLevels]) {
  // Sharing starts at 1, not 0, because CachePerThread and ThreadsL2Bytes divide by it.
  for (int i = 0; i < kCacheLevels; i++) levels[i] = {0, 1};
  for (int index = 0; index < 16; index++) {
    char dir[400], text[256];
    snprintf(dir, sizeof dir, "%s/index%d", cacheDir, index);
    unsigned level;
    // An index without a readable level ends the walk, while an unsuitable cache is only skipped.
    if (!ReadLine(dir, "level", text, sizeof text) ||
        sscanf(text, "%u", &level) != 1)
      break;
    char type[32];
    if (!ReadLine(dir, "type", text, sizeof text) ||
        sscanf(text, "%31s", type) != 1 || strcmp(type, "Instruction") == 0 ||
        level < 1 || level > kCacheLevels)
      continue;
    size_t size;
    char unit = 0;
    if (!ReadLine(dir, "size", text, sizeof text) ||
        sscanf(text, "%zu%c", &size, &unit) < 1)
      continue;
    // "512K" becomes 524288; without a suffix the number stays in bytes.
    if (unit == 'K') size <<= 10;
    if (unit == 'M') size <<= 20;
    int sharedBy = 1;
    if (ReadLine(dir, "shared_cpu_list", text, sizeof text)) {
      int count = CountCpuList(text);
      if (count > 0) sharedBy = count;
    }
    levels[level - 1] = {size, sharedBy};
  }
}
