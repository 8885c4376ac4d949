#include "bench/report/trust_warning.h"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

namespace {

// The clock's two readings, the load and the memory limit's spread, each
// at and past its threshold, beside a row whose spread says nothing.
TEST(TrustWarningTest, TheClockTheLoadAndTheMemoryLimitWarnPastThresholds) {
  struct Case {
    double before, after;  // core cycles per tick
    double load;
    int threads, cpus;
    double memorySpread;  // NAN where not measured
    const char* want;     // "" for no warning
  } cases[] = {
      {1.20, 1.20, 0.5, 1, 4, NAN, ""},
      {1.25, 1.20, 0.5, 1, 4, NAN, ""},  // 4 % of the faster
      {1.20, 1.30, 0.5, 1, 4, NAN, "core clock moved 7.7 %"},
      {1.20, 1.20, 13.9, 1, 15, NAN, ""},  // 14.9: the run's CPU and one more
      {1.20, 1.20, 1.5, 15, 15, NAN,
       "load 1.50 before, for 15 threads on 15 CPUs"},
      {1.20, 1.20, 0.9, 15, 15, NAN, ""},
      {1.20, 1.20, NAN, 15, 15, NAN, ""},  // no load known
      {1.20, 1.20, 9.0, 8, 0, NAN, ""},    // nor the CPUs
      {1.20, 1.20, 0.5, 1, 4, 0.04, ""},
      {1.20, 1.20, 0.5, 1, 4, 0.08, "memory limit spread 8.0 %"},
  };
  for (const Case& c : cases) {
    BenchEntry entry = {};
    entry.name = "steady";
    BenchResult result = {};
    result.spread = 0.01;
    BenchRun run = {};
    run.entries = &entry;
    run.entryCount = 1;
    run.results = &result;
    run.sizeCount = 1;
    run.coreCyclesBefore = c.before;
    run.coreCyclesAfter = c.after;
    run.loadBefore = c.load;
    run.threads = c.threads;
    run.logicalCpus = c.cpus;
    run.memorySpread = c.memorySpread;
    char text[512];
    int warned = FormatTrustWarning(&run, text, sizeof text);
    std::string want = c.want[0] ? std::string(
                                       "warning: do not trust these "
                                       "figures: ") +
                                       c.want
                                 : "";
    EXPECT_EQ(text, want) << c.before << " " << c.after << " " << c.load;
    EXPECT_EQ(warned, c.want[0] != '\0');
  }
}

}  // namespace
