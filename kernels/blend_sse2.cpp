#include <emmintrin.h>

#include "kernels/vector_loop.h"

// Built with -msse2 (kernels/CMakeLists.txt): 32-bit x86 does not assume it.
namespace sse2 {

struct Isa {
  typedef __m128i Vec;
  enum { kBytes = 16 };
  static Vec Load(const uint8_t* p) { return _mm_loadu_si128((const Vec*)p); }
  static void Store(uint8_t* p, Vec v) { _mm_storeu_si128((Vec*)p, v); }
  static void StreamPair(uint8_t* p, Vec v0, Vec v1) {
    _mm_stream_si128((Vec*)p, v0);
    _mm_stream_si128((Vec*)(p + kBytes), v1);
  }
  // Streaming stores are weakly ordered: fenced, whoever we hand the plane
  // to next (another thread, through a join) sees all of it.
  static void FenceStreams(void) { _mm_sfence(); }
  // pavgb gives (a + b + 1) >> 1, rounding up, and we want a/2 + b/2 with
  // each half rounded down. Clearing the low bits first makes the two agree:
  // with a = 2p + x and b = 2q + y (x, y in {0, 1}), pavgb(2p, 2q) is
  // (2p + 2q + 1) >> 1 = p + q = a/2 + b/2. Three operations, each source
  // used once, so the compiler folds each load into its AND.
  static Vec Blend(Vec a, Vec b) {
    const Vec even = _mm_set1_epi8((char)0xFE);
    return _mm_avg_epu8(_mm_and_si128(a, even), _mm_and_si128(b, even));
  }
  static Vec Or(Vec a, Vec b) { return _mm_or_si128(a, b); }
};

}  // namespace sse2

extern constinit const BlendIsa g_sse2Isa =
    VectorIsa<sse2::Isa>("sse2", Sse2Supported);
