#include <emmintrin.h>

#include <cstdint>

#include "kernels/blend_bytes.h"
#include "kernels/cpu_features.h"
#include "kernels/kernel_kinds.h"

#define AVG_SSE2 __attribute__((target("sse2")))

enum { kVector = 16 };

// pavgb gives (a + b + 1) >> 1, rounding up, and we want a/2 + b/2 with each
// half rounded down. Clearing the low bits first makes the two agree: with
// a = 2p + x and b = 2q + y (x, y in {0, 1}), pavgb(2p, 2q) is
// (2p + 2q + 1) >> 1 = p + q = a/2 + b/2. Three operations, each source used
// once, so the compiler loads each source vector once.
template <KernelOp op>
AVG_SSE2 static inline __m128i CombineAt(const BYTE* src1, const BYTE* src2,
                                         size_t i) {
  __m128i a = _mm_loadu_si128((const __m128i*)(src1 + i));
  __m128i b = _mm_loadu_si128((const __m128i*)(src2 + i));
  if constexpr (op == kOpOr) return _mm_or_si128(a, b);
  const __m128i even = _mm_set1_epi8((char)0xFE);
  return _mm_avg_epu8(_mm_and_si128(a, even), _mm_and_si128(b, even));
}

template <StoreKind store>
AVG_SSE2 static inline void StoreAt(BYTE* dst, size_t i, __m128i v) {
  if constexpr (store == kStoreStream)
    _mm_stream_si128((__m128i*)(dst + i), v);
  else
    _mm_storeu_si128((__m128i*)(dst + i), v);
}

// The loop: one cache line of results per step, all loads before the stores.
// Returns where it stopped.
template <KernelOp op, StoreKind store>
AVG_SSE2 static inline size_t CombineLines(BYTE* dst, const BYTE* src1,
                                           const BYTE* src2, size_t i,
                                           size_t bytes) {
  for (; i + 4 * kVector <= bytes; i += 4 * kVector) {
    __m128i r0 = CombineAt<op>(src1, src2, i);
    __m128i r1 = CombineAt<op>(src1, src2, i + kVector);
    __m128i r2 = CombineAt<op>(src1, src2, i + 2 * kVector);
    __m128i r3 = CombineAt<op>(src1, src2, i + 3 * kVector);
    StoreAt<store>(dst, i, r0);
    StoreAt<store>(dst, i + kVector, r1);
    StoreAt<store>(dst, i + 2 * kVector, r2);
    StoreAt<store>(dst, i + 3 * kVector, r3);
  }
  return i;
}

// Through the caches. The first vector is stored wherever dst starts, the
// loop from dst's first vector boundary on, so that no store (nor, when the
// planes are aligned alike, any load) straddles two cache lines; the last
// vector ends at the end. The overlaps are written twice with the same bytes.
template <KernelOp op>
AVG_SSE2 static void CombinePlain(BYTE* dst, const BYTE* src1, const BYTE* src2,
                                  size_t bytes) {
  if (bytes < kVector) {
    CombineBytes<op>(dst, src1, src2, bytes);
    return;
  }
  size_t start = (size_t)(-(uintptr_t)dst & (kVector - 1));
  if (start != 0) StoreAt<kStorePlain>(dst, 0, CombineAt<op>(src1, src2, 0));
  size_t i = CombineLines<op, kStorePlain>(dst, src1, src2, start, bytes);
  for (; i + kVector <= bytes; i += kVector)
    StoreAt<kStorePlain>(dst, i, CombineAt<op>(src1, src2, i));
  if (i < bytes)
    StoreAt<kStorePlain>(dst, bytes - kVector,
                         CombineAt<op>(src1, src2, bytes - kVector));
}

// Past the caches: whole cache lines of dst are streamed, the partial lines
// at either end take ordinary stores.
template <KernelOp op>
AVG_SSE2 static void CombineStream(BYTE* dst, const BYTE* src1,
                                   const BYTE* src2, size_t bytes) {
  size_t head = (size_t)(-(uintptr_t)dst & 63);
  if (head > bytes) head = bytes;
  CombinePlain<op>(dst, src1, src2, head);
  size_t i = CombineLines<op, kStoreStream>(dst, src1, src2, head, bytes);
  CombinePlain<op>(dst + i, src1 + i, src2 + i, bytes - i);
  // Streaming stores are weakly ordered: fence them so that whoever we hand
  // the plane to next (another thread, through a join) sees all of it.
  _mm_sfence();
}

AVG_SSE2 void BlendBytesSse2(BYTE* dst, const BYTE* src1, const BYTE* src2,
                             size_t bytes) {
  CombinePlain<kOpBlend>(dst, src1, src2, bytes);
}

AVG_SSE2 void BlendBytesSse2Stream(BYTE* dst, const BYTE* src1,
                                   const BYTE* src2, size_t bytes) {
  CombineStream<kOpBlend>(dst, src1, src2, bytes);
}

AVG_SSE2 void OrBytesSse2(BYTE* dst, const BYTE* src1, const BYTE* src2,
                          size_t bytes) {
  CombinePlain<kOpOr>(dst, src1, src2, bytes);
}

AVG_SSE2 void OrBytesSse2Stream(BYTE* dst, const BYTE* src1, const BYTE* src2,
                                size_t bytes) {
  CombineStream<kOpOr>(dst, src1, src2, bytes);
}

int Sse2Supported(void) {
  unsigned regs[4];
  CpuidLeaf(1, 0, regs);
  return (regs[3] >> 26) & 1;
}
