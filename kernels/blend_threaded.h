#pragma once

#include <cstddef>

#include "kernels/blend_bytes.h"

// Runs kernel over the planes split into threads bands, one per thread (the
// calling thread takes the first), and returns when all are done. Band
// boundaries fall on 64-byte boundaries of dst, so no two threads write the
// same cache line. Fewer threads run when there are fewer lines than threads.
void BlendBytesThreaded(BlendBytesFn kernel, BYTE* dst, const BYTE* src1,
                        const BYTE* src2, size_t bytes, int threads);
