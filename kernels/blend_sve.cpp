#include <arm_sve.h>

#include "kernels/blend_bytes.h"
#include "kernels/kernel_kinds.h"

// Built with SVE enabled (kernels/CMakeLists.txt); called only where
// SveSupported. The loop does not know the vector length: each step takes
// svcntb() bytes, and the predicate of the last step covers only what is left,
// so there is no scalar head or tail.

template <KernelOp op>
static inline svuint8_t CombineAt(svbool_t pg, const BYTE* src1,
                                  const BYTE* src2, size_t i) {
  svuint8_t a = svld1_u8(pg, src1 + i);
  svuint8_t b = svld1_u8(pg, src2 + i);
  if constexpr (op == kOpOr) return svorr_u8_x(pg, a, b);
  // a/2 + b/2, each half rounded down; the sum is at most 254.
  return svadd_u8_x(pg, svlsr_n_u8_x(pg, a, 1), svlsr_n_u8_x(pg, b, 1));
}

template <KernelOp op, StoreKind store>
static void Combine(BYTE* dst, const BYTE* src1, const BYTE* src2,
                    size_t bytes) {
  size_t step = svcntb();
  for (size_t i = 0; i < bytes; i += step) {
    svbool_t pg = svwhilelt_b8_u64(i, bytes);
    svuint8_t r = CombineAt<op>(pg, src1, src2, i);
    // STNT1B: the non-temporal store; ordered by the join's barriers like
    // any other.
    if constexpr (store == kStoreStream)
      svstnt1_u8(pg, dst + i, r);
    else
      svst1_u8(pg, dst + i, r);
  }
}

void BlendBytesSve(BYTE* dst, const BYTE* src1, const BYTE* src2,
                   size_t bytes) {
  Combine<kOpBlend, kStorePlain>(dst, src1, src2, bytes);
}

void BlendBytesSveStream(BYTE* dst, const BYTE* src1, const BYTE* src2,
                         size_t bytes) {
  Combine<kOpBlend, kStoreStream>(dst, src1, src2, bytes);
}

void OrBytesSve(BYTE* dst, const BYTE* src1, const BYTE* src2, size_t bytes) {
  Combine<kOpOr, kStorePlain>(dst, src1, src2, bytes);
}

void OrBytesSveStream(BYTE* dst, const BYTE* src1, const BYTE* src2,
                      size_t bytes) {
  Combine<kOpOr, kStoreStream>(dst, src1, src2, bytes);
}

int SveVectorBytes(void) { return (int)svcntb(); }
