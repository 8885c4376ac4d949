#include "kernels/blend_dispatch.h"

#include <cstring>

#include "kernels/blend_threaded.h"
#include "kernels/stream_probe.h"

const double kStreamShareOfCache = 0.25;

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

// The plane size above which a blend streams, for every thread count, kept
// so that a call costs one comparison: reckoning it on each call cost a
// blend of 4 KiB a tenth of its time. More threads than BlendBytesThreaded
// uses count as that many.
enum { kThresholdsKept = 1024 };
static size_t g_planeAbove[kThresholdsKept + 1];
static unsigned char g_basis[kThresholdsKept + 1];
static double g_probeMs[kThresholdsKept + 1];

static int KeptThreads(int threads) {
  return threads < 1                 ? 1
         : threads > kThresholdsKept ? kThresholdsKept
                                     : threads;
}

size_t CacheStreamAbove(const CacheLevel levels[kCacheLevels], double share,
                        int threads) {
  if (threads < 1) threads = 1;
  return (size_t)(share * (double)CachePerThread(levels, threads) * threads);
}

void SetStreamAbove(int threads, size_t workingSet, int basis) {
  int kept = KeptThreads(threads);
  g_planeAbove[kept] = workingSet / 3;
  g_basis[kept] = (unsigned char)basis;
  g_probeMs[kept] = 0;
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
  for (int threads = 1; threads <= kThresholdsKept; threads++)
    SetStreamAbove(threads,
                   CacheStreamAbove(g_caches, kStreamShareOfCache, threads),
                   kStreamByCaches);
  return level;
}

int FindBlendIsa(const char* name) {
  for (int i = 0; i < g_blendIsaCount; i++)
    if (strcmp(g_blendIsas[i]->name, name) == 0) return i;
  return -1;
}

BlendChoice DescribeBlendChoice(int threads) {
  int kept = KeptThreads(threads);
  BlendChoice choice;
  choice.level = g_level;
  memcpy(choice.caches, g_caches, sizeof g_caches);
  choice.threads = threads;
  choice.streamAbove = 3 * g_planeAbove[kept];
  choice.basis = g_basis[kept];
  choice.probeMs = g_probeMs[kept];
  return choice;
}

int MeasureStreamAbove(int threads) {
  const BlendIsa* isa = g_blendIsas[g_level];
  if (isa->blendStream == nullptr) return 0;
  double ms = 0;
  size_t above = ProbeStreamAbove(isa, g_caches, threads, &ms);
  if (above == 0) return 0;
  SetStreamAbove(threads, above, kStreamMeasured);
  g_probeMs[KeptThreads(threads)] = ms;
  return 1;
}

int ChoosesStreaming(size_t bytes, int threads) {
  // Three planes of bytes each pass through the caches. Once a thread's
  // share of them cannot stay there, ordinary stores make the CPU read every
  // result line before overwriting it; streaming skips that read.
  return g_blendIsas[g_level]->blendStream != nullptr &&
         bytes > g_planeAbove[KeptThreads(threads)];
}

BlendBytesFn ChooseBlendKernel(size_t bytes, int threads) {
  return bytes > g_planeAbove[KeptThreads(threads)] ? g_stream : g_plain;
}

void BlendBytes(uint8_t* dst, const uint8_t* src1, const uint8_t* src2,
                size_t bytes, int threads) {
  // Straight to the kernel on one thread, or where the threaded driver
  // would run it alone: at 4 KiB a blend takes some 80 core cycles, and
  // every load and branch on the way shows.
  if (threads <= 1 || bytes < kThreadedAloneBelow) {
    ChooseBlendKernel(bytes, threads)(dst, src1, src2, bytes);
    return;
  }
  BlendBytesThreaded(ChooseBlendKernel(bytes, threads), dst, src1, src2, bytes,
                     threads);
}
