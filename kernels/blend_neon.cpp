#include <arm_neon.h>

#include <cstdint>

#include "kernels/blend_bytes.h"
#include "kernels/kernel_kinds.h"

enum { kVector = 16 };

// a/2 + b/2, each half rounded down: USHR halves a, USRA adds b halved. Two
// instructions, neither can overflow (the sum is at most 254).
template <KernelOp op>
static inline uint8x16_t CombineAt(const BYTE* src1, const BYTE* src2,
                                   size_t i) {
  uint8x16_t a = vld1q_u8(src1 + i);
  uint8x16_t b = vld1q_u8(src2 + i);
  if constexpr (op == kOpOr) return vorrq_u8(a, b);
  return vsraq_n_u8(vshrq_n_u8(a, 1), b, 1);
}

static inline void StorePlain(BYTE* dst, size_t i, uint8x16_t v) {
  vst1q_u8(dst + i, v);
}

// STNP: a pair of vectors stored with a hint that they will not be read
// soon. ACLE has no intrinsic for it.
static inline void StorePairStream(BYTE* dst, size_t i, uint8x16_t v0,
                                   uint8x16_t v1) {
  __asm__ volatile("stnp %q1, %q2, [%0]"
                   :
                   : "r"(dst + i), "w"(v0), "w"(v1)
                   : "memory");
}

// The loop: one 64-byte cache line of results per step, all loads before the
// stores. Returns where it stopped.
template <KernelOp op, StoreKind store>
static inline size_t CombineLines(BYTE* dst, const BYTE* src1, const BYTE* src2,
                                  size_t i, size_t bytes) {
  for (; i + 4 * kVector <= bytes; i += 4 * kVector) {
    uint8x16_t r0 = CombineAt<op>(src1, src2, i);
    uint8x16_t r1 = CombineAt<op>(src1, src2, i + kVector);
    uint8x16_t r2 = CombineAt<op>(src1, src2, i + 2 * kVector);
    uint8x16_t r3 = CombineAt<op>(src1, src2, i + 3 * kVector);
    if constexpr (store == kStoreStream) {
      StorePairStream(dst, i, r0, r1);
      StorePairStream(dst, i + 2 * kVector, r2, r3);
    } else {
      StorePlain(dst, i, r0);
      StorePlain(dst, i + kVector, r1);
      StorePlain(dst, i + 2 * kVector, r2);
      StorePlain(dst, i + 3 * kVector, r3);
    }
  }
  return i;
}

// Through the caches. The first vector is stored wherever dst starts, the
// loop from dst's first vector boundary on, so that no store straddles two
// cache lines; the last vector ends at the end. The overlaps are written
// twice with the same bytes.
template <KernelOp op>
static void CombinePlain(BYTE* dst, const BYTE* src1, const BYTE* src2,
                         size_t bytes) {
  if (bytes < kVector) {
    CombineBytes<op>(dst, src1, src2, bytes);
    return;
  }
  size_t start = (size_t)(-(uintptr_t)dst & (kVector - 1));
  if (start != 0) StorePlain(dst, 0, CombineAt<op>(src1, src2, 0));
  size_t i = CombineLines<op, kStorePlain>(dst, src1, src2, start, bytes);
  for (; i + kVector <= bytes; i += kVector)
    StorePlain(dst, i, CombineAt<op>(src1, src2, i));
  if (i < bytes)
    StorePlain(dst, bytes - kVector,
               CombineAt<op>(src1, src2, bytes - kVector));
}

// Past the caches: whole cache lines of dst are streamed, the partial lines
// at either end take ordinary stores. STNP is ordered by the barriers of the
// join that hands the plane on like any other store, so no fence is needed.
template <KernelOp op>
static void CombineStream(BYTE* dst, const BYTE* src1, const BYTE* src2,
                          size_t bytes) {
  size_t head = (size_t)(-(uintptr_t)dst & 63);
  if (head > bytes) head = bytes;
  CombinePlain<op>(dst, src1, src2, head);
  size_t i = CombineLines<op, kStoreStream>(dst, src1, src2, head, bytes);
  CombinePlain<op>(dst + i, src1 + i, src2 + i, bytes - i);
}

void BlendBytesNeon(BYTE* dst, const BYTE* src1, const BYTE* src2,
                    size_t bytes) {
  CombinePlain<kOpBlend>(dst, src1, src2, bytes);
}

void BlendBytesNeonStream(BYTE* dst, const BYTE* src1, const BYTE* src2,
                          size_t bytes) {
  CombineStream<kOpBlend>(dst, src1, src2, bytes);
}

void OrBytesNeon(BYTE* dst, const BYTE* src1, const BYTE* src2, size_t bytes) {
  CombinePlain<kOpOr>(dst, src1, src2, bytes);
}

void OrBytesNeonStream(BYTE* dst, const BYTE* src1, const BYTE* src2,
                       size_t bytes) {
  CombineStream<kOpOr>(dst, src1, src2, bytes);
}
