#include <cstdio>

#include <gtest/gtest.h>

#include "bench/host_info.h"
#include "kernels/cache_topology.h"

namespace {

// The system reads the same cpuid leaves through its own decoder (Linux for
// sysfs, Windows for GetLogicalProcessorInformationEx), so the bench's report
// and the dispatcher's threshold rest on the same caches.
TEST(HostInfoTest, CacheSizesMatchWhatCpuidDescribes) {
  size_t sizes[3];
  if (ReadCacheSizes(sizes) == 0) {
    RecordProperty("not_run",
                   "the system lists no cache sizes to compare with");
    printf("[ NOT RUN  ] the system lists no cache sizes to compare with\n");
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
