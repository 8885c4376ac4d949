// What the dispatcher reckons with once InitBlendDispatch has read the
// caches: those the CPU describes, or where it describes none a thread can
// use, the ones it assumes.
#pragma once

#include <gtest/gtest.h>

#include "kernels/blend_dispatch.h"
#include "kernels/cache_topology.h"

inline const CacheLevel kAssumedCaches[kCacheLevels] = {
    {32u << 10, 1}, {512u << 10, 1}, {8u << 20, 1}};

// Runs InitBlendDispatch on a CPU that describes described, and checks the
// caches its choice reports.
inline void ExpectDispatchReckonsWith(
    const CacheLevel described[kCacheLevels]) {
  InitBlendDispatch(g_blendIsaCount - 1);
  const CacheLevel* want =
      CachePerThread(described, 1) > 0 ? described : kAssumedCaches;
  BlendChoice choice = DescribeBlendChoice();
  for (int i = 0; i < kCacheLevels; i++) {
    EXPECT_EQ(choice.caches[i].bytes, want[i].bytes) << "level " << i;
    EXPECT_EQ(choice.caches[i].sharedBy, want[i].sharedBy) << "level " << i;
  }
}
