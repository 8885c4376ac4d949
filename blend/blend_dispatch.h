#pragma once

#include <cstddef>

#include "blend/blend_bytes.h"

// One row per instruction set, lowest first. Adding one is a kernel file and
// a row in g_blendIsas.
typedef struct BlendIsa {
  const char* name;          // "avx2"
  int (*supported)(void);    // 1 when this CPU and OS can run it
  BlendBytesFn blend;        // stores through the caches
  BlendBytesFn blendStream;  // non-temporal stores, or null when it has none
} BlendIsa;

extern const BlendIsa g_blendIsas[];
extern const int g_blendIsaCount;

// The row BlendBytes uses: the byte loop until InitBlendDispatch raises it.
extern int g_blendIsaLevel;

// Working sets (both sources and the result) above this many bytes take the
// streaming kernel; InitBlendDispatch sets it to half the last-level cache.
extern size_t g_streamThreshold;

// Raises g_blendIsaLevel to the highest supported row at or below maxLevel
// (pass g_blendIsaCount - 1 for no limit; a lower one forces a lower
// instruction set, for tests and benchmarks). Call once before any blending
// thread starts. Returns the level chosen.
int InitBlendDispatch(int maxLevel);

// The row named name, or -1.
int FindBlendIsa(const char* name);

// The kernel BlendBytes runs for a job of bytes result bytes.
BlendBytesFn ChooseBlendKernel(size_t bytes);

// The blend through the chosen kernel.
void BlendBytes(BYTE* dst, const BYTE* src1, const BYTE* src2, size_t bytes);
