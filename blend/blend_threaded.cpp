#include "blend/blend_threaded.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>

static const size_t kLine = 64;

// One blend split into bands: band k of count runs on worker k, band 0 on
// the caller.
typedef struct BandJob {
  BlendBytesFn kernel;
  BYTE* dst;
  const BYTE* src1;
  const BYTE* src2;
  size_t bytes;
  int count;    // bands
  int helpers;  // workers taking bands 1..helpers; the caller runs the rest
} BandJob;

// Workers are started once and kept: starting a thread per band per call
// costs tens of microseconds each, as much as blending a megabyte.
typedef struct Crew {
  std::mutex callLock;  // one blend at a time
  std::mutex lock;      // guards the fields below
  std::condition_variable start;
  std::condition_variable finished;
  BandJob job;
  uint64_t generation;  // counts jobs handed out
  int busy;             // helpers still running the current job
  int workers;          // started so far (only the caller changes it)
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

static void WorkerLoop(Crew* crew, int k) {
  uint64_t seen = 0;
  std::unique_lock<std::mutex> hold(crew->lock);
  for (;;) {
    crew->start.wait(hold, [&] { return crew->generation != seen; });
    seen = crew->generation;
    // A job with fewer helpers does not wait for this one.
    if (k > crew->job.helpers) continue;
    BandJob job = crew->job;
    hold.unlock();
    RunBand(&job, k);
    hold.lock();
    if (--crew->busy == 0) crew->finished.notify_one();
  }
}

// Grows the crew to wanted workers if it can; a thread that cannot be
// started leaves its bands to the caller, slower but never missing.
static void StartWorkers(Crew* crew, int wanted) {
  while (crew->workers < wanted) {
    try {
      std::thread(WorkerLoop, crew, crew->workers + 1).detach();
    } catch (const std::system_error&) {
      return;
    }
    crew->workers++;
  }
}

void BlendBytesThreaded(BlendBytesFn kernel, BYTE* dst, const BYTE* src1,
                        const BYTE* src2, size_t bytes, int threads) {
  int count = threads < 1 ? 1 : threads;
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
  BandJob job = {kernel,
                 dst,
                 src1,
                 src2,
                 bytes,
                 count,
                 crew->workers < count - 1 ? crew->workers : count - 1};
  {
    std::lock_guard<std::mutex> hold(crew->lock);
    crew->job = job;
    crew->busy = job.helpers;
    crew->generation++;
  }
  crew->start.notify_all();
  RunBand(&job, 0);
  for (int k = job.helpers + 1; k < count; k++) RunBand(&job, k);
  std::unique_lock<std::mutex> hold(crew->lock);
  crew->finished.wait(hold, [&] { return crew->busy == 0; });
}
