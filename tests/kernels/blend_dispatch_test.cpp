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

// The compiler's runtime asks cpuid (and XGETBV for AVX) on its own; our
// answers must agree with it.
TEST_F(BlendDispatchTest, SupportMatchesTheCompilersCpuCheck) {
  __builtin_cpu_init();
  EXPECT_EQ(Sse2Supported(), __builtin_cpu_supports("sse2") ? 1 : 0);
  EXPECT_EQ(Avx2Supported(), __builtin_cpu_supports("avx2") ? 1 : 0);
}

TEST_F(BlendDispatchTest, ChoosesTheHighestInstructionSetTheCpuHas) {
  __builtin_cpu_init();
  const char* want = __builtin_cpu_supports("avx2")   ? "avx2"
                     : __builtin_cpu_supports("sse2") ? "sse2"
                                                      : "byte";
  int level = InitBlendDispatch(g_blendIsaCount - 1);
  EXPECT_EQ(level, g_blendIsaLevel);
  EXPECT_STREQ(g_blendIsas[level].name, want);
  EXPECT_EQ(ChooseBlendKernel(64, 1), g_blendIsas[level].blend);
  // And the dispatch point blends through it.
  BYTE a[300], b[300], blended[300], got[300];
  for (int i = 0; i < 300; i++) {
    a[i] = (BYTE)(i * 7);
    b[i] = (BYTE)(i * 11 + 3);
  }
  BlendBytesByteLoop(blended, a, b, sizeof blended);
  for (int threads : {1, 3}) {
    memset(got, 0, sizeof got);
    BlendBytes(got, a, b, sizeof got, threads);
    EXPECT_EQ(memcmp(got, blended, sizeof got), 0) << threads;
  }
}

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
  int level = InitBlendDispatch(FindBlendIsa("sse2"));
  ASSERT_EQ(level, FindBlendIsa("sse2"));
  for (int threads : {1, 2, 4, 15, 64}) {
    SCOPED_TRACE(threads);
    size_t above = StreamThreshold(threads);
    double perThread =
        kStreamShareOfCache * (double)CachePerThread(g_blendCaches, threads);
    EXPECT_NEAR((double)above / threads, perThread, 1.0);
    size_t plane = above / 3;
    EXPECT_EQ(ChooseBlendKernel(plane, threads), BlendBytesSse2);
    EXPECT_EQ(ChooseBlendKernel(plane + 1, threads), BlendBytesSse2Stream);
    EXPECT_EQ(ChoosesStreaming(plane + 1, threads), 1);
  }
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
