#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "blend/blend_planes.h"
#include "kernels/blend_threaded.h"
#include "kernels/monotonic_clock.h"
#include "kernel_cases.h"

namespace {

const int kThreadCounts[] = {1, 2, 3, 4, 7, 15, 64};

class BlendThreadedTest : public testing::TestWithParam<KernelCase> {};

TEST_P(BlendThreadedTest, MatchesTheByteLoopAtEveryThreadCount) {
  std::mt19937 rng(99);
  // Lengths from below one line per thread to several megabytes, and the
  // 65,536 pairs as one plane; from 256 KiB on on several threads.
  const size_t lengths[] = {
      0, 1, 63, 64, 65, 1000, 65536, (256u << 10) + 3, 300001, (3u << 20) + 5};
  for (size_t bytes : lengths) {
    std::vector<uint8_t> src1(bytes + 64), src2(bytes + 64);
    for (size_t i = 0; i < src1.size(); i++) {
      src1[i] = bytes == 65536 ? (uint8_t)(i >> 8) : (uint8_t)rng();
      src2[i] = bytes == 65536 ? (uint8_t)i : (uint8_t)rng();
    }
    size_t pixels = (bytes + 3) / 4;
    std::vector<uint8_t> want(pixels * 4);
    PlaneSet planes = {want.data(), src1.data() + 3, src2.data() + 9};
    BlendPlanes(&planes, (LONG)pixels, 1);
    for (int threads : kThreadCounts) {
      SCOPED_TRACE(testing::Message()
                   << bytes << " bytes, " << threads << " threads");
      std::vector<uint8_t> dst(bytes + 64, 0xA5);
      BlendBytesThreaded(GetParam().kernel, dst.data() + 5, src1.data() + 3,
                         src2.data() + 9, bytes, threads);
      for (size_t i = 0; i < bytes; i++)
        ASSERT_EQ(dst[5 + i], want[i]) << "byte " << i;
      for (size_t i = 0; i < 5; i++) ASSERT_EQ(dst[i], 0xA5) << i;
      for (size_t i = 5 + bytes; i < dst.size(); i++)
        ASSERT_EQ(dst[i], 0xA5) << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllKernels, BlendThreadedTest,
                         testing::ValuesIn(AllKernels()), KernelCaseName);

// Two callers at once share the workers; each must get its own plane.
TEST(BlendThreadedCallersTest, ConcurrentCallersEachGetTheirOwnResult) {
  const size_t bytes = 256 * 1024 + 12;
  std::vector<uint8_t> src1(bytes), src2(bytes), want(bytes);
  for (size_t i = 0; i < bytes; i++) {
    src1[i] = (uint8_t)(i * 7 + (i >> 9));
    src2[i] = (uint8_t)(i * 13 + 5);
  }
  BlendBytesByteLoop(want.data(), src1.data(), src2.data(), bytes);
  int wrong[2] = {0, 0};
  auto caller = [&](int id) {
    std::vector<uint8_t> dst(bytes);
    for (int round = 0; round < 50; round++) {
      std::fill(dst.begin(), dst.end(), 0);
      BlendBytesFn kernel = id == 0 && g_blendIsas[1]->supported()
                                ? g_blendIsas[1]->blend
                                : BlendBytesByteLoop;
      BlendBytesThreaded(kernel, dst.data(), src1.data(), src2.data(), bytes,
                         3 + id * 4 + round % 3);
      if (dst != want) wrong[id]++;
    }
  };
  std::thread first(caller, 0), second(caller, 1);
  first.join();
  second.join();
  EXPECT_EQ(wrong[0], 0);
  EXPECT_EQ(wrong[1], 0);
}

// A kernel that only notes which band it was given.
struct Band {
  uint8_t* dst;
  size_t bytes;
};
std::mutex g_bandsLock;
std::vector<Band> g_bands;

void RecordBand(uint8_t* dst, const uint8_t*, const uint8_t*, size_t bytes) {
  std::lock_guard<std::mutex> hold(g_bandsLock);
  g_bands.push_back({dst, bytes});
}

// A band a thread and at least 32 KiB a band, a job under 256 KiB on the
// caller alone; each band cut into chunks of 64 KiB or more, at most 16.
TEST(BlendThreadedBandsTest, ChunksTileThePlaneOnLineBoundaries) {
  alignas(64) static uint8_t plane[(4 << 20) + 64];
  struct {
    size_t start, bytes;
    int threads;
    size_t wantChunks;
  } cases[] = {
      {0, 10000 - 64, 4, 1},
      {5, 64 * 3, 8, 1},
      {1, 0, 3, 1},
      {0, (256 << 10) - 64, 8, 1},
      // Eight bands of 32 KiB, a chunk each.
      {0, 256 << 10, 8, 8},
      // Nine bands of 33.3 KiB: 300 KiB has room for nine of 32 KiB.
      {16, 300 << 10, 15, 9},
      {0, 1 << 20, 1, 1},
      // 128 KiB a band: 2 chunks of 64 KiB each.
      {0, 512 << 10, 4, 8},
      // 512 KiB a band: 8 chunks.
      {0, 4 << 20, 8, 64},
      // 1.3 MiB a band: no more than 16 chunks.
      {3, 4 << 20, 3, 48},
  };
  for (auto c : cases) {
    SCOPED_TRACE(testing::Message() << c.bytes << " bytes from " << c.start
                                    << ", " << c.threads << " threads");
    g_bands.clear();
    uint8_t* dst = plane + c.start;
    BlendBytesThreaded(RecordBand, dst, plane, plane, c.bytes, c.threads);
    std::sort(g_bands.begin(), g_bands.end(),
              [](const Band& x, const Band& y) { return x.dst < y.dst; });
    ASSERT_EQ(g_bands.size(), c.wantChunks);
    uint8_t* next = dst;
    std::vector<Band> bands = g_bands;
    for (const Band& band : bands) {
      EXPECT_EQ(band.dst, next) << "bands must be contiguous";
      if (band.dst != dst) {
        EXPECT_EQ((uintptr_t)band.dst % 64, 0u) << "band not on a line";
      }
      next = band.dst + band.bytes;
    }
    EXPECT_EQ(next, dst + c.bytes);
  }
}

}  // namespace

// A thread held up in its band's first chunk leaves the rest of its band to
// the others: the held chunk is let go once every other chunk is done, which
// without taking over another band's chunks would not happen (the hold then
// ends after 20 s, and the test fails).
std::atomic<int> g_chunksDone;
std::atomic<bool> g_heldAlone;
uint8_t* g_heldChunk;

void HoldFirstChunkOfBandOne(uint8_t* dst, const uint8_t*, const uint8_t*,
                             size_t bytes) {
  if (dst == g_heldChunk) {
    time_t until = time(NULL) + 20;
    while (g_chunksDone.load() < 15 && time(NULL) < until)
      std::this_thread::yield();
    g_heldAlone = g_chunksDone.load() == 15;
  }
  memset(dst, 1, bytes);
  g_chunksDone++;
}

TEST(BlendThreadedBandsTest, OthersTakeTheChunksOfAThreadHeldUp) {
  // Two bands of eight chunks of 64 KiB; band one's first is held.
  const size_t bytes = 1 << 20;
  alignas(64) static uint8_t plane[1 << 20];
  memset(plane, 0, sizeof plane);
  g_chunksDone = 0;
  g_heldAlone = false;
  g_heldChunk = plane + bytes / 2;
  BlendBytesThreaded(HoldFirstChunkOfBandOne, plane, plane, plane, bytes, 2);
  EXPECT_TRUE(g_heldAlone);
  EXPECT_EQ(g_chunksDone.load(), 16);
}

// The caller held up in its own first chunk: a worker takes the rest of the
// caller's band where bands are cut into four chunks or more, and leaves it
// to the caller where they are smaller (there, taking another's band costs
// more than waiting for its thread). The worker's chunks wait for the
// caller to start, so that it cannot take the caller's first chunk itself;
// the hold ends once every other chunk is done, or when none has been done
// for half a second.
std::thread::id g_caller;
std::atomic<int> g_othersDone;
int g_othersWanted;
bool g_callerHeld;
std::atomic<bool> g_callerStarted;
uint8_t* g_callerFirst;
std::mutex g_ranByLock;
std::vector<std::pair<uint8_t*, std::thread::id>> g_ranBy;

void HoldTheCallersFirstChunk(uint8_t* dst, const uint8_t*, const uint8_t*,
                              size_t bytes) {
  const int64_t second = 1000000000;
  int64_t until = MonotonicNanoseconds() + 20 * second;
  if (dst == g_callerFirst && std::this_thread::get_id() == g_caller) {
    g_callerStarted = true;
    int64_t still = MonotonicNanoseconds();
    int seen = g_othersDone.load();
    while (seen < g_othersWanted && MonotonicNanoseconds() < until &&
           MonotonicNanoseconds() - still < second / 2) {
      std::this_thread::yield();
      if (g_othersDone.load() != seen) {
        seen = g_othersDone.load();
        still = MonotonicNanoseconds();
      }
    }
    g_callerHeld = g_othersDone.load() == g_othersWanted;
  } else {
    while (!g_callerStarted.load() && MonotonicNanoseconds() < until)
      std::this_thread::yield();
    g_othersDone++;
  }
  memset(dst, 1, bytes);
  std::lock_guard<std::mutex> hold(g_ranByLock);
  g_ranBy.push_back({dst, std::this_thread::get_id()});
}

TEST(BlendThreadedBandsTest, WorkersTakeOverOnlyBandsOfFourChunksOrMore) {
  alignas(64) static uint8_t plane[1 << 20];
  struct {
    size_t bytes;
    int chunksPerBand;
    bool workerTakesOver;
  } cases[] = {
      {1 << 20, 8, true},
      {512 << 10, 4, true},
      {256 << 10, 2, false},
  };
  for (auto c : cases) {
    SCOPED_TRACE(testing::Message() << c.bytes << " bytes on 2 threads");
    memset(plane, 0, sizeof plane);
    g_caller = std::this_thread::get_id();
    g_othersDone = 0;
    g_othersWanted = 2 * c.chunksPerBand - 1;
    g_callerHeld = false;
    g_callerStarted = false;
    g_callerFirst = plane;
    g_ranBy.clear();
    BlendBytesThreaded(HoldTheCallersFirstChunk, plane, plane, plane, c.bytes,
                       2);
    ASSERT_EQ(g_ranBy.size(), (size_t)(2 * c.chunksPerBand));
    int callerRan = 0;
    for (const auto& ran : g_ranBy)
      if (ran.first < plane + c.bytes / 2 && ran.second == g_caller)
        callerRan++;
    if (c.workerTakesOver) {
      EXPECT_TRUE(g_callerHeld) << "the worker left the caller's band";
      EXPECT_EQ(callerRan, 1);
    } else {
      EXPECT_EQ(callerRan, c.chunksPerBand) << "a worker took the caller's";
    }
    EXPECT_EQ(std::count(plane, plane + c.bytes, 1), (long)c.bytes);
  }
}
