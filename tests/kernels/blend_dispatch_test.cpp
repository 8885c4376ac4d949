#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "kernels/blend_dispatch.h"
#include "kernels/cache_topology.h"
#include "kernels/cpu_features.h"

namespace {

class BlendDispatchTest : public testing::Test {
 protected:
  void TearDown() override { InitBlendDispatch(g_blendIsaCount - 1); }
};

// The first vector row, sse2 or neon, which every CPU of its family has.
const int kVectorRow = 1;

TEST_F(BlendDispatchTest, ALimitForcesALowerSetButNeverAnUnsupportedOne) {
  for (int limit = 0; limit < g_blendIsaCount; limit++) {
    SCOPED_TRACE(g_blendIsas[limit].name);
    int level = InitBlendDispatch(limit);
    EXPECT_LE(level, limit);
    EXPECT_EQ(g_blendIsas[level].supported(), 1);
    if (g_blendIsas[limit].supported()) {
      EXPECT_EQ(level, limit);
    }
  }
  EXPECT_EQ(InitBlendDispatch(FindBlendIsa("byte")), 0);
  EXPECT_EQ(ChooseBlendKernel(1u << 30, 1), BlendBytesByteLoop);
  EXPECT_EQ(ChooseBlendKernel(1u << 30, 8), BlendBytesByteLoop);
  EXPECT_EQ(FindBlendIsa("avx512"), -1);
}

// The threshold is a thread's share of the planes against the cache that
// thread can use, so it moves with the thread count.
TEST_F(BlendDispatchTest, StreamsOnceAThreadsShareOutgrowsItsCache) {
  const BlendIsa* isa = &g_blendIsas[kVectorRow];
  ASSERT_EQ(InitBlendDispatch(kVectorRow), kVectorRow);
  for (int threads : {1, 2, 4, 15, 64}) {
    SCOPED_TRACE(threads);
    size_t above = StreamThreshold(threads);
    double perThread =
        kStreamShareOfCache * (double)CachePerThread(g_blendCaches, threads);
    EXPECT_NEAR((double)above / threads, perThread, 1.0);
    size_t plane = above / 3;
    EXPECT_EQ(ChooseBlendKernel(plane, threads), isa->blend);
    EXPECT_EQ(ChooseBlendKernel(plane + 1, threads), isa->blendStream);
    EXPECT_EQ(ChoosesStreaming(plane + 1, threads), 1);
  }
}

// A rule in force moves the threshold the dispatcher and the bench read;
// InitBlendDispatch puts the CPU's word back.
TEST_F(BlendDispatchTest, ARuleInForceMovesTheThresholdUntilInit) {
  const BlendIsa* isa = &g_blendIsas[kVectorRow];
  InitBlendDispatch(kVectorRow);
  StreamRule unshared = {0.2, 1};
  SetStreamRule(&unshared);
  for (int threads : {1, 15, 100}) {
    SCOPED_TRACE(threads);
    size_t above = StreamThreshold(threads);
    EXPECT_EQ(above, StreamThresholdFor(g_blendCaches, &unshared, threads));
    EXPECT_EQ(ChooseBlendKernel(above / 3, threads), isa->blend);
    EXPECT_EQ(ChooseBlendKernel(above / 3 + 1, threads), isa->blendStream);
  }
  InitBlendDispatch(kVectorRow);
  StreamRule standard = {kStreamShareOfCache, 0};
  EXPECT_EQ(StreamThreshold(15),
            StreamThresholdFor(g_blendCaches, &standard, 15));
}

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

TEST_F(BlendDispatchTest, InitReadsTheCachesTheCpuDescribes) {
  InitBlendDispatch(g_blendIsaCount - 1);
  CacheLevel levels[kCacheLevels];
  DescribeCaches(levels);
  if (CachePerThread(levels, 1) == 0) {
    RecordProperty("not_run", "this CPU describes no caches");
    printf("[ NOT RUN  ] this CPU describes no caches\n");
    return;
  }
  for (int i = 0; i < kCacheLevels; i++) {
    EXPECT_EQ(g_blendCaches[i].bytes, levels[i].bytes) << i;
    EXPECT_EQ(g_blendCaches[i].sharedBy, levels[i].sharedBy) << i;
  }
  size_t largest = 0;
  for (const CacheLevel& level : levels)
    largest = level.bytes > largest ? level.bytes : largest;
  EXPECT_EQ(LastLevelCacheBytes(), largest);
}

TEST(CacheTopologyTest, AThreadGetsItsL2AndItsShareOfTheL3) {
  const size_t KiB = 1024, MiB = 1024 * KiB;
  struct {
    CacheLevel levels[kCacheLevels];
    int threads;
    size_t want;
  } cases[] = {
      // One L3 for 15 cores, as on an EPYC VM.
      {{{32 * KiB, 1}, {512 * KiB, 1}, {32 * MiB, 15}},
       1,
       512 * KiB + 32 * MiB},
      {{{32 * KiB, 1}, {512 * KiB, 1}, {32 * MiB, 15}}, 4, 512 * KiB + 8 * MiB},
      {{{32 * KiB, 1}, {512 * KiB, 1}, {30 * MiB, 15}},
       15,
       512 * KiB + 2 * MiB},
      // More threads than share one L3 run under the next one.
      {{{32 * KiB, 1}, {512 * KiB, 1}, {32 * MiB, 8}}, 16, 512 * KiB + 4 * MiB},
      // Two hyperthreads share a core's L2.
      {{{48 * KiB, 2}, {2 * MiB, 2}, {30 * MiB, 24}}, 1, 2 * MiB + 30 * MiB},
      {{{48 * KiB, 2}, {2 * MiB, 2}, {30 * MiB, 24}}, 6, 1 * MiB + 5 * MiB},
      // No L3; nothing described; a thread count below one counts as one.
      {{{32 * KiB, 1}, {1 * MiB, 1}, {0, 1}}, 4, 1 * MiB},
      {{{0, 1}, {0, 1}, {0, 1}}, 8, 0},
      {{{32 * KiB, 1}, {512 * KiB, 1}, {32 * MiB, 15}},
       0,
       512 * KiB + 32 * MiB},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.threads << " threads, L3 " << c.levels[2].bytes
                 << " shared by " << c.levels[2].sharedBy);
    EXPECT_EQ(CachePerThread(c.levels, c.threads), c.want);
  }
}

TEST(CpuFeaturesTest, BrandIsTrimmedAndBounded) {
  char brand[49];
  ReadCpuBrand(brand, sizeof brand);
  std::string name = brand;
  EXPECT_LT(name.size(), sizeof brand);
  if (!name.empty()) {
    EXPECT_NE(name.front(), ' ');
    EXPECT_NE(name.back(), ' ');
  }
  char tiny[4];
  ReadCpuBrand(tiny, sizeof tiny);
  EXPECT_LE(strlen(tiny), 3u);
}

}  // namespace
