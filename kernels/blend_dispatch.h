#pragma once

#include <cstddef>

#include "kernels/blend_bytes.h"
#include "kernels/blend_isa.h"
#include "kernels/cache_topology.h"

// The row named name, or -1.
int FindBlendIsa(const char* name);

// What the dispatcher chose, for whoever reports it.
typedef struct BlendChoice {
  int level;                        // its row in g_blendIsas
  CacheLevel caches[kCacheLevels];  // the caches the CPU describes
  // Where it streams: above streamAbove bytes of working set (both sources
  // and the result), as measured on threads threads in probeMs; SIZE_MAX
  // and 0 threads while nothing was measured.
  size_t streamAbove;
  int threads;
  double probeMs;
} BlendChoice;

// Raises the dispatcher to the highest supported row at or below maxLevel
// (pass g_blendIsaCount - 1 for no limit; a lower one forces a lower
// instruction set, for tests and benchmarks) and reads the caches. Until a
// threshold is measured it stores through the caches: streaming pays only
// where the memory is slower than the caches by enough, which no cache size
// tells. Call once before any blending thread starts. Returns the level
// chosen.
int InitBlendDispatch(int maxLevel);

// Streams above workingSet bytes, as measured on threads threads. Call
// before any blending thread starts.
void SetStreamAbove(size_t workingSet, int threads);

// Times the chosen set's ordinary against its streaming stores on threads
// threads, the thread count of every blend to come, from the first working
// set that leaves their L2s upward, and streams from where streaming starts
// to win. Takes about 50 ms at most (more only where allocating the planes
// is slow). Returns 1 when it measured a threshold.
int MeasureStreamAbove(int threads);

// The dispatcher's choice as it stands.
BlendChoice DescribeBlendChoice(void);

// Whether a blend of bytes result bytes streams.
int ChoosesStreaming(size_t bytes);

// The kernel BlendBytes runs for a job of bytes result bytes.
BlendBytesFn ChooseBlendKernel(size_t bytes);

// The blend through the chosen kernel, split over threads threads.
void BlendBytes(uint8_t* dst, const uint8_t* src1, const uint8_t* src2,
                size_t bytes, int threads);
