#include <emmintrin.h>

#include <cstdint>

#include "blend/blend_bytes.h"
#include "blend/cpu_features.h"

#define AVG_SSE2 __attribute__((target("sse2")))

// pavgb gives (a + b + 1) >> 1, rounding up, and we want a/2 + b/2 with each
// half rounded down. Clearing the low bits first makes the two agree: with
// a = 2p + x and b = 2q + y (x, y in {0, 1}), pavgb(2p, 2q) is
// (2p + 2q + 1) >> 1 = p + q = a/2 + b/2. Three operations, each source used
// once, so the compiler loads each source vector once.
AVG_SSE2 static inline __m128i BlendAt(const BYTE* src1, const BYTE* src2,
                                       size_t i, __m128i even) {
  __m128i a = _mm_loadu_si128((const __m128i*)(src1 + i));
  __m128i b = _mm_loadu_si128((const __m128i*)(src2 + i));
  return _mm_avg_epu8(_mm_and_si128(a, even), _mm_and_si128(b, even));
}

AVG_SSE2 void BlendBytesSse2(BYTE* dst, const BYTE* src1, const BYTE* src2,
                             size_t bytes) {
  const __m128i even = _mm_set1_epi8((char)0xFE);
  size_t i = 0;
  for (; i + 64 <= bytes; i += 64) {
    __m128i r0 = BlendAt(src1, src2, i, even);
    __m128i r1 = BlendAt(src1, src2, i + 16, even);
    __m128i r2 = BlendAt(src1, src2, i + 32, even);
    __m128i r3 = BlendAt(src1, src2, i + 48, even);
    _mm_storeu_si128((__m128i*)(dst + i), r0);
    _mm_storeu_si128((__m128i*)(dst + i + 16), r1);
    _mm_storeu_si128((__m128i*)(dst + i + 32), r2);
    _mm_storeu_si128((__m128i*)(dst + i + 48), r3);
  }
  for (; i + 16 <= bytes; i += 16)
    _mm_storeu_si128((__m128i*)(dst + i), BlendAt(src1, src2, i, even));
  BlendBytesByteLoop(dst + i, src1 + i, src2 + i, bytes - i);
}

AVG_SSE2 void BlendBytesSse2Stream(BYTE* dst, const BYTE* src1,
                                   const BYTE* src2, size_t bytes) {
  // Stream whole cache lines only: bytes before the first line boundary of
  // dst, and after the last, go through the ordinary stores.
  size_t head = (size_t)(-(uintptr_t)dst & 63);
  if (head > bytes) head = bytes;
  BlendBytesSse2(dst, src1, src2, head);
  const __m128i even = _mm_set1_epi8((char)0xFE);
  size_t i = head;
  for (; i + 64 <= bytes; i += 64) {
    __m128i r0 = BlendAt(src1, src2, i, even);
    __m128i r1 = BlendAt(src1, src2, i + 16, even);
    __m128i r2 = BlendAt(src1, src2, i + 32, even);
    __m128i r3 = BlendAt(src1, src2, i + 48, even);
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
