#include "blend/blend_planes.h"

// This loop is what the program measures: one byte per step, built without
// vectorisation (see blend/CMakeLists.txt), so keep it plain.
void BlendPlanes(const PlaneSet* planes, LONG width, LONG height) {
  BYTE* dst = planes->dst;
  const BYTE* src1 = planes->src1;
  const BYTE* src2 = planes->src2;
  if (height <= 0) return;
  // Computed in 32 bits like the plane size; the loader has refused images
  // whose three planes would not fit in 32 bits, so this cannot overflow.
  LONG n = width * 4;
  // Empty rows blend nothing, however many there are: an image 0 pixels wide
  // and 2^31 - 1 high must not cost minutes when the loop is not folded away.
  if (n <= 0) return;
  for (LONG row = 0; row < height; row++) {
    for (LONG i = 0; i < n; i++) {
      *dst = (BYTE)((BYTE)(*src1 >> 1) + (BYTE)(*src2 >> 1));
      dst++;
      src1++;
      src2++;
    }
  }
}
