#include <algorithm>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "bench/measure/measure.h"
#include "kernels/blend_bytes.h"
#include "kernels/blend_dispatch.h"

namespace {

std::vector<double> g_done;
std::vector<double> g_total;

void RecordProgress(double done, double total) {
  g_done.push_back(done);
  g_total.push_back(total);
}

// Two entries, three runs each: every run's ticks kept per entry, and the
// progress counted in blends, so a checking call weighs one and a run 100.
TEST(MeasureSizeTest, KeepsEveryRunAndCountsProgressInBlends) {
  BenchEntry entries[2] = {};
  entries[0].name = "byte";
  entries[0].blend = BlendBytesByteLoop;
  entries[1].name = g_blendIsas[1]->name;  // sse2 or neon, which all CPUs have
  entries[1].blend = g_blendIsas[1]->blend;
  BenchSource source = {nullptr, nullptr, 16, 4};
  BenchResult results[2];
  uint64_t runTicks[6] = {};
  g_done.clear();
  g_total.clear();
  MeasurePlan plan = {1, 3, 2e9, 0};
  ASSERT_EQ(MeasureSize(entries, 2, &source, &plan, RecordProgress, nullptr,
                        results, runTicks),
            1);

  std::vector<double> wantDone = {0, 1, 2, 102, 202, 302, 402, 502};
  EXPECT_EQ(g_done, wantDone);
  for (double total : g_total) EXPECT_EQ(total, 2 * BlendsPerEntry(3));
  EXPECT_EQ(BlendsPerEntry(3), 301);

  for (int e = 0; e < 2; e++) {
    const BenchResult* r = &results[e];
    ASSERT_EQ(r->runs, &runTicks[e * 3]) << e;
    ASSERT_EQ(r->runCount, 3);
    std::vector<uint64_t> runs(r->runs, r->runs + 3);
    std::sort(runs.begin(), runs.end());
    EXPECT_GT(runs[0], 0u) << e;
    EXPECT_EQ(r->ticksMin, runs[0]) << e;
    EXPECT_EQ(r->ticksMedian, runs[1]) << e;
    EXPECT_EQ(r->ticksMax, runs[2]) << e;
    EXPECT_TRUE(r->verified) << e;
  }
}

// A kernel right for its first calls and then one byte short, as a driver
// that returned before its last chunk was written would leave the plane.
int g_goodCalls;
void WrongOnceWarm(BYTE* dst, const BYTE* src1, const BYTE* src2,
                   size_t bytes) {
  BlendBytesByteLoop(dst, src1, src2, bytes);
  if (g_goodCalls > 0)
    g_goodCalls--;
  else
    dst[bytes - 1] ^= 0x40;
}

// The checking call alone would pass it; the check after the timed runs
// does not.
TEST(MeasureSizeTest, AResultWrongOnlyInTheTimedRunsIsNotExact) {
  BenchEntry entry = {};
  entry.name = "late";
  entry.blend = WrongOnceWarm;
  BenchSource source = {nullptr, nullptr, 16, 4};
  BenchResult result;
  uint64_t runTicks[2] = {};
  g_goodCalls = 1;
  MeasurePlan plan = {1, 2, 2e9, 0};
  ASSERT_EQ(MeasureSize(&entry, 1, &source, &plan, nullptr, nullptr, &result,
                        runTicks),
            1);
  EXPECT_FALSE(result.verified);
  EXPECT_GT(result.maxDiff, 0);
}

}  // namespace
