#include <gtest/gtest.h>

#include "bench/stream/stream_rule.h"

namespace {

// The threshold is the rule's share of a thread's cache, times the threads,
// over topologies the CPU may describe and sharings a calibration measured.
TEST(StreamRuleTest, ThresholdIsAThreadsCacheUnderTheRule) {
  const size_t KiB = 1024, MiB = 1024 * KiB;
  const CacheLevel kVm[kCacheLevels] = {
      {32 * KiB, 1}, {512 * KiB, 1}, {32 * MiB, 15}};
  const CacheLevel kSmt[kCacheLevels] = {
      {48 * KiB, 2}, {2 * MiB, 2}, {30 * MiB, 24}};
  const CacheLevel kNoL3[kCacheLevels] = {{32 * KiB, 1}, {1 * MiB, 1}, {0, 1}};
  struct {
    const char* what;
    const CacheLevel* levels;
    StreamRule rule;
    int threads;
    double want;  // bytes
  } cases[] = {
      {"VM, CPU's word, 1 thread", kVm, {0.25, 0}, 1, 0.25 * (32.5 * MiB)},
      {"VM, CPU's word, 15 threads share the L3",
       kVm,
       {0.25, 0},
       15,
       15 * 0.25 * (512 * KiB + 32.0 * MiB / 15)},
      {"VM measured: no two threads share an L3",
       kVm,
       {0.2, 1},
       15,
       15 * 0.2 * (32.5 * MiB)},
      {"VM measured: pairs share an L3",
       kVm,
       {0.2, 2},
       4,
       4 * 0.2 * (512 * KiB + 16.0 * MiB)},
      {"measured sharing beyond the threads counts the threads",
       kVm,
       {0.25, 64},
       8,
       8 * 0.25 * (512 * KiB + 4.0 * MiB)},
      {"hyperthreads halve the L2",
       kSmt,
       {0.25, 0},
       6,
       6 * 0.25 * (1 * MiB + 5.0 * MiB)},
      {"no L3: the L2 alone", kNoL3, {0.5, 1}, 4, 4 * 0.5 * (1.0 * MiB)},
      {"no threads counts as one", kVm, {0.25, 0}, 0, 0.25 * (32.5 * MiB)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NEAR((double)StreamThresholdFor(c.levels, &c.rule, c.threads),
                c.want, 16.0);
  }
}

// One thread's crossover gives the share of the cache; more threads', at
// the standard share, how many of them share one L3.
TEST(StreamRuleTest, MeasuredRuleFollowsTheCrossover) {
  const size_t KiB = 1024, MiB = 1024 * KiB;
  const CacheLevel kVm[kCacheLevels] = {
      {32 * KiB, 1}, {512 * KiB, 1}, {32 * MiB, 15}};
  const double kShare = kStreamShareOfCache;
  struct {
    const char* what;
    size_t crossover;
    int threads;
    double share;
    int sharedBy;
  } cases[] = {
      {"one thread: the share", (size_t)(0.2 * 32.5 * MiB), 1, 0.2, 0},
      {"one thread, no crossover: the standard share", 0, 1, kShare, 0},
      // As on the EPYC VM: the crossover a thread does not move with 15.
      {"each thread as if alone", (size_t)(1.05 * kShare * 32.5 * MiB), 15,
       kShare, 1},
      {"all 15 share one L3", (size_t)(kShare * (512 * KiB + 32.0 * MiB / 15)),
       15, kShare, 15},
      {"five L3s of three threads",
       (size_t)(kShare * (512 * KiB + 32.0 * MiB / 3)), 15, kShare, 3},
      {"below the L2 alone counts all threads", 64 * KiB, 4, kShare, 4},
      {"streaming never won: shared by none", 0, 15, kShare, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StreamRule rule = MeasuredStreamRule(kVm, c.crossover, c.threads);
    EXPECT_NEAR(rule.shareOfCache, c.share, 1e-6);
    EXPECT_EQ(rule.l3SharedBy, c.sharedBy);
  }
  const CacheLevel kNoL3[kCacheLevels] = {{32 * KiB, 1}, {1 * MiB, 1}, {0, 1}};
  EXPECT_EQ(MeasuredStreamRule(kNoL3, 256 * KiB, 8).l3SharedBy, 0);
}

}  // namespace
