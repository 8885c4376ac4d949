#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "bench/measure/measure.h"
#include "blend/timed_blend.h"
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
  MeasurePlan plan = {1, 3, 2e9, 0, 0, 0};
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
  MeasurePlan plan = {1, 2, 2e9, 0, 0, 0};
  ASSERT_EQ(MeasureSize(&entry, 1, &source, &plan, nullptr, nullptr, &result,
                        runTicks),
            1);
  EXPECT_FALSE(result.verified);
  EXPECT_GT(result.maxDiff, 0);
}

// What each call of a stand-in kernel found in the result plane.
struct Call {
  const BYTE* dst;
  bool untouched;  // every byte still zero, as the system hands pages out
};
std::vector<Call> g_calls;

void RecordingBlend(BYTE* dst, const BYTE* src1, const BYTE* src2,
                    size_t bytes) {
  bool untouched = true;
  for (size_t i = 0; i < bytes && untouched; i++) untouched = dst[i] == 0;
  g_calls.push_back({dst, untouched});
  BlendBytesByteLoop(dst, src1, src2, bytes);
}

// --cold: each run's 100 calls on a plane of their own that nothing wrote
// before, after one call on the bench's own plane, and the result checked
// there; without it every call on the bench's own plane.
TEST(MeasureSizeTest, ColdRunsEachHaveAResultPlaneNeverTouchedBefore) {
  for (int cold = 0; cold < 2; cold++) {
    BenchEntry entry = {};
    entry.name = "recording";
    entry.blend = RecordingBlend;
    BenchSource source = {nullptr, nullptr, 1024, 8};  // 32 KiB, 8 pages
    BenchResult result;
    uint64_t runTicks[3] = {};
    MeasurePlan plan = {1, 3, 1e6, 0, cold, 0};
    g_calls.clear();
    ASSERT_EQ(MeasureSize(&entry, 1, &source, &plan, nullptr, nullptr, &result,
                          runTicks),
              1);
    EXPECT_TRUE(result.verified) << cold;
    const BYTE* own = g_calls[0].dst;
    std::vector<size_t> starts;  // of each stretch of calls elsewhere
    for (size_t i = 1; i < g_calls.size(); i++)
      if (g_calls[i].dst != own && g_calls[i - 1].dst == own)
        starts.push_back(i);
    if (!cold) {
      EXPECT_TRUE(starts.empty());
      continue;
    }
    ASSERT_EQ(starts.size(), 3u);
    for (size_t start : starts) {
      ASSERT_LE(start + kBlendRepeat, g_calls.size());
      EXPECT_TRUE(g_calls[start].untouched) << start;
      for (size_t i = start; i < start + kBlendRepeat; i++)
        EXPECT_EQ(g_calls[i].dst, g_calls[start].dst) << i;
      EXPECT_FALSE(g_calls[start + 1].untouched);
      // Then the bench's own plane again, or the end.
      if (start + kBlendRepeat < g_calls.size()) {
        EXPECT_EQ(g_calls[start + kBlendRepeat].dst, own);
      }
    }
  }
}

// The port limit is sampled once a round at a size, the same figure for
// every entry there, its fewest and most around its median; unasked, not
// at all.
TEST(MeasureSizeTest, ThePortLimitIsSampledByTurnsWhenAsked) {
  BenchEntry entries[2] = {};
  entries[0].name = "byte";
  entries[0].blend = BlendBytesByteLoop;
  entries[1].name = g_blendIsas[1]->name;
  entries[1].blend = g_blendIsas[1]->blend;
  BenchSource source = {nullptr, nullptr, 16, 4};
  for (int byTurns = 0; byTurns < 2; byTurns++) {
    SCOPED_TRACE(byTurns ? "by turns" : "not asked");
    BenchResult results[2];
    uint64_t runTicks[10] = {};
    MeasurePlan plan = {1, 5, 2e9, 0, 0, byTurns};
    ASSERT_EQ(MeasureSize(entries, 2, &source, &plan, nullptr, nullptr, results,
                          runTicks),
              1);
    for (const BenchResult& r : results) {
      if (!byTurns) {
        EXPECT_EQ(r.portTicksPerByte, 0);
        EXPECT_TRUE(std::isnan(r.portSpread));
        continue;
      }
      EXPECT_GT(r.portTicksPerByte, 0);
      EXPECT_LE(r.portBest, r.portTicksPerByte);
      EXPECT_GE(r.portWorst, r.portTicksPerByte);
      EXPECT_GE(r.portSpread, 0);
      EXPECT_EQ(r.portTicksPerByte, results[0].portTicksPerByte);
    }
  }
}

// Which logging entry each call went to, in order.
std::vector<int> g_entryCalls;

template <int id>
void LogCall(BYTE* dst, const BYTE* src1, const BYTE* src2, size_t bytes) {
  g_entryCalls.push_back(id);
  BlendBytesByteLoop(dst, src1, src2, bytes);
}

// The orders in which one MeasureSize took four logging entries, a round
// each: the runs are found in the call log as stretches of 102 calls (two
// untimed and the timed ones) of one entry.
std::vector<std::vector<int>> RoundOrders(int rounds) {
  BenchEntry entries[4] = {};
  const char* names[4] = {"a", "b", "c", "d"};
  BlendBytesFn calls[4] = {LogCall<0>, LogCall<1>, LogCall<2>, LogCall<3>};
  for (int e = 0; e < 4; e++) {
    entries[e].name = names[e];
    entries[e].blend = calls[e];
  }
  BenchSource source = {nullptr, nullptr, 16, 4};
  BenchResult results[4];
  std::vector<uint64_t> runTicks(4 * rounds);
  g_entryCalls.clear();
  MeasurePlan plan = {1, rounds, 2e9, 0, 0, 0};
  EXPECT_EQ(MeasureSize(entries, 4, &source, &plan, nullptr, nullptr, results,
                        runTicks.data()),
            1);
  for (int e = 0; e < 4; e++) EXPECT_TRUE(results[e].verified) << e;

  std::vector<int> runs;
  for (size_t i = 0; i < g_entryCalls.size();) {
    size_t end = i;
    while (end < g_entryCalls.size() && g_entryCalls[end] == g_entryCalls[i])
      end++;
    for (size_t n = (end - i) / 102; n > 0; n--)
      runs.push_back(g_entryCalls[i]);
    i = end;
  }
  EXPECT_EQ(runs.size(), (size_t)(4 * rounds));
  std::vector<std::vector<int>> orders;
  for (int round = 0; round < rounds && 4 * round + 4 <= (int)runs.size();
       round++)
    orders.emplace_back(runs.begin() + 4 * round, runs.begin() + 4 * round + 4);
  return orders;
}

// Each round times every entry once, and the rounds do not share one order,
// nor do two runs share their orders: an entry's place moves its figure, so
// no entry may keep the same places from run to run.
TEST(MeasureSizeTest, EachRoundTakesTheEntriesInAnOrderOfItsOwn) {
  std::vector<std::vector<int>> first = RoundOrders(6);
  ASSERT_EQ(first.size(), 6u);
  for (size_t round = 0; round < first.size(); round++) {
    std::vector<int> sorted = first[round];
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<int>{0, 1, 2, 3})) << "round " << round;
  }
  EXPECT_NE(std::count(first.begin(), first.end(), first[0]), 6)
      << "every round took the entries in one order";
  // 24 orders a round: two runs of six rounds share all of them by chance
  // once in 191 million.
  EXPECT_NE(RoundOrders(6), first) << "the next run took the same orders";
}

}  // namespace
