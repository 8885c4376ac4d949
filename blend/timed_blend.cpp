#include "blend/timed_blend.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "blend/blend_planes.h"
#include "blend/cycle_counter.h"
#include "blend/working_area.h"
#include "platform/utf8.h"

int RunTimedBlend(BYTE* pixels1, const BYTE* pixels2, LONG width, LONG height,
                  PlaneSet* planes, BYTE** area) {
  // The loader has refused images whose three planes would not fit in 32
  // bits, so this product cannot overflow.
  size_t plane = (size_t)width * (size_t)height * 4;
  *area = AllocWorkingArea(plane, planes);
  if (*area == NULL) {
    PrintUtf8(stderr, "エラー：作業領域のメモリ確保に失敗.\n");
    return 0;
  }
  memcpy(planes->src1, pixels1, plane);
  memcpy(planes->src2, pixels2, plane);

  uint64_t t0 = ReadCycleCounter();
  for (int i = 0; i < kBlendRepeat; i++) BlendPlanes(planes, width, height);
  uint64_t t1 = ReadCycleCounter();

  PrintUtf8(stdout, "counter= %" PRIu64 "\n", CounterDistance(t0, t1));
  memcpy(pixels1, planes->dst, plane);
  return 1;
}
