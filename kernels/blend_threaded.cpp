#include "kernels/blend_threaded.h"

#include "kernels/band_job.h"
#include "kernels/monotonic_clock.h"
#include "kernels/thread_pin.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif
#include <pthread.h>
#include <sched.h>

#include <cstdint>

static const size_t kLine = 64;

// The hint that this core spins, which lets its sibling hyperthread (or, on
// ARM, another virtual CPU) have the core meanwhile.
static inline void SpinPause(void) {
#if defined(__aarch64__)
  __asm__ volatile("yield");
#else
  _mm_pause();
#endif
}

// More bands than this would not fit in a ticket (below).
static const int kMaxBands = 1024;

// Workers are started once and kept: starting a thread per band per call
// costs tens of microseconds each, as much as blending a megabyte. Between
// jobs each worker spins a while before it sleeps, since waking a sleeping
// thread costs about as much again, and blends tend to come in runs.
static const int64_t kSpinBeforeSleepNs = 200000;

// Each band is cut into up to this many chunks of at least kMinChunk bytes.
// A thread takes its own band's chunks first and then (as kChunksToShare
// says) those other threads have not taken yet, so a core that runs slower,
// or is taken away for a while, leaves its rest to the others and all
// finish together, while each thread keeps to its own band, and its own
// cache, when they run alike.
// Every chunk is taken and counted on lines the threads share: with chunks
// of 16 KiB, 15 threads on an EPYC VM blended planes of 256 KiB to 2 MiB
// in 1.2 to 1.9 times the time they took with chunks of 64 KiB (medians of
// three pairs of runs; 4 threads up to 1.5 times below 1 MiB, 2 threads the
// same either way).
static const int kChunksPerBand = 16;
static const size_t kMinChunk = 64 << 10;

// A worker that has run its own band takes what is left of the others only
// where bands are cut into at least this many chunks (256 KiB or more).
// Smaller bands take less time than a job takes to reach every worker, so
// what is left then is mostly a band whose thread is about to start on it,
// and taking it moves the band into another core's caches: without that,
// 15 threads on an EPYC VM blended 256x256 to 1280x720 1.1 to 1.4 times as
// fast (medians of five to seven pairs of runs). Where bands are larger
// the workers' help pays: with none, 1920x1080 took 1.1 times as long and
// 3840x2160 twice. The caller always takes what is left, so a worker held
// up holds up no job.
static const int kChunksToShare = 4;

// Handing a job out and waiting for its end costs about as much as blending
// a few tens of KiB in the caches: a job smaller than kThreadedAloneBelow runs
// on the caller alone (64x64 took 25 times as long on 15 threads as on one on
// an EPYC VM, 128x128 twice as long, and 256x128, 128 KiB in four bands,
// ran at 0.67 to 0.88 of one thread's speed; from 256 KiB on, many threads
// no longer lost to one), and a larger one on at most one thread per
// kMinBand.
const size_t kThreadedAloneBelow = 256 << 10;
static const size_t kMinBand = 32 << 10;

// Atomic: the next chunk of each band to take, below the job's number
// shifted left by 32. A worker takes a chunk only by moving this on from
// the number of the job it read, so once a job is done, or another has
// begun, nothing is taken for it; and the caller waits for its chunks, not
// for its workers, so a worker the system has not run for a while holds
// nothing up. A line each, so that taking a chunk of one band does not
// slow those taking another's.
typedef struct alignas(64) NextChunk {
  uint64_t next;
} NextChunk;

static NextChunk g_nextChunk[kMaxBands];

// The workers and what they share. The words marked atomic are only read
// and written with the __atomic builtins (sequentially consistent).
typedef struct Crew {
  pthread_mutex_t callLock;  // one blend at a time
  int done;                  // atomic: chunks of the current job run to the end
  int sleepers;              // atomic: workers waiting on wake
  pthread_mutex_t sleepLock;
  pthread_cond_t wake;
  int workers;  // started so far (only the caller changes it)
} Crew;

// Never destroyed: detached workers wait on it until the process ends.
static Crew g_crew = {
    PTHREAD_MUTEX_INITIALIZER, 0, 0, PTHREAD_MUTEX_INITIALIZER,
    PTHREAD_COND_INITIALIZER,  0};

// What a worker is started with.
typedef struct WorkerStart {
  pthread_t thread;
  int band;
  uint64_t seen;  // the ticket when it started, not a job for it
} WorkerStart;

static WorkerStart g_starts[kMaxBands];

// PinThreadedCrew's CPUs, worker k's at k; written under callLock.
static int g_pins[kMaxBands];
static int g_pinCount;
static int g_pinFailed;

// Where band k of count ends, as an offset from dst: a line boundary of dst,
// or the end.
static size_t BandEnd(const uint8_t* dst, size_t bytes, int k, int count) {
  if (k + 1 >= count) return bytes;
  size_t share = bytes / (size_t)count * (size_t)(k + 1) +
                 bytes % (size_t)count * (size_t)(k + 1) / (size_t)count;
  uintptr_t end =
      ((uintptr_t)dst + share + kLine - 1) & ~(uintptr_t)(kLine - 1);
  size_t offset = (size_t)(end - (uintptr_t)dst);
  return offset < bytes ? offset : bytes;
}

static void RunChunk(const BandJob* job, int chunk) {
  int all = job->count * job->chunks;
  size_t start = chunk == 0 ? 0 : BandEnd(job->dst, job->bytes, chunk - 1, all);
  size_t end = BandEnd(job->dst, job->bytes, chunk, all);
  if (end > start)
    job->kernel(job->dst + start, job->src1 + start, job->src2 + start,
                end - start);
}

// Participant k's share of job number: its own band's chunks, then, for
// the caller (k 0) or where bands are large, any left in the bands after
// it. Returns early once the job is no longer current.
static void RunShare(Crew* crew, const BandJob* job, int k, uint64_t number) {
  int bands = k == 0 || job->chunks >= kChunksToShare ? job->count : 1;
  for (int i = 0; i < bands; i++) {
    int band = (k + i) % job->count;
    uint64_t* next = &g_nextChunk[band].next;
    uint64_t seen = __atomic_load_n(next, __ATOMIC_ACQUIRE);
    for (;;) {
      if (seen >> 32 != number) return;
      int chunk = (int)(seen & 0xFFFFFFFF);
      if (chunk >= job->chunks) break;
      if (!__atomic_compare_exchange_n(next, &seen, seen + 1, false,
                                       __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
        continue;
      RunChunk(job, band * job->chunks + chunk);
      __atomic_add_fetch(&crew->done, 1, __ATOMIC_SEQ_CST);
      seen++;
    }
  }
}

// Waits until the ticket differs from seen and returns it.
static uint64_t AwaitTicket(Crew* crew, uint64_t seen) {
  int64_t until = MonotonicNanoseconds() + kSpinBeforeSleepNs;
  for (int spin = 1;; spin++) {
    uint64_t ticket = LoadJobTicket();
    if (ticket != seen) return ticket;
    if (spin % 64 == 0) {
      if (MonotonicNanoseconds() > until) break;
      // Lets a descheduled thread of the same job run where this one spins.
      sched_yield();
    }
    SpinPause();
  }
  pthread_mutex_lock(&crew->sleepLock);
  // Counted before the ticket is read again, and the caller reads the count
  // after storing the ticket (both sequentially consistent), so either this
  // sees the new ticket or the caller sees a sleeper to wake.
  __atomic_add_fetch(&crew->sleepers, 1, __ATOMIC_SEQ_CST);
  while (LoadJobTicket() == seen)
    pthread_cond_wait(&crew->wake, &crew->sleepLock);
  __atomic_sub_fetch(&crew->sleepers, 1, __ATOMIC_SEQ_CST);
  pthread_mutex_unlock(&crew->sleepLock);
  return LoadJobTicket();
}

static void* RunWorker(void* arg) {
  const WorkerStart* start = (const WorkerStart*)arg;
  Crew* crew = &g_crew;
  int k = start->band;
  uint64_t seen = start->seen;
  for (;;) {
    seen = AwaitTicket(crew, seen);
    // A job with fewer helpers, or one still being written, can do without
    // this one; so can a job that was replaced while it was being copied.
    if (k > (int)(seen & 0xFFFF)) continue;
    BandJob job;
    if (!CopyJob(&job, seen)) continue;
    RunShare(crew, &job, k, seen >> 16);
  }
  return NULL;
}

// Grows the crew to wanted workers if it can; a thread that cannot be
// started leaves its bands to the caller, slower but never missing.
static void StartWorkers(Crew* crew, int wanted) {
  while (crew->workers < wanted) {
    WorkerStart* start = &g_starts[crew->workers + 1];
    start->band = crew->workers + 1;
    start->seen = LoadJobTicket();
    if (pthread_create(&start->thread, NULL, RunWorker, start) != 0) return;
    // Before it is detached: winpthreads lets go of a detached thread's
    // handle, which binding it needs.
    int k = crew->workers + 1;
    if (k < g_pinCount && !PinThread(start->thread, g_pins[k])) g_pinFailed = 1;
    pthread_detach(start->thread);
    crew->workers++;
  }
}

int PinThreadedCrew(const int* cpus, int count) {
  if (count > kMaxBands) count = kMaxBands;
  if (count < 1) return 1;
  Crew* crew = &g_crew;
  pthread_mutex_lock(&crew->callLock);
  for (int k = 0; k < count; k++) g_pins[k] = cpus[k];
  g_pinCount = count;
  g_pinFailed = !PinThread(pthread_self(), cpus[0]);
  // Workers already running (none in the bench, which pins first) are
  // bound where the system allows it; new ones as they start.
  for (int k = 1; k < count && k <= crew->workers; k++)
    if (!PinThread(g_starts[k].thread, cpus[k])) g_pinFailed = 1;
  StartWorkers(crew, count - 1);
  int pinned = !g_pinFailed;
  pthread_mutex_unlock(&crew->callLock);
  return pinned;
}

int ThreadedBands(size_t bytes, int threads) {
  int count = threads < 1 ? 1 : threads > kMaxBands ? kMaxBands : threads;
  if ((size_t)count > bytes / kMinBand) count = (int)(bytes / kMinBand);
  return bytes < kThreadedAloneBelow || count < 1 ? 1 : count;
}

void BlendBytesThreaded(BlendBytesFn kernel, uint8_t* dst, const uint8_t* src1,
                        const uint8_t* src2, size_t bytes, int threads) {
  int count = ThreadedBands(bytes, threads);
  if (count == 1) {
    kernel(dst, src1, src2, bytes);
    return;
  }
  Crew* crew = &g_crew;
  pthread_mutex_lock(&crew->callLock);
  StartWorkers(crew, count - 1);
  int helpers = crew->workers < count - 1 ? crew->workers : count - 1;
  size_t perBand = bytes / (size_t)count / kMinChunk;
  int chunks = perBand < 1                ? 1
               : perBand > kChunksPerBand ? kChunksPerBand
                                          : (int)perBand;
  BandJob job = {kernel, dst, src1, src2, bytes, count, chunks};
  // Job numbers have 32 bits, to fit the chunk words: they wrap after
  // billions of blends, long after any worker has caught up.
  uint64_t number = ((LoadJobTicket() >> 16) + 1) & 0xFFFFFFFF;
  PostJob(&job, number);
  __atomic_store_n(&crew->done, 0, __ATOMIC_SEQ_CST);
  for (int k = 0; k < count; k++)
    __atomic_store_n(&g_nextChunk[k].next, number << 32, __ATOMIC_SEQ_CST);
  OpenJob(number, helpers);
  if (__atomic_load_n(&crew->sleepers, __ATOMIC_SEQ_CST) > 0) {
    // Taken and dropped so no worker is between its check and its wait.
    pthread_mutex_lock(&crew->sleepLock);
    pthread_mutex_unlock(&crew->sleepLock);
    pthread_cond_broadcast(&crew->wake);
  }
  // The bands of workers that could not be started, or have not woken yet,
  // are taken like any other's that is left.
  RunShare(crew, &job, 0, number);
  int all = count * chunks;
  for (int spin = 1; __atomic_load_n(&crew->done, __ATOMIC_SEQ_CST) < all;
       spin++) {
    if (spin % 64 == 0)
      sched_yield();
    else
      SpinPause();
  }
  pthread_mutex_unlock(&crew->callLock);
}
