#include "kernels/blend_bytes.h"

// Built without vectorisation like BlendPlanes (see kernels/CMakeLists.txt),
// and for the base instruction set: it stands for the byte loop wherever a
// flat kernel is wanted, and takes the vector kernels' shortest runs.
void BlendBytesByteLoop(uint8_t* dst, const uint8_t* src1, const uint8_t* src2,
                        size_t bytes) {
  for (size_t i = 0; i < bytes; i++)
    dst[i] = (uint8_t)((uint8_t)(src1[i] >> 1) + (uint8_t)(src2[i] >> 1));
}

void OrBytesByteLoop(uint8_t* dst, const uint8_t* src1, const uint8_t* src2,
                     size_t bytes) {
  for (size_t i = 0; i < bytes; i++) dst[i] = (uint8_t)(src1[i] | src2[i]);
}
