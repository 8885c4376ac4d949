#include "kernels/blend_bytes.h"

// Built without vectorisation like BlendPlanes (see blend/CMakeLists.txt): it
// stands for the byte loop wherever a flat kernel is wanted.
void BlendBytesByteLoop(BYTE* dst, const BYTE* src1, const BYTE* src2,
                        size_t bytes) {
  for (size_t i = 0; i < bytes; i++)
    dst[i] = (BYTE)((BYTE)(src1[i] >> 1) + (BYTE)(src2[i] >> 1));
}
