#pragma once

#include <cstddef>

// The data caches as the CPU describes them (CPUID on x86, sysfs on 64-bit
// ARM Linux), and what one of several blending threads can count on.

enum { kCacheLevels = 3 };

typedef struct CacheLevel {
  size_t bytes;  // one instance; 0 when the CPU describes none at this level
  int sharedBy;  // logical CPUs that share one instance
} CacheLevel;

// The data (or unified) cache of each level, levels[0] the L1d, from CPUID
// leaf 4 (Intel) or 0x8000001D (AMD); on ARM from CPU 0's caches in sysfs.
void DescribeCaches(CacheLevel levels[kCacheLevels]);

// Linux only: the same from a sysfs cache directory laid out like
// /sys/devices/system/cpu/cpu0/cache (index0/level, type, size,
// shared_cpu_list, ...).
void DescribeCachesInSysfs(const char* cacheDir,
                           CacheLevel levels[kCacheLevels]);

// The size of the largest cache the CPU describes (its last level), in bytes;
// 0 when it describes none.
size_t LastLevelCacheBytes(void);

// The cache one of threads threads blending at once can keep its planes in:
// its L2 and its share of the L3. Threads beyond those that share one L3 are
// taken to run under another instance of it. 0 when nothing is described.
size_t CachePerThread(const CacheLevel levels[kCacheLevels], int threads);

// The L2 that threads threads blending at once hold between them: each
// one's part of its L2, an L2 shared by hyperthreads split between them.
double ThreadsL2Bytes(const CacheLevel levels[kCacheLevels], int threads);
