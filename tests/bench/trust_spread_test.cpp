// Runs measured by MeasureSize: the spread's warning, and what a run pays
// for. This binary is linked with --wrap for ReadCycleCounter: the counter
// is a stand-in that a stand-in kernel moves on by what its call costs, so
// that runs are exactly as steady or as varied as the test makes them,
// whatever else the machine runs.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "bench/measure/measure.h"
#include "bench/report/trust_warning.h"
#include "kernels/blend_bytes.h"

namespace {

uint64_t g_now = 1;
double g_costScale = 1;

void CostlyBlend(BYTE* dst, const BYTE* src1, const BYTE* src2, size_t bytes) {
  BlendBytesByteLoop(dst, src1, src2, bytes);
  g_now += (uint64_t)(1000 * g_costScale);
}

// Called before each run of the one entry: round r costs 1 + r / 2 times
// the first, a spread of a quarter over five rounds.
void GrowingCost(double done, double) {
  int round = done < 1 ? 0 : (int)((done - 1) / (int)kBlendRepeat);
  g_costScale = 1 + 0.5 * round;
}

void SteadyCost(double, double) { g_costScale = 1; }

// The stand-in's one size measured, in a run with a steady clock and no
// load, so that only the spread can speak; the warning, or "".
std::string WarningOfRuns(BenchProgressFn progress, BenchResult* result) {
  BenchEntry entry = {};
  entry.name = "costly";
  entry.blend = CostlyBlend;
  BenchSource source = {nullptr, nullptr, 16, 4};
  uint64_t runTicks[5] = {};
  MeasurePlan plan = {1, 5, 1e6, 0, 0, 0};
  EXPECT_EQ(MeasureSize(&entry, 1, &source, &plan, progress, nullptr, result,
                        runTicks),
            1);
  BenchRun run = {};
  run.entries = &entry;
  run.entryCount = 1;
  run.results = result;
  run.sizeCount = 1;
  run.threads = 1;
  run.logicalCpus = 4;
  run.loadBefore = 0.5;
  run.coreCyclesBefore = run.coreCyclesAfter = 1.2;
  char text[512];
  int warned = FormatTrustWarning(&run, text, sizeof text);
  EXPECT_EQ(warned, text[0] != '\0') << text;
  return text;
}

TEST(TrustSpreadTest, RunsThatVaryWarnAndSteadyOnesDoNot) {
  BenchResult varied;
  EXPECT_EQ(WarningOfRuns(GrowingCost, &varied),
            "warning: do not trust these figures: 1 of 1 rows spread over "
            "5 %, up to 25.0 %");
  EXPECT_LT(varied.ticksMin, varied.ticksMedian);
  EXPECT_LT(varied.ticksMedian, varied.ticksMax);

  BenchResult steady;
  EXPECT_EQ(WarningOfRuns(SteadyCost, &steady), "");
  EXPECT_EQ(steady.spread, 0);
}

// A stand-in for what a streaming entry leaves the next one: its first call
// fetches the result plane back, and the stores that wait for it slow the
// call after, by half a call.
bool g_evicted = false;
uint64_t g_lag = 0;

void EvictingBlend(BYTE* dst, const BYTE* src1, const BYTE* src2,
                   size_t bytes) {
  BlendBytesByteLoop(dst, src1, src2, bytes);
  g_now += 1000;
  g_evicted = true;
}

void LaggingBlend(BYTE* dst, const BYTE* src1, const BYTE* src2, size_t bytes) {
  BlendBytesByteLoop(dst, src1, src2, bytes);
  g_now += 1000 + g_lag;
  g_lag = g_evicted ? 500 : 0;
  g_evicted = false;
}

// Each run is timed as the entry's own calls leave things, whatever the
// entry before it left: the same ticks after an evicting entry as alone.
TEST(TrustSpreadTest, NoRunPaysForWhatTheEntryBeforeItLeft) {
  BenchEntry entries[2] = {};
  entries[0].name = "evicting";
  entries[0].blend = EvictingBlend;
  entries[1].name = "lagging";
  entries[1].blend = LaggingBlend;
  BenchSource source = {nullptr, nullptr, 16, 4};
  MeasurePlan plan = {1, 5, 1e6, 0, 0, 0};
  BenchResult alone, after[2];
  uint64_t aloneTicks[5] = {}, afterTicks[10] = {};
  g_evicted = false;
  g_lag = 0;
  ASSERT_EQ(MeasureSize(&entries[1], 1, &source, &plan, nullptr, nullptr,
                        &alone, aloneTicks),
            1);
  ASSERT_EQ(MeasureSize(entries, 2, &source, &plan, nullptr, nullptr, after,
                        afterTicks),
            1);
  EXPECT_TRUE(after[1].verified);
  EXPECT_EQ(after[1].ticksMax, alone.ticksMax);
  EXPECT_EQ(after[1].ticksMedian, alone.ticksMedian);
  EXPECT_EQ(alone.spread, 0);
}

}  // namespace

extern "C" uint64_t __wrap__Z16ReadCycleCounterv(void) { return g_now++; }
