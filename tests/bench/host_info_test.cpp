#include <cstdio>

#include <gtest/gtest.h>

#include "bench/host_info.h"
#include "kernels/cache_topology.h"

namespace {

// sysfs reads the same cpuid leaves through the kernel's own decoder, so the
// bench's report and the dispatcher's threshold rest on the same caches.
TEST(HostInfoTest, CacheSizesMatchWhatCpuidDescribes) {
  size_t sizes[3];
  if (ReadCacheSizes(sizes) == 0) {
    RecordProperty("not_run", "no cache sizes in sysfs to compare with");
    printf("[ NOT RUN  ] no cache sizes in sysfs to compare with\n");
    return;
  }
  CacheLevel levels[kCacheLevels];
  DescribeCaches(levels);
  size_t largest = 0;
  for (int i = 0; i < kCacheLevels; i++) {
    EXPECT_EQ(sizes[i], levels[i].bytes) << "L" << i + 1;
    if (sizes[i] > largest) largest = sizes[i];
  }
  EXPECT_EQ(LastLevelCacheBytes(), largest);
}

}  // namespace
