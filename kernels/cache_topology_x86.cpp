#include "kernels/cache_topology.h"
#include "kernels/cpu_features.h"

// Both Intel's leaf 4 and AMD's leaf 0x8000001D list the caches one subleaf
// each, in the same format, until a subleaf of type 0.
static void DescribeCachesInLeaf(unsigned leaf, CacheLevel levels[]) {
  for (unsigned sub = 0; sub < 16; sub++) {
    unsigned r[4];
    if (!CpuidLeaf(leaf, sub, r)) break;
    unsigned type = r[0] & 0x1F;
    unsigned level = (r[0] >> 5) & 0x7;
    if (type == 0) break;
    const unsigned kInstruction = 2;
    if (type == kInstruction || level < 1 || level > kCacheLevels) continue;
    size_t ways = (r[1] >> 22) + 1;
    size_t partitions = ((r[1] >> 12) & 0x3FF) + 1;
    size_t line = (r[1] & 0xFFF) + 1;
    size_t sets = (size_t)r[2] + 1;
    levels[level - 1].bytes = ways * partitions * line * sets;
    levels[level - 1].sharedBy = (int)((r[0] >> 14) & 0xFFF) + 1;
  }
}

void DescribeCaches(CacheLevel levels[kCacheLevels]) {
  for (int i = 0; i < kCacheLevels; i++) levels[i] = {0, 1};
  unsigned regs[4];
  CpuidLeaf(0x80000001, 0, regs);
  const unsigned kTopologyExtensions = 1u << 22;
  DescribeCachesInLeaf(regs[2] & kTopologyExtensions ? 0x8000001D : 4, levels);
}
