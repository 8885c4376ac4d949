// The memory limit's figures from runs it is given, as the bench keeps
// them: the median is set against the kernels' medians, and the best run is
// the one of fewest ticks a byte.
#include <vector>

#include <gtest/gtest.h>

#include "bench/limits/memory_limit.h"

namespace {

TEST(MemoryLimitTest, MedianBestAndWorstOfTheRunsInAnyOrder) {
  struct {
    std::vector<double> runs;  // ticks per result byte, in the order taken
    double median, best, worst;
  } cases[] = {
      {{}, 0, 0, 0},
      {{0.25}, 0.25, 0.25, 0.25},
      {{0.3, 0.1, 0.2}, 0.2, 0.1, 0.3},
      // An even count: halfway between the middle two.
      {{0.4, 0.1, 0.3, 0.2}, 0.25, 0.1, 0.4},
      // One disturbed run moves the worst alone.
      {{0.2, 0.21, 2.0, 0.19, 0.2}, 0.2, 0.19, 2.0},
      {{0.5, 0.4, 0.3, 0.2, 0.1, 0.6}, 0.35, 0.1, 0.6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.runs.size() << " runs, the first "
                                    << (c.runs.empty() ? 0 : c.runs[0]));
    MemoryLimit limit;
    StartMemoryLimit(&limit, nullptr, 1, 16u << 20);
    for (double run : c.runs) limit.ticksPerByte[limit.runs++] = run;
    EXPECT_DOUBLE_EQ(MemoryLimitMedian(&limit), c.median);
    EXPECT_DOUBLE_EQ(MemoryLimitBest(&limit), c.best);
    EXPECT_DOUBLE_EQ(MemoryLimitWorst(&limit), c.worst);
  }
}

}  // namespace
