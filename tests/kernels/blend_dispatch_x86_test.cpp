/*
 * Checks which blend kernel the dispatcher picks on x86, first against the compiler's own CPU
 * check on the real machine, then against made-up feature sets. InitBlendDispatch makes the choice
 * and the other calls read it back. That choice and the pretended features are shared by the whole
 * process, so the fixture resets both after each test.
 */
#include <gtest/gtest.h>

#include "kernel_cases.h"
#include "kernels/cpu_features.h"

namespace {

class BlendDispatchX86Test : public testing::Test {
 protected:
  void TearDown() override {
    // The real CPU's answers must be back before the dispatcher chooses again, or its choice would
    // still rest on the last pretended CPU.
    PretendX86Features(nullptr);
    InitBlendDispatch(g_blendIsaCount - 1);
  }
};

// The compiler's runtime asks cpuid (and XGETBV for AVX) on its own; our
// answers must agree with it.
TEST_F(BlendDispatchX86Test, SupportMatchesTheCompilersCpuCheck) {
  __builtin_cpu_init();
  EXPECT_EQ(Sse2Supported(), __builtin_cpu_supports("sse2") ? 1 : 0);
  EXPECT_EQ(Avx2Supported(), __builtin_cpu_supports("avx2") ? 1 : 0);
  EXPECT_EQ(Avx512Supported(), __builtin_cpu_supports("avx512f") &&
                                       __builtin_cpu_supports("avx512bw")
                                   ? 1
                                   : 0);
}

TEST_F(BlendDispatchX86Test, ChoosesTheHighestInstructionSetTheCpuHas) {
  __builtin_cpu_init();
  // Asked from the highest set down, so the first hit is the one expected.
  const char* want = __builtin_cpu_supports("avx512bw") ? "avx512"
                     : __builtin_cpu_supports("avx2")   ? "avx2"
                     : __builtin_cpu_supports("sse2")   ? "sse2"
                                                        : "byte";
  int level = InitBlendDispatch(g_blendIsaCount - 1);
  EXPECT_EQ(level, DescribeBlendChoice().level);
  EXPECT_STREQ(g_blendIsas[level]->name, want);
  EXPECT_EQ(ChooseBlendKernel(64), g_blendIsas[level]->blend);
  ExpectDispatchBlendsExactly();
}

// Other CPUs' answers, put in place of this one's: the dispatcher takes the
// highest set whose instructions the CPU has and whose registers the OS
// saves, never one it lacks, whatever this machine has.
TEST_F(BlendDispatchX86Test, NeverPicksASetTheCpuOrTheOsLacks) {
  const unsigned kSse2 = 1u << 26, kAvx = 1u << 28, kAvx2 = 1u << 5,
                 kAvx512F = 1u << 16, kAvx512Bw = 1u << 30;
  // The last number of each case is XCR0, the register states the OS saves. 0xE7 has bits 1 and 2
  // for XMM and YMM and bits 5 to 7 for AVX-512; 0xC7 lacks only bit 5, the opmasks, so avx2 is
  // the most allowed.
  const unsigned kAllLeaf7 = kAvx2 | kAvx512F | kAvx512Bw;
  struct {
    const char* what;
    X86Features cpu;
    const char* want;
  } cases[] = {
      {"everything, all state saved", {kAvx, kSse2, kAllLeaf7, 0xE7}, "avx512"},
      {"AVX-512F without BW", {kAvx, kSse2, kAvx2 | kAvx512F, 0xE7}, "avx2"},
      {"AVX-512BW without F", {kAvx, kSse2, kAvx2 | kAvx512Bw, 0xE7}, "avx2"},
      {"no opmask state", {kAvx, kSse2, kAllLeaf7, 0xC7}, "avx2"},
      {"no upper ZMM halves", {kAvx, kSse2, kAllLeaf7, 0xA7}, "avx2"},
      {"no ZMM16-31", {kAvx, kSse2, kAllLeaf7, 0x67}, "avx2"},
      {"only XMM and YMM saved", {kAvx, kSse2, kAllLeaf7, 0x07}, "avx2"},
      {"YMM not saved", {kAvx, kSse2, kAllLeaf7, 0x03}, "sse2"},
      {"AVX2 without AVX", {0, kSse2, kAvx2, 0x07}, "sse2"},
      {"SSE2 only", {0, kSse2, 0, 0x03}, "sse2"},
      {"nothing", {0, 0, 0, 0}, "byte"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PretendX86Features(&c.cpu);
    int level = InitBlendDispatch(g_blendIsaCount - 1);
    EXPECT_STREQ(g_blendIsas[level]->name, c.want);
    // Set after InitBlendDispatch, which drops any threshold. Three planes of 1u << 30 bytes
    // exceed 3 MiB, while three of 64 make only 192 bytes and stay with the plain kernel.
    SetStreamAbove(3u << 20, 4);
    // A set without a streaming kernel keeps its plain one at any size.
    EXPECT_EQ(ChooseBlendKernel(1u << 30), g_blendIsas[level]->blendStream
                                               ? g_blendIsas[level]->blendStream
                                               : g_blendIsas[level]->blend);
    EXPECT_EQ(ChooseBlendKernel(64), g_blendIsas[level]->blend);
  }
}

}  // namespace
