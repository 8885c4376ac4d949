#include "kernels/blend_isa.h"

static int AlwaysSupported(void) { return 1; }

static constinit const BlendIsa kByteIsa = {
    "byte", AlwaysSupported, 1, BlendBytesByteLoop, nullptr, nullptr, nullptr};

// Each in its instruction set's file.
extern const BlendIsa g_neonIsa, g_sveIsa;

const BlendIsa* const g_blendIsas[] = {&kByteIsa, &g_neonIsa, &g_sveIsa};
const int g_blendIsaCount = sizeof g_blendIsas / sizeof g_blendIsas[0];

// SVE's width is the CPU's (128 to 2048 bits); its row gives the least.
int IsaVectorBytes(int level) {
  if (g_blendIsas[level] == &g_sveIsa && SveSupported())
    return SveVectorBytes();
  return g_blendIsas[level]->vectorBytes;
}
