#include "kernels/blend_dispatch.h"

static int AlwaysSupported(void) { return 1; }

// SVE's width is the CPU's (128 to 2048 bits); the row gives the least.
const BlendIsa g_blendIsas[] = {
    {"byte", AlwaysSupported, 1, BlendBytesByteLoop, nullptr, nullptr, nullptr},
    {"neon", NeonSupported, 16, BlendBytesNeon, BlendBytesNeonStream,
     OrBytesNeon, OrBytesNeonStream},
    {"sve", SveSupported, 16, BlendBytesSve, BlendBytesSveStream, OrBytesSve,
     OrBytesSveStream},
};
const int g_blendIsaCount = sizeof g_blendIsas / sizeof g_blendIsas[0];

int IsaVectorBytes(int level) {
  if (g_blendIsas[level].blend == BlendBytesSve && SveSupported())
    return SveVectorBytes();
  return g_blendIsas[level].vectorBytes;
}
