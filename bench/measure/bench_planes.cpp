#include "bench/measure/bench_planes.h"

#include <cstdint>

#include "platform/platform.h"

static const size_t kPage = 4096, kLine = 64;

// avgblend's 16-byte-aligned working area puts a plane at 0, 16, 32 or 48
// bytes past a line depending on the image's size, and a vector kernel's
// time at the sizes the first-level cache holds depends on that more than
// on anything else (an EPYC Zen 5: 56 ticks for 4 KiB with every plane on
// a line, 68 at 16 bytes past one). So every plane starts at the same,
// chosen place: on a line by default, elsewhere with --offset.
//
// The sources start one and two lines further into their pages than the
// result. With all three at the same place in their pages the result's
// stores and the sources' loads share address bits below the page size;
// the same machine took up to a fifth longer at 64 KiB that way, and no
// size was slower with the sources a line or two ahead.
void* AllocBenchPlanes(size_t plane, int offset, PlaneSet* planes) {
  size_t stride =
      (plane + (size_t)offset + 2 * kLine + kPage - 1) & ~(kPage - 1);
  if (stride < plane) return NULL;
  BYTE* block = (BYTE*)_aligned_malloc(3 * stride, kPage);
  if (block == NULL) return NULL;
  planes->dst = block + offset;
  planes->src1 = block + stride + kLine + offset;
  planes->src2 = block + 2 * stride + 2 * kLine + offset;
  return block;
}

void FreeBenchPlanes(void* block) { _aligned_free(block); }
