#pragma once

#include <cstddef>
#include <cstdint>

// A kernel over a flat run of bytes: dst[i] = src1[i] / 2 + src2[i] / 2, each
// half rounded down, for i < bytes. Every kernel gives exactly the byte loop's
// result; they differ only in how fast they get there. No pointer needs any
// alignment, and dst must not overlap either source.
typedef void (*BlendBytesFn)(uint8_t* dst, const uint8_t* src1,
                             const uint8_t* src2, size_t bytes);

// The byte loop of BlendPlanes over a flat count: the reference, and the
// kernel of a CPU without vector units.
void BlendBytesByteLoop(uint8_t* dst, const uint8_t* src1, const uint8_t* src2,
                        size_t bytes);

// dst gets src1 | src2, a byte at a time: the roofline loops' few bytes too
// short for a vector.
void OrBytesByteLoop(uint8_t* dst, const uint8_t* src1, const uint8_t* src2,
                     size_t bytes);

// Whether this CPU, and the operating system's saved register state, can run
// each instruction set: 1 or 0. Each architecture's build has only its own:
// SSE2, AVX2 and AVX-512 (F and BW) on x86, NEON and SVE on 64-bit ARM.
int Sse2Supported(void);
int Avx2Supported(void);
int Avx512Supported(void);
int NeonSupported(void);
int SveSupported(void);

// SVE's vector length on this CPU, in bytes; call only when SveSupported.
int SveVectorBytes(void);
