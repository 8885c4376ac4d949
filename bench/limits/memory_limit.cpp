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

// The first run's threads fill a part each first, so each array's pages
// are spread as the streaming will find them.
static void FillPart(const Streamer* s) {
  const MemoryLimit* limit = s->limit;
  size_t array = limit->array;
  size_t part = array / (size_t)limit->threads & ~(size_t)63;
  size_t from = (size_t)s->t * part;
  size_t to = s->t + 1 == limit->threads ? array : from + part;
  for (int k = 0; k < 3; k++)
    memset(limit->block + k * array + from, 0x35 * k, to - from);
}

// The threads take the arrays' pieces in order, each the next one no
// thread has taken, so a thread the system holds up for a while leaves
// the rest to the others and all finish together, as the driver's do; a
// run with a part for each thread waited for the slowest, and on a busy
// machine read 1.3 times slower than the kernels it is set against. Each
// run starts from the first piece, which the run before read first,
// longest ago.
static void StreamPieces(const Streamer* s) {
  const MemoryLimit* limit = s->limit;
  Start* start = s->start;
  size_t array = limit->array;
  for (;;) {
    size_t at = start->next.fetch_add(1) * start->piece;
    if (at >= array) break;
    size_t bytes = at + start->piece <= array ? start->piece : array - at;
    uint8_t* dst = limit->block + at;
    limit->loop(dst, dst + array, dst + 2 * array, bytes);
  }
  start->done++;
}

static void* RunStreamer(void* arg) {
  const Streamer* s = (const Streamer*)arg;
  if (s->fill) FillPart(s);
  s->start->ready++;
  while (!s->start->go.load(std::memory_order_acquire)) sched_yield();
  StreamPieces(s);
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
  // This thread is the first streamer, as the driver's caller is the first
  // of its threads: on one thread the row is then timed on the CPU the
  // kernels are. One vCPU of an EPYC VM streamed 11 GB/s and another 45 at
  // the same time, so a row from another CPU was no limit for them.
  std::vector<Streamer> crew(limit->threads);
  crew[0] = {limit, 0, fill, &start, {}};
  int started = 1;
  for (; started < limit->threads; started++) {
    crew[started] = {limit, started, fill, &start, {}};
    if (pthread_create(&crew[started].thread, NULL, RunStreamer,
                       &crew[started]) != 0)
      break;
    // A new thread takes its creator's CPUs, which --pin narrowed to one.
    if (limit->cpus) PinThread(crew[started].thread, limit->cpus[started]);
  }
  // Without all its threads the run is not the limit it is for.
  if (started < limit->threads) {
    start.go.store(1, std::memory_order_release);
    for (int t = 1; t < started; t++) pthread_join(crew[t].thread, NULL);
    return 0;
  }
  if (fill) FillPart(&crew[0]);
  while (start.ready.load() < started - 1) sched_yield();
  uint64_t t0 = ReadCycleCounter();
  start.go.store(1, std::memory_order_release);
  StreamPieces(&crew[0]);
  while (start.done.load() < started) sched_yield();
  uint64_t t1 = ReadCycleCounter();
  for (int t = 1; t < started; t++) pthread_join(crew[t].thread, NULL);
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
