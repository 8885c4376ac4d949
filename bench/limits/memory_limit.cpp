#include "bench/limits/memory_limit.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/host/host_info.h"
#include "bench/measure/run_stats.h"
#include "blend/cycle_counter.h"
#include "kernels/thread_pin.h"

static const size_t kLeastArray = 16u << 20;

// Over 3 x 128 MiB, taking the best 20 ms of streaming that moved on to the
// part a neighbour had just streamed, the row read up to 1.44 times faster
// than over 3 x 1 GiB on 8 of an EPYC VM's 15 threads: the vCPUs sit on
// several hosts' L3s, which together held much of the smaller arrays.
// At most a quarter of the machine's memory in all, so the fill does not
// push the system into swap.
size_t DefaultMemoryLimitArray(void) {
  size_t array = sizeof(void*) >= 8 ? (size_t)1 << 30 : (size_t)128 << 20;
  uint64_t memory = PhysicalMemoryBytes();
  while (memory > 0 && 12 * (uint64_t)array > memory && array > kLeastArray)
    array /= 2;
  return array;
}

void StartMemoryLimit(MemoryLimit* limit, BlendBytesFn loop, int threads,
                      size_t array) {
  memset(limit, 0, sizeof *limit);
  limit->loop = loop;
  limit->threads = threads < 1 ? 1 : threads;
  limit->wanted = array < kLeastArray ? kLeastArray : array;
}

static int Allocate(MemoryLimit* limit) {
  for (size_t array = limit->wanted; array >= kLeastArray; array /= 2) {
    limit->block = (uint8_t*)malloc(3 * array);
    if (limit->block) {
      limit->array = array;
      return 1;
    }
  }
  return 0;
}

// What the threads of one run share.
typedef struct Start {
  std::atomic<int> ready;
  std::atomic<int> go;
  std::atomic<int> done;
  std::atomic<size_t> next;  // the next piece to take
  size_t piece;              // bytes of each array a piece
} Start;

// One of them, on the threads the driver runs on too (POSIX threads, on
// Windows winpthreads), but not through the driver.
typedef struct Streamer {
  const MemoryLimit* limit;
  int t;
  int fill;
  Start* start;
  pthread_t thread;
} Streamer;

// The threads take the arrays' pieces in order, each the next one no
// thread has taken, so a thread the system holds up for a while leaves
// the rest to the others and all finish together, as the driver's do; a
// run with a part for each thread waited for the slowest, and on a busy
// machine read 1.3 times slower than the kernels it is set against. Each
// run starts from the first piece, which the run before read first,
// longest ago. The first run's threads fill a part each first.
static void* StreamPieces(void* arg) {
  const Streamer* s = (const Streamer*)arg;
  const MemoryLimit* limit = s->limit;
  Start* start = s->start;
  size_t array = limit->array;
  if (s->fill) {
    size_t part = array / (size_t)limit->threads & ~(size_t)63;
    size_t from = (size_t)s->t * part;
    size_t to = s->t + 1 == limit->threads ? array : from + part;
    for (int k = 0; k < 3; k++)
      memset(limit->block + k * array + from, 0x35 * k, to - from);
  }
  start->ready++;
  while (!start->go.load(std::memory_order_acquire)) sched_yield();
  for (;;) {
    size_t at = start->next.fetch_add(1) * start->piece;
    if (at >= array) break;
    size_t bytes = at + start->piece <= array ? start->piece : array - at;
    uint8_t* dst = limit->block + at;
    limit->loop(dst, dst + array, dst + 2 * array, bytes);
  }
  start->done++;
  return NULL;
}

int RunMemoryLimit(MemoryLimit* limit) {
  int fill = limit->block == NULL;
  if (fill && !Allocate(limit)) return 0;
  if (limit->runs == kMaxMemoryLimitRuns) return 1;
  Start start;
  start.ready = 0;
  start.go = 0;
  start.done = 0;
  start.next = 0;
  // Some sixteen pieces a thread, of at least 1 MiB and on lines.
  start.piece = limit->array / ((size_t)limit->threads * 16) & ~(size_t)63;
  if (start.piece < (1u << 20)) start.piece = 1u << 20;
  std::vector<Streamer> crew(limit->threads);
  int started = 0;
  for (; started < limit->threads; started++) {
    crew[started] = {limit, started, fill, &start, {}};
    if (pthread_create(&crew[started].thread, NULL, StreamPieces,
                       &crew[started]) != 0)
      break;
    // A new thread takes its creator's CPUs, which --pin narrowed to one.
    if (limit->cpus) PinThread(crew[started].thread, limit->cpus[started]);
  }
  while (start.ready.load() < started) sched_yield();
  uint64_t t0 = ReadCycleCounter();
  start.go.store(1, std::memory_order_release);
  while (start.done.load() < started) sched_yield();
  uint64_t t1 = ReadCycleCounter();
  for (int t = 0; t < started; t++) pthread_join(crew[t].thread, NULL);
  // Without all its threads the run is not the limit it is for.
  if (started < limit->threads) return 0;
  double bytes = (double)limit->array;
  if (bytes > 0)
    limit->ticksPerByte[limit->runs++] =
        (double)CounterDistance(t0, t1) / bytes;
  return 1;
}

double MemoryLimitMedian(const MemoryLimit* limit) {
  return MedianOf(limit->ticksPerByte, limit->runs);
}

double MemoryLimitBest(const MemoryLimit* limit) {
  if (limit->runs == 0) return 0;
  return *std::min_element(limit->ticksPerByte,
                           limit->ticksPerByte + limit->runs);
}

double MemoryLimitWorst(const MemoryLimit* limit) {
  if (limit->runs == 0) return 0;
  return *std::max_element(limit->ticksPerByte,
                           limit->ticksPerByte + limit->runs);
}

double MemoryLimitSpread(const MemoryLimit* limit) {
  return SpreadOf(limit->ticksPerByte, limit->runs);
}

void FinishMemoryLimit(MemoryLimit* limit) {
  free(limit->block);
  limit->block = NULL;
}
