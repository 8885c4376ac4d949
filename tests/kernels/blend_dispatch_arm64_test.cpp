#include <sys/auxv.h>

#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include "kernel_cases.h"

namespace {

class BlendDispatchArm64Test : public testing::Test {
 protected:
  void TearDown() override { InitBlendDispatch(g_blendIsaCount - 1); }
};

// The CTest entries that run these tests on an emulated CPU of a known kind
// (tests/kernels/CMakeLists.txt) say what it has; on any other CPU the
// kernel's word in AT_HWCAP is all there is.
const char* ExpectedIsa(void) {
  const char* want = getenv("AVGBLEND_EXPECT_ISA");
  if (want) return want;
  return getauxval(AT_HWCAP) & HWCAP_SVE ? "sve" : "neon";
}

TEST_F(BlendDispatchArm64Test, ChoosesTheHighestInstructionSetTheCpuHas) {
  int level = InitBlendDispatch(g_blendIsaCount - 1);
  EXPECT_EQ(level, DescribeBlendChoice().level);
  EXPECT_STREQ(g_blendIsas[level]->name, ExpectedIsa());
  EXPECT_EQ(NeonSupported(), 1);
  EXPECT_EQ(SveSupported(), strcmp(ExpectedIsa(), "sve") == 0 ? 1 : 0);
  EXPECT_EQ(ChooseBlendKernel(64), g_blendIsas[level]->blend);
  ExpectDispatchBlendsExactly();
}

// SVE's width is the CPU's choice; the loops never assume one, and the
// bench's port limit counts with the CPU's.
TEST_F(BlendDispatchArm64Test, SveRunsAtTheCpusVectorLength) {
  const char* bits = getenv("AVGBLEND_EXPECT_SVE_BITS");
  int sve = FindBlendIsa("sve");
  ASSERT_GE(sve, 0);
  if (!SveSupported()) {
    EXPECT_EQ(bits, nullptr) << "the CPU was to have SVE";
    EXPECT_EQ(IsaVectorBytes(sve), 16);
    return;
  }
  int bytes = SveVectorBytes();
  EXPECT_EQ(bytes % 16, 0);
  EXPECT_GE(bytes, 16);
  EXPECT_LE(bytes, 256);
  if (bits) {
    EXPECT_EQ(bytes * 8, atoi(bits));
  }
  EXPECT_EQ(IsaVectorBytes(sve), bytes);
  EXPECT_EQ(IsaVectorBytes(FindBlendIsa("neon")), 16);
}

}  // namespace
