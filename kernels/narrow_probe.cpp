#include "kernels/narrow_probe.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "kernels/blend_threaded.h"
#include "kernels/monotonic_clock.h"

// A wider vector is not always the faster one: on an EPYC Zen 5 VM AVX2's
// kernel blended planes of 32 to 128 KiB, which the L2 holds, 3 to 7 %
// faster than AVX-512's, and AVX-512's was the faster in the L1 and beyond
// the L2. Where that is so differs from CPU to CPU, so it is measured.
static const size_t kLeast = 8u << 10, kMost = 2u << 20;

// The narrower set must win by this much, or the wider is kept.
static const double kMargin = 0.97;

// Rounds of one sample of each; the median of their ratios counts.
enum { kRounds = 5, kMaxSizes = 16 };

static double NowMs(void) { return (double)MonotonicNanoseconds() / 1e6; }

static void Run(BlendBytesFn kernel, uint8_t* const plane[3], size_t bytes,
                int threads) {
  BlendBytesThreaded(kernel, plane[0], plane[1], plane[2], bytes, threads);
}

// One sample of calls calls, after two untimed ones, so the caches are as
// the kernel's own calls leave them.
static double SampleMs(BlendBytesFn kernel, uint8_t* const plane[3],
                       size_t bytes, int threads, int calls) {
  Run(kernel, plane, bytes, threads);
  Run(kernel, plane, bytes, threads);
  double start = NowMs();
  for (int i = 0; i < calls; i++) Run(kernel, plane, bytes, threads);
  return NowMs() - start;
}

// Whether narrow is the faster at planes of bytes.
static int NarrowWins(const BlendIsa* wide, const BlendIsa* narrow,
                      uint8_t* const plane[3], size_t bytes, int threads) {
  // 4 MiB of result a sample, at least four calls.
  int calls = (int)std::max((size_t)4, (size_t)(4u << 20) / bytes);
  double ratios[kRounds];
  for (int r = 0; r < kRounds; r++) {
    double w = SampleMs(wide->blend, plane, bytes, threads, calls);
    double n = SampleMs(narrow->blend, plane, bytes, threads, calls);
    ratios[r] = w > 0 ? n / w : 1;
  }
  std::sort(ratios, ratios + kRounds);
  return ratios[kRounds / 2] < kMargin;
}

int ProbeNarrowerRange(const BlendIsa* wide, const BlendIsa* narrow,
                       int threads, size_t upTo, size_t* from, size_t* to) {
  size_t most = std::min(upTo, kMost);
  if (most <= kLeast) return 0;
  // The planes sit on lines and apart in their pages, as the bench's do.
  size_t stride = (most + 4096 + 128) & ~(size_t)4095;
  uint8_t* block = (uint8_t*)malloc(3 * stride + 4096);
  if (block == NULL) return 0;
  uint8_t* base = (uint8_t*)(((uintptr_t)block + 4095) & ~(uintptr_t)4095);
  uint8_t* plane[3] = {base, base + stride + 64, base + 2 * stride + 128};
  for (uint8_t* p : plane) memset(p, 0x5A, most);
  size_t sizes[kMaxSizes];
  int wins[kMaxSizes], count = 0;
  for (size_t bytes = kLeast; bytes < most && count < kMaxSizes; bytes *= 2) {
    sizes[count] = bytes;
    wins[count++] = NarrowWins(wide, narrow, plane, bytes, threads);
  }
  free(block);
  // The longest run of wins.
  int bestStart = -1, bestLength = 0;
  for (int i = 0; i < count;) {
    if (!wins[i]) {
      i++;
      continue;
    }
    int j = i;
    while (j < count && wins[j]) j++;
    if (j - i > bestLength) {
      bestStart = i;
      bestLength = j - i;
    }
    i = j;
  }
  // One size alone is not enough: under other work on the machine a
  // single size tipped either way (on a loaded EPYC VM the range found
  // moved from 23-46 KiB to 185 KiB-2 MiB between runs).
  if (bestLength < 2) return 0;
  int last = bestStart + bestLength - 1;
  *from = bestStart == 0 ? 0 : (size_t)(sizes[bestStart] / std::sqrt(2.0));
  *to = last + 1 < count ? (size_t)(sizes[last] * std::sqrt(2.0)) : most;
  return 1;
}
