#include <arm_neon.h>

#include "kernels/vector_loop.h"

namespace neon {

struct Isa {
  typedef uint8x16_t Vec;
  enum { kBytes = 16 };
  static Vec Load(const uint8_t* p) { return vld1q_u8(p); }
  static void Store(uint8_t* p, Vec v) { vst1q_u8(p, v); }
  // STNP: a pair of vectors stored with a hint that they will not be read
  // soon. ACLE has no intrinsic for it.
  static void StreamPair(uint8_t* p, Vec v0, Vec v1) {
    __asm__ volatile("stnp %q1, %q2, [%0]"
                     :
                     : "r"(p), "w"(v0), "w"(v1)
                     : "memory");
  }
  // STNP is ordered by the barriers of the join that hands the plane on like
  // any other store.
  static void FenceStreams(void) {}
  // USHR halves a, USRA adds b halved: two instructions, and the sum is at
  // most 254.
  static Vec Blend(Vec a, Vec b) { return vsraq_n_u8(vshrq_n_u8(a, 1), b, 1); }
  static Vec Or(Vec a, Vec b) { return vorrq_u8(a, b); }
};

}  // namespace neon

extern constinit const BlendIsa g_neonIsa =
    VectorIsa<neon::Isa>("neon", NeonSupported);
