/*
 * ORs two byte arrays into a third with SSE2 or AVX2, storing either through the caches or past
 * them. The streaming loops use the plain ones for the unaligned head and the tail, and stream
 * whole 64-byte lines in between. Callers get a function pointer picked by what the CPU supports,
 * and every variant gives the same bytes for the same input.
 */
#include "bench/roofline.h"

#include <immintrin.h>

#include <cstdint>

// The loops mirror blend_sse2.cpp and blend_avx2.cpp: the same unrolling, the
// same line-aligned head for streaming, the same tails.

__attribute__((target("sse2"))) static inline __m128i OrAt128(const BYTE* a,
                                                              const BYTE* b,
                                                              size_t i) {
  return _mm_or_si128(_mm_loadu_si128((const __m128i*)(a + i)),
                      _mm_loadu_si128((const __m128i*)(b + i)));
}

// Three loops with shrinking steps cover any length, 0 included: 100 bytes take one round of 64,
// two of 16 and 4 single bytes. Loads and stores are unaligned, so no pointer needs an alignment.
__attribute__((target("sse2"))) static void OrSse2(BYTE* dst, const BYTE* a,
                                                   const BYTE* b,
                                                   size_t bytes) {
  size_t i = 0;
  for (; i + 64 <= bytes; i += 64) {
    __m128i r0 = OrAt128(a, b, i), r1 = OrAt128(a, b, i + 16);
    __m128i r2 = OrAt128(a, b, i + 32), r3 = OrAt128(a, b, i + 48);
    _mm_storeu_si128((__m128i*)(dst + i), r0);
    _mm_storeu_si128((__m128i*)(dst + i + 16), r1);
    _mm_storeu_si128((__m128i*)(dst + i + 32), r2);
    _mm_storeu_si128((__m128i*)(dst + i + 48), r3);
  }
  for (; i + 16 <= bytes; i += 16)
    _mm_storeu_si128((__m128i*)(dst + i), OrAt128(a, b, i));
  for (; i < bytes; i++) dst[i] = a[i] | b[i];
}

__attribute__((target("sse2"))) static void OrSse2Stream(BYTE* dst,
                                                         const BYTE* a,
                                                         const BYTE* b,
                                                         size_t bytes) {
  // The bytes up to the next 64-byte boundary: an address ending in 0x10 gives 48, an aligned one
  // 0. Streaming stores fault on a misaligned address, and starting on a line lets each round fill
  // one completely.
  size_t head = (size_t)(-(uintptr_t)dst & 63);
  // Without this a short array would be overrun by the head, and bytes - i below would wrap
  // around.
  if (head > bytes) head = bytes;
  OrSse2(dst, a, b, head);
  size_t i = head;
  for (; i + 64 <= bytes; i += 64) {
    __m128i r0 = OrAt128(a, b, i), r1 = OrAt128(a, b, i + 16);
    __m128i r2 = OrAt128(a, b, i + 32), r3 = OrAt128(a, b, i + 48);
    _mm_stream_si128((__m128i*)(dst + i), r0);
    _mm_stream_si128((__m128i*)(dst + i + 16), r1);
    _mm_stream_si128((__m128i*)(dst + i + 32), r2);
    _mm_stream_si128((__m128i*)(dst + i + 48), r3);
  }
  OrSse2(dst + i, a + i, b + i, bytes - i);
  // Streaming stores are weakly ordered; the fence puts them before any later store, such as one
  // telling another thread that the result is ready.
  _mm_sfence();
}

__attribute__((target("avx2"))) static inline __m256i OrAt256(const BYTE* a,
                                                              const BYTE* b,
                                                              size_t i) {
  return _mm256_or_si256(_mm256_loadu_si256((const __m256i*)(a + i)),
                         _mm256_loadu_si256((const __m256i*)(b + i)));
}

// The target attribute allows AVX2 here whatever the rest of the build assumes, so this may run
// only after Avx2Supported said yes.
__attribute__((target("avx2"))) static void OrAvx2(BYTE* dst, const BYTE* a,
                                                   const BYTE* b,
                                                   size_t bytes) {
  size_t i = 0;
  for (; i + 128 <= bytes; i += 128) {
    __m256i r0 = OrAt256(a, b, i), r1 = OrAt256(a, b, i + 32);
    __m256i r2 = OrAt256(a, b, i + 64), r3 = OrAt256(a, b, i + 96);
    _mm256_storeu_si256((__m256i*)(dst + i), r0);
    _mm256_storeu_si256((__m256i*)(dst + i + 32), r1);
    _mm256_storeu_si256((__m256i*)(dst + i + 64), r2);
    _mm256_storeu_si256((__m256i*)(dst + i + 96), r3);
  }
  for (; i + 32 <= bytes; i += 32)
    _mm256_storeu_si256((__m256i*)(dst + i), OrAt256(a, b, i));
  for (; i < bytes; i++) dst[i] = a[i] | b[i];
}

__attribute__((target("avx2"))) static void OrAvx2Stream(BYTE* dst,
                                                         const BYTE* a,
                                                         const BYTE* b,
                                                         size_t bytes) {
  size_t head = (size_t)(-(uintptr_t)dst & 63);
  if (head > bytes) head = bytes;
  OrAvx2(dst, a, b, head);
  size_t i = head;
  for (; i + 128 <= bytes; i += 128) {
    __m256i r0 = OrAt256(a, b, i), r1 = OrAt256(a, b, i + 32);
    __m256i r2 = OrAt256(a, b, i + 64), r3 = OrAt256(a, b, i + 96);
    _mm256_stream_si256((__m256i*)(dst + i), r0);
    _mm256_stream_si256((__m256i*)(dst + i + 32), r1);
    _mm256_stream_si256((__m256i*)(dst + i + 64), r2);
    _mm256_stream_si256((__m256i*)(dst + i + 96), r3);
  }
  // A round takes two lines, so one whole line may remain; streaming it leaves under 64 bytes for
  // the cached tail. After the head, 200 bytes split into 128, 64 and 8.
  if (i + 64 <= bytes) {
    _mm256_stream_si256((__m256i*)(dst + i), OrAt256(a, b, i));
    _mm256_stream_si256((__m256i*)(dst + i + 32), OrAt256(a, b, i + 32));
    i += 64;
  }
  OrAvx2(dst + i, a + i, b + i, bytes - i);
  _mm_sfence();
}

BlendBytesFn RooflineKernel(void) { return Avx2Supported() ? OrAvx2 : OrSse2; }

BlendBytesFn RooflineStreamKernel(void) {
  return Avx2Supported() ? OrAvx2Stream : OrSse2Stream;
}
