#pragma once

#include "blend/blend_bytes.h"

// The same loads and stores as a blend kernel with a single OR between them:
// what the memory system allows, the yardstick for the kernels. Each uses the
// widest vectors the CPU has (AVX2, else SSE2); the Stream one stores past
// the caches like the streaming kernels.
BlendBytesFn RooflineKernel(void);
BlendBytesFn RooflineStreamKernel(void);
