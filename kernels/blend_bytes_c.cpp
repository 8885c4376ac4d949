#include "kernels/blend_bytes.h"

// Built without vectorisation like BlendPlanes (see kernels/CMakeLists.txt),
// and for the base instruction set: it stands for the byte loop wherever a
// flat kernel is wanted, and takes the vector kernels' shortest runs.
void BlendBytesByteLoop(BYTE* dst, const BYTE* src1, const BYTE* src2,
                        size_t bytes) {
  for (size_t i = 0; i < bytes; i++)
    dst[i] = (BYTE)((BYTE)(src1[i] >> 1) + (BYTE)(src2[i] >> 1));
}

void OrBytesByteLoop(BYTE* dst, const BYTE* src1, const BYTE* src2,
                     size_t bytes) {
  for (size_t i = 0; i < bytes; i++) dst[i] = (BYTE)(src1[i] | src2[i]);
}
