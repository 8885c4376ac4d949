#include <immintrin.h>

#include "kernels/vector_loop.h"

// Built with -mavx2 (kernels/CMakeLists.txt); run only where Avx2Supported.
namespace avx2 {

struct Isa {
  typedef __m256i Vec;
  enum { kBytes = 32 };
  static Vec Load(const uint8_t* p) {
    return _mm256_loadu_si256((const Vec*)p);
  }
  static void Store(uint8_t* p, Vec v) { _mm256_storeu_si256((Vec*)p, v); }
  static void StreamPair(uint8_t* p, Vec v0, Vec v1) {
    _mm256_stream_si256((Vec*)p, v0);
    _mm256_stream_si256((Vec*)(p + kBytes), v1);
  }
  static void FenceStreams(void) { _mm_sfence(); }
  // pavgb of both sources with their low bits cleared, as in blend_sse2.cpp.
  static Vec Blend(Vec a, Vec b) {
    const Vec even = _mm256_set1_epi8((char)0xFE);
    return _mm256_avg_epu8(_mm256_and_si256(a, even),
                           _mm256_and_si256(b, even));
  }
  static Vec Or(Vec a, Vec b) { return _mm256_or_si256(a, b); }
};

}  // namespace avx2

extern constinit const BlendIsa g_avx2Isa =
    VectorIsa<avx2::Isa>("avx2", Avx2Supported);
