#include <immintrin.h>

#include <cstdint>

#include "blend/blend_bytes.h"
#include "blend/cpu_features.h"

#define AVG_AVX2 __attribute__((target("avx2")))

// The same as in blend_sse2.cpp, 32 bytes at a time: pavgb of both sources
// with their low bits cleared is a/2 + b/2 with each half rounded down.
AVG_AVX2 static inline __m256i BlendAt(const BYTE* src1, const BYTE* src2,
                                       size_t i, __m256i even) {
  __m256i a = _mm256_loadu_si256((const __m256i*)(src1 + i));
  __m256i b = _mm256_loadu_si256((const __m256i*)(src2 + i));
  return _mm256_avg_epu8(_mm256_and_si256(a, even), _mm256_and_si256(b, even));
}

AVG_AVX2 void BlendBytesAvx2(BYTE* dst, const BYTE* src1, const BYTE* src2,
                             size_t bytes) {
  const __m256i even = _mm256_set1_epi8((char)0xFE);
  size_t i = 0;
  for (; i + 128 <= bytes; i += 128) {
    __m256i r0 = BlendAt(src1, src2, i, even);
    __m256i r1 = BlendAt(src1, src2, i + 32, even);
    __m256i r2 = BlendAt(src1, src2, i + 64, even);
    __m256i r3 = BlendAt(src1, src2, i + 96, even);
    _mm256_storeu_si256((__m256i*)(dst + i), r0);
    _mm256_storeu_si256((__m256i*)(dst + i + 32), r1);
    _mm256_storeu_si256((__m256i*)(dst + i + 64), r2);
    _mm256_storeu_si256((__m256i*)(dst + i + 96), r3);
  }
  for (; i + 32 <= bytes; i += 32)
    _mm256_storeu_si256((__m256i*)(dst + i), BlendAt(src1, src2, i, even));
  BlendBytesByteLoop(dst + i, src1 + i, src2 + i, bytes - i);
}

AVG_AVX2 void BlendBytesAvx2Stream(BYTE* dst, const BYTE* src1,
                                   const BYTE* src2, size_t bytes) {
  // Whole cache lines are streamed; the partial lines at either end of dst
  // take ordinary stores.
  size_t head = (size_t)(-(uintptr_t)dst & 63);
  if (head > bytes) head = bytes;
  BlendBytesAvx2(dst, src1, src2, head);
  const __m256i even = _mm256_set1_epi8((char)0xFE);
  size_t i = head;
  for (; i + 128 <= bytes; i += 128) {
    __m256i r0 = BlendAt(src1, src2, i, even);
    __m256i r1 = BlendAt(src1, src2, i + 32, even);
    __m256i r2 = BlendAt(src1, src2, i + 64, even);
    __m256i r3 = BlendAt(src1, src2, i + 96, even);
    _mm256_stream_si256((__m256i*)(dst + i), r0);
    _mm256_stream_si256((__m256i*)(dst + i + 32), r1);
    _mm256_stream_si256((__m256i*)(dst + i + 64), r2);
    _mm256_stream_si256((__m256i*)(dst + i + 96), r3);
  }
  if (i + 64 <= bytes) {
    _mm256_stream_si256((__m256i*)(dst + i), BlendAt(src1, src2, i, even));
    _mm256_stream_si256((__m256i*)(dst + i + 32),
                        BlendAt(src1, src2, i + 32, even));
    i += 64;
  }
  BlendBytesAvx2(dst + i, src1 + i, src2 + i, bytes - i);
  // Streaming stores are weakly ordered; see blend_sse2.cpp.
  _mm_sfence();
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
