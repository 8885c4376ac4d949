#include <libyuv/planar_functions.h>

#include "bench/peers/peers.h"

void BlendBytesLibyuv(BYTE* dst, const BYTE* src1, const BYTE* src2,
                      size_t bytes) {
  // One row of whole pixels: libyuv would join equal-stride rows into one
  // anyway. Interpolation 128 of 256 is the even mix.
  libyuv::ARGBInterpolate(src1, 0, src2, 0, dst, 0, (int)(bytes / 4), 1, 128);
}
