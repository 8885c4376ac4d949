#include <emmintrin.h>

#include <cstdint>

#include "blend/blend_bytes.h"
#include "blend/cpu_features.h"

#define AVG_SSE2 __attribute__((target("sse2")))

// pavgb gives (a + b + 1) >> 1, and we want a/2 + b/2 with each half rounded
// down. Write a = 2p + x and b = 2q + y with x, y in {0, 1}: pavgb is
// p + q + ((x + y + 1) >> 1) = p + q + (x | y), and ours is p + q. So
// subtracting (a | b) & 1 gives ours exactly, and cannot wrap: x | y = 1
// means a + b >= 1, so pavgb >= 1.
AVG_SSE2 static inline __m128i Average(__m128i a, __m128i b, __m128i one) {
  return _mm_sub_epi8(_mm_avg_epu8(a, b),
                      _mm_and_si128(_mm_or_si128(a, b), one));
}

AVG_SSE2 static inline __m128i BlendAt(const BYTE* src1, const BYTE* src2,
                                       size_t i, __m128i one) {
  __m128i a = _mm_loadu_si128((const __m128i*)(src1 + i));
  __m128i b = _mm_loadu_si128((const __m128i*)(src2 + i));
  return Average(a, b, one);
}

AVG_SSE2 void BlendBytesSse2(BYTE* dst, const BYTE* src1, const BYTE* src2,
                             size_t bytes) {
  const __m128i one = _mm_set1_epi8(1);
  size_t i = 0;
  for (; i + 64 <= bytes; i += 64) {
    __m128i r0 = BlendAt(src1, src2, i, one);
    __m128i r1 = BlendAt(src1, src2, i + 16, one);
    __m128i r2 = BlendAt(src1, src2, i + 32, one);
    __m128i r3 = BlendAt(src1, src2, i + 48, one);
    _mm_storeu_si128((__m128i*)(dst + i), r0);
    _mm_storeu_si128((__m128i*)(dst + i + 16), r1);
    _mm_storeu_si128((__m128i*)(dst + i + 32), r2);
    _mm_storeu_si128((__m128i*)(dst + i + 48), r3);
  }
  for (; i + 16 <= bytes; i += 16)
    _mm_storeu_si128((__m128i*)(dst + i), BlendAt(src1, src2, i, one));
  BlendBytesByteLoop(dst + i, src1 + i, src2 + i, bytes - i);
}

AVG_SSE2 void BlendBytesSse2Stream(BYTE* dst, const BYTE* src1,
                                   const BYTE* src2, size_t bytes) {
  // Stream whole cache lines only: bytes before the first line boundary of
  // dst, and after the last, go through the ordinary stores.
  size_t head = (size_t)(-(uintptr_t)dst & 63);
  if (head > bytes) head = bytes;
  BlendBytesSse2(dst, src1, src2, head);
  const __m128i one = _mm_set1_epi8(1);
  size_t i = head;
  for (; i + 64 <= bytes; i += 64) {
    __m128i r0 = BlendAt(src1, src2, i, one);
    __m128i r1 = BlendAt(src1, src2, i + 16, one);
    __m128i r2 = BlendAt(src1, src2, i + 32, one);
    __m128i r3 = BlendAt(src1, src2, i + 48, one);
    _mm_stream_si128((__m128i*)(dst + i), r0);
    _mm_stream_si128((__m128i*)(dst + i + 16), r1);
    _mm_stream_si128((__m128i*)(dst + i + 32), r2);
    _mm_stream_si128((__m128i*)(dst + i + 48), r3);
  }
  BlendBytesSse2(dst + i, src1 + i, src2 + i, bytes - i);
  // Streaming stores are weakly ordered: fence them so that whoever we hand
  // the plane to next (another thread, through a join) sees all of it.
  _mm_sfence();
}

int Sse2Supported(void) {
  unsigned regs[4];
  CpuidLeaf(1, 0, regs);
  return (regs[3] >> 26) & 1;
}
