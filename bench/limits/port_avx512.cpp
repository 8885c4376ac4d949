/*
 * Builds the three port loops over 64-byte AVX-512 vectors and exports them as the table
 * WidestPortLoops prefers to the others.
 */
#include <immintrin.h>

#include "bench/limits/port_loops.h"

// Built with -mavx512f (bench/CMakeLists.txt); run only where
// Avx512Supported.
namespace port_avx512 {

struct Isa {
  typedef __m512i Vec;
  enum { kBytes = 64 };
  static Vec Load(const uint8_t* p) { return _mm512_load_si512(p); }
  static void Store(uint8_t* p, Vec v) { _mm512_store_si512(p, v); }
  static Vec Or(Vec a, Vec b) { return _mm512_or_si512(a, b); }
  static Vec Fill(void) { return _mm512_set1_epi32(0x5A5A5A5A); }
  static uint8_t Fold(Vec v) {
    // The aligned store below faults on an address that is not a multiple of 64.
    alignas(64) uint8_t bytes[64];
    _mm512_store_si512(bytes, v);
    return bytes[0];
  }
};

}  // namespace port_avx512

extern const PortLoops g_avx512PortLoops =
    PortLoopsOf<port_avx512::Isa>("avx512");
