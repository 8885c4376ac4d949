#pragma once

#include <cstddef>

#include "kernels/blend_bytes.h"
#include "kernels/cache_topology.h"

// One row per instruction set, lowest first. Adding one is a kernel file and
// a row in g_blendIsas, whose table each processor family has in a file of
// its own (blend_isas_x86.cpp, blend_isas_arm64.cpp).
typedef struct BlendIsa {
  const char* name;          // "avx2"
  int (*supported)(void);    // 1 when this CPU and OS can run it
  int vectorBytes;           // the width of its loads and stores, or the least
  BlendBytesFn blend;        // stores through the caches
  BlendBytesFn blendStream;  // non-temporal stores, or null when it has none
  BlendBytesFn roofline;     // blend's loop around an OR, or null
  BlendBytesFn rooflineStream;
} BlendIsa;

extern const BlendIsa g_blendIsas[];
extern const int g_blendIsaCount;

// The width of row level's loads and stores on this CPU: its vectorBytes,
// or for a set whose width the CPU chooses (SVE), the CPU's.
int IsaVectorBytes(int level);

// The row BlendBytes uses: the byte loop until InitBlendDispatch raises it.
extern int g_blendIsaLevel;

// The caches the streaming threshold is reckoned from, read by
// InitBlendDispatch.
extern CacheLevel g_blendCaches[kCacheLevels];

// Streaming pays once a thread's share of the planes outgrows this fraction
// of the cache it can use (CachePerThread); avgblend-bench --calibrate shows
// where that lies on a machine.
extern const double kStreamShareOfCache;

// How the streaming threshold is reckoned: a thread streams once its share
// of the planes outgrows shareOfCache of its L2 and its share of the L3,
// the L3 shared by l3SharedBy threads. l3SharedBy 0 takes the CPU's word;
// a hypervisor's CPUID may describe one L3 for cores the host spreads over
// several, which avgblend-bench --calibrate measures.
typedef struct StreamRule {
  double shareOfCache;
  int l3SharedBy;
} StreamRule;

// kStreamShareOfCache and the CPU's word, until SetStreamRule.
extern StreamRule g_streamRule;

// Puts rule in force (InitBlendDispatch puts the default back). Call before
// any blending thread starts.
void SetStreamRule(const StreamRule* rule);

// How many threads share one L3 under rule: its measured sharing, or the
// CPU's word when it has none.
int RuleL3SharedBy(const CacheLevel levels[kCacheLevels],
                   const StreamRule* rule);

// The cache one of threads threads can use under rule: CachePerThread with
// the L3 shared as the rule says.
size_t RuleCachePerThread(const CacheLevel levels[kCacheLevels],
                          const StreamRule* rule, int threads);

// The working set (both sources and the result) above which a blend on
// threads threads streams, for these caches and this rule.
size_t StreamThresholdFor(const CacheLevel levels[kCacheLevels],
                          const StreamRule* rule, int threads);

// The rule a crossover measures: where streaming started to win, as a
// thread's share of the working set, on threads threads. One thread gives
// the share of the cache (the L3 as the CPU describes it); more keep
// kStreamShareOfCache and give how many of them really share one L3. A
// crossover of 0 was not found: one thread keeps the standard rule, more
// count the L3 as shared by none of them, since streaming never won.
StreamRule MeasuredStreamRule(const CacheLevel levels[kCacheLevels],
                              size_t crossover, int threads);

// Raises g_blendIsaLevel to the highest supported row at or below maxLevel
// (pass g_blendIsaCount - 1 for no limit; a lower one forces a lower
// instruction set, for tests and benchmarks) and reads the caches. Call once
// before any blending thread starts. Returns the level chosen.
int InitBlendDispatch(int maxLevel);

// The row named name, or -1.
int FindBlendIsa(const char* name);

// StreamThresholdFor the caches read and the rule in force.
size_t StreamThreshold(int threads);

// Whether a blend of bytes result bytes on threads threads streams.
int ChoosesStreaming(size_t bytes, int threads);

// The kernel BlendBytes runs for a job of bytes result bytes on threads
// threads.
BlendBytesFn ChooseBlendKernel(size_t bytes, int threads);

// The blend through the chosen kernel, split over threads threads.
void BlendBytes(BYTE* dst, const BYTE* src1, const BYTE* src2, size_t bytes,
                int threads);
