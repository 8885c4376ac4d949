#include "bench/limits/memory_limit.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "blend/cycle_counter.h"

static const int kWarmMicroseconds = 5000, kWindowMicroseconds = 20000;
// Each thread's loop goes this far between looks at the stop flag and
// reports of its progress.
static const size_t kPiece = 1 << 20;

// What one thread has moved so far, on a line of its own.
typedef struct alignas(64) Progress {
  std::atomic<uint64_t> bytes;
} Progress;

// Thread t streams the arrays' part t on its first pass, part t + 1 on its
// next, and so on: a thread never reads again what it read last, so what
// its own caches kept of a part is no help (with many threads a part is
// small enough to stay in a cache of its own between passes).
static void RunPart(const MemoryLimit* limit, int t, int fill,
                    const std::atomic<int>* stop, Progress* progress) {
  int parts = limit->threads;
  size_t part = limit->array / (size_t)parts & ~(size_t)63;
  if (fill) {
    BYTE* dst = limit->block + (size_t)t * part;
    memset(dst, 0, part);
    memset(dst + limit->array, 0x35, part);
    memset(dst + 2 * limit->array, 0xC3, part);
  }
  uint64_t moved = 0;
  for (int pass = 0; !stop->load(std::memory_order_relaxed); pass++) {
    BYTE* dst = limit->block + (size_t)((t + pass) % parts) * part;
    const BYTE* src1 = dst + limit->array;
    const BYTE* src2 = dst + 2 * limit->array;
    for (size_t at = 0; at + kPiece <= part; at += kPiece) {
      limit->loop(dst + at, src1 + at, src2 + at, kPiece);
      moved += kPiece;
      progress->bytes.store(moved, std::memory_order_relaxed);
      if (stop->load(std::memory_order_relaxed)) break;
    }
  }
}

static uint64_t Moved(const std::vector<Progress>& progress) {
  uint64_t sum = 0;
  for (const Progress& p : progress)
    sum += p.bytes.load(std::memory_order_relaxed);
  return sum;
}

void StartMemoryLimit(MemoryLimit* limit, BlendBytesFn loop, int threads) {
  memset(limit, 0, sizeof *limit);
  limit->loop = loop;
  limit->threads = threads < 1 ? 1 : threads;
}

static int Allocate(MemoryLimit* limit) {
  for (size_t array = kMemoryLimitArray; array >= (16u << 20); array /= 2) {
    limit->block = (BYTE*)malloc(3 * array);
    if (limit->block) {
      limit->array = array;
      return 1;
    }
  }
  return 0;
}

int RunMemoryLimit(MemoryLimit* limit) {
  int fill = limit->block == NULL;
  if (fill && !Allocate(limit)) return 0;
  std::atomic<int> stop(0);
  std::vector<Progress> progress(limit->threads);
  for (Progress& p : progress) p.bytes = 0;
  std::vector<std::thread> crew;
  for (int t = 0; t < limit->threads; t++)
    crew.emplace_back(RunPart, limit, t, fill, &stop, &progress[t]);
  // Until every thread has started streaming, then a while longer.
  while (Moved(progress) < (uint64_t)limit->threads * kPiece)
    std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::microseconds(kWarmMicroseconds));
  uint64_t t0 = ReadCycleCounter(), m0 = Moved(progress);
  std::this_thread::sleep_for(std::chrono::microseconds(kWindowMicroseconds));
  uint64_t t1 = ReadCycleCounter(), m1 = Moved(progress);
  stop = 1;
  for (std::thread& thread : crew) thread.join();
  if (m1 > m0) {
    double ticksPerByte = (double)CounterDistance(t0, t1) / (double)(m1 - m0);
    if (limit->bestTicksPerByte == 0 || ticksPerByte < limit->bestTicksPerByte)
      limit->bestTicksPerByte = ticksPerByte;
    limit->runs++;
  }
  return 1;
}

void FinishMemoryLimit(MemoryLimit* limit) {
  free(limit->block);
  limit->block = NULL;
}
