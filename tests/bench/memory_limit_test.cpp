// The memory limit's figures from runs it is given, as the bench keeps
// them: the median is set against the kernels' medians, and the best run is
// the one of fewest ticks a byte.
#include <pthread.h>

#include <algorithm>
#include <mutex>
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

// What the stand-in loop saw: each call's place in the first array, its
// length and whether it ran on the test's own thread.
struct Call {
  size_t at, bytes;
  bool onCaller;
};
std::mutex g_callsLock;
std::vector<Call> g_calls;
const uint8_t* g_block;
pthread_t g_caller;

void RecordCall(uint8_t* dst, const uint8_t*, const uint8_t*, size_t bytes) {
  std::lock_guard<std::mutex> hold(g_callsLock);
  if (g_block == nullptr) return;  // the first run, before the block is known
  g_calls.push_back({(size_t)(dst - g_block), bytes,
                     pthread_equal(pthread_self(), g_caller) != 0});
}

// Every byte of the arrays once a run, on the threads asked for, the
// calling thread among them: on one thread, the row is timed on the CPU
// the kernels just ran on.
TEST(MemoryLimitTest, ARunCoversEachByteOnceWithTheCallerAmongItsThreads) {
  for (int threads : {1, 3}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    MemoryLimit limit;
    StartMemoryLimit(&limit, RecordCall, threads, 16u << 20);
    g_caller = pthread_self();
    g_block = nullptr;
    ASSERT_EQ(RunMemoryLimit(&limit), 1);  // allocates and fills
    g_calls.clear();
    g_block = limit.block;
    ASSERT_EQ(RunMemoryLimit(&limit), 1);
    ASSERT_EQ(limit.runs, 2);
    EXPECT_GT(limit.ticksPerByte[1], 0);
    std::sort(g_calls.begin(), g_calls.end(),
              [](const Call& a, const Call& b) { return a.at < b.at; });
    size_t next = 0;
    int onCaller = 0;
    for (const Call& call : g_calls) {
      EXPECT_EQ(call.at, next) << "a gap or a piece read twice";
      next = call.at + call.bytes;
      onCaller += call.onCaller;
    }
    EXPECT_EQ(next, limit.array);
    if (threads == 1) {
      EXPECT_EQ(onCaller, (int)g_calls.size());
    }
    FinishMemoryLimit(&limit);
  }
}

}  // namespace
