#include <arm_neon.h>

#include "bench/limits/port_loops.h"

// NEON's 16-byte vectors, which every 64-bit ARM core has. An SVE core's
// ports are measured with NEON too: its SVE loads and stores go through the
// same ports.
namespace port_neon {

struct Isa {
  typedef uint8x16_t Vec;
  enum { kBytes = 16 };
  static Vec Load(const uint8_t* p) { return vld1q_u8(p); }
  static void Store(uint8_t* p, Vec v) { vst1q_u8(p, v); }
  static Vec Or(Vec a, Vec b) { return vorrq_u8(a, b); }
  static Vec Fill(void) { return vdupq_n_u8(0x5A); }
  static uint8_t Fold(Vec v) { return vgetq_lane_u8(v, 0); }
};

}  // namespace port_neon

PortLoops WidestPortLoops(void) { return PortLoopsOf<port_neon::Isa>("neon"); }
