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

// Thread t streams part (t + run) of the arrays, so from run to run no
// thread reads what it read last; each part is streamed from its start,
// which the run before read first, longest ago. The first run's threads
// fill their parts first, so each page is first touched by a thread that
// streams it.
static void* StreamPart(void* arg) {
  const Streamer* s = (const Streamer*)arg;
  const MemoryLimit* limit = s->limit;
  Start* start = s->start;
  int parts = limit->threads;
  size_t part = limit->array / (size_t)parts & ~(size_t)63;
  uint8_t* dst = limit->block + (size_t)((s->t + limit->runs) % parts) * part;
  if (s->fill) {
    memset(dst, 0, part);
    memset(dst + limit->array, 0x35, part);
    memset(dst + 2 * limit->array, 0xC3, part);
  }
  start->ready++;
  while (!start->go.load(std::memory_order_acquire)) sched_yield();
  limit->loop(dst, dst + limit->array, dst + 2 * limit->array, part);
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
  std::vector<Streamer> crew(limit->threads);
  int started = 0;
  for (; started < limit->threads; started++) {
    crew[started] = {limit, started, fill, &start, {}};
    if (pthread_create(&crew[started].thread, NULL, StreamPart,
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
  size_t part = limit->array / (size_t)limit->threads & ~(size_t)63;
  double bytes = (double)part * limit->threads;
  if (bytes > 0)
    limit->ticksPerByte[limit->runs++] =
        (double)CounterDistance(t0, t1) / bytes;
  return 1;
}

double MemoryLimitMedian(const MemoryLimit* limit) {
  if (limit->runs == 0) return 0;
  std::vector<double> runs(limit->ticksPerByte,
                           limit->ticksPerByte + limit->runs);
  std::sort(runs.begin(), runs.end());
  size_t n = runs.size();
  return n % 2 ? runs[n / 2] : (runs[n / 2 - 1] + runs[n / 2]) / 2;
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
  double median = MemoryLimitMedian(limit);
  if (median <= 0) return NAN;
  MemoryLimit deviations = *limit;
  for (int i = 0; i < limit->runs; i++)
    deviations.ticksPerByte[i] = fabs(limit->ticksPerByte[i] - median);
  return MemoryLimitMedian(&deviations) / median;
}

void FinishMemoryLimit(MemoryLimit* limit) {
  free(limit->block);
  limit->block = NULL;
}
