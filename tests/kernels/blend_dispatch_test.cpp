#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "dispatch_caches.h"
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
    SCOPED_TRACE(g_blendIsas[limit]->name);
    int level = InitBlendDispatch(limit);
    EXPECT_LE(level, limit);
    EXPECT_EQ(g_blendIsas[level]->supported(), 1);
    if (g_blendIsas[limit]->supported()) {
      EXPECT_EQ(level, limit);
    }
  }
  EXPECT_EQ(InitBlendDispatch(FindBlendIsa("byte")), 0);
  SetStreamAbove(3u << 20, 8);
  EXPECT_EQ(ChooseBlendKernel(1u << 30), BlendBytesByteLoop);
  EXPECT_EQ(ChoosesStreaming(1u << 30), 0);
  EXPECT_EQ(FindBlendIsa("avx9"), -1);
}

// Nothing streams until a threshold is put in force, which holds until
// InitBlendDispatch starts again from none.
TEST_F(BlendDispatchTest, AThresholdSetMovesTheChoiceUntilInit) {
  const BlendIsa* isa = g_blendIsas[kVectorRow];
  ASSERT_EQ(InitBlendDispatch(kVectorRow), kVectorRow);
  BlendChoice none = DescribeBlendChoice();
  EXPECT_EQ(none.streamAbove, SIZE_MAX);
  EXPECT_EQ(none.threads, 0);
  EXPECT_EQ(ChooseBlendKernel(SIZE_MAX / 2), isa->blend);
  SetStreamAbove(3000000, 4);
  // Three planes of 1,000,000 bytes make the working set of 3,000,000.
  EXPECT_EQ(ChooseBlendKernel(1000000), isa->blend);
  EXPECT_EQ(ChooseBlendKernel(1000001), isa->blendStream);
  EXPECT_EQ(ChoosesStreaming(1000001), 1);
  BlendChoice choice = DescribeBlendChoice();
  EXPECT_EQ(choice.streamAbove, 3000000u);
  EXPECT_EQ(choice.threads, 4);
  InitBlendDispatch(kVectorRow);
  EXPECT_EQ(DescribeBlendChoice().threads, 0);
  EXPECT_EQ(ChooseBlendKernel(1000001), isa->blend);
}

// On every CPU: the caches it describes, or those assumed where it describes
// none (tests/dispatch_caches has both kinds of CPU).
TEST_F(BlendDispatchTest, InitReadsTheCachesTheCpuDescribes) {
  CacheLevel levels[kCacheLevels];
  DescribeCaches(levels);
  ExpectDispatchReckonsWith(levels);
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
