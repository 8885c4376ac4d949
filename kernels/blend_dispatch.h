#pragma once

#include <cstddef>

#include "kernels/blend_bytes.h"
#include "kernels/cache_topology.h"

// One row per instruction set, lowest first. Adding one is a kernel file and
// a row in g_blendIsas.
typedef struct BlendIsa {
  const char* name;          // "avx2"
  int (*supported)(void);    // 1 when this CPU and OS can run it
  int vectorBytes;           // the width of its loads and stores
  BlendBytesFn blend;        // stores through the caches
  BlendBytesFn blendStream;  // non-temporal stores, or null when it has none
  BlendBytesFn roofline;     // blend's loop around an OR, or null
  BlendBytesFn rooflineStream;
} BlendIsa;

extern const BlendIsa g_blendIsas[];
extern const int g_blendIsaCount;

// The row BlendBytes uses: the byte loop until InitBlendDispatch raises it.
extern int g_blendIsaLevel;

// The caches the streaming threshold is reckoned from, read by
// InitBlendDispatch.
extern CacheLevel g_blendCaches[kCacheLevels];

// Streaming pays once a thread's share of the planes outgrows this fraction
// of the cache it can use (CachePerThread); avgblend-bench --calibrate shows
// where that lies on a machine.
extern const double kStreamShareOfCache;

// Raises g_blendIsaLevel to the highest supported row at or below maxLevel
// (pass g_blendIsaCount - 1 for no limit; a lower one forces a lower
// instruction set, for tests and benchmarks) and reads the caches. Call once
// before any blending thread starts. Returns the level chosen.
int InitBlendDispatch(int maxLevel);

// The row named name, or -1.
int FindBlendIsa(const char* name);

// The working set (both sources and the result) above which a blend on
// threads threads streams.
size_t StreamThreshold(int threads);

// Whether a blend of bytes result bytes on threads threads streams.
int ChoosesStreaming(size_t bytes, int threads);

// The kernel BlendBytes runs for a job of bytes result bytes on threads
// threads.
BlendBytesFn ChooseBlendKernel(size_t bytes, int threads);

// The blend through the chosen kernel, split over threads threads.
void BlendBytes(BYTE* dst, const BYTE* src1, const BYTE* src2, size_t bytes,
                int threads);
