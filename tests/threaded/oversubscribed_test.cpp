#include <dirent.h>
#include <sched.h>
#include <time.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "kernels/blend_dispatch.h"
#include "kernels/blend_threaded.h"

namespace {

// Sets the CPUs of every thread of this process, the driver's workers
// included (threads started later inherit the caller's).
void SetEveryThreadsCpus(const cpu_set_t* cpus) {
  DIR* tasks = opendir("/proc/self/task");
  ASSERT_NE(tasks, nullptr);
  while (struct dirent* entry = readdir(tasks)) {
    pid_t tid = (pid_t)atoi(entry->d_name);
    if (tid > 0) sched_setaffinity(tid, sizeof *cpus, cpus);
  }
  closedir(tasks);
}

double Seconds(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (double)now.tv_sec + now.tv_nsec * 1e-9;
}

// Far more threads than cores, so the system keeps taking workers away in
// the middle of handing out a job; sizes that alternate, so a worker late
// for one job meets another with a different number of bands and chunks.
// Every byte of every call is checked as soon as the call returns: a call
// that returned before its last chunk was written shows the chunk's bytes
// still as they were set before the call.
TEST(OversubscribedTest, EveryCallReturnsWithItsWholeResult) {
  const size_t sizes[] = {264 << 10, 4 << 20,   280 << 10,
                          1 << 20,   600 << 10, 8 << 20};
  const size_t largest = 8 << 20;
  std::vector<uint8_t> src1(largest), src2(largest), want(largest),
      dst(largest);
  for (size_t i = 0; i < largest; i++) {
    src1[i] = (uint8_t)(i * 7 + (i >> 13));
    src2[i] = (uint8_t)(i * 29 + (i >> 7));
  }
  BlendBytesByteLoop(want.data(), src1.data(), src2.data(), largest);
  BlendBytesFn kernel = g_blendIsas[0]->blend;
  for (int i = g_blendIsaCount - 1; i > 0; i--)
    if (g_blendIsas[i]->supported()) {
      kernel = g_blendIsas[i]->blend;
      break;
    }

  cpu_set_t before, two;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  CPU_ZERO(&two);
  for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < 2; cpu++)
    if (CPU_ISSET(cpu, &before)) {
      CPU_SET(cpu, &two);
      kept++;
    }
  SetEveryThreadsCpus(&two);

  // A few seconds at most: a time budget rather than a count, so a build
  // under ThreadSanitizer or QEMU checks fewer calls, not slower.
  const int maxCalls = 20000, minCalls = 12;
  const double budget = 4;
  double start = Seconds();
  int calls = 0, wrong = 0;
  for (; calls < maxCalls; calls++) {
    if (calls >= minCalls && Seconds() - start > budget) break;
    size_t bytes = sizes[calls % 6];
    memset(dst.data(), 0, bytes);
    BlendBytesThreaded(kernel, dst.data(), src1.data(), src2.data(), bytes, 32);
    if (memcmp(dst.data(), want.data(), bytes) != 0) wrong++;
  }
  SetEveryThreadsCpus(&before);
  EXPECT_EQ(wrong, 0) << "of " << calls << " calls";
  RecordProperty("calls", calls);
}

}  // namespace
