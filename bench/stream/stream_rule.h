#pragma once

#include <cstddef>

#include "kernels/blend_dispatch.h"

// A streaming rule that avgblend-bench --calibrate measures and
// --calibration puts in force: a thread streams once its share of the
// working set outgrows shareOfCache of its L2 and its share of the L3, the
// L3 shared by l3SharedBy threads. l3SharedBy 0 takes the CPU's word; a
// hypervisor's CPUID may describe one L3 for cores the host spreads over
// several.
typedef struct StreamRule {
  double shareOfCache;
  int l3SharedBy;
} StreamRule;

// How many threads share one L3 under rule: its measured sharing, or the
// CPU's word when it has none.
int RuleL3SharedBy(const CacheLevel levels[kCacheLevels],
                   const StreamRule* rule);

// The cache one of threads threads can use under rule: CachePerThread with
// the L3 shared as the rule says.
size_t RuleCachePerThread(const CacheLevel levels[kCacheLevels],
                          const StreamRule* rule, int threads);

// The working set above which a blend on threads threads streams under rule.
size_t StreamThresholdFor(const CacheLevel levels[kCacheLevels],
                          const StreamRule* rule, int threads);

// Puts rule in force for every thread count.
void ApplyStreamRule(const CacheLevel levels[kCacheLevels],
                     const StreamRule* rule);

// The rule a crossover measures: where streaming started to win, as a
// thread's share of the working set, on threads threads. One thread gives
// the share of the cache (the L3 as the CPU describes it); more keep
// kStreamShareOfCache and give how many of them really share one L3. A
// crossover of 0 was not found: one thread keeps the standard rule, more
// count the L3 as shared by none of them, since streaming never won.
StreamRule MeasuredStreamRule(const CacheLevel levels[kCacheLevels],
                              size_t crossover, int threads);
