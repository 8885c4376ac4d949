/*
 * Reduces the per-level cache descriptions to single sizes, dividing a shared cache by the smaller
 * of the thread count and its sharedBy, which must therefore be at least 1.
 */
#include "kernels/cache_topology.h"

size_t LastLevelCacheBytes(void) {
  CacheLevel levels[kCacheLevels];
  DescribeCaches(levels);
  size_t largest = 0;
  for (const CacheLevel& level : levels)
    if (level.bytes > largest) largest = level.bytes;
  return largest;
}

size_t CachePerThread(const CacheLevel levels[kCacheLevels], int threads) {
  if (threads < 1) threads = 1;
  const CacheLevel* l2 = &levels[1];
  const CacheLevel* l3 = &levels[2];
  // An L2 shared by two hyperthreads of one core holds one band's share.
  size_t cache =
      l2->bytes / (size_t)(threads < l2->sharedBy ? threads : l2->sharedBy);
  int sharing = threads < l3->sharedBy ? threads : l3->sharedBy;
  return cache + l3->bytes / (size_t)sharing;
}

double ThreadsL2Bytes(const CacheLevel levels[kCacheLevels], int threads) {
  if (threads < 1) threads = 1;
  int sharing = threads < levels[1].sharedBy ? threads : levels[1].sharedBy;
  // With 1 MiB L2s shared by 2, one thread gets 1 MiB and eight get 4 MiB.
  return (double)levels[1].bytes / sharing * threads;
}
