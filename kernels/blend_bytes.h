#pragma once

#include <cstddef>

#include "platform/platform.h"

// A kernel over a flat run of bytes: dst[i] = src1[i] / 2 + src2[i] / 2, each
// half rounded down, for i < bytes. Every kernel gives exactly the byte loop's
// result; they differ only in how fast they get there. No pointer needs any
// alignment, and dst must not overlap either source.
typedef void (*BlendBytesFn)(BYTE* dst, const BYTE* src1, const BYTE* src2,
                             size_t bytes);

// The byte loop of BlendPlanes over a flat count: the reference, and the
// kernel of a CPU without vector units.
void BlendBytesByteLoop(BYTE* dst, const BYTE* src1, const BYTE* src2,
                        size_t bytes);

// The vector kernels, one pair per instruction set. The Stream variants store
// past the caches (non-temporal stores), which pays when the planes do not fit
// in the last-level cache: the result lines are never read for ownership.
// Call one only when its instruction set is supported (blend_dispatch.h).
// Each architecture's build has only its own: SSE2 and AVX2 on x86, NEON and
// SVE on 64-bit ARM.
void BlendBytesSse2(BYTE* dst, const BYTE* src1, const BYTE* src2,
                    size_t bytes);
void BlendBytesSse2Stream(BYTE* dst, const BYTE* src1, const BYTE* src2,
                          size_t bytes);
void BlendBytesAvx2(BYTE* dst, const BYTE* src1, const BYTE* src2,
                    size_t bytes);
void BlendBytesAvx2Stream(BYTE* dst, const BYTE* src1, const BYTE* src2,
                          size_t bytes);

void BlendBytesNeon(BYTE* dst, const BYTE* src1, const BYTE* src2,
                    size_t bytes);
void BlendBytesNeonStream(BYTE* dst, const BYTE* src1, const BYTE* src2,
                          size_t bytes);
void BlendBytesSve(BYTE* dst, const BYTE* src1, const BYTE* src2, size_t bytes);
void BlendBytesSveStream(BYTE* dst, const BYTE* src1, const BYTE* src2,
                         size_t bytes);

// Each vector kernel's loop with an OR in place of the blend: the same loads
// and stores, what the memory system allows (the bench's roofline). dst gets
// src1 | src2.
void OrBytesSse2(BYTE* dst, const BYTE* src1, const BYTE* src2, size_t bytes);
void OrBytesSse2Stream(BYTE* dst, const BYTE* src1, const BYTE* src2,
                       size_t bytes);
void OrBytesAvx2(BYTE* dst, const BYTE* src1, const BYTE* src2, size_t bytes);
void OrBytesAvx2Stream(BYTE* dst, const BYTE* src1, const BYTE* src2,
                       size_t bytes);
void OrBytesNeon(BYTE* dst, const BYTE* src1, const BYTE* src2, size_t bytes);
void OrBytesNeonStream(BYTE* dst, const BYTE* src1, const BYTE* src2,
                       size_t bytes);
void OrBytesSve(BYTE* dst, const BYTE* src1, const BYTE* src2, size_t bytes);
void OrBytesSveStream(BYTE* dst, const BYTE* src1, const BYTE* src2,
                      size_t bytes);

// Whether this CPU, and the operating system's saved register state, can run
// each instruction set: 1 or 0.
int Sse2Supported(void);
int Avx2Supported(void);
int NeonSupported(void);
int SveSupported(void);

// SVE's vector length on this CPU, in bytes; call only when SveSupported.
int SveVectorBytes(void);
