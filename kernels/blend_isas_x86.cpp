/*
 * Lists the x86 kernels in a table indexed by level, with the byte loop at 0 as the fallback.
 */
#include "kernels/blend_isa.h"

static int AlwaysSupported(void) { return 1; }

static constinit const BlendIsa kByteIsa = {
    "byte", AlwaysSupported, 1, BlendBytesByteLoop, nullptr, nullptr, nullptr};

// Each in its instruction set's file.
extern const BlendIsa g_sse2Isa, g_avx2Isa, g_avx512Isa;

// InitBlendDispatch keeps the last supported row up to its limit, so order decides which wins.
const BlendIsa* const g_blendIsas[] = {&kByteIsa, &g_sse2Isa, &g_avx2Isa,
                                       &g_avx512Isa};
const int g_blendIsaCount = sizeof g_blendIsas / sizeof g_blendIsas[0];

int IsaVectorBytes(int level) { return g_blendIsas[level]->vectorBytes; }
