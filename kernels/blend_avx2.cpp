#include <immintrin.h>

#include <cstdint>

#include "kernels/blend_bytes.h"
#include "kernels/cpu_features.h"
#include "kernels/kernel_kinds.h"

#define AVG_AVX2 __attribute__((target("avx2")))

enum { kVector = 32 };

// As in blend_sse2.cpp, 32 bytes at a time: pavgb of both sources with their
// low bits cleared is a/2 + b/2 with each half rounded down.
template <KernelOp op>
AVG_AVX2 static inline __m256i CombineAt(const BYTE* src1, const BYTE* src2,
                                         size_t i) {
  __m256i a = _mm256_loadu_si256((const __m256i*)(src1 + i));
  __m256i b = _mm256_loadu_si256((const __m256i*)(src2 + i));
  if constexpr (op == kOpOr) return _mm256_or_si256(a, b);
  const __m256i even = _mm256_set1_epi8((char)0xFE);
  return _mm256_avg_epu8(_mm256_and_si256(a, even), _mm256_and_si256(b, even));
}

template <StoreKind store>
AVG_AVX2 static inline void StoreAt(BYTE* dst, size_t i, __m256i v) {
  if constexpr (store == kStoreStream)
    _mm256_stream_si256((__m256i*)(dst + i), v);
  else
    _mm256_storeu_si256((__m256i*)(dst + i), v);
}

// The loop: two cache lines of results per step, all loads before the
// stores. Returns where it stopped.
template <KernelOp op, StoreKind store>
AVG_AVX2 static inline size_t CombineLines(BYTE* dst, const BYTE* src1,
                                           const BYTE* src2, size_t i,
                                           size_t bytes) {
  for (; i + 4 * kVector <= bytes; i += 4 * kVector) {
    __m256i r0 = CombineAt<op>(src1, src2, i);
    __m256i r1 = CombineAt<op>(src1, src2, i + kVector);
    __m256i r2 = CombineAt<op>(src1, src2, i + 2 * kVector);
    __m256i r3 = CombineAt<op>(src1, src2, i + 3 * kVector);
    StoreAt<store>(dst, i, r0);
    StoreAt<store>(dst, i + kVector, r1);
    StoreAt<store>(dst, i + 2 * kVector, r2);
    StoreAt<store>(dst, i + 3 * kVector, r3);
  }
  return i;
}

// Through the caches, aligned to dst's vector boundaries as in
// blend_sse2.cpp: a first vector wherever dst starts, the loop from the
// first boundary, a last vector ending at the end.
template <KernelOp op>
AVG_AVX2 static void CombinePlain(BYTE* dst, const BYTE* src1, const BYTE* src2,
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
AVG_AVX2 static void CombineStream(BYTE* dst, const BYTE* src1,
                                   const BYTE* src2, size_t bytes) {
  size_t head = (size_t)(-(uintptr_t)dst & 63);
  if (head > bytes) head = bytes;
  CombinePlain<op>(dst, src1, src2, head);
  size_t i = CombineLines<op, kStoreStream>(dst, src1, src2, head, bytes);
  if (i + 2 * kVector <= bytes) {
    StoreAt<kStoreStream>(dst, i, CombineAt<op>(src1, src2, i));
    StoreAt<kStoreStream>(dst, i + kVector,
                          CombineAt<op>(src1, src2, i + kVector));
    i += 2 * kVector;
  }
  CombinePlain<op>(dst + i, src1 + i, src2 + i, bytes - i);
  // Streaming stores are weakly ordered; see blend_sse2.cpp.
  _mm_sfence();
}

AVG_AVX2 void BlendBytesAvx2(BYTE* dst, const BYTE* src1, const BYTE* src2,
                             size_t bytes) {
  CombinePlain<kOpBlend>(dst, src1, src2, bytes);
}

AVG_AVX2 void BlendBytesAvx2Stream(BYTE* dst, const BYTE* src1,
                                   const BYTE* src2, size_t bytes) {
  CombineStream<kOpBlend>(dst, src1, src2, bytes);
}

AVG_AVX2 void OrBytesAvx2(BYTE* dst, const BYTE* src1, const BYTE* src2,
                          size_t bytes) {
  CombinePlain<kOpOr>(dst, src1, src2, bytes);
}

AVG_AVX2 void OrBytesAvx2Stream(BYTE* dst, const BYTE* src1, const BYTE* src2,
                                size_t bytes) {
  CombineStream<kOpOr>(dst, src1, src2, bytes);
}

int Avx2Supported(void) {
  unsigned leaf1[4], leaf7[4];
  CpuidLeaf(1, 0, leaf1);
  CpuidLeaf(7, 0, leaf7);
  const unsigned kAvx = 1u << 28;
  const unsigned kAvx2 = 1u << 5;
  // The CPU must have the instructions and the OS must save the XMM and YMM
  // halves (XCR0 bits 1 and 2) on a context switch, or YMM registers would be
  // corrupted under us.
  const uint64_t kXmmYmmState = 0x6;
  if (!(leaf1[2] & kAvx) || !(leaf7[1] & kAvx2)) return 0;
  return (ReadSavedStateMask() & kXmmYmmState) == kXmmYmmState;
}
