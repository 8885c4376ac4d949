// The dispatcher on CPUs other than this one. This binary's DescribeCaches
// is the one below, so the library's own is not linked in, and the test
// says what the CPU describes.
#include <gtest/gtest.h>

#include "dispatch_caches.h"

static CacheLevel g_described[kCacheLevels];

void DescribeCaches(CacheLevel levels[kCacheLevels]) {
  for (int i = 0; i < kCacheLevels; i++) levels[i] = g_described[i];
}

namespace {

const size_t KiB = 1024, MiB = 1024 * KiB;

struct DescribedCase {
  const char* label;
  CacheLevel levels[kCacheLevels];
};

// The CPUs that describe nothing come first: once caches were read the
// dispatcher keeps them, as a CPU does not change.
TEST(DispatchCachesTest, TakesWhatTheCpuDescribesAndAssumesCachesWhereNone) {
  const DescribedCase cases[] = {
      {"nothing described", {{0, 1}, {0, 1}, {0, 1}}},
      {"an L1 alone", {{32 * KiB, 1}, {0, 1}, {0, 1}}},
      {"an EPYC VM", {{48 * KiB, 1}, {1 * MiB, 1}, {32 * MiB, 15}}},
      {"hyperthreads, no L3", {{32 * KiB, 2}, {2 * MiB, 2}, {0, 1}}},
      {"an L3 alone", {{0, 1}, {0, 1}, {16 * MiB, 8}}},
  };
  for (const DescribedCase& c : cases) {
    SCOPED_TRACE(c.label);
    for (int i = 0; i < kCacheLevels; i++) g_described[i] = c.levels[i];
    ExpectDispatchReckonsWith(c.levels);
  }
}

}  // namespace
