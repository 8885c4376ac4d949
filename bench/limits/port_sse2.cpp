/*
 * Builds the three port loops over 16-byte SSE2 vectors and exports them as the last table
 * WidestPortLoops tries.
 */
#include <emmintrin.h>

#include "bench/limits/port_loops.h"

// Built with -msse2 (bench/CMakeLists.txt); run only where Sse2Supported.
namespace port_sse2 {

struct Isa {
  typedef __m128i Vec;
  enum { kBytes = 16 };
  static Vec Load(const uint8_t* p) { return _mm_load_si128((const Vec*)p); }
  static void Store(uint8_t* p, Vec v) { _mm_store_si128((Vec*)p, v); }
  static Vec Or(Vec a, Vec b) { return _mm_or_si128(a, b); }
  static Vec Fill(void) { return _mm_set1_epi8(0x5A); }
  static uint8_t Fold(Vec v) { return (uint8_t)_mm_cvtsi128_si32(v); }
};

}  // namespace port_sse2

// Without extern a namespace-scope const stays local to its file and port_loops_x86.cpp could not
// link to it.
extern const PortLoops g_sse2PortLoops = PortLoopsOf<port_sse2::Isa>("sse2");
