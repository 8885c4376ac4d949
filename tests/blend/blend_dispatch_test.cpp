/*
 * Checks how a blend kernel is chosen at run time and the CPU facts that the choice rests on.
 * InitBlendDispatch picks an instruction set up to a limit and stores it in globals;
 * ChooseBlendKernel then picks the plain or streaming kernel by plane size. The expected answers
 * come from the compiler's runtime and from sysfs.
 */
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "blend/blend_dispatch.h"
#include "blend/cpu_features.h"

namespace {

class BlendDispatchTest : public testing::Test {
 protected:
  // The choice is global, so a limit set by one test would carry over into the next without this
  // reset.
  void TearDown() override { InitBlendDispatch(g_blendIsaCount - 1); }
};

// The compiler's runtime asks cpuid (and XGETBV for AVX) on its own; our
// answers must agree with it.
TEST_F(BlendDispatchTest, SupportMatchesTheCompilersCpuCheck) {
  __builtin_cpu_init();
  // The builtin promises only a nonzero value for yes, so it is brought to 1 before comparing.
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
  EXPECT_EQ(ChooseBlendKernel(64), g_blendIsas[level].blend);
  // And the dispatch point blends through it.
  BYTE a[300], b[300], blended[300], got[300];
  // 300 is 9 * 32 + 12, so both vector widths leave a tail that is no full vector.
  for (int i = 0; i < 300; i++) {
    a[i] = (BYTE)(i * 7);
    b[i] = (BYTE)(i * 11 + 3);
  }
  BlendBytesByteLoop(blended, a, b, sizeof blended);
  BlendBytes(got, a, b, sizeof got);
  EXPECT_EQ(memcmp(got, blended, sizeof got), 0);
}

TEST_F(BlendDispatchTest, ALimitForcesALowerSetButNeverAnUnsupportedOne) {
  for (int limit = 0; limit < g_blendIsaCount; limit++) {
    SCOPED_TRACE(g_blendIsas[limit].name);
    int level = InitBlendDispatch(limit);
    EXPECT_LE(level, limit);
    EXPECT_EQ(g_blendIsas[level].supported(), 1);
    // On a CPU without the set at the limit, the level drops to a supported one below it, so
    // equality holds only here.
    if (g_blendIsas[limit].supported()) {
      EXPECT_EQ(level, limit);
    }
  }
  EXPECT_EQ(InitBlendDispatch(FindBlendIsa("byte")), 0);
  // Even a 1 GiB plane gets the byte loop, as this level has no streaming kernel to switch to.
  EXPECT_EQ(ChooseBlendKernel(1u << 30), BlendBytesByteLoop);
  EXPECT_EQ(FindBlendIsa("avx512"), -1);
}

TEST_F(BlendDispatchTest, StreamsOnlyWhenThePlanesOutgrowTheLastCache) {
  int level = InitBlendDispatch(FindBlendIsa("sse2"));
  ASSERT_EQ(level, FindBlendIsa("sse2"));
  size_t cache = LastLevelCacheBytes();
  // A size of 0 means the cache is unknown; the threshold's value is then left unchecked, but the
  // switch below must still work.
  if (cache) {
    EXPECT_EQ(g_streamThreshold, cache / 2);
  }
  // The threshold counts all three planes. For a 32 MiB cache it is 16777216, so planes of 5592405
  // bytes total 16777215 and stay below it, while one byte more each gives 16777218 and streams.
  size_t plane = g_streamThreshold / 3;
  EXPECT_EQ(ChooseBlendKernel(plane), BlendBytesSse2);
  EXPECT_EQ(ChooseBlendKernel(plane + 1), BlendBytesSse2Stream);
}

// sysfs reads the same cpuid leaves through the kernel's own decoder.
TEST(CpuFeaturesTest, LastLevelCacheMatchesSysfs) {
  size_t largest = 0;
  bool found = false;
  for (int index = 0; index < 8; index++) {
    std::ifstream file("/sys/devices/system/cpu/cpu0/cache/index" +
                       std::to_string(index) + "/size");
    std::string size;
    if (!(file >> size)) continue;
    found = true;
    // stoul stops at the unit letter: "32768K" gives 32768, and the shift by 10 makes it 32 MiB.
    size_t bytes = std::stoul(size);
    if (size.back() == 'K') bytes <<= 10;
    if (size.back() == 'M') bytes <<= 20;
    if (bytes > largest) largest = bytes;
  }
  if (!found) {
    RecordProperty("not_run", "no cache sizes in sysfs to compare with");
    printf("[ NOT RUN  ] no cache sizes in sysfs to compare with\n");
    return;
  }
  EXPECT_EQ(LastLevelCacheBytes(), largest);
}

TEST(CpuFeaturesTest, BrandIsTrimmedAndBounded) {
  // The CPU's brand string has up to 48 characters, and one more byte holds the terminator.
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
