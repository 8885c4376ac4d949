/*
 * Builds the three port loops over 32-byte AVX2 vectors and exports them as a table that
 * WidestPortLoops returns when Avx512Supported fails and Avx2Supported holds.
 */
#include <immintrin.h>

#include "bench/limits/port_loops.h"

// Built with -mavx2 (bench/CMakeLists.txt); run only where Avx2Supported.
namespace port_avx2 {

struct Isa {
  typedef __m256i Vec;
  enum { kBytes = 32 };
  // Aligned loads and stores fault unless p is a multiple of 32.
  static Vec Load(const uint8_t* p) { return _mm256_load_si256((const Vec*)p); }
  static void Store(uint8_t* p, Vec v) { _mm256_store_si256((Vec*)p, v); }
  static Vec Or(Vec a, Vec b) { return _mm256_or_si256(a, b); }
  static Vec Fill(void) { return _mm256_set1_epi8(0x5A); }
  static uint8_t Fold(Vec v) {
    return (uint8_t)_mm_cvtsi128_si32(_mm256_castsi256_si128(v));
  }
};

}  // namespace port_avx2

extern const PortLoops g_avx2PortLoops = PortLoopsOf<port_avx2::Isa>("avx2");
