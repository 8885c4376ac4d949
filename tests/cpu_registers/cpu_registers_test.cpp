// The kernels on CPUs other than this one. This binary is linked with --wrap
// for CpuidLeaf and ReadXcr0: while a test plays a CPU, CPUID answers as that
// CPU would and every XGETBV is counted; otherwise both pass to this one.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "kernels/blend_dispatch.h"
#include "kernels/cache_topology.h"
#include "kernels/cpu_features.h"

extern "C" {
int __real__Z9CpuidLeafjjPj(unsigned leaf, unsigned subleaf, unsigned regs[4]);
uint64_t __real__Z8ReadXcr0v(void);
}

namespace {

const size_t KiB = 1024, MiB = 1024 * KiB;
const unsigned kSse2 = 1u << 26, kOsxsave = 1u << 27, kAvx = 1u << 28,
               kAvx2 = 1u << 5, kAvx512F = 1u << 16, kAvx512Bw = 1u << 30;
enum { kData = 1, kInstruction = 2, kUnified = 3 };

struct Cache {
  unsigned type, level;
  size_t bytes;
  int sharedBy;
};

// What the CPU played answers.
struct PlayedCpu {
  unsigned leaf1Ecx, leaf1Edx, leaf7Ebx;
  uint64_t xcr0;  // what XGETBV would read, were it run
  bool amd;       // its caches in leaf 0x8000001D, else leaf 4
  std::vector<Cache> caches;
  int xgetbvReads;
};

PlayedCpu* g_cpu;

// A subleaf of leaf 4 or 0x8000001D: 64-byte lines, 8 ways, one partition.
void DescribeCache(const Cache& c, unsigned r[4]) {
  r[0] = c.type | c.level << 5 | (unsigned)(c.sharedBy - 1) << 14;
  r[1] = 7u << 22 | 63u;
  r[2] = (unsigned)(c.bytes / (64 * 8)) - 1;
  r[3] = 0;
}

}  // namespace

extern "C" {
int __wrap__Z9CpuidLeafjjPj(unsigned leaf, unsigned subleaf, unsigned regs[4]) {
  if (!g_cpu) return __real__Z9CpuidLeafjjPj(leaf, subleaf, regs);
  regs[0] = regs[1] = regs[2] = regs[3] = 0;
  const unsigned kTopologyExtensions = 1u << 22;
  unsigned cacheLeaf = g_cpu->amd ? 0x8000001D : 4;
  if (leaf == 1) {
    regs[2] = g_cpu->leaf1Ecx;
    regs[3] = g_cpu->leaf1Edx;
  } else if (leaf == 7 && subleaf == 0) {
    regs[1] = g_cpu->leaf7Ebx;
  } else if (leaf == 0x80000001) {
    regs[2] = g_cpu->amd ? kTopologyExtensions : 0;
  } else if (leaf == cacheLeaf) {
    // A subleaf past the last is of type 0, the end of the list.
    if (subleaf < g_cpu->caches.size())
      DescribeCache(g_cpu->caches[subleaf], regs);
  } else {
    return 0;
  }
  return 1;
}

uint64_t __wrap__Z8ReadXcr0v(void) {
  if (!g_cpu) return __real__Z8ReadXcr0v();
  g_cpu->xgetbvReads++;
  return g_cpu->xcr0;
}
}

namespace {

class CpuRegistersTest : public testing::Test {
 protected:
  void TearDown() override {
    g_cpu = nullptr;
    InitBlendDispatch(g_blendIsaCount - 1);
  }
};

// XGETBV faults where the OS has not enabled XSAVE: the check must not run
// it there, and without the OS saving their registers neither AVX2 nor
// AVX-512 can be used, whatever CPUID says the CPU has.
TEST_F(CpuRegistersTest, XgetbvRunsOnlyWhereTheOsHasEnabledXsave) {
  const unsigned kAllLeaf7 = kAvx2 | kAvx512F | kAvx512Bw;
  struct {
    const char* label;
    unsigned leaf1Ecx;
    uint64_t xcr0;
    int avx2, avx512;
    const char* dispatched;
  } cases[] = {
      // Were XGETBV run, it would say every state is saved.
      {"XSAVE not enabled", kAvx, ~(uint64_t)0, 0, 0, "sse2"},
      {"XSAVE saving XMM and YMM", kAvx | kOsxsave, 0x7, 1, 0, "avx2"},
      {"XSAVE saving every state", kAvx | kOsxsave, 0xE7, 1, 1, "avx512"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    PlayedCpu cpu = {c.leaf1Ecx, kSse2, kAllLeaf7, c.xcr0, true, {}, 0};
    g_cpu = &cpu;
    EXPECT_EQ(Sse2Supported(), 1);
    EXPECT_EQ(Avx2Supported(), c.avx2);
    EXPECT_EQ(Avx512Supported(), c.avx512);
    EXPECT_STREQ(g_blendIsas[InitBlendDispatch(g_blendIsaCount - 1)]->name,
                 c.dispatched);
    if (c.leaf1Ecx & kOsxsave)
      EXPECT_GT(cpu.xgetbvReads, 0);
    else
      EXPECT_EQ(cpu.xgetbvReads, 0);
    g_cpu = nullptr;
  }
}

// Two hyperthreads of each core share its L1d and L2, sixteen the L3, as
// AMD (leaf 0x8000001D) and Intel (leaf 4) list them. One thread has its
// core's L2 to itself; two are taken to share one core, and so one L2.
TEST_F(CpuRegistersTest, AnL2SharedByTwoHyperthreadsIsSplitBetweenThem) {
  const std::vector<Cache> caches = {{kData, 1, 48 * KiB, 2},
                                     {kInstruction, 1, 32 * KiB, 2},
                                     {kUnified, 2, 1 * MiB, 2},
                                     {kUnified, 3, 32 * MiB, 16}};
  struct {
    int threads;
    size_t perThread;
    double l2s;
  } shares[] = {
      {1, 1 * MiB + 32 * MiB, 1.0 * MiB},
      {2, 512 * KiB + 16 * MiB, 1.0 * MiB},
      {8, 512 * KiB + 4 * MiB, 4.0 * MiB},
  };
  for (bool amd : {true, false}) {
    SCOPED_TRACE(amd ? "AMD" : "Intel");
    PlayedCpu cpu = {kOsxsave, kSse2, 0, 0x3, amd, caches, 0};
    g_cpu = &cpu;
    CacheLevel levels[kCacheLevels];
    DescribeCaches(levels);
    g_cpu = nullptr;
    const CacheLevel want[kCacheLevels] = {
        {48 * KiB, 2}, {1 * MiB, 2}, {32 * MiB, 16}};
    for (int i = 0; i < kCacheLevels; i++) {
      EXPECT_EQ(levels[i].bytes, want[i].bytes) << "L" << i + 1;
      EXPECT_EQ(levels[i].sharedBy, want[i].sharedBy) << "L" << i + 1;
    }
    for (const auto& s : shares) {
      SCOPED_TRACE(testing::Message() << s.threads << " threads");
      EXPECT_EQ(CachePerThread(levels, s.threads), s.perThread);
      EXPECT_EQ(ThreadsL2Bytes(levels, s.threads), s.l2s);
    }
  }
}

}  // namespace
