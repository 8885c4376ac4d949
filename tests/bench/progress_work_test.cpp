/*
 * Checks the arithmetic of a progress display: the work in each size, the share of a run's work
 * done, the seconds left and their text. Shares are weighed by work, not by sizes counted, and the
 * default sweep shows how far the two differ.
 */
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "bench/run/bench_options.h"
#include "bench/report/progress_work.h"

namespace {

TEST(ProgressWorkTest, SizeWorkIsBytesTimesEntriesTimesBlends) {
  // Each entry: one checked call, then 5 runs of 100 blends.
  EXPECT_DOUBLE_EQ(SizeWork(640.0 * 480 * 4, 7, 5), 640.0 * 480 * 4 * 7 * 501);
  EXPECT_DOUBLE_EQ(SizeWork(64, 1, 1), 64 * 101);
}

TEST(ProgressWorkTest, RunShareWeighsEachSizeByItsWork) {
  // The work sums to 100, so half of size 1 gives (1 + 9 * 0.5) / 100 = 0.055. Index 3, one past
  // the last size, means all done.
  const double work[] = {1, 9, 90};
  struct Case {
    int index;
    double share;  // of size index
    double want;
  } cases[] = {
      {0, 0, 0},   {0, 1, 0.01},   {1, 0, 0.01}, {1, 0.5, 0.055},
      {2, 0, 0.1}, {2, 0.5, 0.55}, {2, 1, 1},    {3, 0, 1},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(RunShare(work, 3, c.index, c.share), c.want, 1e-12)
        << "size " << c.index << " at " << c.share;
  // With no sizes the total is zero; the share must be 0, not NaN.
  EXPECT_EQ(RunShare(work, 0, 0, 0), 0);
}

// The default sweep spends nearly all its work in the last few sizes: by
// sizes counted, 10 of 15 done would read 67 %.
TEST(ProgressWorkTest, TheDefaultSweepIsMostlyItsLargestSizes) {
  BenchSize sizes[kMaxBenchSizes];
  int count = DefaultBenchSizes(sizes);
  double work[kMaxBenchSizes];
  for (int s = 0; s < count; s++)
    work[s] = SizeWork((double)sizes[s].width * sizes[s].height * 4, 7, 5);
  ASSERT_EQ(count, 15);
  EXPECT_LT(RunShare(work, count, 10, 0), 0.07);
  // The last size alone thus holds between 45 and 50 % of the work.
  EXPECT_GT(RunShare(work, count, count - 1, 0), 0.5);
  EXPECT_LT(RunShare(work, count, count - 1, 0), 0.55);
}

TEST(ProgressWorkTest, RemainingTimeFollowsThePaceSoFar) {
  // A quarter took 10 seconds, so the other three take 30.
  EXPECT_DOUBLE_EQ(RemainingSeconds(10, 0.25), 30);
  EXPECT_DOUBLE_EQ(RemainingSeconds(30, 0.75), 10);
  EXPECT_DOUBLE_EQ(RemainingSeconds(12, 1), 0);
  EXPECT_EQ(RemainingSeconds(10, 0), -1);     // nothing done yet
  EXPECT_EQ(RemainingSeconds(0.4, 0.5), -1);  // too early to judge
}

TEST(ProgressWorkTest, DurationsReadAsClockTimes) {
  // Seconds round before they are split: 59.6 carries into the minute, 3599.4 stays below the
  // hour.
  struct Case {
    double seconds;
    const char* want;
  } cases[] = {
      {0, "0:00"},       {7.4, "0:07"},     {59.6, "1:00"}, {725, "12:05"},
      {3599.4, "59:59"}, {3727, "1:02:07"}, {-3, "0:00"},
  };
  for (const Case& c : cases) {
    char text[16];
    FormatDuration(c.seconds, text, sizeof text);
    EXPECT_STREQ(text, c.want) << c.seconds;
  }
}

}  // namespace
