#pragma once

#include <cstddef>

#include "kernels/blend_bytes.h"
#include "kernels/blend_isa.h"
#include "kernels/cache_topology.h"

// The row named name, or -1.
int FindBlendIsa(const char* name);

// Until the CPU says otherwise, a thread streams once its share of the
// working set outgrows this fraction of the cache it can use
// (CachePerThread): measured on an EPYC (Zen 3) VM, where with one thread
// streaming won from a fifth to a quarter of the cache on.
extern const double kStreamShareOfCache;

// The working set above which threads threads stream when each streams
// once its share outgrows share of its cache under levels.
size_t CacheStreamAbove(const CacheLevel levels[kCacheLevels], double share,
                        int threads);

// Where a thread count's streaming threshold came from.
enum StreamBasis {
  kStreamByCaches,  // CacheStreamAbove with kStreamShareOfCache
  kStreamMeasured,  // MeasureStreamAbove timed both kernels
  kStreamByCaller,  // SetStreamAbove, from a rule the caller holds
};

// What the dispatcher chose, for whoever reports it.
typedef struct BlendChoice {
  int level;                        // its row in g_blendIsas
  CacheLevel caches[kCacheLevels];  // the caches it reckons with
  int threads;                      // the thread count the rest is for
  size_t streamAbove;               // working set above which it streams
  int basis;                        // StreamBasis of streamAbove
  double probeMs;                   // kStreamMeasured: how long it took
} BlendChoice;

// Raises the dispatcher to the highest supported row at or below maxLevel
// (pass g_blendIsaCount - 1 for no limit; a lower one forces a lower
// instruction set, for tests and benchmarks), reads the caches and reckons
// every thread count's threshold from them. Call once before any blending
// thread starts. Returns the level chosen.
int InitBlendDispatch(int maxLevel);

// Puts the threshold of threads threads at workingSet bytes (both sources
// and the result). Call before any blending thread starts.
void SetStreamAbove(int threads, size_t workingSet, int basis);

// Times the chosen set's ordinary against its streaming stores on threads
// threads, from the first working set that leaves the L2s upward, and puts
// the threshold where streaming starts to win. Takes about 50 ms at most
// (more only where allocating the planes is slow); the threshold stays
// from the caches when nothing could be measured. Returns 1 when it
// measured one.
int MeasureStreamAbove(int threads);

// The dispatcher's choice as it stands, with the threshold for threads.
BlendChoice DescribeBlendChoice(int threads);

// Whether a blend of bytes result bytes on threads threads streams.
int ChoosesStreaming(size_t bytes, int threads);

// The kernel BlendBytes runs for a job of bytes result bytes on threads
// threads.
BlendBytesFn ChooseBlendKernel(size_t bytes, int threads);

// The blend through the chosen kernel, split over threads threads.
void BlendBytes(uint8_t* dst, const uint8_t* src1, const uint8_t* src2,
                size_t bytes, int threads);
