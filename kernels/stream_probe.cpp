#include "kernels/stream_probe.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "kernels/blend_threaded.h"
#include "kernels/monotonic_clock.h"

// In 50 ms one thread of an EPYC VM timed only its first set, 1.5 MiB, and
// guessed four times it, 6 MiB, where ordinary stores were up to 1.6 times
// faster; it needs about 250 ms to reach the 24 MiB where streaming wins.
// A bench run takes a minute and more.
const double kStreamProbeBudgetMs = 300;

// Three planes of 64 MiB, which a 32-bit process can still have.
static const double kStreamProbeLargest = 192.0 * (1 << 20);

// Either store must win by this much to count: near the crossover the two
// are within a few percent, and either is then right.
static const double kStreamMargin = 0.97;

// Rounds of one sample of each kernel. The median of the rounds' ratios
// counts, so that a round disturbed by other work on the machine (at many
// threads, one thread descheduled holds up a call) moves nothing.
enum { kRounds = 5 };

static double NowMs(void) { return (double)MonotonicNanoseconds() / 1e6; }

// Writes the planes in bands on the threads, so their pages are faulted in
// as fast as the blends will later touch them.
static void FillBand(uint8_t* dst, const uint8_t*, const uint8_t*,
                     size_t bytes) {
  memset(dst, 0x5A, bytes);
}

// Three planes of up to largest bytes each, whose first filled bytes have
// been written.
typedef struct ProbePlanes {
  void* block;
  uint8_t* plane[3];
  size_t largest;
  size_t filled;
} ProbePlanes;

// Writes each plane up to bytes, on the threads.
static void FillUpTo(ProbePlanes* p, size_t bytes, int threads) {
  if (bytes <= p->filled) return;
  for (uint8_t* plane : p->plane)
    BlendBytesThreaded(FillBand, plane + p->filled, plane, plane,
                       bytes - p->filled, threads);
  p->filled = bytes;
}

static void Run(BlendBytesFn kernel, const ProbePlanes* p, size_t bytes,
                int threads) {
  BlendBytesThreaded(kernel, p->plane[0], p->plane[1], p->plane[2], bytes,
                     threads);
}

// One sample: calls calls, after two untimed ones so that the caches are as
// the kernel's own calls leave them (after the other kernel's, one call
// leaves a mix of both states in a cache the planes nearly fill).
static double SampleMs(BlendBytesFn kernel, const ProbePlanes* p, size_t bytes,
                       int threads, int calls) {
  Run(kernel, p, bytes, threads);
  Run(kernel, p, bytes, threads);
  double start = NowMs();
  for (int i = 0; i < calls; i++) Run(kernel, p, bytes, threads);
  return NowMs() - start;
}

// The streaming kernel's time over the ordinary one's with planes of bytes
// each, the median of the rounds, or -1 when the deadline came before three
// rounds were done.
static double StreamRatio(const BlendIsa* isa, ProbePlanes* p, size_t bytes,
                          int threads, double deadline) {
  FillUpTo(p, bytes, threads);
  // Four calls or 32 MiB of result a sample, whichever is more, so that a
  // small set is not timed in microseconds.
  int calls = (int)((32u << 20) / bytes);
  if (calls < 4) calls = 4;
  double ratios[kRounds];
  int rounds = 0;
  while (rounds < kRounds && (rounds < 3 || NowMs() < deadline)) {
    if (NowMs() > deadline) return -1;
    double plain = SampleMs(isa->blend, p, bytes, threads, calls);
    double stream = SampleMs(isa->blendStream, p, bytes, threads, calls);
    ratios[rounds++] = plain > 0 ? stream / plain : 1;
  }
  // The median, by insertion: a handful of values.
  for (int i = 1; i < rounds; i++)
    for (int j = i; j > 0 && ratios[j - 1] > ratios[j]; j--) {
      double t = ratios[j];
      ratios[j] = ratios[j - 1];
      ratios[j - 1] = t;
    }
  return ratios[rounds / 2];
}

size_t ProbeStreamAbove(const BlendIsa* isa,
                        const CacheLevel levels[kCacheLevels], int threads,
                        double* ms) {
  double start = NowMs();
  *ms = 0;
  if (threads < 1) threads = 1;
  double l2s = ThreadsL2Bytes(levels, threads);
  double largest = fmin(4.0 * (double)levels[2].bytes, kStreamProbeLargest);
  if (l2s <= 0 || largest < 1.5 * l2s) return 0;
  // One block for every set, its pages written only as far as a set needs.
  ProbePlanes p = {};
  p.largest = ((size_t)(largest / 3) + 63) & ~(size_t)63;
  p.block = malloc(3 * p.largest + 64);
  if (p.block == NULL) return 0;
  uint8_t* area = (uint8_t*)(((uintptr_t)p.block + 63) & ~(uintptr_t)63);
  for (int i = 0; i < 3; i++) p.plane[i] = area + i * p.largest;
  // Streaming counts as winning from a set on only when it wins at the next
  // set too (or the next cannot be timed): at many threads the two stores
  // come within a few percent of each other just past the L2s, where other
  // work on the machine can tip one set either way. A set where neither wins
  // by the margin is a tie, and either store is right there: on one thread
  // of an EPYC VM streaming won by 12 % at 3.5 MiB, tied at 6 and 12 MiB and
  // won again from 24 MiB, and counting a tie as a loss put the threshold at
  // 8.5 or 17 MiB as one ratio moved by a percent.
  double below = 0, won = 0, last = 0, timed = 0;
  size_t above = 0;
  for (double set = 1.5 * l2s; set <= largest * 1.001; set *= 2) {
    double elapsed = NowMs() - start;
    // The next set takes about twice the last, and its planes' new pages
    // more.
    if (timed > 0 && elapsed + 3 * last > kStreamProbeBudgetMs) break;
    double before = NowMs();
    size_t bytes = ((size_t)(set / 3) + 63) & ~(size_t)63;
    // The first set is timed to the end however long it takes (under an
    // emulator, much longer); the budget cuts the later ones short.
    double deadline = timed > 0 ? start + kStreamProbeBudgetMs : INFINITY;
    double ratio = StreamRatio(isa, &p, bytes, threads, deadline);
    last = NowMs() - before;
    if (ratio < 0) break;
    timed = set;
    if (ratio > 1 / kStreamMargin) {
      below = set;
      won = 0;
    } else if (ratio < kStreamMargin) {
      if (won > 0) break;
      won = set;
    }
  }
  free(p.block);
  if (won > 0)
    above = below > 0 ? (size_t)sqrt(below * won) : (size_t)l2s;
  else if (timed > 0)
    above = (size_t)(4 * timed);
  *ms = NowMs() - start;
  return above;
}
