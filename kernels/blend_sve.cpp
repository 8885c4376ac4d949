#include <arm_sve.h>

#include "kernels/blend_isa.h"
#include "kernels/kernel_kinds.h"

// Built with SVE enabled (kernels/CMakeLists.txt); called only where
// SveSupported. The loops do not know the vector length: each vector takes
// svcntb() bytes, and the predicate of the last one covers only what is left,
// so there is no scalar head or tail: the one loop of the fixed-width sets
// (vector_loop.h) does not fit it.

namespace sve {

template <KernelOp op>
static inline svuint8_t CombineAt(svbool_t pg, const uint8_t* src1,
                                  const uint8_t* src2, size_t i) {
  svuint8_t a = svld1_u8(pg, src1 + i);
  svuint8_t b = svld1_u8(pg, src2 + i);
  if constexpr (op == kOpOr) return svorr_u8_x(pg, a, b);
  // a/2 + b/2, each half rounded down; the sum is at most 254.
  return svadd_u8_x(pg, svlsr_n_u8_x(pg, a, 1), svlsr_n_u8_x(pg, b, 1));
}

// STNT1B is the non-temporal store; ordered by the join's barriers like any
// other.
template <StoreKind store>
static inline void StoreAt(svbool_t pg, uint8_t* dst, size_t i, svuint8_t v) {
  if constexpr (store == kStoreStream)
    svstnt1_u8(pg, dst + i, v);
  else
    svst1_u8(pg, dst + i, v);
}

// Four whole vectors a step while they last, all loads before the stores,
// then one predicated vector a step for what is left.
template <KernelOp op, StoreKind store>
static void Combine(uint8_t* dst, const uint8_t* src1, const uint8_t* src2,
                    size_t bytes) {
  size_t step = svcntb();
  svbool_t all = svptrue_b8();
  size_t i = 0;
  for (; i + 4 * step <= bytes; i += 4 * step) {
    svuint8_t r0 = CombineAt<op>(all, src1, src2, i);
    svuint8_t r1 = CombineAt<op>(all, src1, src2, i + step);
    svuint8_t r2 = CombineAt<op>(all, src1, src2, i + 2 * step);
    svuint8_t r3 = CombineAt<op>(all, src1, src2, i + 3 * step);
    StoreAt<store>(all, dst, i, r0);
    StoreAt<store>(all, dst, i + step, r1);
    StoreAt<store>(all, dst, i + 2 * step, r2);
    StoreAt<store>(all, dst, i + 3 * step, r3);
  }
  for (; i < bytes; i += step) {
    svbool_t pg = svwhilelt_b8_u64(i, bytes);
    StoreAt<store>(pg, dst, i, CombineAt<op>(pg, src1, src2, i));
  }
}

}  // namespace sve

// The row gives the least width; IsaVectorBytes asks the CPU for its own.
extern constinit const BlendIsa g_sveIsa = {
    "sve",
    SveSupported,
    16,
    sve::Combine<kOpBlend, kStorePlain>,
    sve::Combine<kOpBlend, kStoreStream>,
    sve::Combine<kOpOr, kStorePlain>,
    sve::Combine<kOpOr, kStoreStream>};

int SveVectorBytes(void) { return (int)svcntb(); }
