#pragma once

#include "kernels/blend_bytes.h"

// One row per instruction set, lowest first. Adding one is a kernel file
// with its row and a line in g_blendIsas, whose table each processor family
// has in a file of its own (blend_isas_x86.cpp, blend_isas_arm64.cpp).
typedef struct BlendIsa {
  const char* name;          // "avx2"
  int (*supported)(void);    // 1 when this CPU and OS can run it
  int vectorBytes;           // the width of its loads and stores, or the least
  BlendBytesFn blend;        // stores through the caches
  BlendBytesFn blendStream;  // non-temporal stores, or null when it has none
  BlendBytesFn roofline;     // blend's loop around an OR, or null
  BlendBytesFn rooflineStream;
} BlendIsa;

extern const BlendIsa* const g_blendIsas[];
extern const int g_blendIsaCount;

// The width of row level's loads and stores on this CPU: its vectorBytes,
// or for a set whose width the CPU chooses (SVE), the CPU's.
int IsaVectorBytes(int level);
