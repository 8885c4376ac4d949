#include "kernels/blend_dispatch.h"

#include <cstring>

#include "kernels/blend_threaded.h"

int g_blendIsaLevel = 0;

// Assumed until InitBlendDispatch reads the caches, and when the CPU
// describes none.
CacheLevel g_blendCaches[kCacheLevels] = {
    {32u << 10, 1}, {512u << 10, 1}, {8u << 20, 1}};

// Measured with avgblend-bench --calibrate on an EPYC (Zen 3) VM with 512 KiB
// of L2 and 32 MiB of L3: with one thread streaming wins from a fifth to a
// quarter of the cache on, where the planes start to lose lines to each other
// and to the other cores' data. (With 15 threads that VM's crossover stays
// near 7 MiB a thread, as if each core had an L3 of its own, though its CPUID
// describes one L3 for all 15: what a StreamRule measured there corrects.)
const double kStreamShareOfCache = 0.25;

StreamRule g_streamRule = {kStreamShareOfCache, 0};

// The plane size above which a blend streams, for every thread count,
// worked out when the caches or the rule change: reckoning it on each call
// cost a blend of 4 KiB a tenth of its time. More threads than
// BlendBytesThreaded makes bands for count as that many.
enum { kThresholdsKept = 1024 };
static size_t g_planeAbove[kThresholdsKept + 1];

static void KeepThresholds(void) {
  for (int threads = 1; threads <= kThresholdsKept; threads++)
    g_planeAbove[threads] =
        StreamThresholdFor(g_blendCaches, &g_streamRule, threads) / 3;
}

void SetStreamRule(const StreamRule* rule) {
  g_streamRule = *rule;
  KeepThresholds();
}

int RuleL3SharedBy(const CacheLevel levels[kCacheLevels],
                   const StreamRule* rule) {
  return rule->l3SharedBy > 0 ? rule->l3SharedBy : levels[2].sharedBy;
}

size_t RuleCachePerThread(const CacheLevel levels[kCacheLevels],
                          const StreamRule* rule, int threads) {
  CacheLevel ruled[kCacheLevels];
  memcpy(ruled, levels, sizeof ruled);
  ruled[2].sharedBy = RuleL3SharedBy(levels, rule);
  return CachePerThread(ruled, threads);
}

size_t StreamThresholdFor(const CacheLevel levels[kCacheLevels],
                          const StreamRule* rule, int threads) {
  if (threads < 1) threads = 1;
  double perThread =
      rule->shareOfCache * (double)RuleCachePerThread(levels, rule, threads);
  return (size_t)(perThread * threads);
}

StreamRule MeasuredStreamRule(const CacheLevel levels[kCacheLevels],
                              size_t crossover, int threads) {
  StreamRule rule = {kStreamShareOfCache, 0};
  size_t alone = CachePerThread(levels, 1);
  if (threads <= 1) {
    if (crossover > 0 && alone > 0)
      rule.shareOfCache = (double)crossover / (double)alone;
    return rule;
  }
  const CacheLevel* l2 = &levels[1];
  const CacheLevel* l3 = &levels[2];
  if (l3->bytes == 0) return rule;
  if (crossover == 0) {
    rule.l3SharedBy = 1;
    return rule;
  }
  // The cache each thread behaved as if it had, less its part of the L2,
  // is its part of the L3: the L3 over the threads that really share it.
  // (One thread's crossover lies in a stretch where the two kernels are
  // within a few percent, so it is no base to measure the sharing from.)
  double cache = (double)crossover / rule.shareOfCache;
  int l2Sharing = threads < l2->sharedBy ? threads : l2->sharedBy;
  double l3Part = cache - (double)l2->bytes / l2Sharing;
  double sharing = l3Part > 0 ? (double)l3->bytes / l3Part : threads;
  rule.l3SharedBy = sharing < 1.5       ? 1
                    : sharing > threads ? threads
                                        : (int)(sharing + 0.5);
  return rule;
}

int InitBlendDispatch(int maxLevel) {
  if (maxLevel >= g_blendIsaCount) maxLevel = g_blendIsaCount - 1;
  int level = 0;
  for (int i = 1; i <= maxLevel; i++)
    if (g_blendIsas[i].supported()) level = i;
  g_blendIsaLevel = level;
  CacheLevel levels[kCacheLevels];
  DescribeCaches(levels);
  if (CachePerThread(levels, 1) > 0)
    memcpy(g_blendCaches, levels, sizeof levels);
  StreamRule standard = {kStreamShareOfCache, 0};
  SetStreamRule(&standard);
  return level;
}

int FindBlendIsa(const char* name) {
  for (int i = 0; i < g_blendIsaCount; i++)
    if (strcmp(g_blendIsas[i].name, name) == 0) return i;
  return -1;
}

static int KeptThreads(int threads) {
  return threads < 1                 ? 1
         : threads > kThresholdsKept ? kThresholdsKept
                                     : threads;
}

size_t StreamThreshold(int threads) {
  return StreamThresholdFor(g_blendCaches, &g_streamRule, KeptThreads(threads));
}

int ChoosesStreaming(size_t bytes, int threads) {
  // Three planes of bytes each pass through the caches. Once a thread's
  // share of them cannot stay there, ordinary stores make the CPU read every
  // result line before overwriting it; streaming skips that read. (The
  // level is raised, and the kept sizes filled, by InitBlendDispatch.)
  return g_blendIsas[g_blendIsaLevel].blendStream != nullptr &&
         bytes > g_planeAbove[KeptThreads(threads)];
}

BlendBytesFn ChooseBlendKernel(size_t bytes, int threads) {
  const BlendIsa* isa = &g_blendIsas[g_blendIsaLevel];
  return ChoosesStreaming(bytes, threads) ? isa->blendStream : isa->blend;
}

void BlendBytes(BYTE* dst, const BYTE* src1, const BYTE* src2, size_t bytes,
                int threads) {
  BlendBytesFn kernel = ChooseBlendKernel(bytes, threads);
  // Straight to the kernel when there is one band: at 4 KiB a blend takes
  // some 150 core cycles, and every call on the way shows.
  if (threads <= 1)
    kernel(dst, src1, src2, bytes);
  else
    BlendBytesThreaded(kernel, dst, src1, src2, bytes, threads);
}
