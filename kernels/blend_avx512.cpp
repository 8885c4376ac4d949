#include <immintrin.h>

#include "kernels/vector_loop.h"

// Built with -mavx512f -mavx512bw (kernels/CMakeLists.txt); run only where
// Avx512Supported. One vector is one cache line.
namespace avx512 {

struct Isa {
  typedef __m512i Vec;
  enum { kBytes = 64 };
  static Vec Load(const uint8_t* p) { return _mm512_loadu_si512(p); }
  static void Store(uint8_t* p, Vec v) { _mm512_storeu_si512(p, v); }
  static void StreamPair(uint8_t* p, Vec v0, Vec v1) {
    _mm512_stream_si512((Vec*)p, v0);
    _mm512_stream_si512((Vec*)(p + kBytes), v1);
  }
  static void FenceStreams(void) { _mm_sfence(); }
  // pavgb of both sources with their low bits cleared, as in blend_sse2.cpp
  // (the byte average is AVX-512BW's).
  static Vec Blend(Vec a, Vec b) {
    const Vec even = _mm512_set1_epi8((char)0xFE);
    return _mm512_avg_epu8(_mm512_and_si512(a, even),
                           _mm512_and_si512(b, even));
  }
  static Vec Or(Vec a, Vec b) { return _mm512_or_si512(a, b); }
};

}  // namespace avx512

extern constinit const BlendIsa g_avx512Isa =
    VectorIsa<avx512::Isa>("avx512", Avx512Supported);
