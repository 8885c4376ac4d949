// Where the streaming probe puts the threshold, on a stand-in instruction
// set whose two kernels cost a programmed time a byte: the ordinary one is
// the cheaper up to a plane size and the dearer above it, the streaming one
// the other way round, and in some cases both cost the same at one plane
// size. This binary is linked with --wrap for MonotonicNanoseconds: while a
// probe runs, its clock stands still but for the stand-ins' costs, so the
// result is the probe's logic alone. One round of every set is an outlier
// that says the opposite of the others: the probe decides on the median of
// its rounds, so that round must move nothing.
#include <cmath>
#include <cstdint>

#include <gtest/gtest.h>

#include "kernels/stream_probe.h"

extern "C" int64_t __real__Z20MonotonicNanosecondsv(void);

namespace {

const size_t KiB = 1024, MiB = 1024 * KiB;

// Nanoseconds a byte: a set's five rounds cost about 2 ms, well inside the
// probe's budget, so it cuts no set short.
const double kCheapNs = 0.004, kDearNs = 0.008;
// In this round the dearer kernel costs a quarter of the cheaper one.
const int kOutlierRound = 1;

// What the stand-in kernels are told and what they have seen.
struct ProgrammedCosts {
  bool running;      // the clock is the stand-ins' own
  double ns;         // what they have cost so far
  size_t crossover;  // plane bytes above which streaming is the cheaper
  size_t tie;        // plane bytes at which both cost the same, or 0
  BlendBytesFn last;
  size_t lastBytes;
  int plainSamples, streamSamples;  // at lastBytes
};

ProgrammedCosts g_costs;

// A sample is calls in a row of one kernel at one size; the probe takes
// the ordinary one's and then the streaming one's in each round.
void Cost(BlendBytesFn self, bool streaming, size_t bytes) {
  ProgrammedCosts& c = g_costs;
  if (bytes != c.lastBytes) c.plainSamples = c.streamSamples = 0;
  if (self != c.last || bytes != c.lastBytes)
    (streaming ? c.streamSamples : c.plainSamples)++;
  c.last = self;
  c.lastBytes = bytes;
  int round = (streaming ? c.streamSamples : c.plainSamples) - 1;
  bool cheaper = streaming == (bytes > c.crossover) || bytes == c.tie;
  double ns = cheaper                  ? kCheapNs
              : round == kOutlierRound ? kCheapNs / 4
                                       : kDearNs;
  c.ns += (double)bytes * ns;
}

void PlainCost(uint8_t*, const uint8_t*, const uint8_t*, size_t bytes) {
  Cost(PlainCost, false, bytes);
}

void StreamCost(uint8_t*, const uint8_t*, const uint8_t*, size_t bytes) {
  Cost(StreamCost, true, bytes);
}

int Supported(void) { return 1; }

const BlendIsa kProgrammedIsa = {"programmed", Supported, 16,     PlainCost,
                                 StreamCost,   nullptr,   nullptr};

}  // namespace

extern "C" int64_t __wrap__Z20MonotonicNanosecondsv(void) {
  if (!g_costs.running) return __real__Z20MonotonicNanosecondsv();
  // From an hour on, as the clock may start anywhere.
  return (int64_t)(3600e9 + g_costs.ns);
}

namespace {

// One thread's 512 KiB L2 and a 2 MiB L3: the probe times working sets of
// 768 KiB, 1.5, 3 and 6 MiB (planes of 256 KiB to 2 MiB).
TEST(StreamProbeTest, TheThresholdFallsWhereStreamingStartsToWin) {
  const CacheLevel levels[kCacheLevels] = {
      {32 * KiB, 1}, {512 * KiB, 1}, {2 * MiB, 1}};
  const double set1 = 768.0 * KiB, set2 = 2 * set1, set3 = 4 * set1,
               set4 = 8 * set1;
  struct {
    const char* label;
    size_t crossover, tie;
    size_t want;
  } cases[] = {
      {"streaming wins from the first set: the L2s", 0, 0, 512 * KiB},
      {"from the second: between the first two", 384 * KiB, 0,
       (size_t)std::sqrt(set1 * set2)},
      {"from the third", 768 * KiB, 0, (size_t)std::sqrt(set2 * set3)},
      {"never: four times the largest timed", SIZE_MAX, 0, (size_t)(4 * set4)},
      // Where neither wins, either store is right: a tie is no loss.
      {"from the second, a tie at the third", 384 * KiB, 1 * MiB,
       (size_t)std::sqrt(set1 * set2)},
      {"a tie, then wins: from the last loss on", 768 * KiB, 512 * KiB,
       (size_t)std::sqrt(set1 * set3)},
      {"losses and a tie: never", SIZE_MAX, 2 * MiB, (size_t)(4 * set4)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    g_costs = {true, 0, c.crossover, c.tie, nullptr, 0, 0, 0};
    double ms = 0;
    size_t above = ProbeStreamAbove(&kProgrammedIsa, levels, 1, &ms);
    g_costs.running = false;
    EXPECT_EQ(above, c.want);
    // What the stand-ins cost is all the time the probe took.
    EXPECT_NEAR(ms, g_costs.ns / 1e6, 1e-6);
  }
}

}  // namespace
