#include "kernels/cache_topology.h"

// ARM's cache ID registers give sizes but not who shares a cache; Linux
// lists both in sysfs.
void DescribeCaches(CacheLevel levels[kCacheLevels]) {
  DescribeCachesInSysfs("/sys/devices/system/cpu/cpu0/cache", levels);
}
