#include "bench/limits/port_loops.h"

#include "kernels/blend_bytes.h"

extern const PortLoops g_avx512PortLoops, g_avx2PortLoops, g_sse2PortLoops;

PortLoops WidestPortLoops(void) {
  if (Avx512Supported()) return g_avx512PortLoops;
  if (Avx2Supported()) return g_avx2PortLoops;
  if (Sse2Supported()) return g_sse2PortLoops;
  // A 32-bit x86 without SSE2 has no vectors to measure ports with.
  return {"byte", 0, nullptr, nullptr, nullptr};
}
