#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <cstdint>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "kernels/blend_bytes.h"
#include "kernels/blend_threaded.h"
#include "kernels/thread_pin.h"

namespace {

pthread_t g_caller;
std::mutex g_seenLock;
// Whether the chunk ran on the caller, and the one CPU its thread may run
// on (-1 for more than one).
std::set<std::pair<bool, int>> g_seen;

int OnlyCpu(void) {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0 || CPU_COUNT(&set) != 1)
    return -1;
  for (int cpu = 0; cpu < CPU_SETSIZE; cpu++)
    if (CPU_ISSET(cpu, &set)) return cpu;
  return -1;
}

void RecordingBlend(uint8_t* dst, const uint8_t* src1, const uint8_t* src2,
                    size_t bytes) {
  BlendBytesByteLoop(dst, src1, src2, bytes);
  std::lock_guard<std::mutex> hold(g_seenLock);
  g_seen.insert({pthread_equal(pthread_self(), g_caller) != 0, OnlyCpu()});
}

double Seconds(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (double)now.tv_sec + now.tv_nsec * 1e-9;
}

// The caller on the last CPU this process may use, its worker on the one
// before: every chunk runs on a thread bound to its CPU alone.
TEST(PinnedTest, TheCallerAndEachWorkerRunOnTheirCpuAlone) {
  int allowed[CPU_SETSIZE];
  int count = ListAllowedCpus(allowed, CPU_SETSIZE);
  if (count < 2) GTEST_SKIP() << "one CPU to run on";
  int cpus[2] = {allowed[count - 1], allowed[count - 2]};
  g_caller = pthread_self();
  ASSERT_EQ(PinThreadedCrew(cpus, 2), 1);
  EXPECT_EQ(OnlyCpu(), cpus[0]);

  // Two bands; until the worker has run a chunk (a busy machine can leave
  // the caller to do all of them for a while).
  std::vector<uint8_t> src1(256 << 10, 7), src2(256 << 10, 9), dst(256 << 10);
  double until = Seconds() + 10;
  std::set<std::pair<bool, int>> want = {{true, cpus[0]}, {false, cpus[1]}};
  for (;;) {
    BlendBytesThreaded(RecordingBlend, dst.data(), src1.data(), src2.data(),
                       dst.size(), 2);
    std::lock_guard<std::mutex> hold(g_seenLock);
    if (g_seen.count({false, cpus[1]}) || g_seen.size() > 2 ||
        Seconds() > until)
      break;
  }
  std::lock_guard<std::mutex> hold(g_seenLock);
  // The caller always takes part; the worker did within the time.
  EXPECT_EQ(g_seen, want);
}

}  // namespace
