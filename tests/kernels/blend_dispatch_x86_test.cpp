#include <gtest/gtest.h>

#include "kernel_cases.h"

namespace {

class BlendDispatchX86Test : public testing::Test {
 protected:
  void TearDown() override { InitBlendDispatch(g_blendIsaCount - 1); }
};

// The compiler's runtime asks cpuid (and XGETBV for AVX) on its own; our
// answers must agree with it.
TEST_F(BlendDispatchX86Test, SupportMatchesTheCompilersCpuCheck) {
  __builtin_cpu_init();
  EXPECT_EQ(Sse2Supported(), __builtin_cpu_supports("sse2") ? 1 : 0);
  EXPECT_EQ(Avx2Supported(), __builtin_cpu_supports("avx2") ? 1 : 0);
}

TEST_F(BlendDispatchX86Test, ChoosesTheHighestInstructionSetTheCpuHas) {
  __builtin_cpu_init();
  const char* want = __builtin_cpu_supports("avx2")   ? "avx2"
                     : __builtin_cpu_supports("sse2") ? "sse2"
                                                      : "byte";
  int level = InitBlendDispatch(g_blendIsaCount - 1);
  EXPECT_EQ(level, g_blendIsaLevel);
  EXPECT_STREQ(g_blendIsas[level].name, want);
  EXPECT_EQ(ChooseBlendKernel(64, 1), g_blendIsas[level].blend);
  ExpectDispatchBlendsExactly();
}

}  // namespace
