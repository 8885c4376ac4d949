#include "kernels/blend_dispatch.h"

static int AlwaysSupported(void) { return 1; }

const BlendIsa g_blendIsas[] = {
    {"byte", AlwaysSupported, 1, BlendBytesByteLoop, nullptr, nullptr, nullptr},
    {"sse2", Sse2Supported, 16, BlendBytesSse2, BlendBytesSse2Stream,
     OrBytesSse2, OrBytesSse2Stream},
    {"avx2", Avx2Supported, 32, BlendBytesAvx2, BlendBytesAvx2Stream,
     OrBytesAvx2, OrBytesAvx2Stream},
};
const int g_blendIsaCount = sizeof g_blendIsas / sizeof g_blendIsas[0];

int IsaVectorBytes(int level) { return g_blendIsas[level].vectorBytes; }
