#include "blend/blend_threaded.h"

#include <immintrin.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>

static const size_t kLine = 64;

// More bands than this would not fit in a ticket (below).
static const int kMaxBands = 1024;

// Workers are started once and kept: starting a thread per band per call
// costs tens of microseconds each, as much as blending a megabyte. Between
// jobs each worker spins a while before it sleeps, since waking a sleeping
// thread costs about as much again, and blends tend to come in runs.
static const std::chrono::microseconds kSpinBeforeSleep(200);

// One blend split into bands: band k of count runs on worker k, band 0 on
// the caller. Written by the caller only while no worker is running.
typedef struct BandJob {
  BlendBytesFn kernel;
  BYTE* dst;
  const BYTE* src1;
  const BYTE* src2;
  size_t bytes;
  int count;  // bands
} BandJob;

typedef struct Crew {
  std::mutex callLock;  // one blend at a time
  BandJob job;
  // The job's number shifted left by 16, or'ed with how many workers take a
  // band of it (bands 1..helpers; the caller runs the rest). One word, so a
  // worker that sees a new job also sees whether it is in it.
  std::atomic<uint64_t> ticket{0};
  std::atomic<int> busy{0};      // helpers still running the current job
  std::atomic<int> sleepers{0};  // workers waiting on wake
  std::mutex sleepLock;
  std::condition_variable wake;
  int workers = 0;  // started so far (only the caller changes it)
} Crew;

// Made on first use and never destroyed: detached workers wait on it until
// the process ends.
static Crew* g_crew;
static std::once_flag g_crewMade;

// Where band k of count ends, as an offset from dst: a line boundary of dst,
// or the end.
static size_t BandEnd(const BYTE* dst, size_t bytes, int k, int count) {
  if (k + 1 >= count) return bytes;
  size_t share = bytes / (size_t)count * (size_t)(k + 1) +
                 bytes % (size_t)count * (size_t)(k + 1) / (size_t)count;
  uintptr_t end =
      ((uintptr_t)dst + share + kLine - 1) & ~(uintptr_t)(kLine - 1);
  size_t offset = (size_t)(end - (uintptr_t)dst);
  return offset < bytes ? offset : bytes;
}

static void RunBand(const BandJob* job, int k) {
  size_t start = k == 0 ? 0 : BandEnd(job->dst, job->bytes, k - 1, job->count);
  size_t end = BandEnd(job->dst, job->bytes, k, job->count);
  if (end > start)
    job->kernel(job->dst + start, job->src1 + start, job->src2 + start,
                end - start);
}

// Waits until the ticket differs from seen and returns it.
static uint64_t AwaitTicket(Crew* crew, uint64_t seen) {
  auto until = std::chrono::steady_clock::now() + kSpinBeforeSleep;
  for (int spin = 1;; spin++) {
    uint64_t ticket = crew->ticket.load();
    if (ticket != seen) return ticket;
    if (spin % 64 == 0) {
      if (std::chrono::steady_clock::now() > until) break;
      // Lets a descheduled thread of the same job run where this one spins.
      std::this_thread::yield();
    }
    _mm_pause();
  }
  std::unique_lock<std::mutex> hold(crew->sleepLock);
  // Counted before the ticket is read again, and the caller reads the count
  // after storing the ticket (both sequentially consistent), so either this
  // sees the new ticket or the caller sees a sleeper to wake.
  crew->sleepers++;
  crew->wake.wait(hold, [&] { return crew->ticket.load() != seen; });
  crew->sleepers--;
  return crew->ticket.load();
}

static void WorkerLoop(Crew* crew, int k, uint64_t seen) {
  for (;;) {
    seen = AwaitTicket(crew, seen);
    // A job with fewer helpers does not wait for this one, and may be
    // replaced at any time, so its fields are not read.
    if (k > (int)(seen & 0xFFFF)) continue;
    RunBand(&crew->job, k);
    crew->busy--;
  }
}

// Grows the crew to wanted workers if it can; a thread that cannot be
// started leaves its bands to the caller, slower but never missing.
static void StartWorkers(Crew* crew, int wanted) {
  while (crew->workers < wanted) {
    try {
      std::thread(WorkerLoop, crew, crew->workers + 1, crew->ticket.load())
          .detach();
    } catch (const std::system_error&) {
      return;
    }
    crew->workers++;
  }
}

void BlendBytesThreaded(BlendBytesFn kernel, BYTE* dst, const BYTE* src1,
                        const BYTE* src2, size_t bytes, int threads) {
  int count = threads < 1 ? 1 : threads > kMaxBands ? kMaxBands : threads;
  size_t lines = bytes / kLine + 1;
  if ((size_t)count > lines) count = (int)lines;
  if (count == 1) {
    kernel(dst, src1, src2, bytes);
    return;
  }
  std::call_once(g_crewMade, [] { g_crew = new Crew(); });
  Crew* crew = g_crew;
  std::lock_guard<std::mutex> call(crew->callLock);
  StartWorkers(crew, count - 1);
  int helpers = crew->workers < count - 1 ? crew->workers : count - 1;
  crew->job = {kernel, dst, src1, src2, bytes, count};
  crew->busy = helpers;
  uint64_t number = (crew->ticket.load() >> 16) + 1;
  crew->ticket = number << 16 | (uint64_t)helpers;
  if (crew->sleepers.load() > 0) {
    // Taken and dropped so no worker is between its check and its wait.
    { std::lock_guard<std::mutex> hold(crew->sleepLock); }
    crew->wake.notify_all();
  }
  RunBand(&crew->job, 0);
  for (int k = helpers + 1; k < count; k++) RunBand(&crew->job, k);
  for (int spin = 1; crew->busy.load() > 0; spin++) {
    if (spin % 64 == 0)
      std::this_thread::yield();
    else
      _mm_pause();
  }
}
