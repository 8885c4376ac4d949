#include "blend/blend_dispatch.h"

#include <cstring>

#include "blend/cpu_features.h"

static int AlwaysSupported(void) { return 1; }

const BlendIsa g_blendIsas[] = {
    {"byte", AlwaysSupported, BlendBytesByteLoop, nullptr},
    {"sse2", Sse2Supported, BlendBytesSse2, BlendBytesSse2Stream},
    {"avx2", Avx2Supported, BlendBytesAvx2, BlendBytesAvx2Stream},
};
const int g_blendIsaCount = sizeof g_blendIsas / sizeof g_blendIsas[0];

int g_blendIsaLevel = 0;

// Assumed when the CPU describes no caches.
static const size_t kDefaultLastLevelCache = 8u << 20;

size_t g_streamThreshold = kDefaultLastLevelCache / 2;

int InitBlendDispatch(int maxLevel) {
  if (maxLevel >= g_blendIsaCount) maxLevel = g_blendIsaCount - 1;
  int level = 0;
  for (int i = 1; i <= maxLevel; i++)
    if (g_blendIsas[i].supported()) level = i;
  g_blendIsaLevel = level;
  // Measured with avgblend-bench on a 32 MiB L3: streaming is as fast at a
  // third of the cache and clearly faster at three quarters, where the other
  // cores' data already crowds the planes out.
  size_t cache = LastLevelCacheBytes();
  g_streamThreshold = (cache ? cache : kDefaultLastLevelCache) / 2;
  return level;
}

int FindBlendIsa(const char* name) {
  for (int i = 0; i < g_blendIsaCount; i++)
    if (strcmp(g_blendIsas[i].name, name) == 0) return i;
  return -1;
}

BlendBytesFn ChooseBlendKernel(size_t bytes) {
  const BlendIsa* isa = &g_blendIsas[g_blendIsaLevel];
  // Three planes of bytes each pass through the caches. Once they cannot
  // stay there, ordinary stores make the CPU read every result line before
  // overwriting it; streaming skips that read.
  if (isa->blendStream && bytes > g_streamThreshold / 3)
    return isa->blendStream;
  return isa->blend;
}

void BlendBytes(BYTE* dst, const BYTE* src1, const BYTE* src2, size_t bytes) {
  ChooseBlendKernel(bytes)(dst, src1, src2, bytes);
}
