#include <time.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "kernels/band_job.h"
#include "kernels/blend_threaded.h"

// The stand-ins: every call the driver makes to PostJob or CopyJob passes
// through here first. Unarmed, they only pass the call on.
extern "C" {
void __real__Z7PostJobPK7BandJobm(const BandJob* job, uint64_t number);
int __real__Z7CopyJobP7BandJobm(BandJob* out, uint64_t ticket);
}

namespace {

// The number of the job whose copy is held, 0 for none.
std::atomic<uint64_t> g_holdNumber{0};
std::atomic<bool> g_held{false};
std::atomic<bool> g_release{false};
std::atomic<int> g_heldCopyResult{-1};
std::atomic<bool> g_hookNextPost{false};
std::atomic<bool> g_posting{false};
std::atomic<int> g_chunksWhilePosting{0};

bool WaitFor(const std::atomic<bool>& flag, int seconds) {
  time_t until = time(NULL) + seconds;
  while (!flag.load() && time(NULL) < until) sched_yield();
  return flag.load();
}

void RecordingKernel(uint8_t* dst, const uint8_t* src1, const uint8_t* src2,
                     size_t bytes) {
  if (g_posting.load()) g_chunksWhilePosting++;
  BlendBytesByteLoop(dst, src1, src2, bytes);
}

}  // namespace

extern "C" int __wrap__Z7CopyJobP7BandJobm(BandJob* out, uint64_t ticket) {
  uint64_t number = g_holdNumber.load();
  if (number == 0 || ticket >> 16 != number)
    return __real__Z7CopyJobP7BandJobm(out, ticket);
  g_holdNumber = 0;
  g_held = true;
  WaitFor(g_release, 20);
  int copied = __real__Z7CopyJobP7BandJobm(out, ticket);
  g_heldCopyResult = copied;
  return copied;
}

// After the next job's record is written and before its chunks are set up
// and its ticket opened, the held worker copies it under the old ticket. A
// worker that took that copy for its own job would run a chunk now: this
// waits a while for one.
extern "C" void __wrap__Z7PostJobPK7BandJobm(const BandJob* job,
                                             uint64_t number) {
  __real__Z7PostJobPK7BandJobm(job, number);
  if (!g_hookNextPost.exchange(false)) return;
  g_posting = true;
  g_release = true;
  time_t until = time(NULL) + 20;
  while (g_heldCopyResult.load() < 0 && time(NULL) < until) sched_yield();
  if (g_heldCopyResult.load() == 1) {
    until = time(NULL) + 2;
    while (g_chunksWhilePosting.load() == 0 && time(NULL) < until)
      sched_yield();
  }
  g_posting = false;
}

namespace {

// Job N: two bands of eight chunks; job N+1: two bands of sixteen. A
// worker that saw N's ticket is held until N is done and N+1's record is
// written; N+1's chunk words then still hold N's number with eight taken,
// below the sixteen a band of N+1 has.
TEST(StaleWorkerTest, AWorkerLateForOneJobTakesNothingOfTheNext) {
  const size_t small = 1 << 20, large = 4 << 20;
  std::vector<uint8_t> src1(large), src2(large), want(large), dst(large);
  for (size_t i = 0; i < large; i++) {
    src1[i] = (uint8_t)(i * 7 + (i >> 11));
    src2[i] = (uint8_t)(i * 13 + 3);
  }
  BlendBytesByteLoop(want.data(), src1.data(), src2.data(), large);
  // The worker of band one, started and idle.
  for (int i = 0; i < 3; i++)
    BlendBytesThreaded(BlendBytesByteLoop, dst.data(), src1.data(), src2.data(),
                       small, 2);

  // Fresh for each repetition of the test.
  g_held = false;
  g_release = false;
  g_heldCopyResult = -1;
  g_chunksWhilePosting = 0;
  g_holdNumber = (LoadJobTicket() >> 16) + 1;
  BlendBytesThreaded(RecordingKernel, dst.data(), src1.data(), src2.data(),
                     small, 2);
  ASSERT_TRUE(WaitFor(g_held, 20)) << "the worker never saw the job";

  std::fill(dst.begin(), dst.end(), 0);
  g_hookNextPost = true;
  BlendBytesThreaded(RecordingKernel, dst.data(), src1.data(), src2.data(),
                     large, 2);
  EXPECT_EQ(g_heldCopyResult.load(), 0)
      << "the late worker took the next job's record for its own";
  EXPECT_EQ(g_chunksWhilePosting.load(), 0)
      << "a chunk ran before the job's ticket was open";
  EXPECT_TRUE(dst == want);
}

}  // namespace
