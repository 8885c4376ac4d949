#include "kernels/stream_probe.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "kernels/blend_threaded.h"

const double kStreamProbeBudgetMs = 50;

// Three planes of 64 MiB, which a 32-bit process can still have.
static const double kStreamProbeLargest = 192.0 * (1 << 20);

// Streaming must win by this much to count: near the crossover the two are
// within a few percent, and either is then right.
static const double kStreamMargin = 0.97;

// Rounds of one sample of each kernel. The median of the rounds' ratios
// counts, so that a round disturbed by other work on the machine (at many
// threads, one thread descheduled holds up a call) moves nothing.
enum { kRounds = 7 };

static double NowMs(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (double)now.tv_sec * 1e3 + (double)now.tv_nsec / 1e6;
}

// Writes the planes in bands on the threads, so their pages are faulted in
// as fast as the blends will later touch them.
static void FillBand(BYTE* dst, const BYTE*, const BYTE*, size_t bytes) {
  memset(dst, 0x5A, bytes);
}

static void Run(BlendBytesFn kernel, BYTE* area, size_t plane, int threads) {
  BlendBytesThreaded(kernel, area, area + plane, area + 2 * plane, plane,
                     threads);
}

// One sample: calls calls, after two untimed ones so that the caches are as
// the kernel's own calls leave them (after the other kernel's, one call
// leaves a mix of both states in a cache the planes nearly fill).
static double SampleMs(BlendBytesFn kernel, BYTE* area, size_t plane,
                       int threads, int calls) {
  Run(kernel, area, plane, threads);
  Run(kernel, area, plane, threads);
  double start = NowMs();
  for (int i = 0; i < calls; i++) Run(kernel, area, plane, threads);
  return NowMs() - start;
}

// Whether streaming wins at a working set of 3 * plane bytes; -1 when the
// planes could not be had.
static int StreamingWins(const BlendIsa* isa, size_t plane, int threads) {
  void* block = malloc(3 * plane + 64);
  if (block == NULL) return -1;
  BYTE* area = (BYTE*)(((uintptr_t)block + 63) & ~(uintptr_t)63);
  BlendBytesThreaded(FillBand, area, area, area, 3 * plane, threads);
  // Four calls or 32 MiB of result a sample, whichever is more, so that a
  // small set is not timed in microseconds.
  int calls = (int)((32u << 20) / plane);
  if (calls < 4) calls = 4;
  double ratios[kRounds];
  for (int round = 0; round < kRounds; round++) {
    double plain = SampleMs(isa->blend, area, plane, threads, calls);
    double stream = SampleMs(isa->blendStream, area, plane, threads, calls);
    ratios[round] = plain > 0 ? stream / plain : 1;
  }
  free(block);
  std::sort(ratios, ratios + kRounds);
  return ratios[kRounds / 2] < kStreamMargin;
}

size_t ProbeStreamAbove(const BlendIsa* isa,
                        const CacheLevel levels[kCacheLevels], int threads,
                        double* ms) {
  double start = NowMs();
  *ms = 0;
  if (threads < 1) threads = 1;
  int l2Sharing = threads < levels[1].sharedBy ? threads : levels[1].sharedBy;
  double l2s = (double)levels[1].bytes / l2Sharing * threads;
  double largest = fmin(4.0 * (double)levels[2].bytes, kStreamProbeLargest);
  if (l2s <= 0 || largest < 1.5 * l2s) return 0;
  double below = 0;
  size_t above = 0;
  double last = 0;
  for (double set = 1.5 * l2s; set <= largest * 1.001; set *= 2) {
    double elapsed = NowMs() - start;
    // The next set takes about twice the last.
    if (below > 0 && elapsed + 2.5 * last > kStreamProbeBudgetMs) break;
    size_t plane = ((size_t)(set / 3) + 63) & ~(size_t)63;
    double before = NowMs();
    int wins = StreamingWins(isa, plane, threads);
    last = NowMs() - before;
    if (wins < 0) break;
    if (wins) {
      above = below > 0 ? (size_t)sqrt(below * set) : (size_t)l2s;
      break;
    }
    below = set;
  }
  if (above == 0 && below > 0) above = (size_t)(4 * below);
  *ms = NowMs() - start;
  return above;
}
