#include "kernels/blend_dispatch.h"

#include <cstdint>
#include <cstring>

#include "kernels/blend_threaded.h"
#include "kernels/stream_probe.h"

static int g_level = 0;

// The chosen set's two kernels, the streaming one the plain one where the
// set has none: what a blend on one thread calls, with no more than a
// comparison in between.
static BlendBytesFn g_plain = BlendBytesByteLoop;
static BlendBytesFn g_stream = BlendBytesByteLoop;

// Assumed until InitBlendDispatch reads the caches, and when the CPU
// describes none.
static CacheLevel g_caches[kCacheLevels] = {
    {32u << 10, 1}, {512u << 10, 1}, {8u << 20, 1}};

// The plane size above which a blend streams, kept so that a call costs one
// comparison: reckoning it on each call cost a blend of 4 KiB a tenth of its
// time.
static size_t g_planeAbove = SIZE_MAX;
static int g_measuredThreads = 0;
static double g_probeMs = 0;

void SetStreamAbove(size_t workingSet, int threads) {
  g_planeAbove = workingSet == SIZE_MAX ? SIZE_MAX : workingSet / 3;
  g_measuredThreads = threads;
  g_probeMs = 0;
}

int InitBlendDispatch(int maxLevel) {
  if (maxLevel >= g_blendIsaCount) maxLevel = g_blendIsaCount - 1;
  int level = 0;
  for (int i = 1; i <= maxLevel; i++)
    if (g_blendIsas[i]->supported()) level = i;
  g_level = level;
  g_plain = g_blendIsas[level]->blend;
  g_stream = g_blendIsas[level]->blendStream ? g_blendIsas[level]->blendStream
                                             : g_plain;
  CacheLevel levels[kCacheLevels];
  DescribeCaches(levels);
  if (CachePerThread(levels, 1) > 0) memcpy(g_caches, levels, sizeof levels);
  SetStreamAbove(SIZE_MAX, 0);
  return level;
}

int FindBlendIsa(const char* name) {
  for (int i = 0; i < g_blendIsaCount; i++)
    if (strcmp(g_blendIsas[i]->name, name) == 0) return i;
  return -1;
}

BlendChoice DescribeBlendChoice(void) {
  BlendChoice choice;
  choice.level = g_level;
  memcpy(choice.caches, g_caches, sizeof g_caches);
  choice.streamAbove = g_planeAbove == SIZE_MAX ? SIZE_MAX : 3 * g_planeAbove;
  choice.threads = g_measuredThreads;
  choice.probeMs = g_probeMs;
  return choice;
}

int MeasureStreamAbove(int threads) {
  const BlendIsa* isa = g_blendIsas[g_level];
  if (isa->blendStream == nullptr) return 0;
  double ms = 0;
  size_t above = ProbeStreamAbove(isa, g_caches, threads, &ms);
  if (above == 0) return 0;
  SetStreamAbove(above, threads);
  g_probeMs = ms;
  return 1;
}

int ChoosesStreaming(size_t bytes) {
  // Three planes of bytes each pass through the caches. Once a thread's
  // share of them cannot stay there, ordinary stores make the CPU read every
  // result line before overwriting it; streaming skips that read.
  return g_blendIsas[g_level]->blendStream != nullptr && bytes > g_planeAbove;
}

BlendBytesFn ChooseBlendKernel(size_t bytes) {
  return bytes > g_planeAbove ? g_stream : g_plain;
}

void BlendBytes(uint8_t* dst, const uint8_t* src1, const uint8_t* src2,
                size_t bytes, int threads) {
  // Straight to the kernel on one thread, or where the threaded driver
  // would run it alone: at 4 KiB a blend takes some 80 core cycles, and
  // every load and branch on the way shows.
  if (threads <= 1 || bytes < kThreadedAloneBelow) {
    ChooseBlendKernel(bytes)(dst, src1, src2, bytes);
    return;
  }
  BlendBytesThreaded(ChooseBlendKernel(bytes), dst, src1, src2, bytes, threads);
}
