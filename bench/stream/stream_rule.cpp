#include "bench/stream/stream_rule.h"

#include <cstring>

int RuleL3SharedBy(const CacheLevel levels[kCacheLevels],
                   const StreamRule* rule) {
  return rule->l3SharedBy > 0 ? rule->l3SharedBy : levels[2].sharedBy;
}

// levels with the L3 shared as rule says.
static void RuledLevels(const CacheLevel levels[kCacheLevels],
                        const StreamRule* rule, CacheLevel ruled[]) {
  memcpy(ruled, levels, kCacheLevels * sizeof *ruled);
  ruled[2].sharedBy = RuleL3SharedBy(levels, rule);
}

size_t RuleCachePerThread(const CacheLevel levels[kCacheLevels],
                          const StreamRule* rule, int threads) {
  CacheLevel ruled[kCacheLevels];
  RuledLevels(levels, rule, ruled);
  return CachePerThread(ruled, threads);
}

size_t StreamThresholdFor(const CacheLevel levels[kCacheLevels],
                          const StreamRule* rule, int threads) {
  CacheLevel ruled[kCacheLevels];
  RuledLevels(levels, rule, ruled);
  return CacheStreamAbove(ruled, rule->shareOfCache, threads);
}

void ApplyStreamRule(const CacheLevel levels[kCacheLevels],
                     const StreamRule* rule) {
  for (int threads = 1; threads <= 1024; threads++)
    SetStreamAbove(threads, StreamThresholdFor(levels, rule, threads),
                   kStreamByCaller);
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
